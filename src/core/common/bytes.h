// Little-endian packed field access and fixed-size text fields of records, frames and files.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace dravion {

using Bytes = std::vector<uint8_t>;

inline uint8_t GetU8(const uint8_t* p) { return p[0]; }
inline int8_t GetI8(const uint8_t* p) { return static_cast<int8_t>(p[0]); }
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(GetU16(p)); }
inline uint32_t GetU24(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
inline float GetF32(const uint8_t* p) {
  uint32_t v = GetU32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
inline double GetF64(const uint8_t* p) {
  uint64_t v = uint64_t(GetU32(p)) | (uint64_t(GetU32(p + 4)) << 32);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

inline void PutU8(uint8_t* p, uint8_t v) { p[0] = v; }
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, static_cast<uint16_t>(v));
  PutU16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void PutF32(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  PutU32(p, v);
}
inline void PutF64(uint8_t* p, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// A fixed text field holds cp1251 bytes, NUL-terminated when shorter than the field.
// Reading never goes past the field, terminator or not.
std::string FixedFieldBytes(const uint8_t* field, size_t size);
// UTF-8 text of a fixed cp1251 field.
std::string FixedText(const uint8_t* field, size_t size);
// Stores UTF-8 text as cp1251 into the field: at most size - 1 bytes, the rest zero-filled.
void SetFixedText(uint8_t* field, size_t size, std::string_view utf8);

template <size_t N>
std::string FixedText(const std::array<uint8_t, N>& field) { return FixedText(field.data(), N); }
template <size_t N>
void SetFixedText(std::array<uint8_t, N>& field, std::string_view utf8) { SetFixedText(field.data(), N, utf8); }

}  // namespace dravion
