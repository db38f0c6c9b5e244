// The editor's field rules, slot choice, texts, save choice, LNB binding and drops.
#include <gtest/gtest.h>

#include "satdir/sat_editor.h"

namespace dravion {
namespace {

SatRecord Sat(const char* name, int degrees, int west, uint32_t slot) {
  SatRecord s;
  s.SetName(name);
  s.posDegrees = static_cast<uint8_t>(degrees);
  s.posWest = static_cast<uint8_t>(west);
  s.slot = slot;
  return s;
}

TransponderRecord Tp(int freq, int pol, int modulation, int code, int rate) {
  TransponderRecord tp;
  tp.freqMHz = static_cast<uint16_t>(freq);
  tp.polarisation = static_cast<uint8_t>(pol);
  tp.SetModulation(modulation);
  tp.SetCodeRateCode(code);
  tp.symbolRate = static_cast<uint16_t>(rate);
  return tp;
}

TEST(SatEditorFields, NumbersAreTakenOrRefusedNeverWrapped) {
  struct Case {
    const char* text;
    bool refused;
    std::optional<int> value;
  } freqs[] = {{"", false, std::nullopt},   {"  ", false, std::nullopt}, {"11766", false, 11766},
               {"65535", false, 65535},     {"65536", true, {}},          {"70000", true, {}},
               {"123456789012", true, {}},  {"-5", true, {}},             {"12a", true, {}}};
  for (const Case& c : freqs) {
    const ParsedField f = ParseFrequencyField(c.text);
    EXPECT_EQ(f.refusal.has_value(), c.refused) << c.text;
    EXPECT_EQ(f.value, c.value) << c.text;
    if (c.refused) {
      EXPECT_FALSE(f.refusal->text.empty());
    }
  }
  Case rates[] = {{"27.500", false, 27500}, {"27,5", false, 27500}, {"0.9999", false, 999}, {"65.535", false, 65535},
                  {"65.536", true, {}},     {"66", true, {}},        {"1000", true, {}},    {"x", true, {}},
                  {"", false, std::nullopt}};
  for (const Case& c : rates) {
    const ParsedField f = ParseSymbolRateField(c.text);
    EXPECT_EQ(f.refusal.has_value(), c.refused) << c.text;
    EXPECT_EQ(f.value, c.value) << c.text;
  }
  struct PosCase {
    const char* text;
    bool refused;
    std::optional<OrbitalPosition> value;
  } positions[] = {{"013.0E", false, OrbitalPosition{13, 0, 0}},
                   {"  005.2W ", false, OrbitalPosition{5, 2, 1}},
                   {"255.0E", false, OrbitalPosition{255, 0, 0}},
                   {"256.0E", true, {}},
                   {"400E", true, {}},
                   {"13.300E", true, {}},
                   {"", false, std::nullopt}};
  for (const PosCase& c : positions) {
    const ParsedPosition p = ParsePositionField(c.text);
    EXPECT_EQ(p.refusal.has_value(), c.refused) << c.text;
    EXPECT_EQ(p.value, c.value) << c.text;
  }
}

TEST(SatEditorPanels, EmptyOrUnlistedFieldsCountAsUnchangedAndKeepTheRecord) {
  SatRecord sat = Sat("ASTRA 19.2", 19, 0, 3);
  sat.posTenths = 2;
  sat.band = 1;
  // Empty position, no band selection, empty name: nothing differs, nothing changes.
  EXPECT_FALSE(CompareSatPanel(sat, {"", "", -1}).changed);
  EXPECT_FALSE(CompareSatPanel(sat, {"astra 19.2", "019.2E", 1}).changed);
  EXPECT_TRUE(CompareSatPanel(sat, {"ASTRA 19.2", "019.3E", 1}).changed);
  EXPECT_TRUE(CompareSatPanel(sat, {"ASTRA", "019.2E", 1}).changed);
  SatRecord kept = sat;
  EXPECT_FALSE(ApplySatPanel(kept, {"", "", -1}));
  EXPECT_EQ(kept, sat);
  // A refused position leaves the record as it was.
  EXPECT_TRUE(CompareSatPanel(sat, {"", "300.0E", 1}).refusal);
  EXPECT_TRUE(ApplySatPanel(kept, {"NEW NAME", "300.0E", 0}));
  EXPECT_EQ(kept, sat);

  // Record values without a list entry: code rate 31, modulation 5..7, polarisation 4+.
  const TransponderRecord odd[] = {Tp(11000, 1, 0, 31, 27500), Tp(11000, 1, 6, 3, 27500), Tp(11000, 7, 1, 2, 27500)};
  for (const TransponderRecord& tp : odd) {
    const TransponderPanelText shown{"11000", "27.500", tp.polarisation <= 3 ? tp.polarisation : -1,
                                     tp.Modulation() <= 4 ? tp.Modulation() : -1,
                                     tp.CodeRateCode() < static_cast<int>(CodeRateChoices(tp.Modulation()).size())
                                         ? tp.CodeRateCode()
                                         : -1};
    EXPECT_FALSE(CompareTransponderPanel(tp, shown).changed) << int(tp.fecMod);
    TransponderRecord copy = tp;
    EXPECT_FALSE(ApplyTransponderPanel(copy, shown));
    EXPECT_EQ(copy, tp) << int(tp.fecMod);
  }
  EXPECT_TRUE(CodeRateChoices(5).empty());
  EXPECT_TRUE(CodeRateChoices(7).empty());
}

TEST(SatEditorPanels, ChangingOnlyTheModulationKeepsTheCodeNumber) {
  // QPSK (DVB-S) 3/4 is code 2; under 16APSK code 2 stands for 4/5.
  TransponderRecord tp = Tp(12000, 0, 0, 2, 27500);
  const TransponderPanelText panel{"12000", "27.500", 0, 3, 2};
  EXPECT_TRUE(CompareTransponderPanel(tp, panel).changed);
  EXPECT_FALSE(ApplyTransponderPanel(tp, panel));
  EXPECT_EQ(tp.Modulation(), 3);
  EXPECT_EQ(tp.CodeRateCode(), 2);
  EXPECT_EQ(CodeRateText(tp.CodeRateCode(), tp.Modulation()), "4/5");
  // A typed frequency above 65535 is refused and the record keeps its value.
  EXPECT_TRUE(ApplyTransponderPanel(tp, {"70000", "27.500", 0, 3, 2}));
  EXPECT_EQ(tp.freqMHz, 12000);
  EXPECT_FALSE(ApplyTransponderPanel(tp, {"10714", "22", 1, 3, 0}));
  EXPECT_EQ(tp, Tp(10714, 1, 3, 0, 22000));
}

TEST(SatEditorSlots, LowestFreeSlotFirst) {
  SatDirectory dir;
  EXPECT_EQ(LowestFreeSlot(dir), 0u);
  for (uint32_t slot : {0u, 1u, 3u, 4u, 6u}) dir.AddSatellite(Sat("S", 1, 0, slot));
  dir.AddSatellite(Sat("F", 1, 0, kNoSatSlot));
  EXPECT_EQ(LowestFreeSlot(dir), 2u);
  // Slot 5 freed earlier does not matter while 2 is free.
  dir.AddSatellite(Sat("S", 1, 0, 2));
  EXPECT_EQ(LowestFreeSlot(dir), 5u);
  SatDirectory full;
  for (uint32_t slot = 0; slot < 99; ++slot) full.AddSatellite(Sat("S", 1, 0, slot));
  EXPECT_EQ(LowestFreeSlot(full), kNoSatSlot);
}

TEST(SatEditorTexts, NamesRowsWidthsAndTheClosingQuestion) {
  EXPECT_EQ(NewSatelliteName(0), "Новый 1");
  EXPECT_EQ(NewSatelliteName(41), "Новый 42");
  EXPECT_EQ(TypedSatName("ABCDEFGHIJKLM"), "ABCDEFGHIJKL");
  EXPECT_EQ(TypedSatName("Спутник-абвгдеж"), "Спутник-абвг");
  EXPECT_EQ(TransponderRow(3, Tp(11766, 1, 0, 2, 27500)),
            (std::vector<std::string>{"3", "11766", "Гориз", "27.500", "3/4    [QPSK(DVB-S)]"}));
  EXPECT_EQ(TransponderRow(1, Tp(10714, 9, 6, 1, 1500)),
            (std::vector<std::string>{"1", "10714", "Верт", "1.500", "N/A"}));
  EXPECT_EQ(TransponderColumnWidths(700, 17), (std::vector<int>{25, 149, 127, 212, 140}));
  EXPECT_EQ(ClosingQuestionText({"/tmp/a.slf", "/tmp/b.slf"}),
            "Следующие файлы были изменены:\r\n   /tmp/a.slf;\r\n   /tmp/b.slf;\r\nСохранить?");
}

TEST(SatEditorSave, ChoiceDialogsAndProposedNames) {
  SatDirectory dir;
  dir.AddSatellite(Sat("A", 13, 0, kNoSatSlot));  // file satellite, modified
  dir.AddSatellite(Sat("B", 13, 0, kNoSatSlot));  // file satellite, unchanged
  dir.AddSatellite(Sat("C", 5, 1, 7));            // meter satellite
  const std::vector<bool> modified = {true, false, false};
  EXPECT_EQ(SatellitesToSave(dir, modified, {true, {}, false, false}), (std::vector<int>{0, 2}));
  EXPECT_EQ(SatellitesToSave(dir, modified, {false, {1, 2, 1}, false, false}), (std::vector<int>{2}));
  EXPECT_EQ(SatellitesToSave(dir, modified, {false, {1}, false, true}), (std::vector<int>{1}));
  EXPECT_EQ(SatellitesToSave(dir, modified, {true, {}, true, false}), (std::vector<int>{0, 1, 2}));

  EXPECT_FALSE(NeedsSaveDialog(dir.Sat(0), "/data/a.slf", false));
  EXPECT_TRUE(NeedsSaveDialog(dir.Sat(0), "/data/a.slf", true));
  EXPECT_TRUE(NeedsSaveDialog(dir.Sat(0), "Новый 1", false));
  EXPECT_TRUE(NeedsSaveDialog(dir.Sat(0), "/data.d/new", false));
  EXPECT_TRUE(NeedsSaveDialog(dir.Sat(2), "/data/c.slf", false));

  EXPECT_EQ(ProposedSaveName(Sat("M", 13, 0, 4), "Таблица", false, false), "013E.slf");
  EXPECT_EQ(ProposedSaveName(Sat("M", 5, 1, kNoSatSlot), "x", true, false), "005W.slf");
  EXPECT_EQ(ProposedSaveName(Sat("M", 5, 1, kNoSatSlot), "/d/a.slf", true, true), "005W.slf");
  EXPECT_EQ(ProposedSaveName(Sat("F", 5, 1, kNoSatSlot), "/d/a.slf", false, true), "/d/a.slf");
  EXPECT_EQ(ProposedSaveName(Sat("F", 5, 1, kNoSatSlot), "Новый 1", false, false), "Новый 1.slf");
}

TEST(SatEditorLnb, BindingMarksAndTheSelectionAfterARead) {
  SatDirectory dir;
  for (uint32_t slot : {0u, 4u, 7u}) dir.AddSatellite(Sat("S", 1, 0, slot));
  Presets p;
  p.bytes = {2, 4, 9, 7, 8};
  EXPECT_EQ(LnbMarksAfterRead(dir, p), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(LnbMarksAfterRead(dir, std::nullopt), (std::vector<int>{0, 0, 0}));
  std::vector<uint8_t> params(9, 0);
  EXPECT_EQ(ActiveLnbFromDecoderParams(params), 0);
  params[6] = 0x40;
  EXPECT_EQ(ActiveLnbFromDecoderParams(params), 1);
  EXPECT_EQ(ActiveLnbFromDecoderParams({0, 0, 0}), 0);
  EXPECT_EQ(SatelliteToSelectAfterRead(dir, p, 1), 2);
  EXPECT_EQ(SatelliteToSelectAfterRead(dir, p, 0), 1);
  p.bytes[3] = 50;  // LNB2 bound to a slot the table lacks
  EXPECT_EQ(SatelliteToSelectAfterRead(dir, p, 1), 0);
  EXPECT_EQ(SatelliteToSelectAfterRead(dir, std::nullopt, 1), 0);
  EXPECT_EQ(SatelliteToSelectAfterRead(SatDirectory{}, p, 0), -1);

  const Presets bound = BindPresets(p, 1, 4);
  EXPECT_EQ(bound.bytes, (std::array<uint8_t, 5>{2, 4, 9, 4, 8}));  // reserved bytes carried
  EXPECT_FALSE(CanBindToLnb(Sat("F", 1, 0, kNoSatSlot)));
  EXPECT_TRUE(CanBindToLnb(Sat("M", 1, 0, 98)));
}

TEST(SatEditorDrop, RulesAndCopiesKeepTheirTransponders) {
  EXPECT_TRUE(AcceptsSatelliteDrop({false, false, false}));
  EXPECT_TRUE(AcceptsSatelliteDrop({true, true, false}));
  EXPECT_FALSE(AcceptsSatelliteDrop({true, false, false}));  // left device mode
  EXPECT_FALSE(AcceptsSatelliteDrop({true, true, true}));    // a read is running

  SatDirectory from;
  for (int i = 0; i < 3; ++i) {
    from.AddSatellite(Sat("S", 10 + i, 0, static_cast<uint32_t>(i)));
    for (int t = 0; t <= i; ++t) from.AddTransponder(i, Tp(11000 + 100 * i + t, 0, 0, 0, 27500));
  }
  SatDirectory to;
  to.AddSatellite(Sat("Mine", 1, 0, 0));
  to.AddTransponder(0, Tp(10000, 0, 0, 0, 1000));
  std::vector<std::string> names = {"mine.slf"};
  std::vector<bool> modified = {false};
  // Into a file list: the copies have no file and no slot.
  CopiedSatellites c = CopySatellites(from, {2, 1}, {"p1", "p2", "p3"}, {false, false, false}, to, names, modified,
                                      false, true);
  EXPECT_EQ(c.indices, (std::vector<int>{1, 2}));
  EXPECT_TRUE(c.storeList.empty());
  EXPECT_EQ(to.TranspondersOf(1).size(), 3u);
  EXPECT_EQ(to.TranspondersOf(1)[2].freqMHz, 11202);
  EXPECT_EQ(to.TranspondersOf(2).size(), 2u);
  EXPECT_EQ(to.TransponderCountOf(0), 1);
  EXPECT_EQ(to.Sat(1).slot, kNoSatSlot);
  EXPECT_EQ(names, (std::vector<std::string>{"mine.slf", "p3", "p2"}));
  EXPECT_EQ(modified, (std::vector<bool>{false, true, true}));

  // Into a device-mode list: lowest free slots, and each copy goes to the store list.
  SatDirectory meter;
  meter.AddSatellite(Sat("M", 1, 0, 0));
  meter.AddSatellite(Sat("M", 1, 0, 2));
  std::vector<std::string> meterNames(2);
  std::vector<bool> meterModified(2);
  c = CopySatellites(from, {0, 1}, {}, {}, meter, meterNames, meterModified, true, false);
  EXPECT_EQ(meter.Sat(2).slot, 1u);
  EXPECT_EQ(meter.Sat(3).slot, 3u);
  EXPECT_EQ(c.storeList, (std::vector<int>{2, 3}));
}

}  // namespace
}  // namespace dravion
