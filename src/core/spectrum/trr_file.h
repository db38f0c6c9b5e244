// The spectrum set of an analyser window and its .trr file: a 339-byte header, the
// transponder records dragged in from satellite lists, then each spectrum's header and
// its 16-bit samples (tenths of dBµV).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "satdir/sat_records.h"
#include "spectrum/spectrum_record.h"

namespace dravion {

inline constexpr size_t kTrrHeaderSize = 339;
inline constexpr size_t kTrrTransponderSize = TransponderRecord::kSize;
inline constexpr int kMaxSpectra = 100;
inline constexpr int kMaxTrrTransponders = kMaxTransponders;
// "TRRQUAREN" followed by 0x01, 0x01, 0x00.
inline constexpr std::array<uint8_t, 12> kTrrMagic = {'T', 'R', 'R', 'Q', 'U', 'A', 'R', 'E', 'N', 0x01, 0x01, 0x00};

struct TrrHeader {
  std::array<uint8_t, 12> magic = kTrrMagic;
  std::array<uint8_t, 256> title{};  // cp1251, NUL-terminated
  double minFreqMHz = 0;
  double maxFreqMHz = 0;
  int32_t spectrumCount = 0;
  int32_t markCount = 0;
  int16_t stampMinute = 0;
  int16_t stampHour = 0;
  int16_t stampDay = 0;
  int16_t stampMonth = 0;
  int16_t stampYear = 0;
  std::array<uint8_t, 37> reserved{};

  static TrrHeader FromBytes(const uint8_t* p);
  void ToBytes(uint8_t* p) const;
  Bytes ToBytes() const;
  // The stored magic equals the .trr magic when compared as a NUL-terminated string
  // (within the 12 magic bytes).
  bool MagicOk() const;
  std::string Title() const { return FixedText(title); }
  void SetTitle(const std::string& utf8) { SetFixedText(title, utf8); }
};

// The transponder records of a .trr file are the satellite directory's 10-byte records,
// so marks dragged in from a satellite list keep every byte. The older name stays for the
// analyser windows.
using TrrTransponder = TransponderRecord;

struct TrrMark {
  TransponderRecord record;
  bool shown = true;
};

struct SpectrumEntry {
  SpectrumRecord record;
  std::vector<uint16_t> samples;  // pointCount samples, tenths of dBµV
  bool shown = true;
};

// The in-memory form of a .trr file. Index 0 of a live window is the live spectrum.
struct SpectrumSet {
  TrrHeader header;
  std::vector<TrrMark> marks;          // at most kMaxTrrTransponders
  std::vector<SpectrumEntry> spectra;  // at most kMaxSpectra
  std::vector<uint16_t> maxHold;       // the live spectrum's max-hold trace (sized by acquisition)
};

// Recomputes header.minFreqMHz / maxFreqMHz as the lowest and highest RF end over all
// spectra; with no spectra the header keeps its values.
void UpdateFrequencyRange(SpectrumSet& set);

struct TrrLoadResult {
  bool ok = false;
  std::string message;  // translated text on failure; empty when the file could not be opened
};

// Parses a whole .trr image into `set` (replaced only on success).
TrrLoadResult ParseTrr(const Bytes& data, SpectrumSet& set);
// Reads and parses a .trr file.
TrrLoadResult LoadTrr(const std::string& path, SpectrumSet& set);

// Header date stamp of a live analyser's save: the header stamp fields and spectrum 0's
// time and date words (full calendar year) take the given moment.
void StampTrr(SpectrumSet& set, int year, int month, int day, int hour, int minute);
// StampTrr with the local time now.
void StampTrrNow(SpectrumSet& set);

// The file image. The header counts are taken from the set's vectors.
Bytes EncodeTrr(const SpectrumSet& set);

// Saves the set: copies the magic into the header, runs the window's stamp hook (may be
// empty), gives the live spectrum (index 0) the attenuator code of the live parameter
// block when one is given (the other spectra keep their own), then writes the file beside
// the old one and renames it over. Returns whether the file was written; on failure errno
// holds the reason.
bool SaveTrr(const std::string& path, SpectrumSet& set, std::optional<int> liveAttenuator = std::nullopt,
             const std::function<void(SpectrumSet&)>& stamp = {});

}  // namespace dravion
