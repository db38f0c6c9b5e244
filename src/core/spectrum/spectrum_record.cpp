/*
 * Converts between SpectrumRecord and its 39-byte stored layout and fills records from the meter's
 * 35-byte reply heads, whose offsets differ (no slot field, name at byte 0). It also packs and
 * unpacks the 11-bit samples and does the IF/RF arithmetic. The decoders write into the caller's
 * record and keep the fields a reply does not carry. PointIf and NearestPoint are inverses over
 * the same spacing, span / pointCount.
 */
#include "spectrum/spectrum_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dravion {

// p must hold 39 bytes: slot at 0, the 17-byte name at 4, then words from 21 to the point count at
// 37.
SpectrumRecord SpectrumRecord::FromBytes(const uint8_t* p) {
  SpectrumRecord r;
  r.slot = GetU32(p);
  std::memcpy(r.name.data(), p + 4, r.name.size());
  r.spanMHz = GetU16(p + 21);
  r.centreMHz = GetU16(p + 23);
  r.centreKHz = GetU16(p + 25);
  r.timeWord = GetU16(p + 27);
  r.dateWord = GetU16(p + 29);
  r.loMHz = GetU16(p + 31);
  r.spare33 = GetU16(p + 33);
  r.flags = p[35];
  r.spare36 = p[36];
  r.pointCount = GetU16(p + 37);
  return r;
}

// Uses the same offsets as FromBytes, so a round trip restores every field.
void SpectrumRecord::ToBytes(uint8_t* p) const {
  PutU32(p, slot);
  std::memcpy(p + 4, name.data(), name.size());
  PutU16(p + 21, spanMHz);
  PutU16(p + 23, centreMHz);
  PutU16(p + 25, centreKHz);
  PutU16(p + 27, timeWord);
  PutU16(p + 29, dateWord);
  PutU16(p + 31, loMHz);
  PutU16(p + 33, spare33);
  p[35] = flags;
  p[36] = spare36;
  PutU16(p + 37, pointCount);
}

Bytes SpectrumRecord::ToBytes() const {
  Bytes b(kSpectrumRecordSize);
  ToBytes(b.data());
  return b;
}

void SpectrumRecord::SetTime(int hour, int minute, int day) {
  // Each field is masked to its width, so an out-of-range value wraps, e.g. minute 70 is stored as
  // 6.
  timeWord = static_cast<uint16_t>((hour & 0x1F) | ((minute & 0x3F) << 5) | ((day & 0x1F) << 11));
}

void SpectrumRecord::SetDate(int month, int year) {
  dateWord = static_cast<uint16_t>((month & 0x0F) | ((year & 0x0FFF) << 4));
}

// Example: 1100 MHz and 500 kHz give 1100.5 MHz.
double IfCentre(const SpectrumRecord& r) { return r.centreMHz + r.centreKHz * 0.001; }
double IfStart(const SpectrumRecord& r) { return IfCentre(r) - r.spanMHz * 0.5; }
double IfEnd(const SpectrumRecord& r) { return IfCentre(r) + r.spanMHz * 0.5; }

// LO 8000 still inverts and 8001 adds: LO 5150 with IF 1100 gives 4050, LO 9750 with IF 1200 gives
// 10950.
double RfFromIf(uint16_t loMHz, double ifMHz) {
  if (loMHz == 0) return ifMHz;
  if (loMHz <= 8000) return loMHz - ifMHz;
  return loMHz + ifMHz;
}

RfExtent SpectrumRfExtent(const SpectrumRecord& r) {
  double s = RfFromIf(r, IfStart(r));
  double e = RfFromIf(r, IfEnd(r));
  // An inverted band maps the IF start to the higher RF, hence the swap.
  if (s > e) std::swap(s, e);
  return {s, e};
}

double PointIf(const SpectrumRecord& r, int i) {
  if (r.pointCount == 0) return IfStart(r);
  // Example: span 36 over 360 points gives 0.1 MHz steps, so point i = pointCount would fall on
  // IfEnd.
  return IfStart(r) + static_cast<double>(i) * r.spanMHz / r.pointCount;
}

double PointFrequency(const SpectrumRecord& r, int i, bool rf) {
  const double f = PointIf(r, i);
  return rf ? RfFromIf(r, f) : f;
}

int NearestPoint(const SpectrumRecord& r, double mhz, bool rf, int lastIndex) {
  // Guards the division by span and rejects NaN or infinite input.
  if (r.pointCount == 0 || r.spanMHz == 0 || lastIndex < 0 || !std::isfinite(mhz)) return -1;
  // Back to the IF: the inverse of RfFromIf.
  double ifMHz = mhz;
  if (rf && r.loMHz != 0) ifMHz = r.loMHz <= 8000 ? r.loMHz - mhz : mhz - r.loMHz;
  // Rounds to the nearest point: IfStart 1082.5, spacing 0.1 and 1082.74 give 2.4, so point 2.
  const double k = std::round((ifMHz - IfStart(r)) * r.pointCount / r.spanMHz);
  if (k < 0 || k > lastIndex) return -1;
  return static_cast<int>(k);
}

size_t UnpackSamples(const uint8_t* data, size_t size, size_t count, uint16_t* out) {
  // Only whole groups are read: 7 bytes give 2 groups, at most 4 samples.
  size_t groups = size / 3;
  size_t n = std::min(count, groups * 2);
  for (size_t i = 0; i < n; ++i) {
    uint32_t v = GetU24(data + (i / 2) * 3);
    // Even samples take bits 0-10 of their group, odd samples bits 11-21.
    out[i] = static_cast<uint16_t>((i % 2 == 0 ? v : v >> 11) & 0x7FF);
  }
  return n;
}

std::vector<uint16_t> UnpackSamples(const uint8_t* data, size_t size, size_t count) {
  std::vector<uint16_t> out(count, 0);
  out.resize(UnpackSamples(data, size, count, out.data()));
  return out;
}

Bytes PackSamples(const uint16_t* samples, size_t count) {
  Bytes out(PackedSampleBytes(count), 0);
  // Runs ceil(count / 2) groups; for an odd count the last group's upper half stays 0.
  for (size_t g = 0; g * 2 < count; ++g) {
    uint32_t v = samples[2 * g] & 0x7FFu;
    if (2 * g + 1 < count) v |= (samples[2 * g + 1] & 0x7FFu) << 11;
    PutU24(out.data() + 3 * g, v);
  }
  return out;
}

bool SpectrumRecordReplyLengthOk(size_t dataLen, size_t k) {
  // 35 + 1.5k compared as an exact number: only an even k can match it; an odd k is
  // accepted when the reply carries its last sample in a whole 3-byte group.
  return dataLen == kSpectrumReplyHeaderSize + PackedSampleBytes(k);
}

// Header fields of a 35-byte reply head; flags bits 4-7 and the spare fields stay.
static void FillFromReplyHeader(const uint8_t* reply, uint32_t slot, SpectrumRecord& r) {
  r.slot = slot;
  std::memcpy(r.name.data(), reply, r.name.size());
  r.spanMHz = GetU16(reply + 17);
  r.centreMHz = GetU16(reply + 19);
  r.centreKHz = GetU16(reply + 21);
  r.timeWord = GetU16(reply + 23);
  r.dateWord = GetU16(reply + 25);
  r.loMHz = GetU16(reply + 27);
  // Only the low nibble comes from the reply; the high nibble is kept from the record.
  r.flags = static_cast<uint8_t>((r.flags & 0xF0) | (reply[31] & 0x0F));
  r.pointCount = GetU16(reply + 33);
}

bool DecodeSpectrumHeader(const uint8_t* reply, size_t length, uint32_t slot, SpectrumRecord& record) {
  // The other fields stay as they were.
  if (length == 1) {
    record.slot = kSpectrumEmptySlot;
    return true;
  }
  if (length != kSpectrumReplyHeaderSize || reply == nullptr) return false;
  FillFromReplyHeader(reply, slot, record);
  return true;
}

bool DecodeSpectrumRecord(const uint8_t* reply, size_t length, uint32_t slot, SpectrumRecord& record,
                          std::vector<uint16_t>& samples) {
  if (length == 1) {
    record.slot = kSpectrumEmptySlot;
    return true;
  }
  if (length < kSpectrumReplyHeaderSize || reply == nullptr) return false;
  // The head is filled before the length check, so the record is already changed when the length
  // check then fails.
  FillFromReplyHeader(reply, slot, record);
  if (!SpectrumRecordReplyLengthOk(length, record.pointCount)) return false;
  samples.assign(record.pointCount, 0);
  UnpackSamples(reply + kSpectrumReplyHeaderSize, length - kSpectrumReplyHeaderSize, record.pointCount,
                samples.data());
  return true;
}

}  // namespace dravion
