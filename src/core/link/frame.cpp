/*
 * Builds request frames and formats the byte and counter texts the link shows.
 */
#include "link/frame.h"

#include <cstdio>

namespace dravion {

uint8_t FrameCheckByte(const uint8_t* bytes, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x ^= bytes[i];
  return x;
}

Bytes BuildRequestFrame(const uint8_t* payload, size_t n) {
  Bytes f(n + 5, 0);
  f[0] = kFrameStart;
  f[1] = kRequestAddress;
  const size_t len = n + 1;
  f[2] = static_cast<uint8_t>(len & 0xFF);
  f[3] = static_cast<uint8_t>((len >> 8) & 0xFF);
  for (size_t i = 0; i < n; ++i) f[4 + i] = payload[i];
  // The check covers the address, LEN and payload but not the start byte. For example, payload 99
  // gives the frame 55 01 02 00 99 9A.
  f[4 + n] = FrameCheckByte(f.data() + 1, n + 3);
  return f;
}

// A one-byte payload makes a 6-byte frame, which rounds up to 64, plus one byte: 65.
size_t SendBufferSize(size_t n) { return (n + 5 + 63) / 64 * 64 + 1; }

std::string TraceByte(uint8_t b) {
  char buf[16];
  if (b < 32)
    std::snprintf(buf, sizeof buf, "0x%X ", static_cast<unsigned>(b));
  else
    std::snprintf(buf, sizeof buf, "0x%X(%c) ", static_cast<unsigned>(b), static_cast<char>(b));
  return buf;
}

std::string CounterLineText(int to, int io, int crc, int f, uint8_t command) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "TO=%i, IO=%i, CRC=%i, F=%i, CMD=0x%02X", to, io, crc, f,
                static_cast<unsigned>(command));
  return buf;
}

}  // namespace dravion
