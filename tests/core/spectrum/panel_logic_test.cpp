// The control panels' decisions: typed numbers, centre conversion, span lists by model,
// the visibility and enabled tables, transponder stepping, the level bar's unit change,
// the front-end selector bits, the status animation and the spectra list rules.
#include <gtest/gtest.h>

#include "common/frame_state.h"
#include "spectrum/panel_logic.h"

namespace dravion {
namespace {

TEST(PanelNumbers, DecimalTextIsConvertedDigitByDigit) {
  struct Case {
    const char* text;
    std::optional<int64_t> thousandths;
  } cases[] = {
      {"950.001", 950001}, {"4.004", 4004},   {"1250.5", 1250500}, {" 1550 ", 1550000},
      {"0.999", 999},      {"1.0009", 1000},  {"12,25", 12250},     {"-1.5", -1500},
      {".5", 500},         {"7.", 7000},      {"+3", 3000},         {"", std::nullopt},
      {"abc", std::nullopt}, {"1.2.3", std::nullopt}, {"1e3", std::nullopt}, {".", std::nullopt},
      {"-", std::nullopt}, {"12 34", std::nullopt}, {"99999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseThousandths(c.text), c.thousandths) << c.text;
  // Values a binary fraction would turn into x.xx99999: all exact.
  for (int khz = 0; khz < 1000; ++khz) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "950.%03d", khz);
    ASSERT_EQ(ParseThousandths(buf), 950000 + khz) << buf;
  }
  EXPECT_EQ(SymbolRateFromText("4.004"), 4004);
  EXPECT_EQ(SymbolRateFromText("27.5"), 27500);
  EXPECT_EQ(SymbolRateFromText("65.536"), std::nullopt);
  EXPECT_EQ(SymbolRateFromText("-1"), std::nullopt);
}

TEST(PanelNumbers, RfCentreFollowsTheOscillatorRules) {
  struct Case {
    const char* text;
    int lo;
    std::optional<IfCentreValue> expected;
  } cases[] = {
      {"11850.5", 10600, IfCentreValue{1250, 500}},   // LO above 8000: IF = RF - LO
      {"3900", 5150, IfCentreValue{1250, 0}},         // C band: IF = LO - RF
      {"3899.999", 5150, IfCentreValue{1250, 1}},
      {"1250.5", 0, IfCentreValue{1250, 500}},        // no LO: the RF value is the IF
      {"-11850.5", 10600, IfCentreValue{1250, 500}},  // the absolute value is taken
      {"950.001", 0, IfCentreValue{950, 1}},
      {"10000", 10600, std::nullopt},            // would give a negative IF: ignored
      {"6000", 5150, std::nullopt},
      {"12x", 10600, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(IfFromRfText(c.text, c.lo), c.expected) << c.text << " LO " << c.lo;
  EXPECT_EQ(IfFromIfText("-1550.25"), (IfCentreValue{1550, 250}));
  EXPECT_EQ(IfFromIfText("n/a"), std::nullopt);
  EXPECT_EQ(CentreText(1250, 5), "1250.005");
}

// A typed RF centre picks the LO by which it falls in the IF band 950..2150 MHz: the one in
// use when it serves, a whole span inside the band before a centre inside it, the current
// LO when none serves (the centre is clamped later), none for what is not a number.
TEST(PanelCentre, RfCentrePicksTheLoThatServes) {
  const std::vector<int> universal{9750, 10600};
  struct Case {
    const char* what;
    const char* text;
    std::vector<int> los;
    int current, span;
    std::optional<RfCentreChoice> expected;
  };
  auto choice = [](int band, int mhz, int khz) { return std::optional<RfCentreChoice>{{band, {mhz, khz}}}; };
  const Case cases[] = {
      {"11000 through 10600 would be IF 400: the lower LO", "11000", universal, 1, 500, choice(0, 1250, 0)},
      {"the same at span 1200", "11000", universal, 1, 1200, choice(0, 1250, 0)},
      {"12100 through 9750 would be IF 2350: the upper LO", "12100", universal, 0, 500, choice(1, 1500, 0)},
      {"the current LO serves: it stays", "12000", universal, 1, 500, choice(1, 1400, 0)},
      {"both serve: the current stays (lower)", "11650", universal, 0, 100, choice(0, 1900, 0)},
      {"both serve: the current stays (upper)", "11650", universal, 1, 100, choice(1, 1050, 0)},
      {"only the centre fits through either: the current LO", "11750", universal, 1, 500, choice(1, 1150, 0)},
      {"kHz kept", "11000.250", universal, 1, 500, choice(0, 1250, 250)},
      {"no LO serves: the current one, clamped later", "14000", universal, 1, 500, choice(1, 3400, 0)},
      {"one LO only: it stays", "11000", {10600}, 0, 500, choice(0, 400, 0)},
      {"inverted C band LO", "3950", {5150}, 0, 500, choice(0, 1200, 0)},
      {"no LO list: the RF is the IF", "1550", {}, 0, 500, choice(0, 1550, 0)},
      {"not a number", "11x", universal, 1, 500, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = CentreForRfText(c.text, c.los, c.current, 950, 2150, c.span);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->band, c.expected->band);
    EXPECT_EQ(got->centre, c.expected->centre);
  }
}

TEST(PanelSpans, ListByModelAndFirmware) {
  struct Case {
    MeterModel meter;
    std::vector<std::string> entries;
    bool spanEnabled;
    bool maxResEnabled;
  } cases[] = {
      {{3, 6, true}, {"100", "200", "500", "1200", "1750"}, true, true},
      {{3, 6, false}, {"500", "1200"}, true, false},
      {{3, 4, true}, {"500", "1200", "1750"}, true, false},
      {{3, 4, false}, {"1200"}, false, false},  // 12.2.2.5 and byte 8 = 4
      {{0, 4, false}, {"50", "100", "200", "500", "1000", "1200"}, true, true},
      {{1, 9, true}, {"50", "100", "200", "500", "1000", "1200"}, false, false},
      {{2, 0, false}, {"50", "100", "200", "500", "1000", "1200"}, false, false},
      {{-1, 0, false}, {"50", "100", "200", "500", "1000", "1200"}, true, true},
  };
  for (const Case& c : cases) {
    PanelInputs in;
    in.spectrumWindow = true;
    in.spectrumLive = true;
    in.first = FirstModeWindow::kLiveSpectrum;
    in.meter = c.meter;
    const PanelStates s = ComputePanelStates(in);
    EXPECT_EQ(s.spans.entries, c.entries) << c.meter.variant << "/" << c.meter.hardwareRevision;
    EXPECT_EQ(s.spanEnabled, c.spanEnabled) << c.meter.variant << "/" << c.meter.hardwareRevision;
    EXPECT_EQ(s.maxResolutionEnabled, c.maxResEnabled) << c.meter.variant << "/" << c.meter.hardwareRevision;
  }
  EXPECT_EQ(SpanSelectionAfterRefill({"500", "1200", "1750"}, "1200"), 1);
  EXPECT_EQ(SpanSelectionAfterRefill({"500", "1200", "1750"}, "50"), 2);
}

// The span list and "Макс. разр." are decided here alone, from the meter and the state of
// the spectrum window that fills the panel: revision 6 is the first with the wide spans,
// whichever way the threshold is written.
TEST(PanelSpans, OneDecisionForSpanAndMaxResolution) {
  struct Case {
    MeterModel meter;
    bool live;
    int spanMHz;
    bool spanEnabled;
    bool maxResEnabled;
  } cases[] = {
      {{3, 5, true}, true, 500, true, false},
      {{3, 6, true}, true, 500, true, true},
      {{3, 7, true}, true, 500, true, true},
      {{3, 5, false}, true, 1200, false, false},
      {{3, 6, false}, true, 500, true, false},
      {{3, 7, false}, true, 500, true, false},
      // The finest spans have no finer resolution to offer.
      {{3, 6, true}, true, 100, true, false},
      {{3, 7, true}, true, 200, true, false},
      {{0, 6, true}, true, 50, true, false},
      {{0, 5, false}, true, 1000, true, true},
      {{-1, 0, false}, true, 500, true, true},
      {{1, 7, true}, true, 500, false, false},
      {{2, 6, true}, true, 500, false, false},
  };
  for (const Case& c : cases) {
    PanelInputs in;
    in.spectrumWindow = true;
    in.spectrumLive = c.live;
    in.activeIsSpectrum = true;
    in.first = c.live ? FirstModeWindow::kLiveSpectrum : FirstModeWindow::kStoredSpectrum;
    in.meter = c.meter;
    WindowPanelState w;
    w.kind = WindowKind::kSpectrum;
    w.live = c.live;
    w.fillsSpectrumPanel = true;
    w.spanMHz = c.spanMHz;
    in.spectrum = w;
    const PanelStates s = ComputePanelStates(in);
    const std::string where = std::to_string(c.meter.variant) + "/" + std::to_string(c.meter.hardwareRevision) + "/" +
                              std::to_string(c.meter.newFirmware) + "/" + std::to_string(c.spanMHz);
    EXPECT_EQ(s.spanEnabled, c.spanEnabled) << where;
    EXPECT_EQ(s.maxResolutionEnabled, c.maxResEnabled) << where;
  }
  EXPECT_FALSE(WideSpanHardware({3, 5, true}));
  EXPECT_TRUE(WideSpanHardware({3, 6, false}));
  EXPECT_TRUE(WideSpanHardware({3, 7, false}));
}

// A stored spectrum that fills the panel below a measurement window: the measurement
// window opens the front end, but a stored spectrum's span cannot change on a VX-40; a
// VX-30 with the wide spans keeps the list usable as the model allows. An LNB that cannot
// switch polarisation closes the polarisation list whatever the window order.
TEST(PanelSpans, StoredWindowAndPolarisationSwitch) {
  PanelInputs in;
  in.measurementWindow = true;
  in.spectrumWindow = true;
  in.first = FirstModeWindow::kMeasurement;
  in.meter = {0, 6, true};
  WindowPanelState w;
  w.kind = WindowKind::kSpectrum;
  w.fillsSpectrumPanel = true;
  w.spanMHz = 500;
  in.spectrum = w;
  PanelStates s = ComputePanelStates(in);
  EXPECT_TRUE(s.frontEndEnabled && s.polarisationEnabled);
  EXPECT_FALSE(s.spanEnabled);
  in.meter = {3, 6, true};
  s = ComputePanelStates(in);
  EXPECT_TRUE(s.spanEnabled && s.maxResolutionEnabled);
  // Not filling the panel (not the active window): its facts do not count.
  in.meter = {0, 6, true};
  in.spectrum->fillsSpectrumPanel = false;
  EXPECT_TRUE(ComputePanelStates(in).spanEnabled);

  in.spectrum->live = true;
  in.spectrum->polarisationSelectable = false;
  s = ComputePanelStates(in);
  EXPECT_FALSE(s.polarisationEnabled);
  EXPECT_TRUE(s.frontEndEnabled);
  in.spectrum->polarisationSelectable = true;
  in.first = FirstModeWindow::kStoredSpectrum;
  EXPECT_FALSE(ComputePanelStates(in).polarisationEnabled);
}

TEST(PanelStatesTable, VisibilityAndEnabledByWindows) {
  PanelInputs none;
  PanelStates s = ComputePanelStates(none);
  EXPECT_FALSE(s.unitsVisible || s.devicePanelVisible || s.lnbPanelVisible || s.spectrumPanelVisible ||
               s.spectrumToolsVisible || s.startStopVisible || s.exportEnabled);

  PanelInputs report;
  report.reportTable = true;
  s = ComputePanelStates(report);
  EXPECT_TRUE(s.unitsVisible);
  EXPECT_FALSE(s.devicePanelVisible);

  PanelInputs stored;
  stored.spectrumWindow = true;
  stored.first = FirstModeWindow::kStoredSpectrum;
  stored.activeIsSpectrum = true;
  stored.meter = {0, 0, true};
  s = ComputePanelStates(stored);
  EXPECT_TRUE(s.unitsVisible && s.devicePanelVisible && s.lnbPanelVisible && s.spectrumPanelVisible &&
              s.spectrumToolsVisible && s.exportEnabled);
  EXPECT_FALSE(s.startStopVisible);
  EXPECT_EQ(s.lnbPanelWidth, 320);
  EXPECT_TRUE(s.lnbPanelNarrow);
  EXPECT_FALSE(s.frontEndEnabled || s.attenuatorEnabled || s.spanEnabled || s.maxResolutionEnabled);

  PanelInputs live = stored;
  live.spectrumLive = true;
  live.first = FirstModeWindow::kLiveSpectrum;
  s = ComputePanelStates(live);
  EXPECT_TRUE(s.startStopVisible && s.frontEndEnabled && s.attenuatorEnabled && s.spanEnabled);
  live.meter = {3, 6, true};
  EXPECT_FALSE(ComputePanelStates(live).attenuatorEnabled);  // a VX-30 never

  PanelInputs meas;
  meas.measurementWindow = true;
  meas.first = FirstModeWindow::kMeasurement;
  s = ComputePanelStates(meas);
  EXPECT_TRUE(s.devicePanelVisible && s.lnbPanelVisible && s.startStopVisible && s.frontEndEnabled);
  EXPECT_FALSE(s.unitsVisible || s.spectrumPanelVisible || s.spectrumToolsVisible);
  EXPECT_EQ(s.lnbPanelWidth, 689);
  // A stored spectrum below the measurement window: the measurement window decides.
  meas.spectrumWindow = true;
  s = ComputePanelStates(meas);
  EXPECT_EQ(s.lnbPanelWidth, 689);
  EXPECT_TRUE(s.frontEndEnabled);
  EXPECT_TRUE(s.spectrumPanelVisible);
}

TEST(PanelLists, LnbAndAttenuatorEntries) {
  EXPECT_EQ(LnbListCount(0), 1);
  EXPECT_EQ(LnbListCount(1), 2);
  EXPECT_EQ(LnbListCount(3), 2);    // never more than two inputs
  EXPECT_EQ(LnbListCount(255), 2);
  EXPECT_EQ(AttenuatorListCount(0), 4);
  EXPECT_EQ(AttenuatorListCount(1), 3);
  EXPECT_EQ(AttenuatorListCount(3), 3);
  EXPECT_EQ(AttenuatorListCount(-1), std::nullopt);
  EXPECT_EQ(AttenuatorSelectionAfterRefill(3, 3), 0);  // "-40 дБ" removed: "Авто"
  EXPECT_EQ(AttenuatorSelectionAfterRefill(-1, 3), 0);
  EXPECT_EQ(AttenuatorSelectionAfterRefill(2, 3), 2);
}

TEST(PanelTransponders, SteppingAndTypedNumbers) {
  EXPECT_EQ(StepTransponderIndex(4, 5, kStepNext), 4);  // at the last: unchanged
  EXPECT_EQ(StepTransponderIndex(3, 5, kStepNext), 4);
  EXPECT_EQ(StepTransponderIndex(0, 5, kStepPrevious), 0);
  EXPECT_EQ(StepTransponderIndex(-1, 5, kStepNext), 0);
  EXPECT_EQ(StepTransponderIndex(-1, 5, kStepPrevious), -1);
  EXPECT_EQ(StepTransponderIndex(-1, 0, kStepNext), -1);  // no transponders
  EXPECT_EQ(StepTransponderIndex(2, 5, kStepNone), 2);
  EXPECT_EQ(TransponderIndexFromField("3", 5, 0), 2);
  EXPECT_EQ(TransponderIndexFromField("0", 5, 1), 1);
  EXPECT_EQ(TransponderIndexFromField("6", 5, 1), 1);
  EXPECT_EQ(TransponderIndexFromField("5", 5, 1), 4);
  EXPECT_EQ(TransponderIndexFromField("2.5", 5, 1), 1);
  EXPECT_EQ(TransponderIndexFromField("99999999999", 5, 1), 1);
}

TEST(PanelLevelBar, UnitChangeShiftsRangeValueAndPeak) {
  const LevelBarState dbuv{40, 120, 80, 95};
  const LevelBarState dbm = LevelBarForUnit(dbuv, kUnitDbuv, kUnitDbm);
  EXPECT_EQ(dbm, (LevelBarState{-70, 10, -28, -13}));  // 80 - 108.75 = -28.75 -> -28
  EXPECT_EQ(LevelBarForUnit(dbm, kUnitDbm, kUnitDbuv), (LevelBarState{40, 120, 80, 95}));
  // Same unit: nothing moves; an unknown unit counts as dBµV.
  EXPECT_EQ(LevelBarForUnit(dbuv, kUnitDbuv, kUnitDbuv), dbuv);
  EXPECT_EQ(LevelBarForUnit(dbuv, 7, kUnitDbuv), dbuv);
}

TEST(PanelFrontEnd, SelectorsStayInTheirBits) {
  struct Case {
    FrontEndSelection sel;
    uint16_t bits;
  } cases[] = {
      {{1, 1, 1, 2}, static_cast<uint16_t>((1 << 3) | (1 << 5) | (1 << 6) | (2 << 7))},
      {{4, 0, 0, 0}, 0},   // "(недоступно)" is sent as vertical
      {{-1, -1, -1, -1}, 0},
      {{3, 2, 5, 4}, static_cast<uint16_t>(3 << 3)},  // out-of-range values do not spill
      {{0, 0, 0, 3}, static_cast<uint16_t>(3 << 7)},
  };
  for (const Case& c : cases) {
    const MeasParams p = FrontEndParams(1550, 250, c.sel);
    EXPECT_EQ(p.BitField(), c.bits);
    const auto bytes = p.ToBytes();
    EXPECT_EQ(bytes[0], 1550 & 0xFF);
    EXPECT_EQ(bytes[2], 250);
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(bytes[5], 0);
    EXPECT_EQ(bytes[8], 0);
  }
}

TEST(PanelStatus, RequestTakenOnceAtTheNextTick) {
  DeviceStatusAnimator a;
  std::atomic<int> cell{-1};
  a.SetState(3);
  EXPECT_EQ(a.Image(), 7);
  std::vector<int> images;
  for (int i = 0; i < 7; ++i) images.push_back(a.Tick(cell));
  EXPECT_EQ(images, (std::vector<int>{8, 9, 10, 11, 12, 7, 8}));
  cell = 4;
  cell = 4;  // asked twice within one tick
  EXPECT_EQ(a.Tick(cell), 13);
  EXPECT_EQ(cell.load(), -1);
  EXPECT_EQ(a.Tick(cell), 13);
  a.SetState(9);  // above 5: idle
  EXPECT_EQ(a.State(), 0);
  EXPECT_EQ(a.Tick(cell), 0);
  cell = 1;
  EXPECT_EQ(a.Tick(cell), 2);  // switched, counter 0, then advanced
  EXPECT_EQ(a.Tick(cell), 3);
  EXPECT_EQ(a.Tick(cell), 1);
}

TEST(PanelSpectraLists, DeletionFilterAndColumns) {
  EXPECT_EQ(DeletionOrder({2, 0}, kMaxSpectraRows, true), (std::vector<int>{2}));
  EXPECT_EQ(DeletionOrder({2, 0}, kMaxSpectraRows, false), (std::vector<int>{2, 0}));
  EXPECT_EQ(DeletionOrder({5, 1, 5, -1, 3}, 2, false), (std::vector<int>{3, 1}));
  EXPECT_TRUE(FilterChecks(0, 3));
  EXPECT_TRUE(FilterChecks(2, 1));   // "Горизонтальная" checks code 1
  EXPECT_FALSE(FilterChecks(2, 0));
  const std::vector<int> w = ColumnWidths(kSpectraColumnWeights, kSpectraFirstColumn, 272);
  EXPECT_EQ(w, (std::vector<int>{35, 22, 46, 51, 39, 50, 45}));
  const std::vector<int> t = ColumnWidths(kTransponderColumnWeights, kTransponderFirstColumn, 250);
  EXPECT_EQ(t[0], 20);
  EXPECT_EQ(t[1], static_cast<int>(17.0 / 250 * 250 + 1));
}

}  // namespace
}  // namespace dravion
