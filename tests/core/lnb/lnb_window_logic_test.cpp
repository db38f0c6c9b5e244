// What the dictionary window takes from the model: the editor lists and their range
// checks, the status bar texts, and the slot rules at the meter's limit of 50 profiles.
#include <gtest/gtest.h>

#include "lnb/lnb_dictionary.h"

using namespace dravion;

TEST(LnbWindowLogic, ChoicesAreCheckedAgainstTheEditorsList) {
  struct Case {
    int column;
    int index;
    int variant;
    bool accepted;
  };
  const Case cases[] = {
      {kLnbColConverters, 1, 0, true},    {kLnbColConverters, 2, 0, false},
      {kLnbColOscillator1, 2, 0, true},   {kLnbColOscillator2, 3, 0, false},
      {kLnbColPolarisation1, -1, 0, false}, {kLnbColInput1, 4, 0, true},
      // "LNB A" and "LNB B" exist only on the VX-30 (variant 3).
      {kLnbColInput1, 5, 0, false},       {kLnbColInput2, 6, 1, false},
      {kLnbColInput2, 6, 3, true},        {kLnbColInput2, 7, 3, false},
      {kLnbColName, 0, 0, false},         {kLnbColLower1, 0, 0, false},
  };
  for (const Case& c : cases) {
    LnbProfile p = DefaultLnbProfile("P");
    p.converterCount = 1;
    const LnbProfile before = p;
    EXPECT_EQ(ApplyLnbCellChoice(p, c.column, c.index, c.variant), c.accepted) << c.column << "/" << c.index;
    if (!c.accepted) {
      EXPECT_EQ(p, before) << c.column;
    }
    EXPECT_EQ(LnbColumnIsChoice(c.column), !LnbChoiceItems(c.column, c.variant).empty()) << c.column;
    if (c.accepted) {
      EXPECT_LT(c.index, static_cast<int>(LnbChoiceItems(c.column, c.variant).size())) << c.column;
    }
  }
  EXPECT_EQ(LnbChoiceItems(kLnbColInput1, 0).size(), 5u);
  EXPECT_EQ(LnbChoiceItems(kLnbColInput1, 3).size(), 7u);
}

TEST(LnbWindowLogic, TypedFrequenciesThatAreNoNumberAreRefused) {
  const char* refused[] = {"", "abc", "10 600", "9750.5", "-1", "65536", "1e4"};
  for (const char* text : refused) {
    LnbProfile p = DefaultLnbProfile("P");
    EXPECT_FALSE(ApplyLnbCellText(p, kLnbColLower1, text)) << text;
    EXPECT_EQ(p.converters[0].lowerMHz, 10000) << text;  // never written as 0
  }
  LnbProfile p = DefaultLnbProfile("P");
  EXPECT_TRUE(ApplyLnbCellText(p, kLnbColUpper1, " 10600 "));
  EXPECT_EQ(p.converters[0].upperMHz, 10600);
}

TEST(LnbWindowLogic, EmptyNamesAreRefused) {
  for (const char* text : {"", " ", "  \t "}) {
    LnbProfile p = DefaultLnbProfile("Universal");
    EXPECT_FALSE(ApplyLnbCellText(p, kLnbColName, text)) << '"' << text << '"';
    EXPECT_EQ(p.Name(), "Universal");
  }
  LnbProfile p = DefaultLnbProfile("Universal");
  EXPECT_TRUE(ApplyLnbCellText(p, kLnbColName, " Ku "));
  EXPECT_EQ(p.Name(), " Ku ");
}

TEST(LnbWindowLogic, StatusTexts) {
  EXPECT_EQ(LnbMeterStatusText(0), "Справочник прибора пуст");
  EXPECT_EQ(LnbMeterStatusText(3), "Cправочник прибора, всего 3 записей.");
  EXPECT_EQ(LnbLocalStatusText(0, "/tmp/lnb.txt"), "Локальный справочник пуст");
  EXPECT_EQ(LnbLocalStatusText(2, "/tmp/lnb.txt"), "Локальный справочник - /tmp/lnb.txt");
}

// A meter full up to 49 profiles: the last free slot is used once, then nothing is
// created or copied, and no slot reaches 50.
TEST(LnbWindowLogic, NoSlotBeyondTheMetersFifty) {
  LnbTable meter(LnbTableKind::kMeter);
  for (uint32_t s = 0; s < 50; ++s)
    if (s != 17) ASSERT_GE(meter.PutMeterProfile(DefaultLnbProfile("P", s)), 0);
  ASSERT_EQ(meter.RowCount(), 49);
  EXPECT_EQ(meter.NewMeterSlot(), 17u);
  const int row = meter.Create("Новый");
  ASSERT_GE(row, 0);
  EXPECT_EQ(meter.Row(row).slot, 17u);
  EXPECT_EQ(meter.Create("Новый"), -1);
  EXPECT_TRUE(meter.CopyFrom({DefaultLnbProfile("X")}).empty());
  for (const LnbProfile& p : meter.Rows()) {
    EXPECT_LT(p.slot, 50u);
  }
  // A profile the meter cannot hold is never put into the table.
  LnbTable other(LnbTableKind::kMeter);
  EXPECT_EQ(other.PutMeterProfile(DefaultLnbProfile("Y", 50)), -1);
}
