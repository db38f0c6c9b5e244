/*
 * Keeps a profile as a vector of raw cp1251 lines and answers each query by scanning them again,
 * so lines it never touches are saved back unchanged. Load reads the whole file and hands the
 * bytes to Parse, which splits them at CR, LF or CR LF. ToText joins the lines with CR LF, and
 * Save writes that text atomically. Lookups run FindSection, then SectionEnd, then FindKey, and
 * all of them compare names trimmed and with ASCII-only case folding. Every write goes through
 * WriteRaw, which replaces, appends or inserts exactly one line.
 */
#include "satdir/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "common/cp1251.h"
#include "common/files.h"

namespace dravion {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are blanks; line ends never reach here because Parse drops them.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only, so cp1251 letters above 0x7F must match exactly, case included.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The section name of a header line "[name]", or false when the line is no header.
bool SectionHeader(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  line.remove_prefix(1);
  // A header without its closing bracket still counts: "[abc" gives the name "abc". Text after ']'
  // is ignored.
  size_t close = line.find(']');
  name = Trim(close == std::string_view::npos ? line : line.substr(0, close));
  return true;
}

// Key and value of a key=value line.
bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
  // Splits at the first '=', so "a=b=c" gives the key "a" and the value "b=c".
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return true;
}

}  // namespace

bool ProfileFile::Load(const std::string& path) {
  lines_.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file is a success with an empty profile. Any other open error fails, and lines_ was
  // already cleared, so the profile is empty either way.
  if (fd < 0) return errno == ENOENT;
  struct stat st {};
  // A folder or another non-regular path opens but is refused here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string data;
  const int error = ReadRestOfFile(fd, data);
  ::close(fd);
  if (error != 0) return false;
  Parse(data);
  return true;
}

void ProfileFile::Parse(std::string_view text) {
  lines_.clear();
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // Each line end closes a line, even an empty one, so blank lines survive: "a\r\n\r\nb" gives
      // "a", "" and "b".
      lines_.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  // A last line without a line end is kept. Text that ends in a line end adds no extra empty line,
  // so Parse(ToText()) gives back the same lines.
  if (!line.empty()) lines_.push_back(std::move(line));
}

std::string ProfileFile::ToText() const {
  std::string out;
  for (const auto& line : lines_) {
    out += line;
    out += "\r\n";
  }
  return out;
}

bool ProfileFile::Save(const std::string& path) const { return SaveFileAtomically(path, ToText()); }

int ProfileFile::FindSection(std::string_view section) const {
  std::string_view name;
  // The first match wins. Later sections of the same name are invisible to reads and writes, while
  // EraseSection removes them all.
  for (size_t i = 0; i < lines_.size(); ++i)
    if (SectionHeader(lines_[i], name) && EqualNoCase(name, Trim(section))) return static_cast<int>(i);
  return -1;
}

size_t ProfileFile::SectionEnd(size_t header) const {
  std::string_view name;
  size_t i = header + 1;
  while (i < lines_.size() && !SectionHeader(lines_[i], name)) ++i;
  return i;
}

int ProfileFile::FindKey(int header, std::string_view key) const {
  // The -1 of a missing section passes through, so HasKey and ReadRaw treat every key in it as
  // missing.
  if (header < 0) return -1;
  std::string_view k, v;
  const size_t end = SectionEnd(static_cast<size_t>(header));
  for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i)
    if (KeyLine(lines_[i], k, v) && EqualNoCase(k, Trim(key))) return static_cast<int>(i);
  return -1;
}

bool ProfileFile::HasSection(std::string_view section) const { return FindSection(section) >= 0; }

bool ProfileFile::HasKey(std::string_view section, std::string_view key) const {
  return FindKey(FindSection(section), key) >= 0;
}

std::string ProfileFile::ReadRaw(std::string_view section, std::string_view key, std::string_view def) const {
  int line = FindKey(FindSection(section), key);
  // The default is trimmed as well. When the key is found, KeyLine overwrites the view with the
  // line's trimmed value.
  std::string_view value = Trim(def);
  std::string_view k;
  if (line >= 0) KeyLine(lines_[static_cast<size_t>(line)], k, value);
  // cp1251 has one byte per character, so this byte cut is also a character cut.
  if (value.size() > kMaxValueLength) value = value.substr(0, kMaxValueLength);
  return std::string(value);
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  // The default is converted to cp1251 first, so it gets the same trimming and cut as a stored
  // value before the result goes back to UTF-8.
  return Cp1251ToUtf8(ReadRaw(section, key, Utf8ToCp1251(def)));
}

int32_t ProfileFile::ReadInt(std::string_view section, std::string_view key, int32_t def) const {
  if (!HasKey(section, key)) return def;
  const std::string value = ReadRaw(section, key);
  size_t i = 0;
  bool negative = false;
  // The sign comes before any 0x prefix: "-0x10" reads as -16.
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
    negative = value[i] == '-';
    ++i;
  }
  int base = 10;
  if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  int64_t result = 0;
  bool any = false;
  // Clamping at 2^32 lets long digit runs continue without overflowing int64. "99999999999" stops
  // growing at 4294967296 and is then clamped to INT32_MAX.
  constexpr int64_t kLimit = int64_t(1) << 32;
  for (; i < value.size(); ++i) {
    char c = value[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    // Reading stops at the first character that is not a digit, so "12abc" gives 12 and "abc"
    // gives def.
    any = true;
    result = result * base + digit;
    if (result > kLimit) result = kLimit;
  }
  if (!any) return def;
  if (negative) result = -result;
  // Hexadecimal wraps through 32 bits: "0xFFFFFFFF" gives -1, and "-0x1" also gives -1.
  if (base == 16) return static_cast<int32_t>(static_cast<uint32_t>(result));  // 0xFFFFFFFF is -1
  // Decimal values saturate instead of wrapping.
  if (result > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (result < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(result);
}

void ProfileFile::WriteRaw(std::string_view section, std::string_view key, std::string_view value) {
  // The key is trimmed but the value is stored as given; reads trim it anyway.
  std::string line = std::string(Trim(key)) + "=" + std::string(value);
  int header = FindSection(section);
  if (header < 0) {
    // A new section goes at the very end of the file with its first key, without a blank line
    // before it.
    lines_.push_back("[" + std::string(Trim(section)) + "]");
    lines_.push_back(std::move(line));
    return;
  }
  int existing = FindKey(header, key);
  if (existing >= 0) {
    // The whole line is rebuilt, so blanks that stood around '=' in the old line are not kept.
    lines_[static_cast<size_t>(existing)] = std::move(line);
    return;
  }
  // After the last non-blank line of the section, so blank lines before the next
  // section stay between the sections.
  size_t end = SectionEnd(static_cast<size_t>(header));
  size_t at = end;
  while (at > static_cast<size_t>(header) + 1 && Trim(lines_[at - 1]).empty()) --at;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view utf8Value) {
  WriteRaw(section, key, Utf8ToCp1251(utf8Value));
}

void ProfileFile::WriteInt(std::string_view section, std::string_view key, int32_t value) {
  WriteRaw(section, key, std::to_string(value));
}

void ProfileFile::EraseSection(std::string_view section) {
  // Each erase shifts the later indices, so the search starts again from the top until no section
  // of that name is left.
  for (int header = FindSection(section); header >= 0; header = FindSection(section)) {
    size_t end = SectionEnd(static_cast<size_t>(header));
    lines_.erase(lines_.begin() + header, lines_.begin() + static_cast<std::ptrdiff_t>(end));
  }
}

}  // namespace dravion
