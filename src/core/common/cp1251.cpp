/*
 * Converts between cp1251 and UTF-8 using a lookup table for the 128 upper bytes, which is built
 * once through iconv. The table is indexed by byte for decoding, and a reverse map from code point
 * to byte is used for encoding. Bytes below 0x80 pass through both conversions unchanged.
 */
#include "common/cp1251.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace dravion {
namespace {

// The 128 upper cp1251 code points, built once through iconv (glibc).
struct Cp1251Table {
  // Code point for each byte 0x80 + i; U+FFFD where iconv gave none.
  std::array<char32_t, 128> upper{};
  // Holds only the bytes that iconv converted, so U+FFFD has no entry and is encoded as '?'.
  std::unordered_map<char32_t, uint8_t> reverse;

  Cp1251Table() {
    iconv_t cd = iconv_open("UTF-32LE", "CP1251");
    for (int i = 0; i < 128; ++i) {
      char in = static_cast<char>(0x80 + i);
      char out[8] = {};
      char* pin = &in;
      char* pout = out;
      size_t inLeft = 1, outLeft = sizeof out;
      char32_t cp = 0xFFFD;
      // When exactly 4 of the 8 output bytes are left, iconv wrote a single UTF-32 code unit. Any
      // other outcome, or a failed iconv_open, leaves U+FFFD.
      if (cd != reinterpret_cast<iconv_t>(-1) && iconv(cd, &pin, &inLeft, &pout, &outLeft) != static_cast<size_t>(-1) &&
          outLeft == 4) {
        cp = static_cast<char32_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8) |
                                   (static_cast<uint8_t>(out[2]) << 16) | (static_cast<uint8_t>(out[3]) << 24));
      }
      upper[i] = cp;
      if (cp != 0xFFFD) reverse.emplace(cp, static_cast<uint8_t>(0x80 + i));
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

const Cp1251Table& Table() {
  // A function-local static is built on first use, and the language makes that initialisation
  // thread-safe.
  static const Cp1251Table table;
  return table;
}

// Writes one code point as 1 to 4 UTF-8 bytes. For example, 0x410 is 0xC0 | (0x410 >> 6) = 0xD0,
// followed by 0x80 | 0x10 = 0x90.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view cp1251) {
  const auto& t = Table();
  std::string out;
  out.reserve(cp1251.size() * 2);
  for (char c : cp1251) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x80)
      out += c;
    else
      AppendUtf8(out, t.upper[b - 0x80]);
  }
  return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
  const auto& t = Table();
  std::string out;
  // Each input byte or decoded sequence yields exactly one output byte, so the output is never
  // longer than the input.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // The lead byte gives the sequence length; a continuation byte or any other invalid lead byte
    // gives 0.
    int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    char32_t cp = 0;
    // A sequence cut off by the end of the text is treated like an invalid one.
    bool ok = len > 0 && i + len <= utf8.size();
    if (ok) {
      cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
      for (int k = 1; k < len; ++k) {
        auto c = static_cast<uint8_t>(utf8[i + k]);
        if ((c & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (c & 0x3F);
      }
    }
    if (!ok) {  // not UTF-8: keep the byte as it is
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    auto it = t.reverse.find(cp);
    out += it != t.reverse.end() ? static_cast<char>(it->second) : '?';
    i += len;
  }
  return out;
}

}  // namespace dravion
