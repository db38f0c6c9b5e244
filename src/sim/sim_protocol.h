// Wire format of the meter as seen from the meter: request frames coming in, response
// frames going out, and the boot loader's page CRC. Kept apart from the host-side link
// code on purpose, so that the simulator checks the host rather than mirroring it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bytes.h"

namespace dravion::sim {

inline constexpr uint8_t kFrameStart = 0x55;
inline constexpr uint8_t kRequestAddress = 0x01;
// Longest request LEN the meter buffers; a larger LEN is taken as line noise.
inline constexpr size_t kMaxRequestLen = 4096;

// XOR of every byte in [begin, end).
uint8_t XorCheck(const uint8_t* begin, const uint8_t* end);

// 55, address, LEN (command + data + check), command, data, check.
Bytes BuildResponseFrame(uint8_t address, uint8_t command, const Bytes& data);

// 55 01 LEN command data check: the frame a host sends (used by tests and tools).
Bytes BuildRequestFrame(const Bytes& payload);

// Boot loader page CRC: data bits shifted through a 16-bit register with polynomial
// 0x1021, starting at 0, no augmentation.
uint16_t PageCrc16(const uint8_t* data, size_t size);

// Splits an incoming byte stream into request frames. Bytes before a start byte are
// skipped; a frame is taken whole once LEN says it is complete. Whether its address and
// check byte are right is the caller's business (a meter stays silent on bad frames).
class RequestAssembler {
 public:
  void Feed(const uint8_t* data, size_t size);
  // Next complete frame (start byte through check byte), or false.
  bool Next(Bytes& frame);
  // Forgets a partial frame (the line went quiet in the middle of one).
  void Reset() { buffer_.clear(); }
  bool HasPartial() const { return !buffer_.empty(); }

 private:
  Bytes buffer_;
};

// True when the frame has the request address and a matching check byte.
bool IsValidRequest(const Bytes& frame);

}  // namespace dravion::sim
