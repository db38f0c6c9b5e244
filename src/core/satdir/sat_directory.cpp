/*
 * Keeps satellites and transponders in two vectors, where each transponder's owner is its
 * satellite's index. Each removal renumbers the owners so they keep pointing at the same
 * satellites. Capacity is checked before each add.
 */
#include "satdir/sat_directory.h"

#include <algorithm>

namespace dravion {

void SatDirectory::Clear() {
  sats_.clear();
  transponders_.clear();
}

int SatDirectory::AddSatellite(const SatRecord& sat) {
  if (SatellitesFull()) return -1;
  sats_.push_back(sat);
  return SatCount() - 1;
}

bool SatDirectory::AddTransponder(int owner, TransponderRecord tp) {
  return InsertTransponder(TransponderCount(), owner, tp);
}

bool SatDirectory::InsertTransponder(int position, int owner, TransponderRecord tp) {
  // position may equal the count, which appends. An owner out of range is refused, so no
  // transponder points past the satellites.
  if (TranspondersFull() || owner < 0 || owner >= SatCount() || position < 0 || position > TransponderCount())
    return false;
  // The owner is always overwritten here, whatever the caller put in tp.
  tp.owner = static_cast<uint16_t>(owner);
  transponders_.insert(transponders_.begin() + position, tp);
  return true;
}

bool SatDirectory::RemoveSatellite(int k) {
  if (k < 0 || k >= SatCount()) return false;
  sats_.erase(sats_.begin() + k);
  // With satellites 0, 1 and 2 and k = 1, satellite 1's transponders go, and those of satellite 2
  // become owner 1.
  std::erase_if(transponders_, [k](const TransponderRecord& tp) { return tp.owner == k; });
  for (auto& tp : transponders_)
    if (tp.owner > k) --tp.owner;
  return true;
}

bool SatDirectory::RemoveTransponder(int index) {
  if (index < 0 || index >= TransponderCount()) return false;
  // Only the array order of transponders shifts; no owner refers to a transponder index.
  transponders_.erase(transponders_.begin() + index);
  return true;
}

std::vector<int> SatDirectory::TransponderIndicesOf(int owner) const {
  std::vector<int> out;
  for (int i = 0; i < TransponderCount(); ++i)
    if (transponders_[static_cast<size_t>(i)].owner == owner) out.push_back(i);
  return out;
}

std::vector<TransponderRecord> SatDirectory::TranspondersOf(int owner) const {
  std::vector<TransponderRecord> out;
  for (const auto& tp : transponders_)
    if (tp.owner == owner) out.push_back(tp);
  return out;
}

int SatDirectory::TransponderCountOf(int owner) const {
  // Counts by scanning the whole table, with the same owner test as TranspondersOf.
  return static_cast<int>(std::count_if(transponders_.begin(), transponders_.end(),
                                        [owner](const TransponderRecord& tp) { return tp.owner == owner; }));
}

}  // namespace dravion
