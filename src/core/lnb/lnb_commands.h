// The meter's LNB profile commands over the link. A read answered with one byte finds an
// empty slot: it succeeds and sets the profile's slot to kLocalLnbSlot. Writes and deletes
// fail (without an error code) when the meter answers a status byte other than 0. Outputs
// change only on success. The presets that name the active profile are read and written
// with the directory commands (satdir/sat_commands.h).
#pragma once
#include <cstdint>

#include "link/comm_vx40.h"
#include "lnb/lnb_profile.h"

namespace dravion {

inline constexpr uint8_t kCmdWriteLnbRecord = 0x03;
inline constexpr uint8_t kCmdReadLnbRecord = 0x04;
inline constexpr uint8_t kCmdDeleteLnbRecord = 0x05;

// 0x04.
bool ReadLnbRecord(TCommVX40& link, int index, LnbProfile& profile);
// 0x03.
bool WriteLnbRecord(TCommVX40& link, int index, const LnbProfile& profile);
// 0x05.
bool DeleteLnbRecord(TCommVX40& link, int index);

}  // namespace dravion
