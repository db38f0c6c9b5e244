/*
 * Converts LNB profiles to and from the meter's 96-byte record and the 100-byte memory form,
 * builds the request data for the record commands and decodes read replies. The record holds byte
 * 0 reserved, bytes 1..16 the name, byte 17 the converter count, two 7-byte converters at 18 and
 * 25, and 64 reserved bytes from 32. The memory form puts the 32-bit slot in front of the record.
 */
#include "lnb/lnb_profile.h"

#include "common/cp1251.h"

namespace dravion {

namespace {

// A converter takes 7 bytes: two 16-bit frequencies through GetU16, then the oscillator,
// polarisation and input bytes.
void DecodeConverter(const uint8_t* p, LnbConverter& c) {
  c.lowerMHz = GetU16(p);
  c.upperMHz = GetU16(p + 2);
  c.oscillatorSelect = p[4];
  c.polarisationSelect = p[5];
  c.input = p[6];
}

void EncodeConverter(const LnbConverter& c, uint8_t* p) {
  PutU16(p, c.lowerMHz);
  PutU16(p + 2, c.upperMHz);
  p[4] = c.oscillatorSelect;
  p[5] = c.polarisationSelect;
  p[6] = c.input;
}

}  // namespace

LnbProfile LnbProfile::DecodeMeter(const uint8_t* p, uint32_t slot) {
  LnbProfile r;
  r.slot = slot;
  r.reserved0 = p[0];
  std::memcpy(r.name.data(), p + 1, r.name.size());
  r.converterCount = p[17];
  DecodeConverter(p + 18, r.converters[0]);
  DecodeConverter(p + 25, r.converters[1]);
  std::memcpy(r.reserved.data(), p + 32, r.reserved.size());
  return r;
}

void LnbProfile::EncodeMeter(uint8_t* p) const {
  p[0] = reserved0;
  std::memcpy(p + 1, name.data(), name.size());
  p[17] = converterCount;
  EncodeConverter(converters[0], p + 18);
  EncodeConverter(converters[1], p + 25);
  std::memcpy(p + 32, reserved.data(), reserved.size());
}

Bytes LnbProfile::EncodeMeter() const {
  Bytes b(kMeterSize);
  EncodeMeter(b.data());
  return b;
}

// The slot comes from the first 4 bytes; the remaining 96 bytes are decoded as a meter record.
LnbProfile LnbProfile::DecodeMemory(const uint8_t* p) { return DecodeMeter(p + 4, GetU32(p)); }

void LnbProfile::EncodeMemory(uint8_t* p) const {
  PutU32(p, slot);
  EncodeMeter(p + 4);
}

void LnbProfile::SetName(std::string_view utf8) {
  std::string raw = Utf8ToCp1251(utf8);
  // The cut happens after conversion, so it counts cp1251 bytes. The zero fill keeps a shorter
  // name from leaving bytes of the old one.
  if (raw.size() > name.size()) raw.resize(name.size());
  name.fill(0);
  std::memcpy(name.data(), raw.data(), raw.size());
}

LnbProfile DefaultLnbProfile(std::string_view utf8Name, uint32_t slot) {
  LnbProfile p;
  p.slot = slot;
  p.SetName(utf8Name);
  // A count of 0 means one converter, yet both converters get 10000 MHz.
  p.converterCount = 0;
  for (auto& c : p.converters) {
    c.lowerMHz = 10000;
    c.upperMHz = 10000;
  }
  return p;
}

Bytes EncodeLnbWriteRequest(uint8_t slot, const LnbProfile& profile) {
  Bytes b(2 + LnbProfile::kMeterSize);
  b[0] = slot;
  b[1] = 0;
  profile.EncodeMeter(b.data() + 2);
  return b;
}

Bytes EncodeLnbSlotRequest(uint8_t slot) { return Bytes{slot, 0}; }

LnbReplyStatus DecodeLnbReadReply(const uint8_t* data, size_t size, uint32_t slot, LnbProfile& out) {
  // On an empty slot or a wrong length, out is left untouched.
  if (size == 1) return LnbReplyStatus::kEmpty;
  if (size != LnbProfile::kMeterSize) return LnbReplyStatus::kBadLength;
  out = LnbProfile::DecodeMeter(data, slot);
  return LnbReplyStatus::kOk;
}

}  // namespace dravion
