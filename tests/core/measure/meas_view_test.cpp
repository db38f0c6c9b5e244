#include <gtest/gtest.h>

#include <cstring>

#include "common/tables.h"
#include "measure/meas_view.h"

using namespace dravion;

namespace {

// A universal LNB on input 1 (9750 / 10600, switchable polarisation) and a C-band LNB with
// one LO on input 2; the meter's IF band 950..2150.
constexpr int kIfMin = 950;
constexpr int kIfMax = 2150;
const std::array<LnbInputLos, 2> kLos = {LnbInputLos{9750, 10600, true, true}, LnbInputLos{5150, 0, false, true}};

TransponderRecord Tp(int freq, int pol, int fecMod, int sr) {
  TransponderRecord t;
  t.freqMHz = static_cast<uint16_t>(freq);
  t.polarisation = static_cast<uint8_t>(pol);
  t.fecMod = static_cast<uint8_t>(fecMod);
  t.symbolRate = static_cast<uint16_t>(sr);
  return t;
}

std::array<MeasInput, 2> Inputs(std::vector<TransponderRecord> tps1, int index1) {
  std::array<MeasInput, 2> in;
  in[0].sat.slot = 0;
  in[0].sat.SetName("Astra 19.2E");
  in[0].transponders = std::move(tps1);
  in[0].count = static_cast<int>(in[0].transponders.size());
  in[0].index = index1;
  return in;
}

TMeasStatus Status(int16_t level, bool locked, int att = 0) {
  TMeasStatus s;
  s.level = level;
  s.state = static_cast<uint8_t>((locked ? 0x02 : 0) | (att << 2));
  return s;
}

}  // namespace

// The LO choice: the selected LO when the IF falls in the band, the other one when not,
// the clamp to the nearer limit (kHz 0) when neither reaches the band; the LO bit and the
// IF always belong to the same LO.
TEST(MeasView, TransponderIfThroughTheLoThatReachesTheBand) {
  struct Case {
    const char* what;
    int freq;
    int loSelected;
    int wantLo;
    int wantIfMHz;
  };
  const Case cases[] = {
      {"low band through LO1", 11000, 0, 0, 1250},
      {"high band through LO2", 12000, 1, 1, 1400},
      {"high band with LO1 selected moves to LO2", 12300, 0, 1, 1700},
      {"low band with LO2 selected moves to LO1", 10800, 1, 0, 1050},
      {"below both: LO kept, clamped to IFmin", 10000, 0, 0, kIfMin},
      {"above both: LO kept, clamped to IFmax", 13500, 1, 1, kIfMax},
  };
  for (const Case& c : cases) {
    MeasSelectors sel;
    sel.lnb = 0;
    sel.lo = c.loSelected;
    sel.attenuator = 0;
    sel.polarisation = 0;
    const MeasParams p = RebuildMeasParams({}, sel, kLos, Inputs({Tp(c.freq, 1, 0x22, 27500)}, 0), kIfMin, kIfMax);
    EXPECT_EQ(p.loSelect, c.wantLo) << c.what;
    EXPECT_EQ(p.ifMHz, c.wantIfMHz) << c.what;
    EXPECT_EQ(p.ifKHz, 0) << c.what;
    EXPECT_EQ(p.symbolRate, 27500) << c.what;
    EXPECT_EQ(p.polarisation, 1) << c.what;  // the transponder's, not the selector's
    EXPECT_EQ(p.modulation, 1) << c.what;
    EXPECT_EQ(p.s2CodeRate, 2) << c.what;
    EXPECT_EQ(p.dvbsCodeRate, 2) << c.what;
  }
}

// One LO only: the LO bit never points at a second LO that does not exist; the C-band
// input is an inverted band (IF = LO - f).
TEST(MeasView, SingleLoInputIsInvertedAndNeverFlips) {
  std::array<MeasInput, 2> in{};
  in[1].sat.slot = 1;
  in[1].transponders = {Tp(3700, 0, 0, 30000), Tp(2000, 0, 0, 30000)};
  in[1].count = 2;
  in[1].index = 0;
  MeasSelectors sel;
  sel.lnb = 1;
  sel.lo = 0;
  MeasParams p = RebuildMeasParams({}, sel, kLos, in, kIfMin, kIfMax);
  EXPECT_EQ(p.lnbInput, 1);
  EXPECT_EQ(p.loSelect, 0);
  EXPECT_EQ(p.ifMHz, 1450);
  // 5150 - 2000 = 3150: beyond the band, no other LO: clamped.
  in[1].index = 1;
  p = RebuildMeasParams({}, sel, kLos, in, kIfMin, kIfMax);
  EXPECT_EQ(p.loSelect, 0);
  EXPECT_EQ(p.ifMHz, kIfMax);
  // The RF shown goes back through the same inverted LO.
  in[1].index = 0;
  p = RebuildMeasParams({}, sel, kLos, in, kIfMin, kIfMax);
  EXPECT_EQ(MeasViewFor(p, {}, kLos, in, "C", kVariantVX40, "-").rfText, "3700.000");
}

// Selector values out of range go as 0 and every field stays in its bits; manual tuning
// keeps the typed IF, symbol rate and byte 8 code rate, and only clamps.
TEST(MeasView, SelectorsAreMaskedAndManualTuningKeepsTheTypedValues) {
  struct Case {
    int lnb, lo, att, pol, rate, mod;
    int wantLnb, wantLo, wantAtt, wantPol, wantRate, wantMod;
  };
  const Case cases[] = {
      {1, 1, 3, 3, 5, 4, 1, 1, 3, 3, 5, 4},
      {-1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0},
      {2, 2, 4, 4, 8, 8, 0, 0, 0, 0, 0, 0},  // "(недоступно)" is index 4
  };
  for (const Case& c : cases) {
    MeasParams start;
    start.ifMHz = 1234;
    start.ifKHz = 50;
    start.symbolRate = 22000;
    start.s2CodeRate = 9;
    start.reservedBits = 0x7F;
    MeasSelectors sel{c.lnb, c.lo, c.att, c.pol, c.rate, c.mod};
    const MeasParams p = RebuildMeasParams(start, sel, kLos, Inputs({Tp(11000, 0, 0, 1)}, -1), kIfMin, kIfMax);
    EXPECT_EQ(p.lnbInput, c.wantLnb);
    EXPECT_EQ(p.loSelect, c.wantLo);
    EXPECT_EQ(p.attenuator, c.wantAtt);
    EXPECT_EQ(p.polarisation, c.wantPol);
    EXPECT_EQ(p.dvbsCodeRate, c.wantRate);
    EXPECT_EQ(p.modulation, c.wantMod);
    EXPECT_EQ(p.reservedBits, 0);
    EXPECT_EQ(p.ifMHz, 1234);
    EXPECT_EQ(p.ifKHz, 50);
    EXPECT_EQ(p.symbolRate, 22000);
    EXPECT_EQ(p.s2CodeRate, 9);
    EXPECT_EQ(p.BitField() >> 9, 0);
  }
  // A box that does not exist leaves its field.
  MeasParams start;
  start.attenuator = 2;
  MeasSelectors none;
  EXPECT_EQ(RebuildMeasParams(start, none, kLos, {}, kIfMin, kIfMax).attenuator, 2);
}

TEST(MeasView, ClampToTheBand) {
  struct Case {
    int mhz, khz, wantMHz, wantKHz;
  };
  const Case cases[] = {{949, 999, 950, 0}, {950, 0, 950, 0}, {2149, 999, 2149, 999}, {2150, 0, 2150, 0},
                        {2150, 500, 2150, 0}, {0, 0, 950, 0}};
  for (const Case& c : cases) {
    MeasParams p;
    p.ifMHz = static_cast<uint16_t>(c.mhz);
    p.ifKHz = static_cast<uint16_t>(c.khz);
    ClampIf(p, kIfMin, kIfMax);
    EXPECT_EQ(p.ifMHz, c.wantMHz) << c.mhz << "." << c.khz;
    EXPECT_EQ(p.ifKHz, c.wantKHz) << c.mhz << "." << c.khz;
  }
}

TEST(MeasView, RefreshTexts) {
  MeasParams p;
  p.ifMHz = 1234;
  p.ifKHz = 50;
  p.loSelect = 1;
  p.symbolRate = 27500;
  p.attenuator = 2;
  p.polarisation = 1;
  p.dvbsCodeRate = 2;
  auto in = Inputs({Tp(11000, 0, 0, 1), Tp(11100, 0, 0, 1), Tp(11200, 0, 0, 1)}, 2);
  MeasViewTexts v = MeasViewFor(p, Status(0, false), kLos, in, "Universal", kVariantVX40, "(не выбран)");
  EXPECT_EQ(v.ifText, "1234.050");
  EXPECT_EQ(v.rfText, "11834.050");  // 10600 + IF
  EXPECT_EQ(v.symbolRateText, "27.500");
  EXPECT_EQ(v.transponderText, "3 ");
  EXPECT_EQ(v.satelliteName, "Astra 19.2E");
  EXPECT_TRUE(v.satelliteEnabled);
  EXPECT_EQ(v.attenuatorIndex, 2);
  EXPECT_TRUE(v.attenuatorEnabled);
  EXPECT_EQ(v.codeRateIndex, 2);
  EXPECT_FALSE(v.modulationEnabled);
  EXPECT_FALSE(v.codeRateFieldSet);  // not locked: the field is left alone

  in[0].index = -1;
  EXPECT_EQ(MeasViewFor(p, {}, kLos, in, "", kVariantVX40, "x").transponderText, "-");
  // No satellite on the input.
  in[0].count = kNoSatelliteCount;
  v = MeasViewFor(p, {}, kLos, in, "", kVariantVX40, "(не выбран)");
  EXPECT_FALSE(v.satelliteEnabled);
  EXPECT_EQ(v.satelliteName, "(не выбран)");
  EXPECT_EQ(v.transponderText, "");

  // The VX-30: attenuator fixed at "  0 дБ" and disabled, modulation from byte 8, the code
  // rate found while locked.
  p.modulation = 2;
  p.s2CodeRate = 1;
  v = MeasViewFor(p, Status(0, true), kLos, in, "", kVariantVX30, "");
  EXPECT_FALSE(v.attenuatorEnabled);
  EXPECT_EQ(v.attenuatorIndex, 1);
  EXPECT_TRUE(v.modulationEnabled);
  EXPECT_EQ(v.modulationIndex, 2);
  EXPECT_TRUE(v.codeRateFieldSet);
  EXPECT_EQ(v.codeRateField, "2/3");
  // Meter values beyond the lists show no selection.
  p.modulation = 6;
  p.dvbsCodeRate = 7;
  v = MeasViewFor(p, {}, kLos, in, "", kVariantVX30, "");
  EXPECT_EQ(v.modulationIndex, -1);
  EXPECT_EQ(v.codeRateIndex, -1);
}

// Typed fields convert exactly; what is not a number or out of range gives nothing, so the
// parameters stay as they were.
TEST(MeasView, TypedFields) {
  struct IfCase {
    const char* text;
    std::optional<IfValue> want;
  };
  const IfCase ifCases[] = {
      {"1234.050", IfValue{1234, 50}}, {"1234,05", IfValue{1234, 50}}, {" 1550 ", IfValue{1550, 0}},
      {"1000.001", IfValue{1000, 1}},  {"4.004", IfValue{4, 4}},       {"1234.0509", IfValue{1234, 50}},
      {"-1234", std::nullopt},         {"abc", std::nullopt},           {"", std::nullopt},
      {"12a", std::nullopt},           {"1.2.3", std::nullopt},        {"65536", std::nullopt},
  };
  for (const IfCase& c : ifCases) EXPECT_EQ(IfFromField(c.text), c.want) << c.text;

  struct RfCase {
    const char* text;
    int lo;
    std::optional<IfValue> want;
  };
  const RfCase rfCases[] = {
      {"11834.050", 10600, IfValue{1234, 50}}, {"3700.5", 5150, IfValue{1449, 500}}, {"1250", 0, IfValue{1250, 0}},
      {"10000", 10600, std::nullopt},          {"x", 10600, std::nullopt},         {"6000", 5150, std::nullopt},
  };
  for (const RfCase& c : rfCases) EXPECT_EQ(IfFromRfField(c.text, c.lo), c.want) << c.text;

  struct SrCase {
    const char* text;
    std::optional<int> want;
  };
  const SrCase srCases[] = {
      {"27.5", 27500},       {"4.004", 4004},          {"0.001", 1},            {"45", 45000},
      {"45.000", 45000},     {"0.0005", std::nullopt}, {"45.0001", std::nullopt}, {"45.0000001", std::nullopt},
      {"0", std::nullopt},   {"-27.5", std::nullopt},  {"fast", std::nullopt},
  };
  for (const SrCase& c : srCases) EXPECT_EQ(SymbolRateFromField(c.text), c.want) << c.text;
}

// The arrows: the place of the digit right of the caret, 100/10/1 kHz behind the point,
// carries and borrows across the point.
TEST(MeasView, CaretDigitStepping) {
  struct Case {
    const char* text;
    int caret;
    bool focused;
    int wantStep;
  };
  const Case cases[] = {
      {"1234.950", 0, true, 1000000}, {"1234.950", 1, true, 100000}, {"1234.950", 3, true, 1000},
      {"1234.950", 4, true, 1000},    {"1234.950", 5, true, 100},    {"1234.950", 6, true, 10},
      {"1234.950", 7, true, 1},       {"1234.950", 8, true, 1},      {"1234.950", 5, false, 1000},
      {"1550", 2, true, 10000},       {"1550", 4, true, 1000},
  };
  for (const Case& c : cases) EXPECT_EQ(IfStepKHz(c.text, c.caret, c.focused), c.wantStep) << c.text << " @" << c.caret;

  EXPECT_EQ(StepIf({1234, 950}, 100, true), (IfValue{1235, 50}));
  EXPECT_EQ(StepIf({1235, 50}, 100, false), (IfValue{1234, 950}));
  EXPECT_EQ(StepIf({1234, 999}, 1, true), (IfValue{1235, 0}));
  EXPECT_EQ(StepIf({1235, 0}, 1, false), (IfValue{1234, 999}));
  EXPECT_EQ(StepIf({0, 50}, 100, false), (IfValue{0, 0}));  // never below 0
  EXPECT_EQ(StepIf({65535, 950}, 100, true), (IfValue{65535, 999}));
}

TEST(MeasView, LevelLabelAndBar) {
  struct Case {
    int16_t level;
    int att;
    bool box;
    int unit;
    const char* label;
    int bar;
  };
  const Case cases[] = {
      {-500, 1, true, 0, "78.8 дБмкВ", 78},   // -50.0 + 20 + 108.7506
      {-500, 1, false, 0, "58.8 дБмкВ", 58},  // no attenuator box: no correction
      {-500, 2, true, 1, "-10.0 дБм", -10},
      {-500, 3, true, 1, "-50.0 дБм", -50},   // code 3 adds nothing
      {-655, 0, true, 1, "-65.5 дБм", -65},   // truncated toward zero
  };
  for (const Case& c : cases) {
    const double l = LevelInUnit(Status(c.level, false, c.att), c.box, c.unit);
    EXPECT_EQ(LevelLabel(l, c.unit == 0 ? "дБмкВ" : "дБм"), c.label);
    EXPECT_EQ(LevelBarValue(l), c.bar) << c.label;
  }
}

TEST(MeasView, FiguresLockedAndNotLocked) {
  TMeasQuality q;
  q.freqError = 512;
  q.preBer = 2.1e-7f;
  q.postBer = 0;
  q.mer = 146;
  q.cn = 151;
  q.noiseMargin = 83;
  q.ebNo = 90;
  TMeasIdent id;
  std::memcpy(id.networkName.data(), "ASTRA", 5);
  id.posDegrees = 19;
  id.posFraction = 2;
  id.posLetter = 'E';

  TMeasStatus locked = Status(-500, true);
  locked.state |= 2 << 4;  // DVB-S 3/4
  MeasFieldTexts t = MeasFieldsFor(locked, q, id, kVariantVX40);
  EXPECT_EQ(t.freqError, "1.00");
  EXPECT_EQ(t.preBer, "2.1E-7");
  EXPECT_EQ(t.postBer, "0");  // locked without a single error: the best figure, not a blank
  EXPECT_EQ(t.mer, "14.6");
  EXPECT_EQ(t.cn, "15.1");
  EXPECT_EQ(t.noiseMargin, "8.3");
  EXPECT_EQ(t.postRs, "83");
  EXPECT_EQ(t.ebNo, "90");
  EXPECT_EQ(t.network, "ASTRA");
  EXPECT_EQ(t.orbit, "019.02E");
  EXPECT_EQ(t.codeRate, "3/4");
  EXPECT_EQ(t.modulationIndex, 0);

  // The VX-30: frequency error × 0.01, code rate and modulation from status byte 3.
  locked.s2 = static_cast<uint8_t>((2 << 5) | 1);
  t = MeasFieldsFor(locked, q, id, kVariantVX30);
  EXPECT_EQ(t.freqError, "5.12");
  EXPECT_EQ(t.codeRate, "2/3");
  EXPECT_EQ(t.modulationIndex, 2);
  locked.s2 = static_cast<uint8_t>((4 << 5) | 9);  // no ninth 32APSK rate
  EXPECT_EQ(MeasFieldsFor(locked, q, id, kVariantVX30).codeRate, "N/A");

  // A noise margin of -32000 (and of 0) hides C/N and the margin.
  for (int16_t margin : {kNoiseMarginNotAvailable, int16_t(0)}) {
    q.noiseMargin = margin;
    t = MeasFieldsFor(locked, q, id, kVariantVX40);
    EXPECT_EQ(t.cn, "-");
    EXPECT_EQ(t.noiseMargin, "-");
  }
  id.posLetter = 'x';
  EXPECT_EQ(MeasFieldsFor(locked, q, id, kVariantVX40).orbit, "");

  // Not locked: BER, MER, name and position empty; C/N, margin and code rate "-".
  t = MeasFieldsFor(Status(-500, false), q, id, kVariantVX40);
  for (const std::string* s : {&t.freqError, &t.preBer, &t.postBer, &t.mer, &t.network, &t.orbit})
    EXPECT_EQ(*s, "");
  for (const std::string* s : {&t.cn, &t.noiseMargin, &t.codeRate, &t.postRs, &t.ebNo}) EXPECT_EQ(*s, "-");
  EXPECT_FALSE(t.modulationIndex);
}

TEST(MeasView, BerText) {
  struct Case {
    double v;
    const char* want;
  };
  const Case cases[] = {{2.1e-7, "2.1E-7"}, {3.5e-5, "3.5E-5"}, {9.96e-4, "1.0E-3"}, {1.0, "1.0E0"},
                        {0.0, ""},          {-1.0, ""},         {1.04e-2, "1.0E-2"}};
  for (const Case& c : cases) EXPECT_EQ(BerText(c.v), c.want) << c.v;
}

TEST(MeasView, LockLampEveryFourthCycle) {
  LockLamp lamp;
  std::vector<int> seen;
  for (int i = 1; i <= 9; ++i) {
    const auto state = lamp.Tick(i >= 6);
    seen.push_back(state ? (*state ? 1 : 0) : -1);
  }
  EXPECT_EQ(seen, (std::vector<int>{-1, -1, -1, 0, -1, -1, -1, 1, -1}));
  lamp.Reset();
  EXPECT_FALSE(lamp.Tick(true));
}

TEST(MeasView, TraceLines) {
  TMeasQuality q;
  q.preBer = 2.1e-7f;
  q.mer = 146;
  q.cn = 151;
  TMeasStatus s = Status(-500, true, 1);
  s.s2 = static_cast<uint8_t>((2 << 5) | 3);
  EXPECT_EQ(TraceLine("10:00:00", s, q, 78.75, "дБмкВ", 120),
            "10:00:00 LOCK: 2.1E-07 0.0E+00 14.6 151, ROZO2 CR = 3, ROZO2 MOD=2");
  s.state = 1 << 2;
  EXPECT_EQ(TraceLine("10:00:01", s, q, -30.0, "дБм", 120),
            "10:00:01 NO_LOCK: Уровень -30.0 дБм,QPSKlock=0; ATT=1, ROZO2 CR = 3, ROZO2 MOD=2,Time=120 ms");
  EXPECT_EQ(PresetsTraceLine(0, 3, 7), "Get prerset: LNB0, Def sat1 index=3, Def sat2 index=7. ");
}

// Measure and save all: the field test accepts the blank RefreshView leaves; the run needs
// a satellite with transponders and a current one; the progress runs from the applied
// index to the last transponder.
TEST(MeasView, MeasureAllRules) {
  struct FieldCase {
    const char* text;
    bool integer;
  };
  const FieldCase fields[] = {{"3 ", true}, {"3", true}, {" 12 ", true}, {"-", false},
                              {"", false},  {"3a", false}, {"2.5", false}, {"9999999999", false}};
  for (const FieldCase& c : fields) EXPECT_EQ(TransponderFieldIsInteger(c.text), c.integer) << c.text;

  EXPECT_TRUE(MeasureAllAllowed(5, 2));
  EXPECT_FALSE(MeasureAllAllowed(kNoSatelliteCount, 0));
  EXPECT_FALSE(MeasureAllAllowed(0, 0));
  EXPECT_FALSE(MeasureAllAllowed(5, -1));

  // From transponder 3 of 5: saves at 3, 4 and 5, then ends.
  int position = 2;
  std::vector<int> saved{position + 1};
  while (MeasureAllAdvance(position, 5)) saved.push_back(position + 1);
  EXPECT_EQ(saved, (std::vector<int>{3, 4, 5}));
  position = 4;
  EXPECT_FALSE(MeasureAllAdvance(position, 5));
  EXPECT_EQ(position, 4);
}
