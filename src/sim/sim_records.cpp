/*
 * Converts between the meter's packed byte records and the structs the simulator works with.
 * Multi-byte fields go through GetU16/PutU16 and PutF32, text through FixedText/SetFixedText.
 * Decoders read only the fields the signal model needs; each encoder starts from a zeroed buffer,
 * so any byte it does not write stays zero.
 */
#include "sim_records.h"

namespace dravion::sim {

Tuning DecodeTuning(const uint8_t* p) {
  Tuning t;
  t.ifMHz = GetU16(p);
  t.ifKHz = GetU16(p + 2);
  t.symbolRate = GetU16(p + 4);
  // The flag word straddles a byte boundary: 0x0188 gives dvbsRate 0, polarisation 1 and
  // attenuator 3 from bits 7-8.
  const uint16_t bits = GetU16(p + 6);
  t.dvbsRate = bits & 7;
  t.polarisation = (bits >> 3) & 3;
  t.loSelect = (bits >> 5) & 1;
  t.lnbInput = (bits >> 6) & 1;
  t.attenuator = (bits >> 7) & 3;
  t.s2Rate = p[8] & 0x1F;
  t.modulation = (p[8] >> 5) & 7;
  return t;
}

std::array<uint8_t, kMeasParamsSize> EncodeTuning(const Tuning& t) {
  std::array<uint8_t, kMeasParamsSize> b{};
  PutU16(&b[0], static_cast<uint16_t>(t.ifMHz));
  PutU16(&b[2], static_cast<uint16_t>(t.ifKHz));
  PutU16(&b[4], static_cast<uint16_t>(t.symbolRate));
  // Each field is masked before shifting so an out-of-range value cannot spill into its neighbour.
  const unsigned bits = (t.dvbsRate & 7) | ((t.polarisation & 3) << 3) | ((t.loSelect & 1) << 5) |
                        ((t.lnbInput & 1) << 6) | ((t.attenuator & 3) << 7);
  PutU16(&b[6], static_cast<uint16_t>(bits));
  b[8] = static_cast<uint8_t>((t.s2Rate & 0x1F) | ((t.modulation & 7) << 5));
  return b;
}

SimLnb DecodeLnbProfile(const uint8_t* r) {
  SimLnb p;
  p.name = FixedText(r + 1, 16);
  // A 1 in byte 17 means two converters; any other value means one.
  p.converterCount = r[17] == 1 ? 2 : 1;
  // Both 7-byte converter slots, at offsets 18 and 25, are read even when only one is in use.
  for (int c = 0; c < 2; ++c) {
    const uint8_t* q = r + 18 + 7 * c;
    p.conv[c] = {GetU16(q), GetU16(q + 2), q[4], q[5], q[6]};
  }
  return p;
}

std::array<uint8_t, kLnbProfileSize> EncodeLnbProfile(const SimLnb& p) {
  std::array<uint8_t, kLnbProfileSize> r{};
  // The name may fill all 16 bytes without a terminator.
  uint8_t name[17] = {};
  SetFixedText(name, sizeof name, p.name);
  // Only the first 16 bytes go into the record at offset 1; byte 0 stays zero.
  std::copy(name, name + 16, r.begin() + 1);
  r[17] = p.converterCount == 2 ? 1 : 0;
  for (int c = 0; c < 2; ++c) {
    uint8_t* q = r.data() + 18 + 7 * c;
    PutU16(q, static_cast<uint16_t>(p.conv[c].loLow));
    PutU16(q + 2, static_cast<uint16_t>(p.conv[c].loHigh));
    q[4] = static_cast<uint8_t>(p.conv[c].oscSelect);
    q[5] = static_cast<uint8_t>(p.conv[c].polSelect);
    q[6] = static_cast<uint8_t>(p.conv[c].input);
  }
  return r;
}

std::optional<Satellite> DecodeSatellite(const Bytes& s) {
  if (s.size() < 2 + kSatHeaderSize) return std::nullopt;
  const size_t count = GetU16(s.data());
  // The length must match the count exactly: 3 transponders need 2 + 25 + 30 = 57 bytes, and 56 or
  // 58 are refused.
  if (s.size() != 2 + kSatHeaderSize + count * kTransponderSize) return std::nullopt;
  const uint8_t* h = s.data() + 2;
  Satellite sat;
  sat.name = FixedText(h + 1, 16);
  sat.posDegrees = h[17];
  sat.posTenths = h[18];
  sat.posWest = h[19];
  sat.band = h[20];
  sat.updateDate = GetU16(h + 21);
  sat.posCode = GetU16(h + 23);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* t = h + kSatHeaderSize + i * kTransponderSize;
    // Entry byte 0 and the owner word at bytes 7-8 are not decoded.
    sat.transponders.push_back({GetU16(t + 1), t[3], t[4], GetU16(t + 5)});
  }
  return sat;
}

Bytes EncodeSatellite(const Satellite& sat, int owner) {
  Bytes s(2 + kSatHeaderSize + sat.transponders.size() * kTransponderSize, 0);
  PutU16(s.data(), static_cast<uint16_t>(sat.transponders.size()));
  uint8_t* h = s.data() + 2;
  SetFixedText(h + 1, 16, sat.name);
  h[17] = static_cast<uint8_t>(sat.posDegrees);
  h[18] = static_cast<uint8_t>(sat.posTenths);
  h[19] = static_cast<uint8_t>(sat.posWest);
  h[20] = static_cast<uint8_t>(sat.band);
  PutU16(h + 21, static_cast<uint16_t>(sat.updateDate));
  PutU16(h + 23, static_cast<uint16_t>(sat.posCode));
  for (size_t i = 0; i < sat.transponders.size(); ++i) {
    const Transponder& tp = sat.transponders[i];
    uint8_t* t = h + kSatHeaderSize + i * kTransponderSize;
    PutU16(t + 1, static_cast<uint16_t>(tp.freqMHz));
    t[3] = static_cast<uint8_t>(tp.polarisation);
    t[4] = static_cast<uint8_t>(tp.fecMod);
    PutU16(t + 5, static_cast<uint16_t>(tp.symbolRate));
    // The same owner value is written into every transponder entry.
    PutU16(t + 7, static_cast<uint16_t>(owner));
  }
  return s;
}

Bytes EncodeMeasRecord(const MeasFigures& m) {
  Bytes r(kMeasRecordSize, 0);
  SetFixedText(r.data(), 17, m.name);
  PutF32(&r[18], m.preBer);
  PutF32(&r[22], m.postBer);
  r[26] = static_cast<uint8_t>(m.merTenths);
  // The margin is stored as a 16-bit two's complement word, so -32000, the default, survives the
  // round trip.
  PutU16(&r[27], static_cast<uint16_t>(static_cast<int16_t>(m.marginTenths)));
  r[29] = static_cast<uint8_t>(m.cnTenths);
  r[30] = static_cast<uint8_t>(m.minute);
  r[31] = static_cast<uint8_t>(m.hour);
  r[32] = static_cast<uint8_t>(m.day);
  r[33] = static_cast<uint8_t>(m.month);
  // The year is stored as an offset from 2000: 2024 becomes 24.
  r[34] = static_cast<uint8_t>(m.year - 2000);
  uint8_t* b = &r[35];
  SetFixedText(b, 17, m.network);
  b[17] = static_cast<uint8_t>(m.posDegrees);
  b[18] = static_cast<uint8_t>(m.posFrac);
  b[19] = static_cast<uint8_t>(m.posLetter);
  PutU16(b + 20, static_cast<uint16_t>(static_cast<int16_t>(m.levelTenthsDbm)));
  PutU16(b + 22, static_cast<uint16_t>(static_cast<int16_t>(m.rfMHz)));
  PutU16(b + 24, static_cast<uint16_t>(m.symbolRate));
  // Data-block flag word: polarisation bits 0-1, rate index 2-6, standard 7-9, modulation 10-12.
  const unsigned bits = (m.polarisation & 3) | ((m.rateIndex & 0x1F) << 2) | ((m.standard & 7) << 7) |
                        ((m.modulation & 7) << 10);
  PutU16(b + 26, static_cast<uint16_t>(bits));
  PutU16(b + 28, 0xA5B7);
  // The word at offset 30 is written only when cnTenths is positive, and the one at 32 only when
  // the margin differs from -32000.
  if (m.cnTenths > 0) PutU16(b + 30, 0xA3B3);
  if (m.marginTenths != -32000) PutU16(b + 32, 0xA4B4);
  PutU16(b + 34, static_cast<uint16_t>(static_cast<int16_t>(m.marginTenths)));
  return r;
}

Bytes PackSamples(const std::vector<uint16_t>& samples) {
  Bytes out;
  // Three bytes per pair, an odd count rounding up to a whole pair.
  out.reserve((samples.size() + 1) / 2 * 3);
  for (size_t i = 0; i < samples.size(); i += 2) {
    // Two 11-bit samples fill 24 bits, first sample lowest: 0x123 and 0x456 give v = 0x22B123,
    // sent as 23 B1 22. Bits above the eleventh are dropped.
    const uint32_t a = samples[i] & 0x7FF;
    const uint32_t b = i + 1 < samples.size() ? (samples[i + 1] & 0x7FF) : 0;
    const uint32_t v = a | (b << 11);
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
  }
  return out;
}

Bytes EncodeSpectrum(const SimSpectrumHeader& h, const std::vector<uint16_t>& samples) {
  Bytes r(kSpectrumHeaderSize, 0);
  SetFixedText(r.data(), 17, h.name);
  PutU16(&r[17], static_cast<uint16_t>(h.spanMHz));
  PutU16(&r[19], static_cast<uint16_t>(h.centreMHz));
  PutU16(&r[21], static_cast<uint16_t>(h.centreKHz));
  PutU16(&r[23], static_cast<uint16_t>(h.timeWord));
  PutU16(&r[25], static_cast<uint16_t>(h.dateWord));
  PutU16(&r[27], static_cast<uint16_t>(h.loMHz));
  // Only the low four bits of flags are kept; bytes 29-30 and 32 stay zero.
  r[31] = static_cast<uint8_t>(h.flags & 0x0F);
  // The sample count goes at offset 33, and the packed samples follow the header from byte 35.
  PutU16(&r[33], static_cast<uint16_t>(samples.size()));
  const Bytes packed = PackSamples(samples);
  r.insert(r.end(), packed.begin(), packed.end());
  return r;
}

std::array<uint8_t, kChannelEntrySize> EncodeChannel(const SimChannel& c) {
  std::array<uint8_t, kChannelEntrySize> e{};
  // The name takes 32 bytes; bytes 37-38, between the audio PID and the scrambled flag, stay zero.
  SetFixedText(e.data(), 32, c.name);
  e[32] = static_cast<uint8_t>(c.serviceType);
  PutU16(&e[33], static_cast<uint16_t>(c.videoPid));
  PutU16(&e[35], static_cast<uint16_t>(c.audioPid));
  e[39] = static_cast<uint8_t>(c.scrambled);
  e[40] = static_cast<uint8_t>(c.running);
  return e;
}

}  // namespace dravion::sim
