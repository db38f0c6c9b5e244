/*
 * Reads and writes the .trr image in a fixed order: the 339-byte header, markCount transponder
 * records, then each spectrum's record followed by its pointCount 16-bit samples. ParseTrr checks
 * the magic and every count against the bytes left and fills a fresh set, so the caller's set
 * changes only on success. EncodeTrr sizes the whole image first and takes the counts from the
 * vectors. SaveTrr prepares the header and spectrum 0 before encoding.
 */
#include "spectrum/trr_file.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "common/files.h"
#include "localize/catalogue.h"

namespace dravion {

TrrHeader TrrHeader::FromBytes(const uint8_t* p) {
  TrrHeader h;
  // Offsets are magic 0, title 12, frequencies 268 and 276, counts 284 and 288, stamp words
  // 292..300 and reserved 302..338, ending at 339 = kTrrHeaderSize; ToBytes uses the same offsets.
  std::memcpy(h.magic.data(), p, 12);
  std::memcpy(h.title.data(), p + 12, 256);
  h.minFreqMHz = GetF64(p + 268);
  h.maxFreqMHz = GetF64(p + 276);
  h.spectrumCount = GetI32(p + 284);
  h.markCount = GetI32(p + 288);
  h.stampMinute = GetI16(p + 292);
  h.stampHour = GetI16(p + 294);
  h.stampDay = GetI16(p + 296);
  h.stampMonth = GetI16(p + 298);
  h.stampYear = GetI16(p + 300);
  std::memcpy(h.reserved.data(), p + 302, 37);
  return h;
}

void TrrHeader::ToBytes(uint8_t* p) const {
  std::memcpy(p, magic.data(), 12);
  std::memcpy(p + 12, title.data(), 256);
  PutF64(p + 268, minFreqMHz);
  PutF64(p + 276, maxFreqMHz);
  PutU32(p + 284, static_cast<uint32_t>(spectrumCount));
  PutU32(p + 288, static_cast<uint32_t>(markCount));
  PutU16(p + 292, static_cast<uint16_t>(stampMinute));
  PutU16(p + 294, static_cast<uint16_t>(stampHour));
  PutU16(p + 296, static_cast<uint16_t>(stampDay));
  PutU16(p + 298, static_cast<uint16_t>(stampMonth));
  PutU16(p + 300, static_cast<uint16_t>(stampYear));
  std::memcpy(p + 302, reserved.data(), 37);
}

Bytes TrrHeader::ToBytes() const {
  Bytes b(kTrrHeaderSize);
  ToBytes(b.data());
  return b;
}

bool TrrHeader::MagicOk() const {
  // String comparison up to the terminating zero of the expected magic: the stored
  // bytes must match up to and including that zero.
  for (size_t i = 0; i < kTrrMagic.size(); ++i) {
    // kTrrMagic's only zero is its last byte, so all 12 bytes are compared.
    if (magic[i] != kTrrMagic[i]) return false;
    if (kTrrMagic[i] == 0) break;
  }
  return true;
}

// Folds one spectrum's RF extent into the running range.
static void WidenRange(const SpectrumRecord& r, double& lo, double& hi) {
  RfExtent e = SpectrumRfExtent(r);
  lo = std::min(lo, e.low);
  hi = std::max(hi, e.high);
}

void UpdateFrequencyRange(SpectrumSet& set) {
  if (set.spectra.empty()) return;
  // Any real extent beats these starting values, so the result is the lowest low and the highest
  // high.
  double lo = 1e20, hi = 0;
  for (const auto& s : set.spectra) WidenRange(s.record, lo, hi);
  set.header.minFreqMHz = lo;
  set.header.maxFreqMHz = hi;
}

static TrrLoadResult Fail(Message message) { return {false, Text(message)}; }

TrrLoadResult ParseTrr(const Bytes& data, SpectrumSet& set) {
  if (data.size() < kTrrHeaderSize) return Fail(kMsgFileReadError);
  SpectrumSet loaded;
  loaded.header = TrrHeader::FromBytes(data.data());
  if (!loaded.header.MagicOk()) return Fail(kMsgUnknownFileType);
  const int32_t markCount = loaded.header.markCount;
  const int32_t spectrumCount = loaded.header.spectrumCount;
  // Counts that do not fit the set are refused rather than read past its tables.
  if (markCount < 0 || markCount > kMaxTrrTransponders || spectrumCount < 0 || spectrumCount > kMaxSpectra)
    return Fail(kMsgFileReadOrLengthError);

  size_t pos = kTrrHeaderSize;
  // markCount is at most kMaxTrrTransponders here, so this product cannot overflow, and the size
  // check above keeps the subtraction from wrapping.
  const size_t marksBytes = static_cast<size_t>(markCount) * kTrrTransponderSize;
  if (data.size() - pos < marksBytes) {
    // A short mark table reports a length error when spectra were expected, otherwise a plain read
    // error.
    if (spectrumCount > 0) return Fail(kMsgFileReadOrLengthError);
    return Fail(kMsgFileReadError);
  }
  loaded.marks.reserve(static_cast<size_t>(markCount));
  for (int32_t i = 0; i < markCount; ++i, pos += kTrrTransponderSize)
    loaded.marks.push_back({TransponderRecord::Decode(data.data() + pos), true});

  double lo = 1e20, hi = 0;
  loaded.spectra.reserve(static_cast<size_t>(spectrumCount));
  for (int32_t i = 0; i < spectrumCount; ++i) {
    // Each record, then its samples, is checked against the bytes left before it is read, so a
    // truncated file fails instead of reading past the buffer.
    if (data.size() - pos < kSpectrumRecordSize) return Fail(kMsgFileReadOrLengthError);
    SpectrumEntry e;
    e.record = SpectrumRecord::FromBytes(data.data() + pos);
    pos += kSpectrumRecordSize;
    // A spectrum stored with the automatic attenuator reads as 0 dB.
    if (e.record.Attenuator() == 0) e.record.SetAttenuator(1);
    const size_t n = e.record.pointCount;
    // A spectrum with no points is refused, and its samples need 2 bytes each: 120 points need
    // 240.
    if (n == 0 || data.size() - pos < 2 * n) return Fail(kMsgFileReadOrLengthError);
    e.samples.resize(n);
    for (size_t k = 0; k < n; ++k) e.samples[k] = GetU16(data.data() + pos + 2 * k);
    pos += 2 * n;
    WidenRange(e.record, lo, hi);
    loaded.spectra.push_back(std::move(e));
  }
  // With no spectra the header keeps the range stored in the file.
  if (!loaded.spectra.empty()) {
    loaded.header.minFreqMHz = lo;
    loaded.header.maxFreqMHz = hi;
  }
  // Moving in only here leaves the caller's set as it was on every failure above.
  set = std::move(loaded);
  return {true, {}};
}

TrrLoadResult LoadTrr(const std::string& path, SpectrumSet& set) {
  auto data = ReadWholeFile(path);
  // An unreadable file gives an empty message, unlike the parse errors.
  if (!data) return {false, {}};
  return ParseTrr(*data, set);
}

void StampTrr(SpectrumSet& set, int year, int month, int day, int hour, int minute) {
  set.header.stampYear = static_cast<int16_t>(year);
  set.header.stampMonth = static_cast<int16_t>(month);
  set.header.stampDay = static_cast<int16_t>(day);
  set.header.stampHour = static_cast<int16_t>(hour);
  set.header.stampMinute = static_cast<int16_t>(minute);
  if (!set.spectra.empty()) {
    // Only spectrum 0 takes the moment; the other spectra keep the time and date they were stored
    // with.
    set.spectra[0].record.SetTime(hour, minute, day);
    set.spectra[0].record.SetDate(month, year);
  }
}

void StampTrrNow(SpectrumSet& set) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  StampTrr(set, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
}

Bytes EncodeTrr(const SpectrumSet& set) {
  TrrHeader h = set.header;
  h.markCount = static_cast<int32_t>(set.marks.size());
  h.spectrumCount = static_cast<int32_t>(set.spectra.size());
  // With 2 marks and one 120-point spectrum the size is 339 + 2×kTrrTransponderSize +
  // kSpectrumRecordSize + 240.
  size_t size = kTrrHeaderSize + set.marks.size() * kTrrTransponderSize;
  for (const auto& s : set.spectra) size += kSpectrumRecordSize + 2 * s.samples.size();
  Bytes out(size, 0);
  h.ToBytes(out.data());
  size_t pos = kTrrHeaderSize;
  for (const auto& m : set.marks) {
    m.record.Encode(out.data() + pos);
    pos += kTrrTransponderSize;
  }
  for (const auto& s : set.spectra) {
    // The header's pointCount always describes the samples that follow it.
    SpectrumRecord r = s.record;
    r.pointCount = static_cast<uint16_t>(s.samples.size());
    r.ToBytes(out.data() + pos);
    pos += kSpectrumRecordSize;
    for (uint16_t v : s.samples) {
      PutU16(out.data() + pos, v);
      pos += 2;
    }
  }
  return out;
}

bool SaveTrr(const std::string& path, SpectrumSet& set, std::optional<int> liveAttenuator,
             const std::function<void(SpectrumSet&)>& stamp) {
  set.header.magic = kTrrMagic;
  if (stamp) stamp(set);
  // Runs after the stamp hook, so the attenuator given here wins over one the hook sets on
  // spectrum 0.
  if (liveAttenuator && !set.spectra.empty()) set.spectra[0].record.SetAttenuator(*liveAttenuator);
  // Writing the counts back leaves the header in memory matching the file just written.
  set.header.markCount = static_cast<int32_t>(set.marks.size());
  set.header.spectrumCount = static_cast<int32_t>(set.spectra.size());
  return SaveFileAtomically(path, EncodeTrr(set));
}

}  // namespace dravion
