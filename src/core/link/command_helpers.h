// Pieces the subsystems' command functions share when they describe a meter command for
// RunCommand: the plain definition, the status-byte answer of writes and deletes, the
// 16-bit slot request and the two directory failure texts.
#pragma once
#include <cstdint>
#include <string_view>

#include "common/bytes.h"
#include "link/comm_vx40.h"

namespace dravion {

inline constexpr std::string_view kReadDirectoryFailed = "Ошибка чтения справочника!";    // key 78
inline constexpr std::string_view kWriteDirectoryFailed = "Ошибка записи справочника!";   // key 80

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

// A command with its failure text; everything else at the defaults of CommandSpec.
inline CommandSpec DefineCommand(uint8_t command, int failureKey = 0, std::string_view failureText = {}) {
  CommandSpec s;
  s.command = command;
  s.failureKey = failureKey;
  s.failureText = failureText;
  return s;
}

}  // namespace dravion
