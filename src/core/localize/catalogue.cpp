// Reading a language file into the translation tables, and the lookups the windows use.
#include "localize/catalogue.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/cp1251.h"
#include "common/files.h"
#include "settings/settings.h"

namespace dravion {

namespace {

// The tables (forms, component entries, arrays, array names, messages) grow with the file:
// a language file that covers every window of the program holds more forms and entries
// than a fixed table would, and a line dropped for want of room would leave its window
// in the built-in language without a word said.
constexpr size_t kMaxKeyParts = 5;
constexpr size_t kMaxValues = 15;
// A line is read in pieces of at most this many characters.
constexpr int kLineBuffer = 1024;

// Removes blanks and control characters from both ends.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool SameWord(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

// Splits the value part into at most kMaxValues values: unquoted text is one value;
// otherwise each value is what stands between a pair of double quotes, whatever lies
// between a closing and the next opening quote is skipped, and text after the last
// closing quote is one more value.
std::vector<std::string> SplitValues(std::string rest) {
  std::vector<std::string> values;
  while (!rest.empty() && values.size() < kMaxValues) {
    size_t open = rest.find('"');
    if (open == std::string::npos) {
      values.push_back(rest);
      break;
    }
    rest.erase(0, open + 1);
    size_t close = rest.find('"');
    if (close == std::string::npos) {
      values.push_back(rest);
      break;
    }
    values.push_back(rest.substr(0, close));
    rest.erase(0, close + 1);
  }
  return values;
}

// The number the characters after "MSG" stand for: a real number with its fraction
// dropped; text that is not a number reads as 0.
int MessageKey(std::string_view digits) {
  std::string s = Trim(digits);
  if (s.empty()) return 0;
  for (char c : s) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' ||
          c == 'e' || c == 'E'))
      return 0;
  }
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return 0;
  if (!(v > -1e9 && v < 1e9)) return 0;
  return static_cast<int>(v);  // truncates toward zero
}

int KindFromWord(std::string_view word) {
  std::string w = Upper(word);
  if (w == "HINT") return kKindHint;
  if (w == "MENUITEM") return kKindMenuItem;
  if (w == "MENUITEMHINT") return kKindMenuItemHint;
  if (w == "QRCAPTION") return kKindReportCaption;
  if (w == "TABLEHEADER") return kKindTableHeader;
  if (w == "ACTIONHINT") return kKindActionHint;
  return kKindCaption;  // "CAPTION" and every other word
}

}  // namespace

void LanguageCatalogue::Clear() {
  std::unique_lock lock(mutex_);
  ClearLocked();
}

void LanguageCatalogue::ClearLocked() {
  forms_.clear();
  components_.clear();
  arrays_.clear();
  arrayNames_.clear();
  messages_.clear();
}

bool LanguageCatalogue::LoadLanguage(SettingsStore& settings) {
  std::string name = settings.ReadSettingString("LocalInterfaceName");
  if (name.empty()) name = "en";
  return LoadFile(FindDataFile("loc_interface/" + name + ".loc"));
}

bool LanguageCatalogue::LoadFile(const std::string& path) {
  std::unique_lock lock(mutex_);
  ClearLocked();
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  char buf[kLineBuffer];
  while (std::fgets(buf, sizeof buf, f)) ParseLine(Cp1251ToUtf8(buf));
  std::fclose(f);
  return true;
}

// One line of a language file; the caller holds the write lock.
void LanguageCatalogue::ParseLine(std::string line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return;

  std::vector<std::string> parts;
  std::string_view key(line.data(), eq);
  size_t start = 0;
  while (parts.size() < kMaxKeyParts) {
    size_t dot = key.find('.', start);
    parts.push_back(Trim(key.substr(start, dot == std::string_view::npos ? key.size() - start
                                                                         : dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::vector<std::string> values = SplitValues(Trim(std::string_view(line).substr(eq + 1)));
  const std::string first = values.empty() ? std::string() : values.front();

  auto formIndex = [&](const std::string& name) -> int {
    for (size_t i = 0; i < forms_.size(); ++i)
      if (SameWord(forms_[i].name, name)) return static_cast<int>(i);
    forms_.push_back(FormEntry{name, false, {}});
    return static_cast<int>(forms_.size() - 1);
  };

  if (SameWord(parts[0], "FORM")) {
    if (parts.size() < 2 || parts.size() > 4) return;
    const int form = formIndex(parts[1]);
    if (parts.size() == 3) {
      if (SameWord(parts[2], "CAPTION")) {
        forms_[form].hasCaption = true;
        forms_[form].caption = first;
      }
      return;
    }
    if (parts.size() == 4) {
      ComponentEntry entry;
      entry.form = form;
      entry.kind = KindFromWord(parts[3]);
      entry.component = parts[2];
      if (entry.kind == kKindTableHeader) {
        arrays_.push_back(values);
        entry.text = std::to_string(arrays_.size() - 1);
      } else {
        entry.text = first;
      }
      components_.push_back(std::move(entry));
    }
    return;
  }

  if (SameWord(parts[0], "CONST")) {
    if (parts.size() != 4 || !SameWord(parts[1], "TEXT")) return;
    if (SameWord(parts[3], "ARRAYVALUE")) {
      arrays_.push_back(values);
      arrayNames_.emplace_back(parts[2], static_cast<int>(arrays_.size() - 1));
      return;
    }
    if (SameWord(parts[3], "VALUE") && parts[2].size() >= 3 &&
        SameWord(std::string_view(parts[2]).substr(0, 3), "MSG")) {
      messages_.emplace_back(MessageKey(std::string_view(parts[2]).substr(3, 3)), first);
    }
    return;
  }
  // "CONFIG.CDECLOC" names the file's regional convention; it changes nothing here.
  // Every other key is ignored.
}

std::string LanguageCatalogue::Text(int key, std::string_view builtIn) const {
  std::shared_lock lock(mutex_);
  for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
    if (it->first == key) return it->second;
  return std::string(builtIn);
}

std::vector<std::string> LanguageCatalogue::ArrayByName(std::string_view name) const {
  std::shared_lock lock(mutex_);
  for (auto it = arrayNames_.rbegin(); it != arrayNames_.rend(); ++it) {
    if (SameWord(it->first, name)) {
      if (it->second >= 0 && static_cast<size_t>(it->second) < arrays_.size())
        return arrays_[it->second];
      return {};
    }
  }
  return {};
}

bool LanguageCatalogue::CopyArray(std::string_view name, std::vector<std::string>& target,
                                  size_t count) const {
  std::vector<std::string> found;
  {
    std::shared_lock lock(mutex_);
    bool known = false;
    for (auto it = arrayNames_.rbegin(); it != arrayNames_.rend(); ++it) {
      if (SameWord(it->first, name)) {
        if (it->second >= 0 && static_cast<size_t>(it->second) < arrays_.size()) {
          found = arrays_[it->second];
          known = true;
        }
        break;
      }
    }
    if (!known) return false;
  }
  if (found.size() != count) return false;
  target = std::move(found);
  return true;
}

std::vector<std::string> LanguageCatalogue::ArrayAt(int index) const {
  std::shared_lock lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= arrays_.size()) return {};
  return arrays_[index];
}

int LanguageCatalogue::FindForm(std::string_view objectName) const {
  std::shared_lock lock(mutex_);
  const std::string name = Upper(objectName);
  const size_t underscore = name.find('_');
  int found = -1;
  for (size_t i = 0; i < forms_.size(); ++i) {
    const std::string entry = Upper(forms_[i].name);
    if (entry == name) {
      found = static_cast<int>(i);
    } else if (!entry.empty() && underscore != std::string::npos && underscore == entry.size() &&
               name.compare(0, entry.size(), entry) == 0) {
      found = static_cast<int>(i);
    }
  }
  return found;
}

FormEntry LanguageCatalogue::Form(int index) const {
  std::shared_lock lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= forms_.size()) return {};
  return forms_[index];
}

std::vector<ComponentEntry> LanguageCatalogue::ComponentsOf(int formIndex) const {
  std::shared_lock lock(mutex_);
  std::vector<ComponentEntry> r;
  for (const auto& c : components_)
    if (c.form == formIndex) r.push_back(c);
  return r;
}

std::vector<FormEntry> LanguageCatalogue::Forms() const {
  std::shared_lock lock(mutex_);
  return forms_;
}
std::vector<ComponentEntry> LanguageCatalogue::Components() const {
  std::shared_lock lock(mutex_);
  return components_;
}
std::vector<std::vector<std::string>> LanguageCatalogue::Arrays() const {
  std::shared_lock lock(mutex_);
  return arrays_;
}
std::vector<std::pair<std::string, int>> LanguageCatalogue::ArrayNames() const {
  std::shared_lock lock(mutex_);
  return arrayNames_;
}
std::vector<std::pair<int, std::string>> LanguageCatalogue::Messages() const {
  std::shared_lock lock(mutex_);
  return messages_;
}

LanguageCatalogue& Catalogue() {
  static LanguageCatalogue catalogue;
  return catalogue;
}

}  // namespace dravion
