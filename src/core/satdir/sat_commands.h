// The meter's directory commands over the link: satellite records, the number of records
// of every kind, and the presets that name the active LNB profile and the satellites bound
// to the two LNB inputs. Record reads answered with one byte find an empty slot: they
// succeed and set the record's slot to kNoSatSlot. Writes and deletes fail (without an
// error code) when the meter answers a status byte other than 0. Outputs change only on
// success.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "link/comm_vx40.h"
#include "satdir/sat_records.h"

namespace dravion {

inline constexpr uint8_t kCmdWriteSatRecord = 0x06;
inline constexpr uint8_t kCmdReadSatRecord = 0x07;
inline constexpr uint8_t kCmdDeleteSatRecord = 0x09;
inline constexpr uint8_t kCmdReadPresets = 0x60;
inline constexpr uint8_t kCmdWritePresets = 0x61;
inline constexpr uint8_t kCmdReadDirectoryState = 0x63;

// The meter's presets: byte 0 the active LNB profile, byte 1 the satellite bound to LNB1,
// byte 3 the satellite bound to LNB2; bytes 2 and 4 are reserved and carried as read.
struct Presets {
  static constexpr size_t kSize = 5;
  std::array<uint8_t, kSize> bytes{};

  uint8_t ActiveLnb() const { return bytes[0]; }
  uint8_t Lnb1Satellite() const { return bytes[1]; }
  uint8_t Lnb2Satellite() const { return bytes[3]; }
  void SetActiveLnb(uint8_t slot) { bytes[0] = slot; }
  void SetLnb1Satellite(uint8_t slot) { bytes[1] = slot; }
  void SetLnb2Satellite(uint8_t slot) { bytes[3] = slot; }

  static Presets Decode(const uint8_t* p);  // reads kSize bytes
  void Encode(uint8_t* p) const;            // writes kSize bytes
  // Request data of WritePresets (after the command byte): bytes 0, 1 and 3.
  Bytes WriteRequest() const;

  bool operator==(const Presets&) const = default;
};

// Numbers of records stored in the meter (255 until read).
struct DirectoryState {
  uint8_t lnbCount = 255;
  uint8_t satCount = 255;
  uint8_t measCount = 255;
  uint8_t spectrumCount = 255;

  static DirectoryState Decode(const uint8_t* p);  // reads 4 bytes
  bool operator==(const DirectoryState&) const = default;
};

// 0x07: satellite slot `index` with its transponders.
bool ReadSatRecord(TCommVX40& link, int index, SatRecord& sat, std::vector<TransponderRecord>& transponders);
// 0x06 (retried). `refused`, when given, tells a failure the meter answered with a
// non-zero status byte (it is there and said no) from a lost link.
bool WriteSatRecord(TCommVX40& link, int index, const SatRecord& sat,
                    const std::vector<TransponderRecord>& transponders, bool* refused = nullptr);
// 0x09; `refused` as for WriteSatRecord.
bool DeleteSatRecord(TCommVX40& link, int index, bool* refused = nullptr);
// 0x60: needs the 5 bytes of the record.
bool ReadPresets(TCommVX40& link, Presets& presets);
// 0x61: sends bytes 0, 1 and 3.
bool WritePresets(TCommVX40& link, const Presets& presets);
// 0x63: exactly 4 bytes.
bool ReadDirectoryState(TCommVX40& link, DirectoryState& state);

}  // namespace dravion
