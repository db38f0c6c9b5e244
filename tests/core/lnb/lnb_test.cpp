/*
 * Tests the LNB profile in three forms and the table model built on it. The forms are the 96-byte
 * meter record, the 100-byte memory record with the slot in front, and the comma-separated line of
 * the local dictionary file. LnbTable holds either local profiles or meter profiles. It gives each
 * row its slot, its cell texts and its editing rules, and it copies or deletes rows under the
 * meter's limit of 50 slots and the local limit of 99 rows. The helpers build a patterned meter
 * record, a matching dictionary line and numbered meter profiles that the tests share.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/files.h"
#include "lnb/lnb_dictionary.h"
#include "lnb/lnb_profile.h"

using namespace dravion;
namespace fs = std::filesystem;

namespace {

// "Universal": two converters at 9750/10600 MHz, 22 kHz and 13/18 V, input 0; reserved
// bytes carry a pattern.
Bytes UniversalBytes() {
  // The first 32 bytes hold the fields: a reserved byte, a 16-byte name, the converter count index
  // and two 7-byte converter blocks. The count byte 0x01 is the index for two converters; 0x00
  // would mean one.
  Bytes b = {0x11, 'U', 'n', 'i', 'v', 'e', 'r', 's', 'a', 'l', 0, 0, 0, 0, 0, 0, 0,  // reserved, name
             0x01,                                                                    // two converters
             0x16, 0x26, 0x68, 0x29, 0x01, 0x01, 0x00,                                // converter 1
             0x16, 0x26, 0x68, 0x29, 0x01, 0x01, 0x00};                               // converter 2
  // 64 pattern bytes fill the reserved tail to kMeterSize (32 + 64 = 96), so a decoder that drops
  // or shifts reserved bytes fails the round trip.
  for (int i = 0; i < 64; ++i) b.push_back(static_cast<uint8_t>(0xA0 + i));
  return b;
}

// The layout is the name, the converter count index, then five numbers per converter: lower MHz,
// upper MHz, oscillator, polarisation and input.
const char* kUniversalLine = "Universal,1,9750,10600,1,1,0,9750,10600,1,1,0";

// Each profile is named after its slot, so slot 2 gives "P2" and a copied row can be traced back
// to the slot it came from.
LnbProfile Slot(uint32_t slot) { return DefaultLnbProfile("P" + std::to_string(slot), slot); }

}  // namespace

TEST(LnbProfile, MeterRecordLayout) {
  const Bytes b = UniversalBytes();
  ASSERT_EQ(b.size(), LnbProfile::kMeterSize);
  // The meter record has no slot field, so the slot is passed separately and stored in p.slot.
  LnbProfile p = LnbProfile::DecodeMeter(b.data(), 7);
  EXPECT_EQ(p.slot, 7u);
  EXPECT_EQ(p.reserved0, 0x11);
  EXPECT_EQ(p.Name(), "Universal");
  EXPECT_TRUE(p.TwoConverters());
  for (const auto& c : p.converters) {
    EXPECT_EQ(c.lowerMHz, 9750);
    EXPECT_EQ(c.upperMHz, 10600);
    EXPECT_EQ(c.oscillatorSelect, 1);
    EXPECT_EQ(c.polarisationSelect, 1);
    EXPECT_EQ(c.input, 0);
  }
  EXPECT_EQ(p.reserved[63], 0xA0 + 63);
  EXPECT_EQ(p.EncodeMeter(), b);

  // In memory the slot comes first: 100 bytes.
  uint8_t mem[LnbProfile::kMemorySize];
  // In memory the slot takes four bytes with the low byte first, so slot 7 gives {7, 0, 0, 0}
  // ahead of the unchanged 96-byte record.
  p.EncodeMemory(mem);
  EXPECT_EQ(Bytes(mem, mem + 4), (Bytes{7, 0, 0, 0}));
  EXPECT_EQ(Bytes(mem + 4, mem + 100), b);
  EXPECT_EQ(LnbProfile::DecodeMemory(mem), p);

  // Request and reply payloads.
  Bytes req = EncodeLnbWriteRequest(7, p);
  ASSERT_EQ(req.size(), 98u);
  EXPECT_EQ(req[0], 7);
  EXPECT_EQ(req[1], 0);
  EXPECT_EQ(Bytes(req.begin() + 2, req.end()), b);
  EXPECT_EQ(EncodeLnbSlotRequest(3), (Bytes{3, 0}));
  LnbProfile got;
  // The reply length decides the case: exactly 96 bytes decode into got with the given slot, a
  // single byte means an empty slot, and any other length, 0 and 95 included, is a bad length.
  EXPECT_EQ(DecodeLnbReadReply(b.data(), b.size(), 9, got), LnbReplyStatus::kOk);
  EXPECT_EQ(got.slot, 9u);
  EXPECT_EQ(got.EncodeMeter(), b);
  EXPECT_EQ(DecodeLnbReadReply(b.data(), 1, 9, got), LnbReplyStatus::kEmpty);
  EXPECT_EQ(DecodeLnbReadReply(b.data(), 95, 9, got), LnbReplyStatus::kBadLength);
  EXPECT_EQ(DecodeLnbReadReply(b.data(), 0, 9, got), LnbReplyStatus::kBadLength);
}

TEST(LnbProfile, SixteenCharacterNames) {
  Bytes b = UniversalBytes();
  // Sixteen letters fill the name field with no terminating zero, so Name() must stop at 16 bytes
  // and not read on into the count byte.
  for (int i = 0; i < 16; ++i) b[1 + i] = static_cast<uint8_t>('A' + i);  // no terminator
  LnbProfile p = LnbProfile::DecodeMeter(b.data());
  EXPECT_EQ(p.Name(), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(p.converterCount, 1);  // the name does not run into the next field
  // The name is stored one byte per character, so SetName keeps only the first 16 characters,
  // whatever their UTF-8 length.
  p.SetName("Конвертер с длинным именем");
  EXPECT_EQ(p.Name(), "Конвертер с длин");
  // A shorter name clears every byte after it, so no part of the previous name is left in the
  // field.
  p.SetName("Ku");
  EXPECT_EQ(p.name[2], 0);
  EXPECT_EQ(p.name[15], 0);

  // A default profile gets the local slot and one converter, and both converter blocks are set to
  // 10000/10000 MHz with every selection 0.
  LnbProfile d = DefaultLnbProfile("Новый");
  EXPECT_EQ(d.slot, kLocalLnbSlot);
  EXPECT_FALSE(d.TwoConverters());
  for (const auto& c : d.converters) {
    EXPECT_EQ(c.lowerMHz, 10000);
    EXPECT_EQ(c.upperMHz, 10000);
    EXPECT_EQ(c.oscillatorSelect | c.polarisationSelect | c.input, 0);
  }
}

TEST(LnbDictionaryFile, LinesFromTheEnd) {
  auto p = ParseLnbDictionaryLine(kUniversalLine);
  ASSERT_TRUE(p.has_value());
  // A profile read from a line has no reserved bytes, so both the reserved byte and the 64-byte
  // tail come out as zero.
  EXPECT_EQ(p->EncodeMeter(), [] {
    Bytes b = UniversalBytes();
    b[0] = 0;
    std::fill(b.begin() + 32, b.end(), 0);
    return b;
  }());
  EXPECT_EQ(p->slot, kLocalLnbSlot);
  EXPECT_EQ(LnbDictionaryLine(*p), kUniversalLine);

  // Commas in the name stay in the name; a field that is no number reads as 0.
  auto named = ParseLnbDictionaryLine("A,B,0,9750,x,0,0,1,9750,10600,0,0,0");
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->Name(), "A,B");
  EXPECT_EQ(named->converters[0].upperMHz, 0);
  EXPECT_EQ(named->converters[0].input, 1);

  // A line is accepted only if it has a non-empty name and exactly eleven numbers. The count index
  // must be 0 or 1, frequencies must fit 0..65535, and the selections and input must fit 0..255.
  const char* rejected[] = {
      "Universal,9750,10600,1,1,0,9750,10600,1,1,0",  // ten numeric fields
      ",1,9750,10600,1,1,0,9750,10600,1,1,0",          // empty name
      "1,9750,10600,1,1,0,9750,10600,1,1,0",           // eleven fields, nothing left for the name
      "",
      // Numbers their fields cannot hold are not wrapped into others.
      "Big,0,70000,10600,1,1,0,9750,10600,1,1,0",   // frequency beyond 16 bits
      "Neg,0,9750,10600,1,1,0,9750,-1,1,1,0",       // negative frequency
      "Five,5,9750,10600,1,1,0,9750,10600,1,1,0",   // converter count index 5
      "Two,2,9750,10600,1,1,0,9750,10600,1,1,0",    // only one or two converters
      "Osc,0,9750,10600,256,1,0,9750,10600,1,1,0",  // selection beyond a byte
      "In,0,9750,10600,1,1,-1,9750,10600,1,1,0",    // negative input
  };
  for (const char* line : rejected) EXPECT_FALSE(ParseLnbDictionaryLine(line).has_value()) << line;

  // The edges of every field are still read.
  auto edges = ParseLnbDictionaryLine("Edge,1,65535,0,255,0,255,0,65535,255,0,6");
  ASSERT_TRUE(edges.has_value());
  EXPECT_EQ(LnbDictionaryLine(*edges), "Edge,1,65535,0,255,0,255,0,65535,255,0,6");

  // In a file such lines are skipped and counted; the good lines around them stay.
  const LnbDictionaryFile f = ParseLnbDictionary(std::string(kUniversalLine) +
                                                 "\r\nBig,0,70000,10600,1,1,0,9750,10600,1,1,0\r\n"
                                                 "Five,5,9750,10600,1,1,0,9750,10600,1,1,0\r\n" +
                                                 kUniversalLine + "\r\n");
  // Two of the four lines are out of range. They raise skippedLines by two, and the valid lines
  // around them are still read.
  EXPECT_EQ(f.profiles.size(), 2u);
  EXPECT_EQ(f.skippedLines, 2);
}

TEST(LnbDictionaryFile, FileRoundTripAndLimits) {
  fs::path dir = fs::temp_directory_path() / ("dravion_lnb_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "lnb.txt").string();
  {
    // The file mixes CRLF and LF endings, a ten-number line and a blank line, to show which lines
    // are dropped silently and which are counted.
    std::ofstream out(path, std::ios::binary);
    out << kUniversalLine << "\r\n"
        << "Universal,9750,10600,1,1,0,9750,10600,1,1,0\r\n"
        << "\r\n"
        << "C-band,0,5150,5150,0,1,2,10000,10000,0,0,0\n";
  }
  LnbDictionaryFile f = LoadLnbDictionary(path);
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.profiles.size(), 2u);
  // Only the ten-number line counts as skipped; the blank line is dropped without being counted.
  EXPECT_EQ(f.skippedLines, 1);
  EXPECT_EQ(f.profiles[1].Name(), "C-band");
  EXPECT_EQ(f.profiles[1].converters[0].input, 2);

  ASSERT_TRUE(SaveLnbDictionary(path, f.profiles));
  auto data = ReadWholeFile(path);
  ASSERT_TRUE(data.has_value());
  // Saving writes CRLF after every line, so the LF-ended C-band line comes back with CRLF.
  EXPECT_EQ(std::string(data->begin(), data->end()),
            std::string(kUniversalLine) + "\r\nC-band,0,5150,5150,0,1,2,10000,10000,0,0,0\r\n");

  // At most 99 profiles are loaded.
  std::string many;
  // Each of the 120 lines is valid (count index 0, every number in range), so the cap alone
  // decides how many are kept.
  for (int i = 0; i < 120; ++i) many += "L" + std::to_string(i) + ",0,1,2,3,4,5,6,7,8,9,10\r\n";
  EXPECT_EQ(ParseLnbDictionary(many).profiles.size(), 99u);

  // A missing file gives ok false with a non-empty error instead of an empty dictionary.
  LnbDictionaryFile missing = LoadLnbDictionary((dir / "none.txt").string());
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(missing.error.empty());
  // Saving does not create missing folders, so a path inside an absent subfolder fails.
  EXPECT_FALSE(SaveLnbDictionary((dir / "no" / "x.txt").string(), f.profiles));
  fs::remove_all(dir);
}

TEST(LnbTable, CellTexts) {
  LnbTable local(LnbTableKind::kLocal);
  LnbProfile one = DefaultLnbProfile("Single");
  one.converters[0].oscillatorSelect = 0;
  one.converters[0].polarisationSelect = 1;
  one.converters[0].input = 2;
  local.Assign({*ParseLnbDictionaryLine(kUniversalLine), one});
  const std::vector<std::string> universal = {"1",      "Universal", "2",      "9750",   "10600",  "22 кГц", "13/18 В",
                                              "(-нет-)", "9750",     "10600",  "22 кГц", "13/18 В", "(-нет-)"};
  for (int c = 0; c < kLnbColumnCount; ++c) EXPECT_EQ(local.CellText(0, c), universal[c]) << c;
  // With one converter, the upper frequency of converter 1 and every converter-2 column read
  // "н/д". Oscillator 0 shows as "(-нет-)" and input 2 shows as "Вход B".
  const std::vector<std::string> single = {"2",       "Single", "1",   "10000", "н/д", "(-нет-)", "13/18 В",
                                           "Вход B", "н/д",    "н/д", "н/д",   "н/д", "н/д"};
  for (int c = 0; c < kLnbColumnCount; ++c) EXPECT_EQ(local.CellText(1, c), single[c]) << c;

  LnbTable meter(LnbTableKind::kMeter);
  meter.PutMeterProfile(Slot(4));
  // A meter table numbers its rows by slot + 1 rather than by row, so slot 4 shows "5".
  EXPECT_EQ(meter.CellText(0, kLnbColNumber), "5");  // slot + 1

  EXPECT_EQ(LnbColumnTitles().size(), 13u);
  // Input list variant 3 has two more entries than variant 0, which is why the item counts are 7
  // and 5.
  EXPECT_EQ(LnbInputItems(3).size(), 7u);
  EXPECT_EQ(LnbInputItems(0).size(), 5u);

  // Editing: which cells, and what gets stored.
  EXPECT_FALSE(LnbCellEditable(one, kLnbColNumber));
  // On a one-converter profile the upper frequency and the converter-2 cells are locked; on a
  // two-converter row they open.
  EXPECT_FALSE(LnbCellEditable(one, kLnbColUpper1));
  EXPECT_FALSE(LnbCellEditable(one, kLnbColLower2));
  EXPECT_TRUE(LnbCellEditable(one, kLnbColLower1));
  EXPECT_TRUE(LnbCellEditable(local.Row(0), kLnbColUpper2));
  EXPECT_TRUE(ApplyLnbCellText(one, kLnbColLower1, "9750"));
  EXPECT_EQ(one.converters[0].lowerMHz, 9750);
  // Text that is not a number, or that exceeds 16 bits, is refused and leaves the stored frequency
  // as it was.
  EXPECT_FALSE(ApplyLnbCellText(one, kLnbColLower1, "97x"));
  EXPECT_FALSE(ApplyLnbCellText(one, kLnbColLower1, "70000"));
  EXPECT_EQ(one.converters[0].lowerMHz, 9750);
  EXPECT_TRUE(ApplyLnbCellText(one, kLnbColName, "ABCDEFGHIJKLMNOPQRS"));
  EXPECT_EQ(one.Name(), "ABCDEFGHIJKLMNOP");
  // Choice index 1 of the converter column makes a profile two-converter; oscillator index 3 lies
  // outside its list and is refused.
  EXPECT_TRUE(ApplyLnbCellChoice(one, kLnbColConverters, 1));
  EXPECT_TRUE(one.TwoConverters());
  EXPECT_TRUE(ApplyLnbCellChoice(one, kLnbColInput2, 6));
  EXPECT_EQ(one.converters[1].input, 6);
  EXPECT_FALSE(ApplyLnbCellChoice(one, kLnbColOscillator1, 3));
}

TEST(LnbTable, MeterSlotRules) {
  LnbTable meter(LnbTableKind::kMeter);
  // Each put returns the row it went to, and rows are kept sorted by slot whatever the insertion
  // order.
  for (uint32_t s : {3u, 0u, 1u}) ASSERT_GE(meter.PutMeterProfile(Slot(s)), 0);
  EXPECT_EQ(meter.PutMeterProfile(Slot(1)), -1);   // slot already there
  EXPECT_EQ(meter.PutMeterProfile(Slot(50)), -1);  // no such meter slot
  EXPECT_EQ(meter.Row(2).slot, 3u);                // kept in slot order

  // A new profile takes the highest free slot below the row count: slot 2.
  EXPECT_EQ(meter.NewMeterSlot(), 2u);
  int row = meter.Create("Новый");
  EXPECT_EQ(row, 2);
  EXPECT_EQ(meter.Row(2).slot, 2u);
  EXPECT_EQ(meter.Row(2).Name(), "Новый");
  // Creating a row in a meter table does not set Modified.
  EXPECT_FALSE(meter.Modified());
  // All slots below the row count used: the row count.
  EXPECT_EQ(meter.NewMeterSlot(), 4u);

  LnbTable gaps(LnbTableKind::kMeter);
  for (uint32_t s : {5u, 9u, 20u}) gaps.PutMeterProfile(Slot(s));
  // Rows {5, 9, 20} give a row count of 3, so slots 0, 1 and 2 are free below it. NewMeterSlot
  // takes the highest, 2, while LowestFreeMeterSlot takes 0.
  EXPECT_EQ(gaps.NewMeterSlot(), 2u);
  EXPECT_EQ(gaps.LowestFreeMeterSlot(), 0u);

  // Copies take the lowest free slots, in slot order.
  std::vector<int> rows = gaps.CopyFrom({DefaultLnbProfile("X"), DefaultLnbProfile("Y")});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(gaps.Row(rows[0]).slot, 0u);
  EXPECT_EQ(gaps.Row(rows[0]).Name(), "X");
  EXPECT_EQ(gaps.Row(rows[1]).slot, 1u);
  EXPECT_EQ(rows, (std::vector<int>{0, 1}));

  // Ten local profiles into a meter holding 45: five are copied.
  LnbTable full(LnbTableKind::kMeter);
  for (uint32_t s = 0; s < 45; ++s) full.PutMeterProfile(Slot(s));
  std::vector<LnbProfile> ten(10, DefaultLnbProfile("L"));
  // Slots 0..44 are taken, so only 45..49 are free: five of the ten copies fit and the rest are
  // dropped.
  EXPECT_EQ(full.CopyFrom(ten).size(), 5u);
  EXPECT_EQ(full.RowCount(), 50);
  EXPECT_EQ(full.Row(49).slot, 49u);
  EXPECT_EQ(full.Create("Z"), -1);  // the meter holds 50 profiles
}

TEST(LnbTable, LocalRowsAndDeletion) {
  LnbTable local(LnbTableKind::kLocal);
  // A local table gives a new profile the local slot and marks itself Modified; Assign clears that
  // flag.
  EXPECT_EQ(local.Create("Новый"), 0);
  EXPECT_TRUE(local.Modified());
  EXPECT_EQ(local.Row(0).slot, kLocalLnbSlot);
  local.Assign({});
  EXPECT_FALSE(local.Modified());

  LnbTable meter(LnbTableKind::kMeter);
  for (uint32_t s : {0u, 2u}) meter.PutMeterProfile(Slot(s));
  // Copying into a local table appends each profile under the local slot and drops its meter slot.
  std::vector<int> rows = local.CopyFrom(meter.Rows());
  EXPECT_EQ(rows, (std::vector<int>{0, 1}));
  EXPECT_EQ(local.Row(1).slot, kLocalLnbSlot);
  EXPECT_EQ(local.Row(1).Name(), "P2");
  EXPECT_TRUE(local.Modified());

  std::vector<LnbProfile> many(120, DefaultLnbProfile("M"));
  // The copy stops once the table holds 99 rows.
  local.CopyFrom(many);
  EXPECT_EQ(local.RowCount(), 99);
  EXPECT_EQ(local.CellText(98, kLnbColNumber), "99");

  // Deleting rows 3, 5 and 98 selects row 3 afterwards; deleting the last rows selects the last.
  EXPECT_EQ(local.DeleteRows({5, 98, 3}), 3);
  EXPECT_EQ(local.RowCount(), 96);
  // Deleting rows 94 and 95 of 96 leaves 94 rows. The lowest deleted index, 94, is now past the
  // end, so the last row, 93, is selected.
  EXPECT_EQ(local.DeleteRows({95, 94}), 93);
  LnbTable small(LnbTableKind::kMeter);
  small.PutMeterProfile(Slot(1));
  // Deleting a meter table's only row leaves nothing to select, so the result is -1, and Modified
  // stays false.
  EXPECT_EQ(small.DeleteRows({0}), -1);
  EXPECT_FALSE(small.Modified());
}
