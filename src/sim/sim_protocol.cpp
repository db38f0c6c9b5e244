/*
 * Builds response and request frames, checks them, computes the boot loader's page CRC and cuts an
 * incoming byte stream into frames. Both frame kinds share the layout start byte, address, LEN low
 * byte first, body, and an XOR check over everything after the start byte. RequestAssembler
 * buffers the fed bytes and Next resynchronises on the start byte, handing out whole frames that
 * IsValidRequest then checks for address, length and check byte.
 */
#include "sim_protocol.h"

#include <algorithm>

namespace dravion::sim {

uint8_t XorCheck(const uint8_t* begin, const uint8_t* end) {
  uint8_t x = 0;
  for (const uint8_t* p = begin; p < end; ++p) x ^= *p;
  return x;
}

Bytes BuildResponseFrame(uint8_t address, uint8_t command, const Bytes& data) {
  // LEN counts the command byte and the check byte as well as the data: 3 data bytes give LEN 5
  // and a 9-byte frame.
  const size_t len = data.size() + 2;
  Bytes f;
  f.reserve(len + 4);
  f.push_back(kFrameStart);
  f.push_back(address);
  f.push_back(static_cast<uint8_t>(len));
  f.push_back(static_cast<uint8_t>(len >> 8));
  f.push_back(command);
  f.insert(f.end(), data.begin(), data.end());
  // The check covers the address through the last data byte, never the start byte.
  f.push_back(XorCheck(f.data() + 1, f.data() + f.size()));
  return f;
}

Bytes BuildRequestFrame(const Bytes& payload) {
  // The payload already carries the command byte, so only the check byte is added to LEN.
  const size_t len = payload.size() + 1;
  Bytes f{kFrameStart, kRequestAddress, static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8)};
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(XorCheck(f.data() + 1, f.data() + f.size()));
  return f;
}

uint16_t PageCrc16(const uint8_t* data, size_t size) {
  uint32_t reg = 0;
  for (size_t i = 0; i < size; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool top = (reg & 0x8000) != 0;
      // Data bits enter at the bottom, most significant first; the bit pushed out at the top,
      // tested before the shift, decides the XOR.
      reg = ((reg << 1) | ((data[i] >> bit) & 1)) & 0xFFFF;
      if (top) reg ^= 0x1021;
    }
  }
  return static_cast<uint16_t>(reg);
}

void RequestAssembler::Feed(const uint8_t* data, size_t size) { buffer_.insert(buffer_.end(), data, data + size); }

bool RequestAssembler::Next(Bytes& frame) {
  for (;;) {
    auto start = std::find(buffer_.begin(), buffer_.end(), kFrameStart);
    buffer_.erase(buffer_.begin(), start);
    // Four bytes are needed before LEN can be read; a partial header stays buffered for the next
    // Feed.
    if (buffer_.size() < 4) return false;
    const size_t len = GetU16(buffer_.data() + 2);
    if (len < 2 || len > kMaxRequestLen) {
      // Not a frame header after all: drop this start byte and look for the next one.
      buffer_.erase(buffer_.begin());
      continue;
    }
    // An incomplete frame stays in the buffer, start byte first, until more bytes arrive.
    if (buffer_.size() < len + 4) return false;
    frame.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(len + 4));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(len + 4));
    return true;
  }
}

bool IsValidRequest(const Bytes& frame) {
  if (frame.size() < 6 || frame[0] != kFrameStart || frame[1] != kRequestAddress) return false;
  // LEN must account for exactly the bytes after the 4-byte header, so the shortest frame, 6
  // bytes, has LEN 2.
  if (GetU16(frame.data() + 2) + 4u != frame.size()) return false;
  return XorCheck(frame.data() + 1, frame.data() + frame.size() - 1) == frame.back();
}

}  // namespace dravion::sim
