// Pieces the subsystems' command functions share when they describe a meter command for
// RunCommand: the plain definition, the status-byte answer of writes and deletes and the
// 16-bit slot request.
#pragma once
#include <cstdint>

#include "common/bytes.h"
#include "link/comm_vx40.h"

namespace dravion {

// Answer of a write or delete: a status byte, 0 for success.
inline ReplyCheck StatusByteCheck(const uint8_t* data, int count) {
  return count >= 1 && data[0] == 0 ? ReplyCheck::Accept : ReplyCheck::Reject;
}

// A slot number as the two request bytes, low byte first.
inline Bytes Index16(int index) {
  Bytes b(2);
  PutU16(b.data(), static_cast<uint16_t>(index));
  return b;
}

// A command with its failure message; everything else at the defaults of CommandSpec.
inline CommandSpec DefineCommand(uint8_t command, Message failure = {}) {
  CommandSpec s;
  s.command = command;
  s.failure = failure;
  return s;
}

}  // namespace dravion
