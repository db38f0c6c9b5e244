// The PC's satellite directory table: dense arrays of satellites and of all their
// transponders, each transponder tied to its satellite by the satellite's array index.
#pragma once
#include <vector>

#include "satdir/sat_records.h"

namespace dravion {

class SatDirectory {
 public:
  static constexpr int kMaxSatellites = dravion::kMaxSatellites;
  static constexpr int kMaxTransponders = dravion::kMaxTransponders;

  int SatCount() const { return static_cast<int>(sats_.size()); }
  int TransponderCount() const { return static_cast<int>(transponders_.size()); }
  bool SatellitesFull() const { return SatCount() >= kMaxSatellites; }
  bool TranspondersFull() const { return TransponderCount() >= kMaxTransponders; }

  const std::vector<SatRecord>& Satellites() const { return sats_; }
  const std::vector<TransponderRecord>& Transponders() const { return transponders_; }
  // Valid indices only (0 .. count - 1).
  SatRecord& Sat(int index) { return sats_.at(static_cast<size_t>(index)); }
  const SatRecord& Sat(int index) const { return sats_.at(static_cast<size_t>(index)); }
  TransponderRecord& Transponder(int index) { return transponders_.at(static_cast<size_t>(index)); }
  const TransponderRecord& Transponder(int index) const { return transponders_.at(static_cast<size_t>(index)); }

  void Clear();

  // Appends a satellite; returns its index, or -1 when the table holds 99.
  int AddSatellite(const SatRecord& sat);
  // Appends a transponder of satellite `owner` (its owner field is set); false when the
  // table is full or the owner does not exist.
  bool AddTransponder(int owner, TransponderRecord tp);
  // Inserts a transponder at array position `position` (0 .. count) for satellite `owner`.
  bool InsertTransponder(int position, int owner, TransponderRecord tp);

  // Removes satellite k with its transponders; transponders of later satellites keep
  // their satellite (their owner goes down by one). False for an invalid index.
  bool RemoveSatellite(int k);
  // Removes one transponder; later entries move down.
  bool RemoveTransponder(int index);

  // Array indices of the transponders of satellite `owner`, in table order (the
  // transponder numbers 1, 2, … follow this order).
  std::vector<int> TransponderIndicesOf(int owner) const;
  std::vector<TransponderRecord> TranspondersOf(int owner) const;
  int TransponderCountOf(int owner) const;

 private:
  std::vector<SatRecord> sats_;
  std::vector<TransponderRecord> transponders_;
};

}  // namespace dravion
