// A text file in the Windows profile ("ini") layout, kept line by line so that writing a
// key changes only that key: sections in square brackets, key=value lines, section and
// key names compared without regard to case, values read without their surrounding
// blanks. Text in the file is cp1251 with CR LF line ends.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dravion {

class ProfileFile {
 public:
  // Longest value a read returns, in characters.
  static constexpr size_t kMaxValueLength = 2047;

  // Reads the file. A file that does not exist reads as an empty profile (every key
  // missing) and counts as success; a path that exists but cannot be read as a file
  // (a folder, no permission, a read error) gives false and an empty profile.
  bool Load(const std::string& path);
  // Takes the profile from cp1251 text (LF, CR LF or CR line ends).
  void Parse(std::string_view cp1251);
  // The whole profile as cp1251 text with CR LF line ends.
  std::string ToText() const;
  // Writes ToText() beside the target and renames it over the target; the old file stays
  // untouched on failure.
  bool Save(const std::string& path) const;

  bool HasSection(std::string_view section) const;
  bool HasKey(std::string_view section, std::string_view key) const;

  // Values as cp1251 bytes, trimmed of blanks and cut to kMaxValueLength.
  std::string ReadRaw(std::string_view section, std::string_view key, std::string_view def = {}) const;
  // The same as UTF-8 text.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;
  // A decimal integer (leading zeros allowed) or 0x hexadecimal; a missing key or a value
  // that does not start with a number gives def.
  int32_t ReadInt(std::string_view section, std::string_view key, int32_t def) const;

  // Replaces the key's value, or adds the key at the end of its section, or adds the
  // section at the end of the file. Other keys and sections stay as they are.
  void WriteRaw(std::string_view section, std::string_view key, std::string_view cp1251Value);
  void WriteString(std::string_view section, std::string_view key, std::string_view utf8Value);
  void WriteInt(std::string_view section, std::string_view key, int32_t value);
  // Removes every section of that name with all its lines.
  void EraseSection(std::string_view section);

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  // Index of the header line of the first section of that name, or -1.
  int FindSection(std::string_view section) const;
  // End (exclusive) of the section whose header is at `header`.
  size_t SectionEnd(size_t header) const;
  int FindKey(int header, std::string_view key) const;

  std::vector<std::string> lines_;  // cp1251, without line ends
};

}  // namespace dravion
