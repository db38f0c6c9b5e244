/*
 * Wraps the meter's register command: one call sends op, register and value, and accepts only a
 * two-byte reply whose second byte is zero, taking the first byte as the read value.
 * ReadCompassVector chains eight such reads under the link lock and builds three signed axes from
 * the byte pairs.
 */
#include "compass/compass_commands.h"

#include <cstddef>
#include <mutex>

#include "link/command_helpers.h"

namespace dravion {

bool CompassRegister(TCommVX40& link, uint8_t op, uint8_t reg, uint8_t value, uint8_t* readValue) {
  CommandSpec def = DefineCommand(kCmdCompassRegister, 194);  // "Ошибка работы с компасом/акселерометром!"
  def.replyCapacity = 3;
  def.check = [](const uint8_t* data, int count) {
    return count == 2 && data[1] == 0 ? ReplyCheck::Accept : ReplyCheck::Reject;
  };
  const uint8_t request[3] = {op, reg, value};
  Bytes reply;
  if (!link.RunCommand(def, request, sizeof request, reply)) return false;
  if (readValue) *readValue = reply[0];
  return true;
}

bool ReadCompassVector(TCommVX40& link, CompassVector& vector) {
  std::lock_guard<std::recursive_mutex> lock(link.LinkLock());
  // Registers 3..8 hold X, Y, Z, high byte first; 9 and 2 are read to end the cycle.
  static constexpr uint8_t kRegisters[8] = {3, 4, 5, 6, 7, 8, 9, 2};
  uint8_t values[8] = {};
  for (size_t i = 0; i < 8; ++i)
    if (!CompassRegister(link, kCompassOpRead, kRegisters[i], 0, &values[i])) return false;
  // Bytes 0xFF and 0x38 give 0xFF38, which the int16_t cast turns into -200.
  vector.x = static_cast<int16_t>((values[0] << 8) | values[1]);
  vector.y = static_cast<int16_t>((values[2] << 8) | values[3]);
  vector.z = static_cast<int16_t>((values[4] << 8) | values[5]);
  return true;
}

}  // namespace dravion
