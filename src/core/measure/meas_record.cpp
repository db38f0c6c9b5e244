/*
 * Converts measurement records between their struct form and fixed byte layouts. The full record
 * is 549 bytes, the link form is the 290-byte slice at offsets 4..293, and the 255-byte data block
 * sits inside both at offset 39. FromBytes and ToBytes mirror each other field by field, so an
 * offset change must be made in both. The link forms pass through a full-size buffer, so the
 * offsets are written only once. BuildMeasRecord fills a record from the measurement window's
 * inputs, and BuildMeasRecordNow stamps those inputs with the local time first.
 */
#include "measure/meas_record.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/tables.h"
#include "localize/catalogue.h"

namespace dravion {

MeasDataBlock MeasDataBlock::FromBytes(const uint8_t* p) {
  MeasDataBlock b;
  // The first 17 bytes are the network name; BuildMeasRecord copies the ident bytes over this same
  // prefix.
  std::memcpy(b.networkName.data(), p, 17);
  b.posDegrees = p[17];
  b.posFraction = p[18];
  b.posLetter = p[19];
  // Signed fields are read with GetI16 and written back through PutU16 with a cast, so their
  // two's-complement bits round-trip unchanged.
  b.level = GetI16(p + 20);
  b.rfMHz = GetI16(p + 22);
  b.symbolRate = GetU16(p + 24);
  b.bits = GetU16(p + 26);
  b.valuesMarker = GetU16(p + 28);
  b.cnMarker = GetU16(p + 30);
  b.noiseMarginMarker = GetU16(p + 32);
  b.noiseMargin = GetI16(p + 34);
  // Bytes 36..254 are kept verbatim, so reading and rewriting a block reproduces the bytes no
  // named field covers.
  std::memcpy(b.rest.data(), p + 36, b.rest.size());
  return b;
}

void MeasDataBlock::ToBytes(uint8_t* p) const {
  std::memcpy(p, networkName.data(), 17);
  p[17] = posDegrees;
  p[18] = posFraction;
  p[19] = posLetter;
  PutU16(p + 20, static_cast<uint16_t>(level));
  PutU16(p + 22, static_cast<uint16_t>(rfMHz));
  PutU16(p + 24, symbolRate);
  PutU16(p + 26, bits);
  PutU16(p + 28, valuesMarker);
  PutU16(p + 30, cnMarker);
  PutU16(p + 32, noiseMarginMarker);
  PutU16(p + 34, static_cast<uint16_t>(noiseMargin));
  std::memcpy(p + 36, rest.data(), rest.size());
}

// Bits 0-1 hold polarisation, 2-6 code rate, 7-9 standard and 10-12 modulation. Each argument is
// masked to its width, so an oversized value loses high bits instead of spilling into its
// neighbour. Example: SetBits(1, 3, 1, 2) gives 1 + 12 + 128 + 2048 = 2189.
void MeasDataBlock::SetBits(int polarisation, int codeRate, int standard, int modulation) {
  bits = static_cast<uint16_t>((polarisation & 0x03) | ((codeRate & 0x1F) << 2) | ((standard & 0x07) << 7) |
                               ((modulation & 0x07) << 10));
}

TMeasRecord TMeasRecord::FromBytes(const uint8_t* p) {
  TMeasRecord r;
  r.slot = GetU16(p);
  r.zero2 = GetU16(p + 2);
  std::memcpy(r.name.data(), p + 4, 17);
  r.zero21 = p[21];
  r.preBer = GetF32(p + 22);
  r.postBer = GetF32(p + 26);
  r.mer = p[30];
  // The layout has no padding: the 16-bit noise margin starts at odd offset 31 and the data block
  // at 39.
  r.noiseMargin = GetI16(p + 31);
  r.cn = p[33];
  r.minute = p[34];
  r.hour = p[35];
  r.day = p[36];
  r.month = p[37];
  r.year = p[38];
  r.block = MeasDataBlock::FromBytes(p + 39);
  // The comment fills the last 255 bytes (294..548) and ends exactly at kMeasRecordSize.
  std::memcpy(r.comment.data(), p + 294, 255);
  return r;
}

void TMeasRecord::ToBytes(uint8_t* p) const {
  PutU16(p, slot);
  PutU16(p + 2, zero2);
  std::memcpy(p + 4, name.data(), 17);
  p[21] = zero21;
  PutF32(p + 22, preBer);
  PutF32(p + 26, postBer);
  p[30] = mer;
  PutU16(p + 31, static_cast<uint16_t>(noiseMargin));
  p[33] = cn;
  p[34] = minute;
  p[35] = hour;
  p[36] = day;
  p[37] = month;
  p[38] = year;
  block.ToBytes(p + 39);
  std::memcpy(p + 294, comment.data(), 255);
}

Bytes TMeasRecord::ToBytes() const {
  Bytes b(kMeasRecordSize);
  ToBytes(b.data());
  return b;
}

// Serialises the whole record into a stack buffer and copies offsets 4..293, so the slot, zero2
// and the comment are left out.
std::array<uint8_t, kMeasRecordLinkSize> TMeasRecord::LinkBytes() const {
  uint8_t full[kMeasRecordSize];
  ToBytes(full);
  std::array<uint8_t, kMeasRecordLinkSize> out{};
  std::memcpy(out.data(), full + 4, kMeasRecordLinkSize);
  return out;
}

// The record is rebuilt through FromBytes on a zeroed buffer, so the parts the link omits come
// back as zero: zero2 is 0 and the comment is empty. The slot is then replaced by the caller's
// value.
TMeasRecord TMeasRecord::FromLinkBytes(uint16_t slot, const uint8_t* p) {
  uint8_t full[kMeasRecordSize] = {};
  std::memcpy(full + 4, p, kMeasRecordLinkSize);
  TMeasRecord r = FromBytes(full);
  r.slot = slot;
  return r;
}

int ParseRfMHz(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  size_t e = text.find_last_not_of(" \t");
  // Empty or all-blank text gives 0, the same result as unparsable text.
  if (b == std::string::npos) return 0;
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  if (*first == '+') ++first;
  double v = 0;
  // from_chars must consume everything up to the trimmed end, so "12 345" or "12345MHz" give 0.
  // One leading '+' is skipped first because from_chars does not accept it.
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last || !std::isfinite(v)) return 0;
  // Truncation runs toward zero: " 12345.9 " gives 12345 and "-12.7" gives -12.
  double t = std::trunc(v);
  if (t > 32767 || t < -32768) return 0;  // does not fit the record's field
  return static_cast<int>(t);
}

// Example: 13, 0, east, RF 11766, polarisation 1 gives "013.0E-11766", then
// kPolarisationLetters[1] and a space, 14 characters in all.
std::string MeasRecordName(int posDegrees, int posTenths, bool posWest, int rfMHz, int polarisation) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%03i.%i%s-%d%c ", posDegrees, posTenths, posWest ? "W" : "E", rfMHz,
                kPolarisationLetters[static_cast<size_t>(polarisation & 3)]);
  std::string s = buf;
  // The cut to 16 characters fits the 17-byte name field; with longer numbers the trailing space
  // and then the letter are lost first.
  if (s.size() > 16) s.resize(16);
  return s;
}

std::string MeasRecordComment(const std::string& rfText, const std::string& levelText) {
  // Joins catalogue texts 60, 61 and 62 with the RF and level texts exactly as given; nothing is
  // parsed here.
  return Text(60) + " = " + rfText + " " + Text(61) + ", " + Text(62) + " = " +
         levelText + ".";
}

TMeasRecord BuildMeasRecord(const MeasRecordInputs& in) {
  TMeasRecord r;  // all zero but the slot, which AddRecord sets
  r.preBer = in.quality.preBer;
  r.postBer = in.quality.postBer;
  r.mer = in.quality.mer;
  r.noiseMargin = in.quality.noiseMargin;
  r.cn = in.quality.cn;

  uint8_t identBytes[kMeasIdentSize];
  in.ident.ToBytes(identBytes);
  // Unlocked, the first 17 ident bytes (the network name) are zeroed so the saved name is empty;
  // the other ident bytes are kept.
  if (!in.status.Locked()) std::memset(identBytes, 0, 17);
  // The ident fills the front of a zeroed block buffer, so every byte past it, rest included, is
  // zero before the fields below are set.
  uint8_t blockBytes[kMeasDataBlockSize] = {};
  std::memcpy(blockBytes, identBytes, kMeasIdentSize);
  r.block = MeasDataBlock::FromBytes(blockBytes);

  int level = in.status.level;
  // With an attenuator selector, attenuator settings 1 and 2 add 200 and 400 to the level; any
  // other setting, or a frame without the selector, keeps the raw level. Example: -450 with
  // setting 2 becomes -50.
  if (in.attenuatorBox) {
    if (in.status.Attenuator() == 1) level += 200;
    if (in.status.Attenuator() == 2) level += 400;
  }
  r.block.level = static_cast<int16_t>(level);
  const int rf = ParseRfMHz(in.rfText);
  r.block.rfMHz = static_cast<int16_t>(rf);
  r.block.symbolRate = in.params.symbolRate;

  // Only kVariantVX30 stores the status word's DVB-S2 code rate; every other variant stores the
  // DVB-S rate.
  const int codeRate = in.variant == kVariantVX30 ? in.status.S2CodeRate() : in.status.DvbsCodeRate();
  const int modCode = in.params.modulation;
  // Modulation code 0 is stored as standard 0, modulation 0; any other code n is stored as
  // standard 1, modulation n - 1. Example: code 2 gives standard 1, modulation 1.
  if (modCode == 0)
    r.block.SetBits(in.params.polarisation, codeRate, 0, 0);
  else
    r.block.SetBits(in.params.polarisation, codeRate, 1, modCode - 1);

  r.block.valuesMarker = kMarkerValuesValid;
  // A marker is set only when its window field is not "-"; a marker left at 0 makes the block's
  // CnValid or NoiseMarginValid check fail.
  if (in.cnText != "-") r.block.cnMarker = kMarkerCnValid;
  if (in.noiseMarginText != "-") r.block.noiseMarginMarker = kMarkerNoiseMarginValid;
  r.block.noiseMargin = in.quality.noiseMargin;

  // The name uses the parsed RF, so an unparsable RF field puts "-0" into the name.
  SetFixedText(r.name, MeasRecordName(in.posDegrees, in.posTenths, in.posWest, rf, in.params.polarisation));
  r.minute = static_cast<uint8_t>(in.minute);
  r.hour = static_cast<uint8_t>(in.hour);
  r.day = static_cast<uint8_t>(in.day);
  r.month = static_cast<uint8_t>(in.month);
  // Stored in a byte as year minus 2000, so only the years 2000..2255 round-trip.
  r.year = static_cast<uint8_t>(in.year - 2000);
  SetFixedText(r.comment, MeasRecordComment(in.rfText, in.levelText));
  return r;
}

// The inputs are taken by value, so overwriting the date leaves the caller's copy alone. tm_year
// counts from 1900 and tm_mon from 0, which explains the corrections below.
TMeasRecord BuildMeasRecordNow(MeasRecordInputs in) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  in.year = tm.tm_year + 1900;
  in.month = tm.tm_mon + 1;
  in.day = tm.tm_mday;
  in.hour = tm.tm_hour;
  in.minute = tm.tm_min;
  return BuildMeasRecord(in);
}

}  // namespace dravion
