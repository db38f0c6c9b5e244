// The one pair of conversions between cp1251 (records, files, language files) and UTF-8 (memory).
#pragma once
#include <string>
#include <string_view>

namespace dravion {

// Every cp1251 byte has a UTF-8 form; the one unassigned byte 0x98 becomes U+FFFD.
std::string Cp1251ToUtf8(std::string_view cp1251);
// Characters without a cp1251 form become '?'; invalid UTF-8 bytes are taken as cp1251 bytes.
std::string Utf8ToCp1251(std::string_view utf8);

}  // namespace dravion
