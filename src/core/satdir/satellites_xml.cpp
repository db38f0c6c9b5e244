/*
 * Converts satellites.xml text to and from a SatDirectory. A small, strict XmlReader walks the
 * text once and reports each start and end tag to an XmlHandler, along with the names of the open
 * elements above it. ReadSatellitesXml supplies handlers that keep one satellite per top-level
 * <sat> and one transponder per <transponder> inside it, and records what it leaves out as
 * SatXmlProblem entries. The value helpers translate positions, code rates and modulations between
 * the file's codes and the record's. SatellitesXmlText uses the same mappings in reverse to write
 * a directory out, and any XmlParseError discards the whole read.
 */
#include "satdir/satellites_xml.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "common/files.h"
#include "common/tables.h"

namespace dravion {

namespace {

// ---- A small XML reader ---------------------------------------------------------------
//
// Enough XML for attribute-only documents, and strict about the rest: elements must nest
// and close, attributes must be quoted and appear once, only the five predefined entities
// and character references are expanded, and a DOCTYPE that declares entities is refused
// (no entity expansion of any kind). Text between elements, comments, processing
// instructions and CDATA sections are skipped.

struct XmlElement {
  // Holds only what a start tag carries; line is the line of the tag's '<' and is used in problem
  // reports.
  std::string name;
  std::map<std::string, std::string> attributes;
  int line = 0;
};

// Both callbacks get the names of the elements open around the tag, outermost first, never
// including the tag's own element; for an end tag that element has already been popped. Either
// callback may be empty, and either may throw XmlParseError to stop the parse.
struct XmlHandler {
  std::function<void(const std::vector<std::string>& parents, const XmlElement& element)> start;
  std::function<void(const std::vector<std::string>& parents, const std::string& name)> end;
};

class XmlParseError {
 public:
  XmlParseError(int line, std::string text) : line_(line), text_(std::move(text)) {}
  std::string Message() const { return "line " + std::to_string(line_) + ": " + text_; }

 private:
  int line_;
  std::string text_;
};

// The stack may hold 32 open elements; a start tag that would open a 33rd fails, while an empty
// element at that depth is still reported.
constexpr size_t kMaxDepth = 32;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Any byte that is not a delimiter counts, so names containing UTF-8 bytes are read without being
// checked against XML's name rules.
bool IsNameChar(char c) {
  return !IsSpace(c) && c != '/' && c != '>' && c != '<' && c != '=' && c != '"' && c != '\'' && c != '&' &&
         c != '\0';
}

// The code point arrives already bounded by Reference (at most 0x10FFFF and passing AllowedChar);
// e.g. U+00E9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A character XML 1.0 allows in a document.
bool AllowedChar(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Makes a single forward pass: pos_ only moves ahead, line_ counts the newlines crossed by
// Advance, and stack_ holds the names of the open elements. Every error throws XmlParseError with
// the current line, so a caller gets either a complete parse or none.
class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : text_(text) {}

  void Parse(const XmlHandler& handler) {
    // A UTF-8 byte order mark at the start is skipped rather than being refused as text outside
    // the root.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    bool rootSeen = false;
    while (pos_ < text_.size()) {
      const size_t lt = text_.find('<', pos_);
      // Takes everything up to the next '<', or to the end when there is none; inside the root
      // such text is ignored, and outside it only white space passes.
      const std::string_view between = text_.substr(pos_, lt == std::string_view::npos ? std::string_view::npos : lt - pos_);
      if (stack_.empty()) {
        for (char c : between)
          if (!IsSpace(c)) Fail("text outside the root element");
      }
      // Uses Advance rather than a plain jump, so newlines in the skipped text still count toward
      // line_.
      Advance(between.size());
      if (lt == std::string_view::npos) break;
      if (Starts("<?")) {
        SkipPast("?>", "an unterminated processing instruction");
      } else if (Starts("<!--")) {
        SkipPast("-->", "an unterminated comment");
      } else if (Starts("<![CDATA[")) {
        if (stack_.empty()) Fail("CDATA outside the root element");
        SkipPast("]]>", "an unterminated CDATA section");
      } else if (Starts("<!DOCTYPE")) {
        // A DOCTYPE is only accepted before the first start tag.
        if (rootSeen) Fail("DOCTYPE after the root element");
        SkipDoctype();
      } else if (Starts("</")) {
        EndTag(handler);
        // Closing the outermost element ends the root, so any later start tag counts as a second
        // root.
        if (stack_.empty()) rootDone_ = true;
      } else {
        if (rootDone_ || (stack_.empty() && rootSeen)) Fail("a second root element");
        rootSeen = true;
        StartTag(handler);
        // An empty root such as <satellites/> leaves the stack empty at once, so the root ends
        // here.
        if (stack_.empty()) rootDone_ = true;
      }
    }
    if (!stack_.empty()) Fail("element <" + stack_.back() + "> is not closed");
    if (!rootSeen) Fail("no root element");
  }

 private:
  [[noreturn]] void Fail(const std::string& text) const { throw XmlParseError(line_, text); }

  bool Starts(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }

  void Advance(size_t n) {
    for (size_t i = 0; i < n && pos_ < text_.size(); ++i, ++pos_)
      if (text_[pos_] == '\n') ++line_;
  }

  // Moves past the first occurrence of end at or after pos_, and fails with what when there is
  // none.
  void SkipPast(std::string_view end, const char* what) {
    const size_t at = text_.find(end, pos_);
    if (at == std::string_view::npos) Fail(what);
    Advance(at + end.size() - pos_);
  }

  // Counts brackets so that a '>' inside the internal subset does not end the DOCTYPE. The first
  // '>' at depth zero or below ends it, and only then is the whole declaration searched for
  // "<!ENTITY".
  void SkipDoctype() {
    // An internal subset may declare entities; we expand none, so a document that relies
    // on them cannot be read as meant.
    int bracket = 0;
    const size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '[') ++bracket;
      if (c == ']') --bracket;
      if (c == '>' && bracket <= 0) {
        const std::string_view doctype = text_.substr(start, pos_ - start);
        if (doctype.find("<!ENTITY") != std::string_view::npos) Fail("entity declarations are not accepted");
        Advance(1);
        return;
      }
      Advance(1);
    }
    Fail("an unterminated DOCTYPE");
  }

  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) Advance(1);
  }

  // Moves pos_ directly, because IsNameChar excludes '\n' and line_ cannot change here.
  std::string Name() {
    const size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    if (pos_ == start) Fail("a name is missing");
    return std::string(text_.substr(start, pos_ - start));
  }

  // The value between quotes, entities expanded, white space characters made blanks.
  std::string Value() {
    if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) Fail("an attribute value is not quoted");
    const char quote = text_[pos_];
    Advance(1);
    std::string out;
    while (true) {
      if (pos_ >= text_.size()) Fail("an attribute value is not closed");
      const char c = text_[pos_];
      if (c == quote) {
        Advance(1);
        return out;
      }
      if (c == '<') Fail("'<' inside an attribute value");
      if (c == '&') {
        Reference(out);
        continue;
      }
      // Literal tabs, newlines and carriage returns become blanks, while characters produced by a
      // reference such as &#10; are appended unchanged by Reference.
      out.push_back(IsSpace(c) ? ' ' : c);
      Advance(1);
    }
  }

  // Called with pos_ on '&'. The ';' must follow within 12 characters, so "&#x10FFFF;" fits, while
  // a stray '&' followed only by a distant ';' fails.
  void Reference(std::string& out) {
    const size_t semi = text_.find(';', pos_);
    if (semi == std::string_view::npos || semi - pos_ > 12) Fail("a bad '&' reference");
    const std::string_view ref = text_.substr(pos_ + 1, semi - pos_ - 1);
    static const std::map<std::string_view, char> kNamed = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    if (auto it = kNamed.find(ref); it != kNamed.end()) {
      out.push_back(it->second);
    } else if (ref.size() >= 2 && ref[0] == '#') {
      // Only a lowercase x marks hexadecimal; "&#X41;" fails on the 'X' taken as a digit.
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) Fail("a bad character reference");
      uint32_t cp = 0;
      for (char d : digits) {
        int v = -1;
        if (d >= '0' && d <= '9') v = d - '0';
        else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
        if (v < 0) Fail("a bad character reference");
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
        // Checked after each digit, so a long digit run fails before cp can overflow; e.g.
        // "&#1114112;" passes 0x10FFFF on its last digit.
        if (cp > 0x10FFFF) Fail("a bad character reference");
      }
      if (!AllowedChar(cp)) Fail("a character reference to a character XML does not allow");
      AppendUtf8(out, cp);
    } else {
      Fail("unknown entity &" + std::string(ref) + ";");
    }
    Advance(semi + 1 - pos_);
  }

  // Called with pos_ on '<'. It reads the name and attributes and calls start, then either calls
  // end at once for "/>" or pushes the name so EndTag can match it.
  void StartTag(const XmlHandler& handler) {
    Advance(1);  // '<'
    XmlElement element;
    element.line = line_;
    element.name = Name();
    while (true) {
      // before marks where the previous name or value ended, so an attribute that starts right
      // after a quote, as in a="1"b="2", is refused.
      const size_t before = pos_;
      SkipSpace();
      if (pos_ >= text_.size()) Fail("element <" + element.name + "> is not closed");
      if (text_[pos_] == '>' || Starts("/>")) break;
      if (pos_ == before) Fail("attributes must be separated by white space");
      const std::string name = Name();
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '=') Fail("attribute " + name + " has no value");
      Advance(1);
      SkipSpace();
      std::string value = Value();
      if (!element.attributes.emplace(name, std::move(value)).second) Fail("attribute " + name + " given twice");
    }
    const bool empty = Starts("/>");
    Advance(empty ? 2 : 1);
    // start sees the parent stack before this element is pushed.
    if (handler.start) handler.start(stack_, element);
    if (empty) {
      if (handler.end) handler.end(stack_, element.name);
      return;
    }
    if (stack_.size() >= kMaxDepth) Fail("elements nest too deeply");
    stack_.push_back(element.name);
  }

  // Called with pos_ on "</". Blanks are allowed before '>', and the name must equal the innermost
  // open element.
  void EndTag(const XmlHandler& handler) {
    Advance(2);  // "</"
    const std::string name = Name();
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != '>') Fail("end tag </" + name + "> is not closed");
    Advance(1);
    if (stack_.empty() || stack_.back() != name) Fail("end tag </" + name + "> does not match");
    stack_.pop_back();
    if (handler.end) handler.end(stack_, name);
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  std::vector<std::string> stack_;
  bool rootDone_ = false;
};

// ---- Values ---------------------------------------------------------------------------

// A whole decimal number (surrounding blanks allowed), nullopt otherwise.
std::optional<int64_t> WholeNumber(const std::map<std::string, std::string>& attributes, const char* name) {
  // Trims only blanks, which suffices because Value has already turned every literal white space
  // character into one. A limit of 15 digits keeps v far below the int64 range. A lone sign, any
  // other character or an absent attribute gives nullopt; e.g. " -300 " gives -300 and "19.2"
  // gives nullopt.
  auto it = attributes.find(name);
  if (it == attributes.end()) return std::nullopt;
  std::string_view s = it->second;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > 15) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// fec_inner code -> index into kCodeRateNames ("1/4" ... "Auto"); -1 for codes we cannot hold.
int RateIndexOfFec(int64_t fec) {
  // Inverse of FecOfRateIndex for codes 0..9; e.g. fec_inner 3 gives index 6.
  switch (fec) {
    case 0: return 12;  // auto
    case 1: return 3;   // 1/2
    case 2: return 5;   // 2/3
    case 3: return 6;   // 3/4
    case 4: return 8;   // 5/6
    case 5: return 9;   // 7/8
    case 6: return 10;  // 8/9
    case 7: return 4;   // 3/5
    case 8: return 7;   // 4/5
    case 9: return 11;  // 9/10
    default: return -1;  // 10 (6/7), 15 (none), unknown
  }
}

// Searches the ten codes linearly; e.g. index 12 gives 0.
int FecOfRateIndex(int index) {
  for (int fec = 0; fec <= 9; ++fec)
    if (RateIndexOfFec(fec) == index) return fec;
  return -1;  // 1/4, 1/3, 2/5 have no code
}

// (system, modulation) -> our modulation 0..4, -1 when we cannot hold it.
int OurModulation(int64_t system, int64_t modulation) {
  // DVB-S is stored as our 0 whether modulation says auto (0) or QPSK (1), and the writer always
  // emits QPSK for it.
  if (system == 0) return (modulation == 0 || modulation == 1) ? 0 : -1;
  // DVB-S2 codes 1, 2, 4 and 5 map to our 1..4, the mapping that kTheirModulation in
  // SatellitesXmlText undoes.
  if (system == 1) {
    switch (modulation) {
      case 1: return 1;
      case 2: return 2;
      case 4: return 3;
      case 5: return 4;
      default: return -1;  // auto (no modulation named), QAM16, unknown
    }
  }
  return -1;
}

// "19.2E" of a position in tenths of a degree, east positive.
std::string PositionWord(int tenthsEast) {
  // Splits the magnitude into degrees and tenths; e.g. -300 gives "30.0W" and 5 gives "0.5E".
  const int a = tenthsEast < 0 ? -tenthsEast : tenthsEast;
  return std::to_string(a / 10) + "." + std::to_string(a % 10) + (tenthsEast < 0 ? "W" : "E");
}

// The name without a leading word that repeats the position ("19.2E Astra" -> "Astra").
std::string NameWithoutPosition(const std::string& name, int tenthsEast) {
  // Only the first blank-separated word is looked at, and the name is kept whole unless that word
  // parses to exactly tenthsEast.
  const size_t blank = name.find(' ');
  if (blank == std::string::npos) return name;
  std::string word = name.substr(0, blank);
  // "19.2°E" is written too.
  if (const size_t deg = word.find("\xC2\xB0"); deg != std::string::npos) word.erase(deg, 2);
  if (word.size() < 2 || (word.back() != 'E' && word.back() != 'W')) return name;
  const OrbitalPosition p = ParsePositionText(word);
  const std::string digits = word.substr(0, word.size() - 1);
  // Rejects words such as "HE" whose part before the final letter is not made only of digits and
  // dots.
  if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string::npos) return name;
  const int tenths = (p.degrees * 10 + p.tenths) * (p.west ? -1 : 1);
  if (tenths != tenthsEast) return name;
  size_t rest = blank;
  while (rest < name.size() && name[rest] == ' ') ++rest;
  return rest < name.size() ? name.substr(rest) : name;
}

// Gives band code 0 when every frequency is below 5000 MHz, 1 when all are at or above it, and 2
// for a mix; a satellite with no transponders gets 1.
int BandOf(const std::vector<TransponderRecord>& tps) {
  bool c = false, ku = false;
  for (const TransponderRecord& tp : tps) (tp.freqMHz < 5000 ? c : ku) = true;
  if (c && ku) return 2;
  return c ? 0 : 1;
}

// Escapes the five XML special characters. Bytes below 0x20, tab and newline included, become
// blanks, and bytes from 0x80 up pass through unchanged because u is unsigned.
std::string Escape(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto u = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(u < 0x20 ? ' ' : ch);  // control characters have no XML form
    }
  }
  return out;
}

}  // namespace

// Builds "<satellite>: <frequency>: <what> (<detail>), line <n>", leaving out the frequency when
// it is 0, the detail when it is empty and the line when it is 0. For example, 11362000 kHz prints
// as "11362 MHz", but 11362500 stays in kHz.
std::string SatXmlProblemText(const SatXmlProblem& p) {
  std::string where = p.satellite;
  if (p.frequencyKHz != 0) {
    char buf[48];
    if (p.frequencyKHz % 1000 == 0)
      std::snprintf(buf, sizeof buf, "%lld MHz", static_cast<long long>(p.frequencyKHz / 1000));
    else
      std::snprintf(buf, sizeof buf, "%lld kHz", static_cast<long long>(p.frequencyKHz));
    where += std::string(": ") + buf;
  }
  std::string what;
  switch (p.kind) {
    case SatXmlProblemKind::kBadPosition: what = "no usable orbital position, satellite left out"; break;
    case SatXmlProblemKind::kTooManySatellites: what = "a list holds 99 satellites, satellite left out"; break;
    case SatXmlProblemKind::kNameShortened: what = "name shortened to fit"; break;
    case SatXmlProblemKind::kMissingValue: what = "a value is missing or not a whole number"; break;
    case SatXmlProblemKind::kFrequency: what = "frequency is not a whole MHz from 1 to 65535"; break;
    case SatXmlProblemKind::kSymbolRate: what = "symbol rate is not a whole kS/s from 1 to 65535"; break;
    case SatXmlProblemKind::kPolarisation: what = "unknown polarisation"; break;
    case SatXmlProblemKind::kModulation: what = "modulation cannot be stored"; break;
    case SatXmlProblemKind::kCodeRate: what = "code rate cannot be stored with this modulation"; break;
    case SatXmlProblemKind::kTooManyTransponders: what = "the transponder table is full"; break;
  }
  std::string text = where + ": " + what;
  if (!p.detail.empty()) text += " (" + p.detail + ")";
  if (p.line > 0) text += ", line " + std::to_string(p.line);
  return text;
}

// The handlers share current, inSat and satName across callbacks. A kept <sat> sets current to its
// directory index, each transponder under it is checked field by field and then added or reported,
// and the closing </sat> sets the band and clears current. Transponders of a satellite that was
// left out are ignored without a problem of their own.
SatXmlReadResult ReadSatellitesXml(std::string_view text) {
  SatXmlReadResult result;
  if (text.size() > kMaxSatellitesXmlSize) {
    // kMaxSatellitesXmlSize >> 20 turns the byte limit into megabytes for the message.
    result.error = "the file is larger than " + std::to_string(kMaxSatellitesXmlSize >> 20) + " MB";
    return result;
  }
  SatDirectory& dir = result.directory;
  bool rootChecked = false;
  int current = -1;         // index of the satellite being read, -1 when it is left out
  bool inSat = false;
  std::string satName;
  // Every problem carries the name of the satellite being read, so satName must be set before any
  // problem is recorded for that satellite.
  auto problem = [&](SatXmlProblemKind kind, int64_t freq, int line, std::string detail) {
    result.skipped.push_back(SatXmlProblem{kind, satName, freq, line, std::move(detail)});
  };

  XmlHandler handler;
  handler.start = [&](const std::vector<std::string>& parents, const XmlElement& e) {
    // The first start tag is the root; only its name is checked, and its attributes are ignored.
    if (!rootChecked) {
      rootChecked = true;
      if (e.name != "satellites") throw XmlParseError(e.line, "the root element is <" + e.name + ">, not <satellites>");
      return;
    }
    // Only a <sat> directly under the root counts; a deeper one falls through and is ignored.
    if (e.name == "sat" && parents.size() == 1) {
      inSat = true;
      current = -1;
      auto it = e.attributes.find("name");
      satName = it != e.attributes.end() ? it->second : std::string();
      const std::optional<int64_t> position = WholeNumber(e.attributes, "position");
      // Accepts -1800..1800 tenths, so 180.0W and 180.0E are both kept as given.
      if (!position || *position < -1800 || *position > 1800) {
        auto pit = e.attributes.find("position");
        problem(SatXmlProblemKind::kBadPosition, 0, e.line,
                "position=" + (pit != e.attributes.end() ? pit->second : std::string("(missing)")));
        return;
      }
      if (dir.SatellitesFull()) {
        problem(SatXmlProblemKind::kTooManySatellites, 0, e.line, std::string());
        return;
      }
      const int tenthsEast = static_cast<int>(*position);
      SatRecord sat;
      const std::string name = NameWithoutPosition(satName, tenthsEast);
      sat.SetName(name);
      // SetName may cut the name; the kept text is compared with the requested one to report the
      // shortening, and the satellite stays.
      if (sat.Name() != name) problem(SatXmlProblemKind::kNameShortened, 0, e.line, "\"" + sat.Name() + "\"");
      // West positions are stored as 3600 minus their magnitude, e.g. -300 gives posCode 3300,
      // while east positions keep their tenths.
      const int code = tenthsEast < 0 ? 3600 + tenthsEast : tenthsEast;
      sat.posCode = code;
      SetPosition(sat, OrbitalPosition{static_cast<uint8_t>((tenthsEast < 0 ? -tenthsEast : tenthsEast) / 10),
                                       static_cast<uint8_t>((tenthsEast < 0 ? -tenthsEast : tenthsEast) % 10),
                                       static_cast<uint8_t>(tenthsEast < 0 ? 1 : 0)});
      StampToday(sat);
      current = dir.AddSatellite(sat);
      return;
    }
    // A transponder counts only as a direct child of a kept <sat>; current < 0 also covers a
    // satellite that was left out.
    if (e.name != "transponder" || parents.size() != 2 || parents.back() != "sat" || !inSat || current < 0) return;

    const std::optional<int64_t> freq = WholeNumber(e.attributes, "frequency");
    // Used only in problem reports, so a missing frequency is reported as 0.
    const int64_t freqKHz = freq.value_or(0);
    const std::optional<int64_t> sr = WholeNumber(e.attributes, "symbol_rate");
    const std::optional<int64_t> pol = WholeNumber(e.attributes, "polarization");
    if (!freq) return problem(SatXmlProblemKind::kMissingValue, 0, e.line, "frequency");
    if (!sr) return problem(SatXmlProblemKind::kMissingValue, freqKHz, e.line, "symbol_rate");
    if (!pol) return problem(SatXmlProblemKind::kMissingValue, freqKHz, e.line, "polarization");
    // An absent optional attribute reads as 0, while one that is present but not a whole number
    // gives nullopt and is reported as missing.
    auto optional = [&](const char* name) -> std::optional<int64_t> {
      if (!e.attributes.count(name)) return 0;
      return WholeNumber(e.attributes, name);
    };
    const std::optional<int64_t> system = optional("system");
    const std::optional<int64_t> modulation = optional("modulation");
    const std::optional<int64_t> fec = optional("fec_inner");
    if (!system) return problem(SatXmlProblemKind::kMissingValue, freqKHz, e.line, "system");
    if (!modulation) return problem(SatXmlProblemKind::kMissingValue, freqKHz, e.line, "modulation");
    if (!fec) return problem(SatXmlProblemKind::kMissingValue, freqKHz, e.line, "fec_inner");

    // The frequency must be a whole MHz in 1..65535; e.g. 11362000 kHz is kept as 11362 MHz, while
    // 11362500 is reported.
    if (*freq % 1000 != 0 || *freq < 1000 || *freq > 65535 * 1000LL)
      return problem(SatXmlProblemKind::kFrequency, freqKHz, e.line, "frequency=" + std::to_string(*freq));
    // symbol_rate is in S/s, so 22000000 becomes 22000 kS/s.
    if (*sr % 1000 != 0 || *sr < 1000 || *sr > 65535 * 1000LL)
      return problem(SatXmlProblemKind::kSymbolRate, freqKHz, e.line, "symbol_rate=" + std::to_string(*sr));
    if (*pol < 0 || *pol > 3)
      return problem(SatXmlProblemKind::kPolarisation, freqKHz, e.line, "polarization=" + std::to_string(*pol));
    const int ourMod = OurModulation(*system, *modulation);
    if (ourMod < 0)
      return problem(SatXmlProblemKind::kModulation, freqKHz, e.line,
                     "system=" + std::to_string(*system) + " modulation=" + std::to_string(*modulation));
    const int rateIndex = RateIndexOfFec(*fec);
    // CodeRateTable gives, for each of our modulations, the stored code of each rate index, or
    // kNoCodeRate where that modulation cannot carry the rate. An unmappable fec_inner skips the
    // lookup entirely.
    const uint8_t code = rateIndex < 0 ? kNoCodeRate : CodeRateTable[static_cast<size_t>(ourMod)][static_cast<size_t>(rateIndex)];
    // The detail names the rate when it is known. For our 0 it uses the modulation name at index
    // 1, and it appends the system for ours 0 and 1 so that DVB-S and DVB-S2 QPSK read
    // differently.
    if (code == kNoCodeRate)
      return problem(SatXmlProblemKind::kCodeRate, freqKHz, e.line,
                     "fec_inner=" + std::to_string(*fec) + (rateIndex >= 0 ? std::string(" (") + kCodeRateNames[static_cast<size_t>(rateIndex)] + ")" : std::string()) +
                         " with " + kModulationNames[static_cast<size_t>(ourMod == 0 ? 1 : ourMod)] +
                         (ourMod <= 1 ? (ourMod == 0 ? " DVB-S" : " DVB-S2") : ""));

    TransponderRecord tp;
    tp.freqMHz = static_cast<uint16_t>(*freq / 1000);
    tp.symbolRate = static_cast<uint16_t>(*sr / 1000);
    tp.polarisation = static_cast<uint8_t>(*pol == 0 ? 1 : *pol == 1 ? 0 : *pol);  // theirs 0 H 1 V, ours 0 V 1 H
    tp.SetModulation(ourMod);
    tp.SetCodeRateCode(code);
    // A false return from AddTransponder is recorded as a full table; the satellite and its
    // earlier transponders stay.
    if (!dir.AddTransponder(current, tp)) problem(SatXmlProblemKind::kTooManyTransponders, freqKHz, e.line, std::string());
  };
  handler.end = [&](const std::vector<std::string>& parents, const std::string& name) {
    // Only the close of a top-level <sat> ends a satellite, which matches the depth test in start.
    if (name != "sat" || parents.size() != 1) return;
    // The band is computed once every transponder of the satellite has been added.
    if (current >= 0) dir.Sat(current).band = static_cast<uint8_t>(BandOf(dir.TranspondersOf(current)));
    inSat = false;
    current = -1;
  };

  try {
    XmlReader(text).Parse(handler);
  } catch (const XmlParseError& e) {
    result.error = e.Message();
    // Any parse error, including the wrong root thrown by the start handler, discards everything
    // read so far, so ok false never comes with a partial directory.
    result.directory.Clear();
    result.skipped.clear();
    return result;
  }
  result.ok = true;
  return result;
}

SatXmlReadResult ReadSatellitesXmlFile(const std::string& path) {
  // errno is cleared first so that the reason reported comes from this read.
  errno = 0;
  const std::optional<Bytes> data = ReadWholeFile(path);
  if (!data) {
    SatXmlReadResult r;
    r.error = SystemErrorText(errno);
    return r;
  }
  return ReadSatellitesXml(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

SatXmlWriteResult SatellitesXmlText(const SatDirectory& dir) {
  SatXmlWriteResult r;
  std::string& out = r.text;
  out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<satellites>\n";
  for (int s = 0; s < dir.SatCount(); ++s) {
    const SatRecord& sat = dir.Sat(s);
    const int tenths = (sat.posDegrees * 10 + sat.posTenths) * (sat.posWest ? -1 : 1);
    // Puts the position word back in front of the name, the reverse of NameWithoutPosition, e.g.
    // "19.2E Astra"; a satellite without a name gets the word alone.
    const std::string name = PositionWord(tenths) + (sat.Name().empty() ? "" : " " + sat.Name());
    out += "\t<sat name=\"" + Escape(name) + "\" flags=\"0\" position=\"" + std::to_string(tenths) + "\">\n";
    ++r.satellites;
    for (const TransponderRecord& tp : dir.TranspondersOf(s)) {
      auto skip = [&](SatXmlProblemKind kind, std::string detail) {
        r.skipped.push_back(SatXmlProblem{kind, name, tp.freqMHz * 1000LL, 0, std::move(detail)});
      };
      if (tp.freqMHz == 0) {
        skip(SatXmlProblemKind::kFrequency, "0 MHz");
        continue;
      }
      if (tp.symbolRate == 0) {
        skip(SatXmlProblemKind::kSymbolRate, "0 kS/s");
        continue;
      }
      if (tp.polarisation > 3) {
        skip(SatXmlProblemKind::kPolarisation, "polarisation code " + std::to_string(tp.polarisation));
        continue;
      }
      const int mod = tp.Modulation();
      if (mod > 4) {
        skip(SatXmlProblemKind::kModulation, "modulation code " + std::to_string(mod));
        continue;
      }
      int rateIndex = -1;
      // Searches this modulation's row for the stored code; the last matching index wins, and no
      // match leaves -1.
      for (size_t i = 0; i < kCodeRateNames.size(); ++i)
        if (CodeRateTable[static_cast<size_t>(mod)][i] == tp.CodeRateCode()) rateIndex = static_cast<int>(i);
      // A rate that has an index but no fec_inner code is reported by name rather than written.
      const int fec = rateIndex < 0 ? -1 : FecOfRateIndex(rateIndex);
      if (fec < 0) {
        skip(SatXmlProblemKind::kCodeRate, rateIndex < 0 ? "code " + std::to_string(tp.CodeRateCode())
                                                         : std::string(kCodeRateNames[static_cast<size_t>(rateIndex)]));
        continue;
      }
      // Maps our modulation 0..4 back to the file's code; our 0 is written as QPSK with system 0,
      // and every other value with system 1.
      static constexpr int kTheirModulation[5] = {1, 1, 2, 4, 5};
      // Applies the same 0/1 swap as reading, so a file that is read and written again keeps its
      // polarisations.
      const int pol = tp.polarisation == 0 ? 1 : tp.polarisation == 1 ? 0 : tp.polarisation;
      out += "\t\t<transponder frequency=\"" + std::to_string(tp.freqMHz * 1000LL) + "\" symbol_rate=\"" +
             std::to_string(tp.symbolRate * 1000LL) + "\" polarization=\"" + std::to_string(pol) +
             "\" fec_inner=\"" + std::to_string(fec) + "\" system=\"" + (mod == 0 ? "0" : "1") +
             "\" modulation=\"" + std::to_string(kTheirModulation[mod]) + "\"/>\n";
      ++r.transponders;
    }
    out += "\t</sat>\n";
  }
  out += "</satellites>\n";
  return r;
}

// Writes only the text; the skipped list is not consulted.
bool WriteSatellitesXmlFile(const SatXmlWriteResult& xml, const std::string& path) {
  return SaveFileAtomically(path, xml.text);
}

}  // namespace dravion
