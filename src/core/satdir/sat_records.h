// Satellite and transponder records, their value codes, the satellite header and the
// directory payloads exchanged with the meter, and the small conversions between
// records and text that the list files, the editor and the measurement windows share.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/tables.h"

namespace dravion {

// Slot value of a satellite that is not stored in the meter.
inline constexpr uint32_t kNoSatSlot = kEmptySlot;

// One satellite: 30 bytes, little-endian, packed.
struct SatRecord {
  static constexpr size_t kSize = 30;

  uint32_t slot = kNoSatSlot;      // 0..98, or 0xFFFF when not in the meter
  std::array<uint8_t, 16> name{};  // cp1251, NUL-terminated, at most 15 characters
  uint8_t posDegrees = 0;          // whole degrees, 0..180
  uint8_t posTenths = 0;           // the number after the decimal point
  uint8_t posWest = 0;             // 0 East, 1 West
  uint8_t band = 0;                // 0 C, 1 Ku, 2 C/Ku
  uint16_t updateDate = 0;         // bits 0-4 day, 5-8 month, 9-15 year - 2000
  int32_t posCode = 0;             // tenths of a degree eastward, 0..3599 (list files' "SATTYPE"/"1")

  static SatRecord Decode(const uint8_t* p);  // reads kSize bytes
  void Encode(uint8_t* p) const;              // writes kSize bytes
  Bytes Encode() const;

  std::string Name() const { return FixedText(name); }           // UTF-8
  void SetName(std::string_view utf8) { SetFixedText(name, utf8); }  // cut to 15 cp1251 bytes

  bool operator==(const SatRecord&) const = default;
};

// One transponder: 10 bytes, little-endian, packed.
struct TransponderRecord {
  static constexpr size_t kSize = 10;

  uint8_t spare0 = 0;        // carried unchanged
  uint16_t freqMHz = 0;      // downlink frequency
  uint8_t polarisation = 0;  // 0 V, 1 H, 2 L, 3 R
  uint8_t fecMod = 0;        // bits 0-4 code-rate code, bits 5-7 modulation code
  uint16_t symbolRate = 0;   // kS/s
  uint16_t owner = 0;        // index of the owning satellite in the PC's table
  uint8_t spare9 = 0;        // carried unchanged

  static TransponderRecord Decode(const uint8_t* p);  // reads kSize bytes
  void Encode(uint8_t* p) const;                      // writes kSize bytes
  Bytes Encode() const;

  int CodeRateCode() const { return fecMod & 0x1F; }
  int Modulation() const { return fecMod >> 5; }
  void SetCodeRateCode(int code) { fecMod = static_cast<uint8_t>((fecMod & 0xE0) | (code & 0x1F)); }
  void SetModulation(int modulation) { fecMod = static_cast<uint8_t>((fecMod & 0x1F) | ((modulation & 7) << 5)); }

  bool operator==(const TransponderRecord&) const = default;
};

// ---- Value codes -------------------------------------------------------------------

inline constexpr std::array<const char*, 4> kPolarisationShortNames = {"Верт", "Гориз", "Левая", "Правая"};
inline constexpr std::array<const char*, 3> kBandNames = {"C", "Ku", "C/Ku"};
// Polarisation letters and the modulation names written after "S2;" in list files:
// kPolarisationLetters and kModulationNames in common/tables.h.

// Code-rate code of each of the 13 rates ("1/4" … "Auto") under each modulation 0..4;
// 255 where the modulation does not allow the rate.
inline constexpr uint8_t kNoCodeRate = 255;
inline constexpr std::array<std::array<uint8_t, 13>, 5> CodeRateTable = {{
    //  1/4  1/3  2/5  1/2  3/5  2/3  3/4  4/5  5/6  7/8  8/9 9/10 Auto
    {255, 255, 255, 0, 255, 1, 2, 255, 3, 4, 255, 255, 5},   // QPSK (DVB-S)
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 255, 9, 10, 11},             // QPSK (DVB-S2)
    {255, 255, 255, 255, 0, 1, 2, 255, 3, 255, 4, 5, 6},     // 8PSK
    {255, 255, 255, 255, 255, 0, 1, 2, 3, 255, 4, 5, 6},     // 16APSK
    {255, 255, 255, 255, 255, 255, 0, 1, 2, 255, 3, 4, 5},   // 32APSK
}};

// Text of a code-rate code under a modulation; "N/A" when no allowed rate stands behind it.
std::string CodeRateText(int code, int modulation);
// Code of a rate text ("3/4", "34", "auto" …) under a modulation; 255 when the text names
// no rate or the modulation does not allow it.
uint8_t CodeRateFromText(std::string_view text, int modulation);
// Modulation code from a list-file text: 0 unless it holds "S2;", then the last of
// "QPSK", "8PSK", "16APSK", "32APSK" that it contains (1..4).
int ModulationFromText(std::string_view text);

struct OrbitalPosition {
  uint8_t degrees = 0;
  uint8_t tenths = 0;
  uint8_t west = 0;
  bool operator==(const OrbitalPosition&) const = default;
};

// "%03i.%i" followed by "W" or "E": 13.0° East gives "013.0E".
std::string PositionText(int degrees, int tenths, int west);
std::string PositionText(const SatRecord& sat);
// A trailing upper-case "W" or "E" sets the hemisphere and is removed; the rest is split at
// the first "." into degrees and tenths, each the leading integer of its part, as written.
// Without a point the text is whole degrees and tenths are 0.
OrbitalPosition ParsePositionText(std::string_view text);
// Position from the four-digit code of list files: above 1800 West (3600 - code), else East.
// Codes above 3600 give no position.
std::optional<OrbitalPosition> PositionFromCode(uint32_t code);
void SetPosition(SatRecord& sat, const OrbitalPosition& pos);
// The four-digit code of a position: tenths of a degree counted eastward, 0..3599 (13.0E
// gives 130, 30.0W gives 3300, 0.0W gives 0).
int32_t PositionCode(const OrbitalPosition& pos);

// ---- Dates -------------------------------------------------------------------------

inline constexpr std::array<const char*, 12> kMonthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
uint16_t PackDate(int day, int month, int year);
inline int DateDay(uint16_t date) { return date & 0x1F; }
inline int DateMonth(uint16_t date) { return (date >> 5) & 0x0F; }
inline int DateYear(uint16_t date) { return 2000 + (date >> 9); }
// A date whose high byte is below 2 (the year 2000) is absent and not shown.
inline bool DatePresent(uint16_t date) { return (date >> 8) >= 2; }
// Sets updateDate from the PC's current local date.
void StampToday(SatRecord& sat);

// ---- Captions ----------------------------------------------------------------------

// "%5i %C": the frequency right-aligned in five places, a blank, the polarisation letter
// (none for a polarisation above 3).
std::string TransponderCaption(const TransponderRecord& tp);
// "%s %s" of the position text and the name.
std::string SatCaption(const SatRecord& sat);

// Transponders one satellite may hold on the given meter variant (-1: none identified):
// 223 on the VX-30, 150 otherwise.
int MaxTranspondersPerSatellite(int variant);

// ---- Satellite header and directory payloads ----------------------------------------

// The on-link form of a SatRecord without its slot.
inline constexpr size_t kSatHeaderSize = 25;
// Fills every field of sat except slot from a 25-byte header; posCode gets the low 16 bits
// and its high 16 bits become 0.
void DecodeSatHeader(const uint8_t* p, SatRecord& sat);
// Writes the 25-byte header (reserved byte 0, low 16 bits of posCode).
void EncodeSatHeader(const SatRecord& sat, uint8_t* p);

enum class SatReplyStatus {
  kOk,         // a satellite with its transponders
  kEmpty,      // a 1-byte reply: the slot is empty
  kError,      // 2 to 24 bytes (or none): the meter reported an error (link error code 16)
  kBadLength,  // the length does not match 27 + 10 × count, or the count exceeds the buffer
};

struct SatReadReply {
  SatReplyStatus status = SatReplyStatus::kError;
  uint16_t transponderCount = 0xFFFF;  // 65535 for an empty slot
  SatRecord sat;                       // slot left at 0xFFFF: the caller sets it
  std::vector<TransponderRecord> transponders;
};

// Decodes the data of a ReadSatRecord (0x07) reply: the 2-byte count c, the 25-byte header
// and c transponder records. maxTransponders is the model's per-satellite maximum; the
// receive buffer holds no more than that.
SatReadReply DecodeSatReadReply(const uint8_t* data, size_t size, int maxTransponders);
inline SatReadReply DecodeSatReadReply(const Bytes& data, int maxTransponders) {
  return DecodeSatReadReply(data.data(), data.size(), maxTransponders);
}
// Request data (after the command byte) of ReadSatRecord (0x07) and DeleteSatRecord (0x09):
// slot, 0.
Bytes EncodeSatSlotRequest(uint8_t slot);
// Request data of WriteSatRecord (0x06): slot, 0, count (16 bits), the 25-byte header and the
// transponder records byte for byte; 29 + 10 × count data bytes (30 + 10 × count with the
// command byte).
Bytes EncodeSatWriteRequest(uint8_t slot, const SatRecord& sat, const std::vector<TransponderRecord>& transponders);

}  // namespace dravion
