// One sweep of the IF band: the 39-byte spectrum header, the meter's reply layouts that
// fill it, the packed 11-bit sample codec and the IF/RF frequency arithmetic.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/tables.h"

namespace dravion {

inline constexpr size_t kSpectrumRecordSize = 39;
inline constexpr size_t kSpectrumReplyHeaderSize = 35;
inline constexpr uint32_t kSpectrumEmptySlot = kEmptySlot;  // empty meter slot, also the live spectrum
inline constexpr int kMaxSpectrumPoints = 2400;          // points of a spectrum stored by the meter

// Spectrum header, the same in memory and in .trr files (little-endian, packed).
struct SpectrumRecord {
  uint32_t slot = kSpectrumEmptySlot;  // meter slot 0..99; 0xFFFF empty / live
  std::array<uint8_t, 17> name{};      // cp1251, NUL-terminated
  uint16_t spanMHz = 0;
  uint16_t centreMHz = 0;  // whole MHz of the IF centre
  uint16_t centreKHz = 0;  // kHz part of the IF centre, 0..999
  uint16_t timeWord = 0;   // bits 0-4 hour, 5-10 minute, 11-15 day
  uint16_t dateWord = 0;   // bits 0-3 month, 4-15 year (meter: year - 2000; live: full year)
  uint16_t loMHz = 0;      // LNB local oscillator; 0 = no conversion
  uint16_t spare33 = 0;
  uint8_t flags = 0;  // bits 0-1 polarisation, 2-3 attenuator, 4-7 carried unchanged
  uint8_t spare36 = 0;
  uint16_t pointCount = 0;

  static SpectrumRecord FromBytes(const uint8_t* p);
  void ToBytes(uint8_t* p) const;
  Bytes ToBytes() const;

  int Polarisation() const { return flags & 0x03; }
  int Attenuator() const { return (flags >> 2) & 0x03; }
  void SetPolarisation(int code) { flags = static_cast<uint8_t>((flags & ~0x03) | (code & 0x03)); }
  void SetAttenuator(int code) { flags = static_cast<uint8_t>((flags & ~0x0C) | ((code & 0x03) << 2)); }

  int Hour() const { return timeWord & 0x1F; }
  int Minute() const { return (timeWord >> 5) & 0x3F; }
  int Day() const { return (timeWord >> 11) & 0x1F; }
  int Month() const { return dateWord & 0x0F; }
  int Year() const { return dateWord >> 4; }  // as stored
  void SetTime(int hour, int minute, int day);
  void SetDate(int month, int year);

  std::string Name() const { return FixedText(name); }
  void SetName(const std::string& utf8) { SetFixedText(name, utf8); }
};

// IF centre in MHz: centreMHz + centreKHz * 0.001.
double IfCentre(const SpectrumRecord& r);
// IF of the first and of the last point edge: centre -/+ half the span.
double IfStart(const SpectrumRecord& r);
double IfEnd(const SpectrumRecord& r);
// RF of an IF frequency: LO 0 none, LO 1..8000 inverted (LO - f), above 8000 LO + f.
double RfFromIf(uint16_t loMHz, double ifMHz);
inline double RfFromIf(const SpectrumRecord& r, double ifMHz) { return RfFromIf(r.loMHz, ifMHz); }
// The spectrum's RF extent, lowest first.
struct RfExtent {
  double low = 0;
  double high = 0;
};
RfExtent SpectrumRfExtent(const SpectrumRecord& r);
// IF frequency of point i: IfStart + i * span / pointCount (IfStart when pointCount is 0).
// This is where the sweep asks the meter for the point, and the one rule by which the
// plot, the marker read-outs, the CSV table and the printed page place a point.
double PointIf(const SpectrumRecord& r, int i);
// The frequency of point i as shown: its RF through the spectrum's LO when `rf`, else its IF.
double PointFrequency(const SpectrumRecord& r, int i, bool rf);
// The point whose frequency (RF when `rf`, else IF) lies nearest to `mhz`, by the rule
// above; -1 when the spectrum has no points or `mhz` lies more than half a point spacing
// beyond points 0 .. lastIndex.
int NearestPoint(const SpectrumRecord& r, double mhz, bool rf, int lastIndex);

// Packed samples: two 11-bit samples in three bytes (24-bit little-endian group g holds
// sample 2g in bits 0-10 and sample 2g+1 in bits 11-21).
// Bytes needed for `count` samples: 3 * ceil(count / 2).
inline size_t PackedSampleBytes(size_t count) { return 3 * ((count + 1) / 2); }
// Unpacks `count` samples from `size` bytes; reads only whole groups present in the data,
// samples past the data are not written. Returns the number of samples unpacked.
size_t UnpackSamples(const uint8_t* data, size_t size, size_t count, uint16_t* out);
std::vector<uint16_t> UnpackSamples(const uint8_t* data, size_t size, size_t count);
// Packs samples (each masked to 11 bits); an odd count leaves the last odd sample 0.
Bytes PackSamples(const uint16_t* samples, size_t count);

// A ReadSpectrumRecord reply of `dataLen` bytes carries a header announcing k points:
// 35 + 1.5k exactly, or for an odd k the whole last group, 35 + 3 * ceil(k / 2).
bool SpectrumRecordReplyLengthOk(size_t dataLen, size_t k);

// Fills the record from a ReadSpectrumHeader (0x43) reply. A 1-byte reply marks the slot
// empty (slot 0xFFFF); 35 bytes fill the header fields and set slot; other lengths fail.
bool DecodeSpectrumHeader(const uint8_t* reply, size_t length, uint32_t slot, SpectrumRecord& record);
// Fills the record and its samples from a ReadSpectrumRecord (0x42) reply: 1 byte = empty
// slot; 35 bytes or more fill the header, then the samples are unpacked when the length
// fits the announced point count (SpectrumRecordReplyLengthOk); otherwise it fails.
bool DecodeSpectrumRecord(const uint8_t* reply, size_t length, uint32_t slot, SpectrumRecord& record,
                          std::vector<uint16_t>& samples);

}  // namespace dravion
