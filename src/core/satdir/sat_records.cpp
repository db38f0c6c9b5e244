/*
 * Converts satellite and transponder records to and from fixed byte layouts, the texts used for
 * code rates, modulation, orbital positions and dates, and the request and reply buffers exchanged
 * with the meter. Positions exist both as degrees, tenths and a west flag and as one code in
 * tenths of a degree, where a code above 1800 means West. The satellite header inside meter
 * transfers uses a different layout from the stored SatRecord: it holds no slot and keeps only 16
 * bits of the position code.
 */
#include "satdir/sat_records.h"

#include <cstdio>
#include <ctime>

#include "common/tables.h"
#include "satdir/text_number.h"

namespace dravion {

// ---- SatRecord / TransponderRecord -----------------------------------------------------

SatRecord SatRecord::Decode(const uint8_t* p) {
  SatRecord s;
  // Layout: slot (4 bytes), name from offset 4, degrees, tenths, west flag and band at 20..23,
  // date at 24, position code (4 bytes) at 26.
  s.slot = GetU32(p);
  std::memcpy(s.name.data(), p + 4, s.name.size());
  s.posDegrees = p[20];
  s.posTenths = p[21];
  s.posWest = p[22];
  s.band = p[23];
  s.updateDate = GetU16(p + 24);
  s.posCode = GetI32(p + 26);
  return s;
}

void SatRecord::Encode(uint8_t* p) const {
  PutU32(p, slot);
  std::memcpy(p + 4, name.data(), name.size());
  p[20] = posDegrees;
  p[21] = posTenths;
  p[22] = posWest;
  p[23] = band;
  PutU16(p + 24, updateDate);
  PutU32(p + 26, static_cast<uint32_t>(posCode));
}

Bytes SatRecord::Encode() const {
  Bytes b(kSize);
  Encode(b.data());
  return b;
}

TransponderRecord TransponderRecord::Decode(const uint8_t* p) {
  TransponderRecord t;
  // Layout of the 10 bytes: spare, frequency (2), polarisation, the combined code-rate and
  // modulation byte, symbol rate (2), owner (2), spare.
  t.spare0 = p[0];
  t.freqMHz = GetU16(p + 1);
  t.polarisation = p[3];
  t.fecMod = p[4];
  t.symbolRate = GetU16(p + 5);
  t.owner = GetU16(p + 7);
  t.spare9 = p[9];
  return t;
}

void TransponderRecord::Encode(uint8_t* p) const {
  p[0] = spare0;
  PutU16(p + 1, freqMHz);
  p[3] = polarisation;
  p[4] = fecMod;
  PutU16(p + 5, symbolRate);
  PutU16(p + 7, owner);
  p[9] = spare9;
}

Bytes TransponderRecord::Encode() const {
  Bytes b(kSize);
  Encode(b.data());
  return b;
}

// ---- Code rates and modulation ----------------------------------------------------------

std::string CodeRateText(int code, int modulation) {
  // The code counts only the rates the modulation allows. If the allowed rates sit at name indices
  // 0, 2 and 3, code 1 gives the name at index 2.
  if (modulation < 0 || modulation > 4) return "N/A";
  int count = 0;
  for (size_t i = 0; i < kCodeRateNames.size(); ++i) {
    if (CodeRateTable[modulation][i] == kNoCodeRate) continue;
    if (count == code) return kCodeRateNames[i];
    ++count;
  }
  return "N/A";
}

static std::string WithoutSlashUpper(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '/') out.push_back(AsciiUpper(c));
  return out;
}

uint8_t CodeRateFromText(std::string_view text, int modulation) {
  if (modulation < 0 || modulation > 4) return kNoCodeRate;
  const std::string wanted = WithoutSlashUpper(text);
  // Matching ignores slashes and case, so "3/4" and "34" find the same name; the table entry
  // returned may still be kNoCodeRate when that rate is not allowed under the modulation.
  for (size_t i = 0; i < kCodeRateNames.size(); ++i)
    if (WithoutSlashUpper(kCodeRateNames[i]) == wanted) return CodeRateTable[modulation][i];
  return kNoCodeRate;
}

int ModulationFromText(std::string_view text) {
  const std::string upper = AsciiUpper(text);
  // Without "S2;" the line counts as modulation 0. Otherwise the highest-numbered name found in
  // the text wins, and none found also gives 0.
  if (upper.find("S2;") == std::string::npos) return 0;
  int result = 0;
  for (int m = 1; m <= 4; ++m)
    if (upper.find(kModulationNames[m]) != std::string::npos) result = m;
  return result;
}

// ---- Orbital position ---------------------------------------------------------------------

std::string PositionText(int degrees, int tenths, int west) {
  char buf[48];
  // 13 degrees, 0 tenths, East gives "013.0E"; only a west value of 1 writes W.
  std::snprintf(buf, sizeof buf, "%03i.%i%c", degrees, tenths, west == 1 ? 'W' : 'E');
  return buf;
}

std::string PositionText(const SatRecord& sat) { return PositionText(sat.posDegrees, sat.posTenths, sat.posWest); }

OrbitalPosition ParsePositionText(std::string_view text) {
  OrbitalPosition pos;
  // Only an upper-case trailing letter is recognised, which is why the file reader upper-cases the
  // text first.
  if (!text.empty() && (text.back() == 'W' || text.back() == 'E')) {
    pos.west = text.back() == 'W' ? 1 : 0;
    text.remove_suffix(1);
  }
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    // Whole degrees: a text without a point has no tenths.
    pos.degrees = static_cast<uint8_t>(LeadingInt(text));
    pos.tenths = 0;
  } else {
    pos.degrees = static_cast<uint8_t>(LeadingInt(text.substr(0, dot)));
    // The tenths are the whole number after the point, not limited to one digit.
    pos.tenths = static_cast<uint8_t>(LeadingInt(text.substr(dot + 1)));
  }
  return pos;
}

std::optional<OrbitalPosition> PositionFromCode(uint32_t code) {
  if (code > 3600) return std::nullopt;
  OrbitalPosition pos;
  uint32_t value = code;
  // Codes above 1800 are West, measured back from 3600: 3300 gives 30.0 W, while 1800 stays 180.0
  // E.
  if (code > 1800) {
    pos.west = 1;
    value = 3600 - code;
  }
  pos.degrees = static_cast<uint8_t>(value / 10);
  pos.tenths = static_cast<uint8_t>(value % 10);
  return pos;
}

void SetPosition(SatRecord& sat, const OrbitalPosition& pos) {
  sat.posDegrees = pos.degrees;
  sat.posTenths = pos.tenths;
  sat.posWest = pos.west;
}

int32_t PositionCode(const OrbitalPosition& pos) {
  const int32_t value = pos.degrees * 10 + pos.tenths;
  // The inverse of PositionFromCode: 30.0 W gives 3600 - 300 = 3300, and 0.0 W gives 0 through the
  // final modulo.
  if (pos.west != 1) return value % 3600;
  return (3600 - value % 3600) % 3600;
}

// ---- Dates --------------------------------------------------------------------------------

uint16_t PackDate(int day, int month, int year) {
  // Bits 0..4 hold the day, bits 5..8 the month and bits 9..15 the years since 2000. For example,
  // 13 March 2021 packs to 13 + 3·32 + 21·512 = 10861.
  return static_cast<uint16_t>((day & 0x1F) | ((month & 0x0F) << 5) | (((year - 2000) & 0x7F) << 9));
}

void StampToday(SatRecord& sat) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r is the POSIX re-entrant form and fills `local` without shared static storage.
  localtime_r(&now, &local);
  sat.updateDate = PackDate(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
}

// ---- Captions -----------------------------------------------------------------------------

std::string TransponderCaption(const TransponderRecord& tp) {
  char buf[32];
  // The frequency is right-aligned in five columns and followed by a blank: 11766 gives "11766 "
  // and then the polarisation letter.
  std::snprintf(buf, sizeof buf, "%5i ", static_cast<int>(tp.freqMHz));
  std::string caption = buf;
  if (tp.polarisation <= 3) caption.push_back(kPolarisationLetters[tp.polarisation]);
  return caption;
}

std::string SatCaption(const SatRecord& sat) { return PositionText(sat) + " " + sat.Name(); }

int MaxTranspondersPerSatellite(int variant) {
  const MeterVariant* info = VariantInfo(variant);
  // A variant with no table entry gets 150.
  return info ? info->transponderCapacity : 150;
}

// ---- Satellite header and payloads ----------------------------------------------------------

void DecodeSatHeader(const uint8_t* p, SatRecord& sat) {
  // The header's byte 0 is not read; the name starts at offset 1, and the position code is only 16
  // bits wide here.
  std::memcpy(sat.name.data(), p + 1, sat.name.size());
  sat.posDegrees = p[17];
  sat.posTenths = p[18];
  sat.posWest = p[19];
  sat.band = p[20];
  sat.updateDate = GetU16(p + 21);
  sat.posCode = GetU16(p + 23);
}

void EncodeSatHeader(const SatRecord& sat, uint8_t* p) {
  p[0] = 0;
  std::memcpy(p + 1, sat.name.data(), sat.name.size());
  p[17] = sat.posDegrees;
  p[18] = sat.posTenths;
  p[19] = sat.posWest;
  p[20] = sat.band;
  PutU16(p + 21, sat.updateDate);
  PutU16(p + 23, static_cast<uint16_t>(sat.posCode));
}

SatReadReply DecodeSatReadReply(const uint8_t* data, size_t size, int maxTransponders) {
  SatReadReply reply;
  // A one-byte reply means the slot holds no satellite.
  if (size == 1) {
    reply.status = SatReplyStatus::kEmpty;
    return reply;
  }
  if (size < kSatHeaderSize) {
    reply.status = SatReplyStatus::kError;
    return reply;
  }
  // From here on, any mismatch between the declared count and the byte size, or a count above
  // maxTransponders, gives kBadLength. For example, a count of 3 needs exactly 2 + kSatHeaderSize
  // + 30 bytes.
  reply.status = SatReplyStatus::kBadLength;
  if (size < 2 + kSatHeaderSize) return reply;
  const size_t count = GetU16(data);
  const size_t rest = size - 2 - kSatHeaderSize;
  if (rest % TransponderRecord::kSize != 0 || rest != count * TransponderRecord::kSize) return reply;
  if (maxTransponders < 0 || count > static_cast<size_t>(maxTransponders)) return reply;
  reply.status = SatReplyStatus::kOk;
  reply.transponderCount = static_cast<uint16_t>(count);
  DecodeSatHeader(data + 2, reply.sat);
  reply.transponders.reserve(count);
  const uint8_t* p = data + 2 + kSatHeaderSize;
  for (size_t i = 0; i < count; ++i, p += TransponderRecord::kSize)
    reply.transponders.push_back(TransponderRecord::Decode(p));
  return reply;
}

Bytes EncodeSatSlotRequest(uint8_t slot) { return Bytes{slot, 0}; }

Bytes EncodeSatWriteRequest(uint8_t slot, const SatRecord& sat, const std::vector<TransponderRecord>& transponders) {
  // The layout is slot, 0, a 16-bit transponder count, the header, then the 10-byte records.
  Bytes b(4 + kSatHeaderSize + transponders.size() * TransponderRecord::kSize);
  b[0] = slot;
  b[1] = 0;
  PutU16(b.data() + 2, static_cast<uint16_t>(transponders.size()));
  EncodeSatHeader(sat, b.data() + 4);
  uint8_t* p = b.data() + 4 + kSatHeaderSize;
  for (const auto& tp : transponders) {
    tp.Encode(p);
    p += TransponderRecord::kSize;
  }
  return b;
}

}  // namespace dravion
