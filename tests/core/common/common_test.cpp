/*
 * Checks the shared helpers: little-endian field packing, fixed-size text fields, cp1251 text
 * conversion, the meter variant table with its dBm/dBµV conversion, the spectrum palette, and
 * whole-file save and read. Each test is independent.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/bytes.h"
#include "common/cp1251.h"
#include "common/files.h"
#include "common/palette.h"
#include "common/tables.h"

using namespace dravion;

TEST(Bytes, LittleEndianFieldsRoundTrip) {
  uint8_t buf[16] = {};
  PutU16(buf, 0x1234);
  PutU24(buf + 2, 0xABCDEF);
  PutU32(buf + 5, 0x89ABCDEF);
  PutF32(buf + 9, 1.5f);
  // The layout traced byte by byte: U16 at 0–1 gives 34 12, U24 at 2–4 gives EF CD AB, and U32 at
  // 5–8 gives EF CD AB 89. The float 1.5f is 0x3FC00000, which lands at 9–12 as 00 00 C0 3F.
  const uint8_t expected[13] = {0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xEF, 0xCD, 0xAB, 0x89, 0x00, 0x00, 0xC0, 0x3F};
  EXPECT_EQ(0, std::memcmp(buf, expected, sizeof expected));
  EXPECT_EQ(GetU16(buf), 0x1234);
  EXPECT_EQ(GetU24(buf + 2), 0xABCDEFu);
  EXPECT_EQ(GetU32(buf + 5), 0x89ABCDEFu);
  EXPECT_EQ(GetI32(buf + 5), static_cast<int32_t>(0x89ABCDEF));
  EXPECT_FLOAT_EQ(GetF32(buf + 9), 1.5f);
  const uint8_t neg[2] = {0xFE, 0xFF};
  // 0xFFFE read as a signed 16-bit value is -2.
  EXPECT_EQ(GetI16(neg), -2);
  PutF64(buf, -2.25);
  EXPECT_DOUBLE_EQ(GetF64(buf), -2.25);
}

TEST(Bytes, FixedTextFieldsStayInsideTheField) {
  // No terminator: the read stops at the field's end, not at the next byte.
  const uint8_t field[6] = {'A', 'B', 'C', 'D', 'E', 'F'};
  EXPECT_EQ(FixedText(field, 4), "ABCD");
  const uint8_t shortField[6] = {'H', 'i', 0, 'x', 'y', 'z'};
  EXPECT_EQ(FixedText(shortField, 6), "Hi");

  std::array<uint8_t, 6> out;
  out.fill(0xEE);
  // Five letters fill five bytes and read back equal to a UTF-8 literal, so the field stores one
  // byte per letter and FixedText converts back.
  SetFixedText(out, "Спутник");  // 7 letters: cut to 5 and terminated
  EXPECT_EQ(out[5], 0);
  EXPECT_EQ(FixedText(out), "Спутн");
  SetFixedText(out, "ab");
  // Shorter text zero-fills the rest, clearing both the 0xEE filler and the earlier letters.
  EXPECT_EQ(out, (std::array<uint8_t, 6>{'a', 'b', 0, 0, 0, 0}));
}

TEST(Cp1251, CyrillicRoundTrip) {
  const std::string utf8 = "Прибор не обнаружен. ЁёЇ№ «»";
  std::string cp = Utf8ToCp1251(utf8);
  EXPECT_EQ(cp.size(), 28u);  // one byte a character
  EXPECT_EQ(static_cast<uint8_t>(cp[0]), 0xCF);  // П
  EXPECT_EQ(static_cast<uint8_t>(cp[21]), 0xA8);  // Ё
  EXPECT_EQ(Cp1251ToUtf8(cp), utf8);
  // Every byte survives cp1251 -> UTF-8 -> cp1251 except the unassigned 0x98.
  std::string all;
  for (int i = 1; i < 256; ++i)
    if (i != 0x98) all += static_cast<char>(i);
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
  // Each character with no cp1251 byte becomes one '?'.
  EXPECT_EQ(Utf8ToCp1251("日本"), "??");
}

TEST(Tables, VariantsAndUnits) {
  struct Row { int variant; const char* model; uint8_t address; int baud; int stop; int capacity; };
  const Row rows[] = {{0, "VX-40", 0x28, 115200, 1, 150}, {1, "VX-20", 0xA0, 250000, 2, 150},
                      {2, "VX-21", 0xB0, 250000, 2, 150}, {3, "VX-30", 0xC0, 250000, 2, 223}};
  for (const auto& r : rows) {
    const MeterVariant* v = VariantInfo(r.variant);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->model, r.model);
    EXPECT_EQ(v->responseAddress, r.address);
    EXPECT_EQ(v->baudRate, r.baud);
    EXPECT_EQ(v->stopBits, r.stop);
    EXPECT_EQ(v->transponderCapacity, r.capacity);
  }
  // Only indexes 0 to 3, the four rows above, have entries.
  EXPECT_EQ(VariantInfo(-1), nullptr);
  EXPECT_EQ(VariantInfo(4), nullptr);
  // The two units differ by 108.7506: -60 + 108.7506 = 48.7506.
  EXPECT_NEAR(DbmToDbuv(-60.0), 48.7506, 1e-9);
  EXPECT_NEAR(DbuvToDbm(48.7506), -60.0, 1e-9);
}

TEST(Palette, FirstEntriesAndComputedOnes) {
  EXPECT_EQ(SpectrumColour(0), (Rgb{255, 255, 0}));
  EXPECT_EQ(SpectrumColour(8), (Rgb{166, 202, 240}));
  EXPECT_EQ(SpectrumColour(12), (Rgb{164, 164, 202}));
  // i = 9: b = 68, d = 61, c = 53 (each truncated): 0x2FFFFFF - 53*65536 - 68*256 - 61
  EXPECT_EQ(SpectrumColour(9), RgbFromColorRef(50331647 - 53 * 65536 - 68 * 256 - 61));
  EXPECT_EQ(SpectrumColour(99), SpectrumPalette()[99]);
  // Index 100 maps back to entry 0, just past the last entry at 99.
  EXPECT_EQ(SpectrumColour(100), SpectrumColour(0));
}

TEST(Files, AtomicSaveReplacesOrKeeps) {
  namespace fs = std::filesystem;
  // The process id keeps parallel runs of this test out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("dravion_files_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string target = (dir / "a.bin").string();
  ASSERT_TRUE(SaveFileAtomically(target, Bytes{1, 2, 3}));
  EXPECT_EQ(*ReadWholeFile(target), (Bytes{1, 2, 3}));
  ASSERT_TRUE(SaveFileAtomically(target, std::string("xy")));
  EXPECT_EQ(*ReadWholeFile(target), (Bytes{'x', 'y'}));
  // A save into a folder that does not exist fails and leaves nothing behind.
  EXPECT_FALSE(SaveFileAtomically((dir / "missing" / "b.bin").string(), Bytes{1}));
  EXPECT_FALSE(ReadWholeFile((dir / "none").string()).has_value());
  // Only a.bin remains, so neither the good saves nor the failed one left any other file in the
  // folder.
  size_t count = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++count;
  EXPECT_EQ(count, 1u);
  fs::remove_all(dir);
}
