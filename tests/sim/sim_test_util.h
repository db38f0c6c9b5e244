// Helpers of the simulator tests: talking raw frames to a meter.
#pragma once
#include <optional>

#include "sim/sim_meter.h"
#include "sim/sim_protocol.h"

namespace dravion::sim::test {

struct Response {
  uint8_t address = 0;
  uint8_t command = 0;
  Bytes data;
};

// Parses a whole response frame, checking LEN and the check byte.
inline std::optional<Response> ParseResponse(const Bytes& f) {
  if (f.size() < 6 || f[0] != 0x55) return std::nullopt;
  const size_t len = GetU16(f.data() + 2);
  if (f.size() != len + 4) return std::nullopt;
  if (XorCheck(f.data() + 1, f.data() + f.size() - 1) != f.back()) return std::nullopt;
  return Response{f[1], f[4], Bytes(f.begin() + 5, f.end() - 1)};
}

// One request to the meter; nullopt when it stays silent or answers garbage.
inline std::optional<Response> Ask(SimMeter& m, const Bytes& payload) {
  auto a = m.OnRequestFrame(BuildRequestFrame(payload));
  if (!a) return std::nullopt;
  return ParseResponse(a->bytes);
}

}  // namespace dravion::sim::test
