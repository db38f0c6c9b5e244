// The meter side of the LNB dictionary: reading the meter's profiles with the presets and
// the active profile, writing and deleting profiles, and making a profile the active one.
// The dictionary window keeps one LnbMeterDictionary and calls these operations.
#pragma once
#include <atomic>
#include <optional>
#include <vector>

#include "link/comm_vx40.h"
#include "lnb/lnb_dictionary.h"
#include "satdir/meter_batch.h"
#include "satdir/sat_commands.h"

namespace dravion {

enum class LnbWriteResult {
  kWritten,
  kSkipped,  // not connected, or the profile is not a meter profile: nothing was sent
  kFailed,   // the write failed: the window shows "Связь с прибором прервана!" and is no longer connected
};

class LnbMeterDictionary {
 public:
  explicit LnbMeterDictionary(TCommVX40& link) : link_(link) {}

  LnbTable& Table() { return table_; }
  const LnbTable& Table() const { return table_; }
  // The last meter operation of the window succeeded; meter rows are written only then.
  bool Connected() const { return connected_; }
  // The presets read with the dictionary (or written by MakeActive).
  const Presets& PresetsBuffer() const { return presets_; }
  // The active profile (slot below 50 found in the table), or nullopt.
  const std::optional<LnbProfile>& ActiveProfile() const { return active_; }
  // Row of the active profile, -1 when none is marked.
  int ActiveRow() const;
  // LNB count the meter announced in the last read (255 until read).
  int AnnouncedCount() const { return announced_; }

  // Reads the meter dictionary: ProbeDevice, then under one LinkLock from LinkOpen to
  // LinkClose the directory state and the slots 0..49 until the announced count was found
  // (a failing read ends the loop), then the presets and the active profile. The table is
  // cleared first and keeps what was read. Device status 3 at the start, 5 on success, 4 on
  // failure; the connected flag takes the result.
  bool ReadMeterDictionary(const MeterReadHooks& hooks = {});

  // Writes the profile of a meter row. Skipped when not connected or the row is local.
  LnbWriteResult WriteMeterProfile(int row, const MeterReadHooks& hooks = {});
  // Deletes meter rows from the highest down with DeleteLnbRecord; a row leaves the table
  // only when the meter deleted it, and after a failure nothing more is sent (the window is
  // no longer connected). Returns the row to select afterwards (-1 when empty).
  int DeleteMeterRows(std::vector<int> rows);
  // "Сделать активным": ReadPresets, byte 0 = the row's slot, WritePresets; on success the
  // presets and the active profile follow. False (nothing changed) when a command failed
  // or the row holds no meter profile (nothing is sent then).
  bool MakeActive(int row);

 private:
  TCommVX40& link_;
  LnbTable table_{LnbTableKind::kMeter};
  bool connected_ = false;
  Presets presets_;
  std::optional<LnbProfile> active_;
  int announced_ = 255;
};

}  // namespace dravion
