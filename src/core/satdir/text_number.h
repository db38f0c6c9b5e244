// Number and letter-case conversions used by the satellite list readers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace dravion {

// The integer at the start of the text, the way the C library's atoi reads it: leading
// blanks, an optional sign, then decimal digits up to the first other character. No digits
// gives 0. The value saturates at the 32-bit limits.
int32_t LeadingInt(std::string_view text);

// ASCII upper-casing; bytes above 0x7F (cp1251 and UTF-8 letters) stay as they are.
char AsciiUpper(char c);
std::string AsciiUpper(std::string_view text);

}  // namespace dravion
