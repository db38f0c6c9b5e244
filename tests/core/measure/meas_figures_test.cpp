/*
 * Checks DeriveMeasFigures, which turns a status, a quality block and an identification into
 * display figures for a meter variant. The level in tenths gains back the attenuation unless there
 * is no attenuator box. Without lock, every quality text is blanked. With lock, the variant
 * chooses between the DVB-S code rate in the state byte and the DVB-S2 rate and modulation in s2.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/tables.h"
#include "measure/meas_figures.h"

using namespace dravion;

namespace {

// Copies the name without its terminator, so callers must pass a name no longer than networkName.
TMeasIdent Ident(const char* network, uint8_t deg, uint8_t frac, char letter) {
  TMeasIdent id;
  std::memcpy(id.networkName.data(), network, std::strlen(network));
  id.posDegrees = deg;
  id.posFraction = frac;
  id.posLetter = static_cast<uint8_t>(letter);
  return id;
}

}  // namespace

TEST(MeasFigures, LevelAddsTheAttenuationBack) {
  struct Case {
    int16_t level;
    uint8_t attCode;
    bool box;
    double dbm;
  };
  // The level -500 tenths is -50 dBm. Code 1 adds 20 dB and code 2 adds 40 dB. With the box flag
  // false, the code is ignored.
  const Case cases[] = {
      {-500, 0, true, -50.0}, {-500, 1, true, -30.0}, {-500, 2, true, -10.0},
      {-500, 3, true, -50.0},  // code 3 adds nothing
      {-500, 2, false, -50.0},  // no attenuator box: no correction
  };
  for (const Case& c : cases) {
    TMeasStatus s;
    s.level = c.level;
    s.state = static_cast<uint8_t>(c.attCode << 2);
    const MeasFigures f = DeriveMeasFigures(s, {}, {}, kVariantVX40, c.box);
    EXPECT_DOUBLE_EQ(f.levelDbm, c.dbm) << "code " << int(c.attCode);
    EXPECT_FALSE(f.locked);
  }
}

TEST(MeasFigures, NotLockedShowsNoQualityTexts) {
  TMeasStatus s;
  // Code rate 3 sits in bits 4 and up, but bit 1 (lock) is clear. The code rate and modulation
  // show "-", no margins appear, and the orbit and network stay empty even though quality and
  // identification were given.
  s.state = 0x30;  // code rate 3 but no lock
  TMeasQuality q;
  q.noiseMargin = 45;
  q.cn = 80;
  const MeasFigures f = DeriveMeasFigures(s, q, Ident("NET", 13, 0, 'E'), kVariantVX40);
  EXPECT_EQ(f.codeRate, "-");
  EXPECT_EQ(f.modulationText, "-");
  EXPECT_FALSE(f.noiseMarginDb.has_value());
  EXPECT_FALSE(f.cnMarginShown);
  EXPECT_FALSE(f.orbit.has_value());
  EXPECT_EQ(f.network, "");
}

TEST(MeasFigures, LockedFiguresByModel) {
  TMeasQuality q;
  q.preBer = 2.5e-4f;
  q.postBer = 1e-7f;
  q.mer = 123;
  q.cn = 95;
  q.noiseMargin = 42;

  TMeasStatus s;
  s.state = 0x02 | (2 << 4);  // locked, DVB-S code rate index 2 = 3/4
  s.s2 = static_cast<uint8_t>((2 << 5) | 3);  // DVB-S2 8PSK, index 3 = 5/6
  // Quality bytes are in tenths: MER 123 is 12.3 dB, C/N 95 is 9.5 dB and margin 42 is 4.2 dB.
  // Degrees 4, fraction 80 and letter 'E' give "004.80E".
  const MeasFigures vx40 = DeriveMeasFigures(s, q, Ident("Sirius", 4, 80, 'E'), kVariantVX40);
  EXPECT_TRUE(vx40.locked);
  EXPECT_EQ(vx40.codeRate, "3/4");
  EXPECT_EQ(vx40.modulation, 0);
  EXPECT_EQ(vx40.modulationText, "QPSK(DVB-S)");
  EXPECT_EQ(vx40.network, "Sirius");
  ASSERT_TRUE(vx40.orbit.has_value());
  EXPECT_EQ(*vx40.orbit, "004.80E");
  EXPECT_DOUBLE_EQ(vx40.merDb, 12.3);
  EXPECT_DOUBLE_EQ(vx40.cnDb, 9.5);
  ASSERT_TRUE(vx40.noiseMarginDb.has_value());
  EXPECT_DOUBLE_EQ(*vx40.noiseMarginDb, 4.2);
  EXPECT_TRUE(vx40.cnMarginShown);
  EXPECT_FLOAT_EQ(static_cast<float>(vx40.preBer), 2.5e-4f);

  // For VX-30, the rate and modulation come from s2: modulation 2 from bits 5-7 and rate index 3
  // from the low bits. The VX-40 figures above ignore s2.
  const MeasFigures vx30 = DeriveMeasFigures(s, q, Ident("", 0, 0, 'x'), kVariantVX30);
  EXPECT_EQ(vx30.modulation, 2);
  EXPECT_EQ(vx30.codeRate, "5/6");
  EXPECT_EQ(vx30.modulationText, "8PSK(DVB-S2)");
  EXPECT_FALSE(vx30.orbit.has_value()) << "letter x: no orbital position";

  // A VX-30 code-rate index of 13 or more reads as 0; an index without a rate is "N/A".
  s.s2 = static_cast<uint8_t>((4 << 5) | 20);
  EXPECT_EQ(DeriveMeasFigures(s, q, {}, kVariantVX30).codeRate, "3/4");
  s.s2 = static_cast<uint8_t>((4 << 5) | 9);
  EXPECT_EQ(DeriveMeasFigures(s, q, {}, kVariantVX30).codeRate, "N/A");
}

TEST(MeasFigures, NoiseMarginNotAvailableHidesBoth) {
  TMeasStatus s;
  s.state = 0x02;
  TMeasQuality q;
  q.cn = 50;
  // When the margin is not available, neither the margin nor the C/N margin is shown. A margin of
  // zero is still a figure, but it does not turn on the C/N margin.
  q.noiseMargin = kNoiseMarginNotAvailable;
  MeasFigures f = DeriveMeasFigures(s, q, {}, kVariantVX40);
  EXPECT_FALSE(f.noiseMarginDb.has_value());
  EXPECT_FALSE(f.cnMarginShown);
  q.noiseMargin = 0;  // available but zero: shown as "-" by the window, still a figure
  f = DeriveMeasFigures(s, q, {}, kVariantVX40);
  ASSERT_TRUE(f.noiseMarginDb.has_value());
  EXPECT_FALSE(f.cnMarginShown);
}
