// The editor's field rules, slot choice, texts, save choice, LNB binding and drops.
#include <gtest/gtest.h>

#include "localize/catalogue.h"
#include "satdir/sat_editor.h"

namespace dravion {
namespace {

// Builds a satellite record with a name, a position, a west flag and a slot. kNoSatSlot stands for
// a satellite that comes from a file and has no slot in the meter.
SatRecord Sat(const char* name, int degrees, int west, uint32_t slot) {
  SatRecord s;
  s.SetName(name);
  s.posDegrees = static_cast<uint8_t>(degrees);
  s.posWest = static_cast<uint8_t>(west);
  s.slot = slot;
  return s;
}

// Builds a transponder, setting modulation and code rate through their setters rather than writing
// the packed byte directly.
TransponderRecord Tp(int freq, int pol, int modulation, int code, int rate) {
  TransponderRecord tp;
  tp.freqMHz = static_cast<uint16_t>(freq);
  tp.polarisation = static_cast<uint8_t>(pol);
  tp.SetModulation(modulation);
  tp.SetCodeRateCode(code);
  tp.symbolRate = static_cast<uint16_t>(rate);
  return tp;
}

// Empty or blank text has no value and no refusal, so it means no change. Anything above 65535 is
// refused rather than wrapped into the 16-bit field, and so are signs and non-digits. Every
// refusal carries a non-empty text.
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
  // Symbol rates are typed in MS/s with a point or a comma and stored in kS/s, so "27,5" gives
  // 27500. Digits past the third decimal are dropped, not rounded ("0.9999" gives 999). "66" would
  // be 66000, above 65535, and is refused.
  Case rates[] = {{"27.500", false, 27500}, {"27,5", false, 27500}, {"0.9999", false, 999}, {"65.535", false, 65535},
                  {"65.536", true, {}},     {"66", true, {}},        {"1000", true, {}},    {"x", true, {}},
                  {"", false, std::nullopt}};
  for (const Case& c : rates) {
    const ParsedField f = ParseSymbolRateField(c.text);
    EXPECT_EQ(f.refusal.has_value(), c.refused) << c.text;
    EXPECT_EQ(f.value, c.value) << c.text;
  }
}

// A position takes at most three integer digits, at most one decimal after a point or comma, and
// exactly one E or W in either case. Surrounding blanks are allowed. Anything above 180.0 is
// refused.
TEST(SatEditorFields, TypedPositionsTakeOneTenthUpTo180WithTheirHemisphere) {
  struct PosCase {
    const char* text;
    std::optional<OrbitalPosition> value;  // nullopt: refused
  } positions[] = {
      {"013.0E", OrbitalPosition{13, 0, 0}},   {"  005.2W ", OrbitalPosition{5, 2, 1}},
      {"19,2E", OrbitalPosition{19, 2, 0}},    {"19.2e", OrbitalPosition{19, 2, 0}},
      {"13E", OrbitalPosition{13, 0, 0}},      {"0.0W", OrbitalPosition{0, 0, 1}},
      {"180.0W", OrbitalPosition{180, 0, 1}},  {"180,0E", OrbitalPosition{180, 0, 0}},
      {"180.1E", std::nullopt},                {"200.0W", std::nullopt},
      {"13.25E", std::nullopt},                {"13.E", std::nullopt},
      {"13.0", std::nullopt},                  {"abc", std::nullopt},
      {"E", std::nullopt},                     {".5E", std::nullopt},
      {"-5.0E", std::nullopt},                 {"1 3.0E", std::nullopt},
      {"0013.0E", std::nullopt},               {"13.0EW", std::nullopt},
      {"13.0X", std::nullopt},
  };
  for (const PosCase& c : positions) {
    const ParsedPosition p = ParsePositionField(c.text);
    EXPECT_EQ(p.value, c.value) << c.text;
    EXPECT_EQ(p.refusal.has_value(), !c.value.has_value()) << c.text;
    if (p.refusal) {
      // Every refused position gives the same catalogue text, entry 362.
      EXPECT_EQ(p.refusal->text, Text(362)) << c.text;
    }
  }
  // An empty field is no change and no refusal.
  EXPECT_FALSE(ParsePositionField(" ").value);
  EXPECT_FALSE(ParsePositionField(" ").refusal);

  // East positions code as degrees × 10 + tenths, so 19.2E gives 192. West positions code as 3600
  // minus that, so 30.0W gives 3600 - 300 = 3300 and 17.9W gives 3600 - 179 = 3421. Both 180.0 and
  // 0.0W collapse to 1800 and 0.
  struct CodeCase {
    OrbitalPosition pos;
    int32_t code;
  } codes[] = {{{13, 0, 0}, 130}, {{19, 2, 0}, 192}, {{30, 0, 1}, 3300}, {{180, 0, 0}, 1800},
               {{180, 0, 1}, 1800}, {{17, 9, 1}, 3421}, {{0, 0, 1}, 0}, {{0, 0, 0}, 0}};
  for (const CodeCase& c : codes) {
    EXPECT_EQ(PositionCode(c.pos), c.code) << int(c.pos.degrees) << "." << int(c.pos.tenths);
    // Only the degrees are compared after the round trip, because the hemisphere of 0 and 180
    // cannot be recovered from the code.
    EXPECT_EQ(PositionFromCode(static_cast<uint32_t>(c.code)).value_or(OrbitalPosition{}).degrees, c.pos.degrees);
  }
}

// ApplySatPanel returns true only when a field is refused. A new typed position also rewrites
// posCode; a refused one leaves both the position and the code alone.
TEST(SatEditorPanels, ANewPositionCarriesItsCodeAndTheRecordsOwnTextIsNoChange) {
  SatRecord sat = Sat("HOTBIRD", 13, 0, 5);
  sat.posCode = 130;
  EXPECT_FALSE(ApplySatPanel(sat, {"HOTBIRD", "19,2E", 1}));
  EXPECT_EQ(sat.posDegrees, 19);
  EXPECT_EQ(sat.posTenths, 2);
  EXPECT_EQ(sat.posCode, 192);
  EXPECT_FALSE(ApplySatPanel(sat, {"HOTBIRD", "30.0w", 1}));
  EXPECT_EQ(sat.posCode, 3300);
  // A refused text keeps position and code.
  EXPECT_TRUE(ApplySatPanel(sat, {"HOTBIRD", "abc", 1}));
  EXPECT_EQ(sat.posDegrees, 30);
  EXPECT_EQ(sat.posCode, 3300);

  // A file may hold a position nobody may type (13.25 reads as 13 and 25): shown as it is,
  // it is neither a change nor refused, and the code the file gave stays.
  SatRecord odd = Sat("ODD", 13, 0, kNoSatSlot);
  odd.posTenths = 25;
  odd.posCode = 1234;
  const std::string shown = PositionText(odd);
  // Tenths of 25 print as two digits, which no typed text could produce. Comparing the panel
  // against that same shown text therefore keeps the record, including posCode 1234.
  EXPECT_EQ(shown, "013.25E");
  EXPECT_FALSE(CompareSatPanel(odd, {"ODD", shown, 0}).refusal);
  EXPECT_FALSE(CompareSatPanel(odd, {"ODD", shown, 0}).changed);
  EXPECT_FALSE(ApplySatPanel(odd, {"ODD", shown, 0}));
  EXPECT_EQ(odd.posCode, 1234);
  EXPECT_EQ(odd.posTenths, 25);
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
  EXPECT_TRUE(CompareSatPanel(sat, {"", "200.0E", 1}).refusal);
  // A refused position rejects the whole panel, so the new name is not stored either.
  EXPECT_TRUE(ApplySatPanel(kept, {"NEW NAME", "200.0E", 0}));
  EXPECT_EQ(kept, sat);

  // Record values without a list entry: code rate 31, modulation 5..7, polarisation 4+.
  const TransponderRecord odd[] = {Tp(11000, 1, 0, 31, 27500), Tp(11000, 1, 6, 3, 27500), Tp(11000, 7, 1, 2, 27500)};
  for (const TransponderRecord& tp : odd) {
    // Builds the panel the way the editor would show each odd value: -1 where the value has no
    // entry in its list. -1 must count as unchanged so the stored byte survives.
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
  // The panel still keeps code 2 when only the modulation changes, so the same number now reads as
  // 4/5 under 16APSK.
  EXPECT_TRUE(CompareTransponderPanel(tp, panel).changed);
  EXPECT_FALSE(ApplyTransponderPanel(tp, panel));
  EXPECT_EQ(tp.Modulation(), 3);
  EXPECT_EQ(tp.CodeRateCode(), 2);
  EXPECT_EQ(CodeRateText(tp.CodeRateCode(), tp.Modulation()), "4/5");
  // A typed frequency above 65535 is refused and the record keeps its value.
  EXPECT_TRUE(ApplyTransponderPanel(tp, {"70000", "27.500", 0, 3, 2}));
  EXPECT_EQ(tp.freqMHz, 12000);
  // A symbol rate of "22" is taken as 22 MS/s and stored as 22000.
  EXPECT_FALSE(ApplyTransponderPanel(tp, {"10714", "22", 1, 3, 0}));
  EXPECT_EQ(tp, Tp(10714, 1, 3, 0, 22000));
}

// The lowest free slot is chosen: slots 0, 1, 3, 4 and 6 give 2, and once 2 is taken the next is
// 5. File satellites without a slot do not count. With all of slots 0-98 in use there is none
// left.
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
  // New names count from 1, so index 41 becomes "Новый 42".
  EXPECT_EQ(NewSatelliteName(0), "Новый 1");
  EXPECT_EQ(NewSatelliteName(41), "Новый 42");
  // Typed names are cut to 12 characters, and Cyrillic letters count as one character each, not by
  // their bytes.
  EXPECT_EQ(TypedSatName("ABCDEFGHIJKLM"), "ABCDEFGHIJKL");
  EXPECT_EQ(TypedSatName("Спутник-абвгдеж"), "Спутник-абвг");
  EXPECT_EQ(TransponderRow(3, Tp(11766, 1, 0, 2, 27500)),
            (std::vector<std::string>{"3", "11766", "Гориз", "27.500", "3/4    [QPSK(DVB-S)]"}));
  // Modulation 6 has no code-rate list, so the code column shows "N/A". A rate of 1500 kS/s prints
  // as "1.500".
  EXPECT_EQ(TransponderRow(1, Tp(10714, 9, 6, 1, 1500)),
            (std::vector<std::string>{"1", "10714", "Верт", "1.500", "N/A"}));
  EXPECT_EQ(TransponderColumnWidths(700, 17), (std::vector<int>{25, 149, 127, 212, 140}));
  // Each changed path goes on its own indented line ending in ";", with lines joined by CRLF.
  EXPECT_EQ(ClosingQuestionText({"/tmp/a.slf", "/tmp/b.slf"}),
            "Следующие файлы были изменены:\r\n   /tmp/a.slf;\r\n   /tmp/b.slf;\r\nСохранить?");
}

TEST(SatEditorSave, ChoiceDialogsAndProposedNames) {
  SatDirectory dir;
  dir.AddSatellite(Sat("A", 13, 0, kNoSatSlot));  // file satellite, modified
  dir.AddSatellite(Sat("B", 13, 0, kNoSatSlot));  // file satellite, unchanged
  dir.AddSatellite(Sat("C", 5, 1, 7));            // meter satellite
  const std::vector<bool> modified = {true, false, false};
  // In each case the result lists record indices in directory order, and a repeated index in the
  // selection ({1, 2, 1}) yields that satellite once.
  EXPECT_EQ(SatellitesToSave(dir, modified, {true, {}, false, false}), (std::vector<int>{0, 2}));
  EXPECT_EQ(SatellitesToSave(dir, modified, {false, {1, 2, 1}, false, false}), (std::vector<int>{2}));
  EXPECT_EQ(SatellitesToSave(dir, modified, {false, {1}, false, true}), (std::vector<int>{1}));
  EXPECT_EQ(SatellitesToSave(dir, modified, {true, {}, true, false}), (std::vector<int>{0, 1, 2}));

  struct DialogCase {
    int sat;
    const char* name;
    bool saveAs;
    bool dialog;
  } dialogs[] = {
      {0, "/data/a.slf", false, false},
      {0, "/data/a.slf", true, true},
      {0, "Новый 1", false, true},
      {0, "/data.d/new", false, true},
      {2, "/data/c.slf", false, true},
      // A meter page's text has a point but names no file: it never saves unasked into
      // the working folder.
      {0, "Таблица параметров спутников. Страница № 3", false, true},
      {0, "a.slf", false, true},
      {0, "/data/.slf", false, true},
      {0, "", false, true},
  };
  for (const DialogCase& c : dialogs)
    EXPECT_EQ(NeedsSaveDialog(dir.Sat(c.sat), c.name, c.saveAs), c.dialog) << c.name;

  // Meter satellites, and satellites for Save As, are proposed a position name: three-digit
  // degrees and the hemisphere letter plus ".slf". A file satellite keeps its path, and a bare
  // name gains ".slf".
  EXPECT_EQ(ProposedSaveName(Sat("M", 13, 0, 4), "Таблица", false, false), "013E.slf");
  EXPECT_EQ(ProposedSaveName(Sat("M", 5, 1, kNoSatSlot), "x", true, false), "005W.slf");
  EXPECT_EQ(ProposedSaveName(Sat("M", 5, 1, kNoSatSlot), "/d/a.slf", true, true), "005W.slf");
  EXPECT_EQ(ProposedSaveName(Sat("F", 5, 1, kNoSatSlot), "/d/a.slf", false, true), "/d/a.slf");
  EXPECT_EQ(ProposedSaveName(Sat("F", 5, 1, kNoSatSlot), "Новый 1", false, false), "Новый 1.slf");

  // One folder for several satellites: the proposed names, numbered where they repeat.
  EXPECT_EQ(FolderSaveNames({"013E.slf", "019E.slf", "013E.slf", "/d/a.slf", "013e.slf", "Новый 1.slf"}),
            (std::vector<std::string>{"013E.slf", "019E.slf", "013E (2).slf", "a.slf", "013e (3).slf",
                                      "Новый 1.slf"}));
}

TEST(SatEditorLnb, BindingMarksAndTheSelectionAfterARead) {
  SatDirectory dir;
  for (uint32_t slot : {0u, 4u, 7u}) dir.AddSatellite(Sat("S", 1, 0, slot));
  Presets p;
  p.bytes = {2, 4, 9, 7, 8};
  // Presets {2, 4, 9, 7, 8} bind LNB1 to slot 4 and LNB2 to slot 7. The satellites in slots 0, 4
  // and 7 are therefore marked 0, 1 and 2, and without presets none is marked.
  EXPECT_EQ(LnbMarksAfterRead(dir, p), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(LnbMarksAfterRead(dir, std::nullopt), (std::vector<int>{0, 0, 0}));
  std::vector<uint8_t> params(9, 0);
  EXPECT_EQ(ActiveLnbFromDecoderParams(params), 0);
  // Bit 0x40 of decoder parameter byte 6 selects LNB2; a list too short to have byte 6 gives LNB1.
  params[6] = 0x40;
  EXPECT_EQ(ActiveLnbFromDecoderParams(params), 1);
  EXPECT_EQ(ActiveLnbFromDecoderParams({0, 0, 0}), 0);
  // With LNB2 active the satellite in slot 7 (index 2) is selected, and with LNB1 the one in slot
  // 4 (index 1). An unknown slot or missing presets give index 0, and an empty directory gives -1.
  EXPECT_EQ(SatelliteToSelectAfterRead(dir, p, 1), 2);
  EXPECT_EQ(SatelliteToSelectAfterRead(dir, p, 0), 1);
  p.bytes[3] = 50;  // LNB2 bound to a slot the table lacks
  EXPECT_EQ(SatelliteToSelectAfterRead(dir, p, 1), 0);
  EXPECT_EQ(SatelliteToSelectAfterRead(dir, std::nullopt, 1), 0);
  EXPECT_EQ(SatelliteToSelectAfterRead(SatDirectory{}, p, 0), -1);

  // Binding LNB2 to slot 4 rewrites byte 3 only; bytes 2 and 4 are carried unchanged.
  const Presets bound = BindPresets(p, 1, 4);
  EXPECT_EQ(bound.bytes, (std::array<uint8_t, 5>{2, 4, 9, 4, 8}));  // reserved bytes carried
  // Only satellites with a meter slot can be bound; slot 98, the highest one in use, still can.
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
  // Copies of meter satellites are named by their position, not by the meter's page text.
  EXPECT_EQ(names, (std::vector<std::string>{"mine.slf", "012E", "011E"}));
  EXPECT_EQ(modified, (std::vector<bool>{false, true, true}));

  // Into a device-mode list: lowest free slots, and each copy goes to the store list.
  SatDirectory meter;
  meter.AddSatellite(Sat("M", 1, 0, 0));
  meter.AddSatellite(Sat("M", 1, 0, 2));
  std::vector<std::string> meterNames(2);
  std::vector<bool> meterModified(2);
  // Slots 0 and 2 are already taken, so the two copies receive slots 1 and 3 and both are listed
  // for storing to the meter.
  c = CopySatellites(from, {0, 1}, {}, {}, meter, meterNames, meterModified, true, false);
  EXPECT_EQ(meter.Sat(2).slot, 1u);
  EXPECT_EQ(meter.Sat(3).slot, 3u);
  EXPECT_EQ(c.storeList, (std::vector<int>{2, 3}));

  // A satellite with more transponders than the meter holds is not copied; file
  // satellites keep their names.
  SatDirectory files;
  files.AddSatellite(Sat("Long", 1, 0, kNoSatSlot));
  files.AddSatellite(Sat("Short", 2, 0, kNoSatSlot));
  for (int t = 0; t < 3; ++t) files.AddTransponder(0, Tp(11000 + t, 0, 0, 0, 27500));
  files.AddTransponder(1, Tp(12000, 0, 0, 0, 27500));
  SatDirectory target;
  std::vector<std::string> targetNames;
  std::vector<bool> targetModified;
  // The last argument caps transponders per satellite at 2, so "Long" with three is reported in
  // tooLong and left out; only "Short" is copied, with its path.
  c = CopySatellites(files, {0, 1}, {"/d/long.slf", "/d/short.slf"}, {false, false}, target, targetNames,
                     targetModified, false, false, 2);
  EXPECT_EQ(c.tooLong, (std::vector<int>{0}));
  EXPECT_EQ(target.SatCount(), 1);
  EXPECT_EQ(target.Sat(0).Name(), "Short");
  EXPECT_EQ(targetNames, (std::vector<std::string>{"/d/short.slf"}));
}

TEST(SatEditorLimits, TheTransponderLimitNamesTheModel) {
  EXPECT_EQ(TransponderLimitText(kVariantVX40), "У спутника может быть не больше 150 транспондеров (VX-40).");
  EXPECT_EQ(TransponderLimitText(kVariantVX30), "У спутника может быть не больше 223 транспондеров (VX-30).");
  // With no model known the text falls back to the VX-40 limit of 150.
  EXPECT_EQ(TransponderLimitText(kVariantNone), "У спутника может быть не больше 150 транспондеров (VX-40).");
}

}  // namespace
}  // namespace dravion
