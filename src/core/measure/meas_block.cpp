/*
 * Converts the meter's measurement records between structs and byte images, and builds or parses
 * the parameter-setting and measurement-vector messages. Each record has a FromBytes/ToBytes pair
 * over a fixed layout. The vector decoder uses those pairs to merge a possibly short answer into
 * the existing records, so any bytes the answer does not reach keep their earlier values.
 */
#include "measure/meas_block.h"

#include <algorithm>
#include <cstring>

#include "common/tables.h"

namespace dravion {

MeasParams MeasParams::FromBytes(const uint8_t* p) {
  MeasParams m;
  m.ifMHz = GetU16(p);
  m.ifKHz = GetU16(p + 2);
  m.symbolRate = GetU16(p + 4);
  // Bytes 6–7 hold a packed word: code rate in bits 0–2, polarisation in 3–4, LO select in 5, LNB
  // input in 6, attenuator in 7–8 and the remaining bits in 9–15. Byte 8 carries the S2 code rate
  // in its low five bits and the modulation in its top three.
  m.SetBitField(GetU16(p + 6));
  m.s2CodeRate = p[8] & 0x1F;
  m.modulation = (p[8] >> 5) & 0x07;
  return m;
}

uint16_t MeasParams::BitField() const {
  return static_cast<uint16_t>((dvbsCodeRate & 0x07) | ((polarisation & 0x03) << 3) | ((loSelect & 0x01) << 5) |
                               ((lnbInput & 0x01) << 6) | ((attenuator & 0x03) << 7) |
                               ((reservedBits & 0x7F) << 9));
}

void MeasParams::SetBitField(uint16_t v) {
  dvbsCodeRate = v & 0x07;
  polarisation = (v >> 3) & 0x03;
  loSelect = (v >> 5) & 0x01;
  lnbInput = (v >> 6) & 0x01;
  attenuator = (v >> 7) & 0x03;
  reservedBits = (v >> 9) & 0x7F;
}

void MeasParams::ToBytes(uint8_t* p) const {
  PutU16(p, ifMHz);
  PutU16(p + 2, ifKHz);
  PutU16(p + 4, symbolRate);
  PutU16(p + 6, BitField());
  p[8] = static_cast<uint8_t>((s2CodeRate & 0x1F) | ((modulation & 0x07) << 5));
}

std::array<uint8_t, kMeasParamsSize> MeasParams::ToBytes() const {
  std::array<uint8_t, kMeasParamsSize> b{};
  ToBytes(b.data());
  return b;
}

TMeasStatus TMeasStatus::FromBytes(const uint8_t* p) { return {GetI16(p), p[2], p[3]}; }

void TMeasStatus::ToBytes(uint8_t* p) const {
  PutU16(p, static_cast<uint16_t>(level));
  p[2] = state;
  p[3] = s2;
}

int AttenuationTenths(int code) {
  switch (code) {
    case 1: return 200;
    case 2: return 400;
    default: return 0;
  }
}

// Adds 200 for attenuator code 1, 400 for code 2 and nothing for any other code: a level of -350
// with code 2 gives 50.
int TMeasStatus::LevelWithAttenuation() const { return level + AttenuationTenths(Attenuator()); }

TMeasQuality TMeasQuality::FromBytes(const uint8_t* p) {
  TMeasQuality q;
  q.freqError = GetI16(p);
  q.preBer = GetF32(p + 2);
  q.postBer = GetF32(p + 6);
  q.noiseMargin = GetI16(p + 10);
  q.reserved12 = GetU16(p + 12);
  q.mer = p[14];
  q.cn = p[15];
  q.ebNo = p[16];
  return q;
}

void TMeasQuality::ToBytes(uint8_t* p) const {
  PutU16(p, static_cast<uint16_t>(freqError));
  PutF32(p + 2, preBer);
  PutF32(p + 6, postBer);
  PutU16(p + 10, static_cast<uint16_t>(noiseMargin));
  PutU16(p + 12, reserved12);
  p[14] = mer;
  p[15] = cn;
  p[16] = ebNo;
}

double TMeasQuality::FreqErrorMHz(int variant) const {
  if (variant == kVariantVX30) return freqError * 0.01;
  // Other variants scale in float: 512 gives 512 × 0.00195312 ≈ 0.99999744, where the VX30 rule
  // gives 5.12.
  return static_cast<double>(static_cast<float>(freqError) * 0.00195312f);
}

TMeasIdent TMeasIdent::FromBytes(const uint8_t* p) {
  TMeasIdent id;
  std::memcpy(id.networkName.data(), p, 17);
  id.posDegrees = p[17];
  id.posFraction = p[18];
  id.posLetter = p[19];
  std::memcpy(id.rest.data(), p + 20, 16);
  return id;
}

void TMeasIdent::ToBytes(uint8_t* p) const {
  std::memcpy(p, networkName.data(), 17);
  p[17] = posDegrees;
  p[18] = posFraction;
  p[19] = posLetter;
  std::memcpy(p + 20, rest.data(), 16);
}

Bytes EncodeSetMeasParamsRequest(const MeasParams& params) {
  Bytes b(1 + kMeasParamsSize);
  b[0] = kCmdSetMeasParams;
  params.ToBytes(b.data() + 1);
  return b;
}

bool DecodeSetMeasParamsAnswer(const uint8_t* data, size_t length, TMeasStatus& status) {
  if (data == nullptr || length < 3) return false;
  status.level = GetI16(data);
  // The answer needs at least the level and state bytes. Bit 7 of state is kept from before, only
  // the low seven bits come from the answer, and s2 is left untouched.
  status.state = static_cast<uint8_t>((data[2] & 0x7F) | (status.state & 0x80));
  return true;
}

Bytes EncodeReadMeasVectorRequest(uint8_t mode, uint16_t n) {
  Bytes b(4);
  b[0] = kCmdReadMeasVector;
  b[1] = mode;
  PutU16(b.data() + 2, n);
  return b;
}

bool DecodeMeasVectorAnswer(const uint8_t* data, size_t length, size_t n, TMeasStatus& status,
                            TMeasQuality& quality, TMeasIdent& ident, IqSample* samples, size_t sampleRoom) {
  if (data == nullptr) length = 0;
  // Work on a full-size image of the answer so that a short answer only changes the
  // fields it actually reaches.
  uint8_t head[kMeasVectorSamplesOffset];
  TMeasStatus oldStatus = status;
  status.ToBytes(head);
  quality.ToBytes(head + 4);
  ident.ToBytes(head + 21);
  // A null or empty answer copies nothing, so every field decodes back to its prior value.
  if (length > 0) std::memcpy(head, data, std::min(length, sizeof head));
  status = TMeasStatus::FromBytes(head);
  status.state = static_cast<uint8_t>((status.state & 0x7F) | (oldStatus.state & 0x80));
  quality = TMeasQuality::FromBytes(head + 4);
  // Only the name and position are taken from the answer; ident.rest keeps its earlier contents.
  TMeasIdent fresh = TMeasIdent::FromBytes(head + 21);
  std::memcpy(ident.networkName.data(), fresh.networkName.data(), 17);
  ident.posDegrees = fresh.posDegrees;
  ident.posFraction = fresh.posFraction;
  ident.posLetter = fresh.posLetter;

  size_t count = std::min(n, sampleRoom);
  size_t available = length > kMeasVectorSamplesOffset ? (length - kMeasVectorSamplesOffset) / 2 : 0;
  // Example: n 100, room for 64 and 50 bytes past the offset give 25 samples; entries beyond those
  // are left as they were.
  size_t taken = std::min(count, available);
  for (size_t i = 0; i < taken; ++i) {
    samples[i].i = static_cast<int8_t>(data[kMeasVectorSamplesOffset + 2 * i]);
    samples[i].q = static_cast<int8_t>(data[kMeasVectorSamplesOffset + 2 * i + 1]);
  }
  // A short answer still updates whatever it reached, but it reports false.
  return length >= MeasVectorAnswerSize(n);
}

bool DecodeMeasVectorAnswer(const uint8_t* data, size_t length, TMeasBlock& block) {
  // A negative block.n asks for no samples.
  size_t n = block.n > 0 ? static_cast<size_t>(block.n) : 0;
  return DecodeMeasVectorAnswer(data, length, n, block.status, block.quality, block.ident, block.samples.data(),
                                block.samples.size());
}

}  // namespace dravion
