/*
 * Keeps a table of the LNB profiles stored in the meter, the meter's presets and a copy of the
 * active profile, all reached over one shared link. ReadMeterDictionary fills all three and sets
 * the connected flag. WriteMeterProfile only sends while that flag is set, and a failed write or
 * delete clears it. Writes, deletes and MakeActive keep the active copy in step with the table.
 */
#include "lnb/lnb_meter.h"
#include "lnb/lnb_commands.h"

#include <algorithm>

namespace dravion {

// Returns -1 when no profile is active or its slot is no longer in the table.
int LnbMeterDictionary::ActiveRow() const { return active_ ? table_.FindSlot(active_->slot) : -1; }

bool LnbMeterDictionary::ReadMeterDictionary(const MeterReadHooks& hooks) {
  RequestDeviceStatus(link_, hooks, 3);
  // The table and active copy are emptied before any command, so a failed read leaves no rows from
  // an earlier read.
  table_.Clear();
  active_.reset();
  announced_ = 255;

  bool ok = false;
  {
    // The recursive lock spans the batch, the slot loop and the presets read, so no other link
    // command can come between them.
    std::lock_guard<std::recursive_mutex> whole(link_.LinkLock());
    if (link_.ProbeDevice()) {
      LinkBatch batch(link_);
      if (batch.Opened()) {
        DirectoryState state;
        ok = ReadDirectoryState(link_, state);
        announced_ = state.lnbCount;
        int found = 0;
        // Stops once the announced count is reached. With lnbCount 3 and profiles in slots 0, 4
        // and 9, the loop reads slots 0..9. A failed record read ends it through ok.
        for (int slot = 0; ok && slot < kMeterLnbSlots && found < state.lnbCount; ++slot) {
          if (hooks.stopRequested && hooks.stopRequested()) {
            ok = false;
            break;
          }
          if (hooks.onSlot) hooks.onSlot(slot);
          LnbProfile profile;
          ok = ReadLnbRecord(link_, slot, profile);
          // A record whose slot still equals kLocalLnbSlot is neither stored nor counted.
          if (!ok || profile.slot == kLocalLnbSlot) continue;
          // The row keeps the slot it came from; writes, deletes and MakeActive address the meter
          // by it.
          profile.slot = static_cast<uint32_t>(slot);
          table_.PutMeterProfile(profile);
          ++found;
        }
      }
      batch.Close();
    }
    if (ok) {
      Presets presets;
      ok = ReadPresets(link_, presets);
      if (ok) {
        presets_ = presets;
        // An active index of 50 or more means no profile is active.
        const int row = presets.ActiveLnb() < kMeterLnbSlots ? table_.FindSlot(presets.ActiveLnb()) : -1;
        if (row >= 0) active_ = table_.Row(row);
      }
    }
  }
  RequestDeviceStatus(link_, hooks, ok ? 5 : 4);
  connected_ = ok;
  return ok;
}

LnbWriteResult LnbMeterDictionary::WriteMeterProfile(int row, const MeterReadHooks& hooks) {
  // A skipped write sends nothing and leaves the connected flag as it was.
  if (!connected_ || row < 0 || row >= table_.RowCount()) return LnbWriteResult::kSkipped;
  const LnbProfile& profile = table_.Row(row);
  if (profile.slot >= static_cast<uint32_t>(kMeterLnbSlots)) return LnbWriteResult::kSkipped;
  if (WriteLnbRecord(link_, static_cast<int>(profile.slot), profile)) {
    // The buffer the measurement windows use follows an edit of the active profile.
    if (active_ && active_->slot == profile.slot) active_ = profile;
    return LnbWriteResult::kWritten;
  }
  // Later writes are skipped until a new read succeeds.
  connected_ = false;
  RequestDeviceStatus(link_, hooks, 4);
  return LnbWriteResult::kFailed;
}

int LnbMeterDictionary::DeleteMeterRows(std::vector<int> rows) {
  // Requested rows are sorted and deduplicated, then sent highest first. For {5,2,5}, row 5 goes
  // first; if row 2 then fails, only row 5 leaves the table.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<int> deleted;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const int row = *it;
    if (row < 0 || row >= table_.RowCount()) continue;
    const uint32_t slot = table_.Row(row).slot;
    // A local row (slot 50 or more) counts as a failure: the flag clears and the loop stops.
    connected_ = slot < static_cast<uint32_t>(kMeterLnbSlots) && DeleteLnbRecord(link_, static_cast<int>(slot));
    if (!connected_) break;
    if (active_ && active_->slot == slot) active_.reset();
    deleted.push_back(row);
  }
  // When nothing was deleted, the result is the lowest requested row clamped to the last row. For
  // {7} with 4 rows that gives 3; an empty table gives -1.
  if (deleted.empty()) return table_.RowCount() == 0 ? -1 : std::min(rows.empty() ? 0 : rows.front(), table_.RowCount() - 1);
  return table_.DeleteRows(deleted);
}

bool LnbMeterDictionary::MakeActive(int row) {
  if (row < 0 || row >= table_.RowCount()) return false;
  const LnbProfile profile = table_.Row(row);
  // Only a profile the meter holds can be its active one: a slot beyond 49 (a local
  // profile's 0xFFFF) would be cut to a byte and name some other slot.
  if (profile.slot >= static_cast<uint32_t>(kMeterLnbSlots)) return false;
  std::lock_guard<std::recursive_mutex> whole(link_.LinkLock());
  Presets presets;
  if (!ReadPresets(link_, presets)) return false;
  // Only the active-LNB byte changes; the other presets go back exactly as they were read.
  presets.SetActiveLnb(static_cast<uint8_t>(profile.slot));
  if (!WritePresets(link_, presets)) return false;
  presets_ = presets;
  active_ = profile;
  return true;
}

}  // namespace dravion
