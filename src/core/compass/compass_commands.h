// The meter's compass (and accelerometer) chip over the link: one register access, and
// the three axes read from their register pairs.
#pragma once
#include <cstdint>

#include "link/comm_vx40.h"

namespace dravion {

inline constexpr uint8_t kCmdCompassRegister = 0x95;

// Op bytes of CompassRegister: bit 0 reads, bit 1 selects the device.
inline constexpr uint8_t kCompassOpRead = 3;
inline constexpr uint8_t kCompassOpWrite = 2;

// One reading of the three axes of the compass (or accelerometer) chip.
struct CompassVector {
  int16_t x = 0;
  int16_t y = 0;
  int16_t z = 0;
  bool operator==(const CompassVector&) const = default;
};

// 0x95: one register access; readValue (may be null) gets the value on success.
bool CompassRegister(TCommVX40& link, uint8_t op, uint8_t reg, uint8_t value, uint8_t* readValue = nullptr);
// Registers 3..8 (X, Y, Z high byte first), then 9 and 2, back to back under LinkLock;
// stops at the first failure and leaves the vector as it was.
bool ReadCompassVector(TCommVX40& link, CompassVector& vector);

}  // namespace dravion
