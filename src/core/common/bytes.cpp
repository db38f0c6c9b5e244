/*
 * Reads and writes fixed-size cp1251 text fields of binary records, converting between UTF-8 and
 * cp1251.
 */
#include "common/bytes.h"

#include "common/cp1251.h"

namespace dravion {

std::string FixedFieldBytes(const uint8_t* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

std::string FixedText(const uint8_t* field, size_t size) { return Cp1251ToUtf8(FixedFieldBytes(field, size)); }

void SetFixedText(uint8_t* field, size_t size, std::string_view utf8) {
  if (size == 0) return;
  std::string raw = Utf8ToCp1251(utf8);
  // Keeping at most size - 1 bytes leaves at least one zero byte after the text. cp1251 uses one
  // byte per character, so cutting the text never splits a character.
  if (raw.size() > size - 1) raw.resize(size - 1);
  std::memset(field, 0, size);
  std::memcpy(field, raw.data(), raw.size());
}

}  // namespace dravion
