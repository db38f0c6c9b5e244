// Firmware files (.bsk) for the tests of the update: a boot-file header naming the
// compatible hardware and firmware versions, the pages, and the XOR check byte.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "firmware/bsk_file.h"

namespace dravion::test {

// A firmware image: hardware first.{middles}.third, the firmware versions, `pages` pages.
inline Bytes MakeBsk(uint16_t first, std::vector<uint16_t> middles, uint8_t third, std::vector<uint16_t> firmware,
              int pages) {
  const size_t s = kBskPageSize;
  Bytes b(s * (pages + 1), 0);
  std::memcpy(b.data(), "BOOT_FILE", 9);
  PutU16(b.data() + 12, static_cast<uint16_t>(pages));
  PutU16(b.data() + 14, kBskPageSize);
  PutU16(b.data() + 18, first);
  b[21] = third;
  PutU16(b.data() + 22, static_cast<uint16_t>(middles.size()));
  PutU16(b.data() + 24, static_cast<uint16_t>(firmware.size()));
  size_t at = 26;
  for (uint16_t m : middles) PutU16(b.data() + (at += 2) - 2, m);
  for (uint16_t f : firmware) PutU16(b.data() + (at += 2) - 2, f);
  for (size_t i = s; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 13 + 5);
  uint8_t x = 0;
  for (uint8_t v : b) x ^= v;
  b.push_back(x);
  return b;
}

}  // namespace dravion::test
