/*
 * Checks how measurement blocks go to and from the meter's bytes. MeasParams packs nine bytes and
 * must round-trip them. TMeasStatus derives the attenuated level and the lock and code-rate fields
 * from its state and s2 bytes. The decoders fill a status or a whole TMeasBlock from an answer:
 * they take only the bytes that arrived and keep the receiver's own bit 7 of the state. The
 * encoders build request frames that start with a command byte.
 */
#include <gtest/gtest.h>

#include "common/tables.h"
#include "measure/meas_block.h"

using namespace dravion;

TEST(MeasParams, EncodesEveryBitField) {
  // IF 1200.500 MHz, 27500 kS/s; DVB-S rate 2, H, second LO, LNB2, -40 dB; S2 rate 5, 8PSK.
  const uint8_t bytes[9] = {0xB0, 0x04, 0xF4, 0x01, 0x6C, 0x6B, 0xEA, 0x01, 0x45};
  // Decoding and then encoding must give back the same nine bytes, so no bit is lost or moved
  // between the two directions.
  MeasParams p = MeasParams::FromBytes(bytes);
  EXPECT_EQ(p.ifMHz, 1200);
  EXPECT_EQ(p.ifKHz, 500);
  EXPECT_EQ(p.symbolRate, 27500);
  EXPECT_EQ(p.dvbsCodeRate, 2);
  EXPECT_EQ(p.polarisation, 1);
  EXPECT_EQ(p.loSelect, 1);
  EXPECT_EQ(p.lnbInput, 1);
  EXPECT_EQ(p.attenuator, 3);
  EXPECT_EQ(p.reservedBits, 0);
  EXPECT_EQ(p.s2CodeRate, 5);
  EXPECT_EQ(p.modulation, 2);
  auto back = p.ToBytes();
  EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes));

  // Each field lands in its own bits only.
  struct Case {
    void (*set)(MeasParams&);
    uint16_t bits;
    uint8_t byte8;
  };
  // Each case sets a single field on a default MeasParams. It then checks the bytes at offsets 6-7
  // (read as a 16-bit value) and byte 8, so a field that spills into a neighbour's bits shows up
  // as an extra bit.
  const Case cases[] = {
      {[](MeasParams& m) { m.dvbsCodeRate = 5; }, 0x0005, 0},
      {[](MeasParams& m) { m.polarisation = 3; }, 0x0018, 0},
      {[](MeasParams& m) { m.loSelect = 1; }, 0x0020, 0},
      {[](MeasParams& m) { m.lnbInput = 1; }, 0x0040, 0},
      {[](MeasParams& m) { m.attenuator = 2; }, 0x0100, 0},
      {[](MeasParams& m) { m.s2CodeRate = 31; }, 0, 0x1F},
      {[](MeasParams& m) { m.modulation = 4; }, 0, 0x80},
  };
  for (const auto& c : cases) {
    MeasParams m;
    c.set(m);
    auto b = m.ToBytes();
    EXPECT_EQ(GetU16(b.data() + 6), c.bits);
    EXPECT_EQ(b[8], c.byte8);
  }
  // The set request is the command byte 0x50 followed by the same nine parameter bytes, ten bytes
  // in all.
  Bytes request = EncodeSetMeasParamsRequest(p);
  ASSERT_EQ(request.size(), 10u);
  EXPECT_EQ(request[0], 0x50);
  EXPECT_TRUE(std::equal(request.begin() + 1, request.end(), bytes));
}

TEST(MeasStatus, LevelWithAttenuationAndFields) {
  struct Case {
    uint8_t state;
    int level;
    bool locked;
  };
  // Attenuator codes 0..3 in bits 2-3; code 3 adds nothing.
  const Case cases[] = {{0x00, -500, false}, {0x06, -300, true}, {0x08, -100, false}, {0x0E, -500, true}};
  // The level -500 is in tenths of a dB. Code 1 adds 200 and gives -300, and code 2 adds 400 and
  // gives -100. Bit 1 of the state is the lock.
  for (const auto& c : cases) {
    TMeasStatus s{-500, c.state, 0};
    EXPECT_EQ(s.LevelWithAttenuation(), c.level) << int(c.state);
    EXPECT_EQ(s.Locked(), c.locked);
  }
  TMeasStatus s = TMeasStatus::FromBytes(std::array<uint8_t, 4>{0x38, 0xFF, 0x52, 0x67}.data());
  EXPECT_EQ(s.level, -200);
  EXPECT_EQ(s.DvbsCodeRate(), 5);
  EXPECT_EQ(s.S2CodeRate(), 7);
  EXPECT_EQ(s.S2Modulation(), 3);
  EXPECT_EQ(AttenuationTenths(3), 0);
}

// The answer's level lands in level and its byte 2 in state. The s2 byte is left alone even when a
// fourth byte is present.
TEST(MeasAnswers, SetMeasParamsAnswerKeepsByteThreeAndBitSeven) {
  TMeasStatus s{0, 0x80, 0x55};
  const uint8_t answer[5] = {0x9C, 0xFF, 0xFE, 0x11, 0x22};
  ASSERT_TRUE(DecodeSetMeasParamsAnswer(answer, 5, s));
  EXPECT_EQ(s.level, -100);
  EXPECT_EQ(s.state, 0xFE);  // bits 0-6 from the meter, bit 7 the receiver's (set)
  EXPECT_EQ(s.s2, 0x55);
  TMeasStatus clear{0, 0x00, 0};
  // Three bytes are enough. With the receiver's bit 7 clear, the answer's 0xFE becomes 0x7E, and
  // two bytes are rejected.
  ASSERT_TRUE(DecodeSetMeasParamsAnswer(answer, 3, clear));
  EXPECT_EQ(clear.state, 0x7E);
  EXPECT_FALSE(DecodeSetMeasParamsAnswer(answer, 2, clear));
}

TEST(MeasAnswers, MeasVectorDecoding) {
  const size_t n = 3;
  Bytes a(MeasVectorAnswerSize(n), 0);
  ASSERT_EQ(a.size(), 63u);
  PutU16(a.data(), static_cast<uint16_t>(-523));
  a[2] = 0x8A;  // bit 7 set by the meter, locked, attenuator 2
  a[3] = 0x23;
  PutU16(a.data() + 4, 512);                                 // frequency error
  PutF32(a.data() + 6, 1.5e-3f);                             // preBER
  PutF32(a.data() + 10, 2e-7f);                              // postBER
  PutU16(a.data() + 14, static_cast<uint16_t>(-32000));      // noise margin n/a
  PutU16(a.data() + 16, 0xBEEF);                             // reserved, kept as received
  a[18] = 123;                                               // MER
  a[19] = 98;                                                // C/N
  a[20] = 77;                                                // Eb/No
  std::memcpy(a.data() + 21, "NTV-PLUS", 8);
  a[38] = 36;
  a[39] = 5;
  a[40] = 'x';
  for (size_t i = 41; i < 57; ++i) a[i] = 0xCC;  // not used
  const int8_t iq[6] = {1, -1, 127, -128, 0, 5};
  std::memcpy(a.data() + 57, iq, 6);

  TMeasBlock block;
  block.n = static_cast<int32_t>(n);
  block.status.state = 0x00;
  block.ident.rest.fill(0x42);
  block.samples[3] = {9, 9};
  // The answer's state 0x8A has bit 7 set, but the block's own bit 7 is clear, so 0x0A is stored.
  // Attenuator code 2 adds 400 tenths: -523 + 400 = -123.
  ASSERT_TRUE(DecodeMeasVectorAnswer(a.data(), a.size(), block));
  EXPECT_EQ(block.status.level, -523);
  EXPECT_EQ(block.status.state, 0x0A);  // the receiver's bit 7 (clear) stays
  EXPECT_EQ(block.status.LevelWithAttenuation(), -123);
  EXPECT_EQ(block.status.s2, 0x23);
  EXPECT_EQ(block.quality.freqError, 512);
  EXPECT_FLOAT_EQ(block.quality.preBer, 1.5e-3f);
  EXPECT_FLOAT_EQ(block.quality.postBer, 2e-7f);
  EXPECT_FALSE(block.quality.NoiseMarginAvailable());
  EXPECT_EQ(block.quality.reserved12, 0xBEEF);
  EXPECT_EQ(block.quality.mer, 123);
  EXPECT_EQ(block.quality.cn, 98);
  EXPECT_EQ(block.quality.ebNo, 77);
  // The same raw frequency error of 512 reads about 1.0 MHz on one variant and 5.12 MHz on the
  // other, so the scale depends on the variant passed in.
  EXPECT_NEAR(block.quality.FreqErrorMHz(kVariantVX40), 1.0, 1e-4);
  EXPECT_NEAR(block.quality.FreqErrorMHz(kVariantVX30), 5.12, 1e-9);
  EXPECT_EQ(block.ident.NetworkName(), "NTV-PLUS");
  EXPECT_EQ(block.ident.posDegrees, 36);
  // Position letter 'x' at byte 40 gives no orbital position, even though degrees and fraction
  // were sent.
  EXPECT_FALSE(block.ident.HasOrbitalPosition());
  EXPECT_EQ(block.ident.rest[0], 0x42);  // bytes 20-35 are not taken
  EXPECT_EQ(block.samples[0].i, 1);
  EXPECT_EQ(block.samples[0].q, -1);
  EXPECT_EQ(block.samples[1].q, -128);
  EXPECT_EQ(block.samples[2].q, 5);
  EXPECT_EQ(block.samples[3].i, 9);  // exactly n samples taken

  // A short answer: only what arrived is taken, the rest keeps its value.
  TMeasBlock shortBlock;
  shortBlock.n = 3;
  shortBlock.quality.mer = 11;
  shortBlock.samples[0] = {7, 7};
  // Ten bytes cover the level but not the MER at offset 18 or the samples at 57. The call reports
  // failure, yet the level is already updated.
  EXPECT_FALSE(DecodeMeasVectorAnswer(a.data(), 10, shortBlock));
  EXPECT_EQ(shortBlock.status.level, -523);
  EXPECT_EQ(shortBlock.quality.mer, 11);
  EXPECT_EQ(shortBlock.samples[0].i, 7);

  // The request is command 0x65, then the two arguments as single bytes, then a trailing zero
  // byte.
  Bytes req = EncodeReadMeasVectorRequest(2, 255);
  EXPECT_EQ(req, (Bytes{0x65, 0x02, 0xFF, 0x00}));
}
