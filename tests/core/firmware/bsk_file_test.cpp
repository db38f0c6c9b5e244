/*
 * Tests the firmware file parser, page framing, the CRC and the page-writing loop against images
 * built in code. MakeBsk writes the header fields at their offsets, fills the pages and appends
 * the XOR check byte, and each test hands the result to ParseBsk before using the parsed file. The
 * rejection cases recompute the check byte after changing one field, so that field alone decides
 * the outcome. The compatibility and page-loop tests then work from a parsed file.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/bsk_file.h"

using namespace dravion;

namespace {

// A firmware image: hardware 12.{middles}.2, the given firmware versions, P pages of
// S bytes (page k filled with k), and the XOR check byte.
Bytes MakeBsk(uint16_t pages, const std::vector<uint16_t>& middles, const std::vector<uint16_t>& firmware,
              uint16_t pageSize = 1032, size_t extra = 0) {
  const size_t s = pageSize;
  // The header block is one page long but never shorter than 26 bytes, so the fixed fields fit
  // even for small page sizes. extra adds trailing bytes before the check byte.
  Bytes b(std::max<size_t>(s, 26) * (pages + 1) + extra, 0);
  std::memcpy(b.data(), "BOOT_FILE", 9);
  // Header layout as written here: page count at 12, page size at 14, hardware major 12 at 18,
  // last hardware part 2 at byte 21, list lengths at 22 and 24, and the middle and firmware lists
  // from 26 on.
  PutU16(b.data() + 12, pages);
  PutU16(b.data() + 14, pageSize);
  PutU16(b.data() + 18, 12);
  b[21] = 2;
  PutU16(b.data() + 22, static_cast<uint16_t>(middles.size()));
  PutU16(b.data() + 24, static_cast<uint16_t>(firmware.size()));
  size_t pos = 26;
  for (auto m : middles) {
    PutU16(b.data() + pos, m);
    pos += 2;
  }
  for (auto f : firmware) {
    PutU16(b.data() + pos, f);
    pos += 2;
  }
  // Page k follows the header block and holds k + 1 in every byte, as Page(2)[0] == 3 checks
  // below. The size test stops filling at the buffer's end.
  for (size_t k = 0; k < pages && s * (k + 2) <= b.size(); ++k) std::memset(b.data() + s * (k + 1), int(k + 1), s);
  uint8_t x = 0;
  for (uint8_t v : b) x ^= v;
  b.push_back(x);
  return b;
}

}  // namespace

// The results for this input are fixed values. An empty range gives 0.
TEST(Crc16, ShiftsTheDataThroughTheRegister) {
  const char* digits = "123456789";
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(digits), 9), 0xBEEF);
  const uint8_t appended[11] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0};
  EXPECT_EQ(Crc16(appended, 11), 0x31C3);  // what an augmented CRC would be; not used for frames
  EXPECT_EQ(Crc16(appended, 0), 0);
}

TEST(PageFrame, LayoutAndCrc) {
  Bytes page(1032);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7);
  Bytes f = BuildPageFrame(0x1234, page.data(), page.size());
  ASSERT_EQ(f.size(), 1038u);
  EXPECT_EQ(f[0], 0x55);
  EXPECT_EQ(f[1], 0x03);
  // 0x1234 is cut to 0x234 and the top four bits carry 0xA, giving 0xA234 little-endian in bytes 2
  // and 3.
  EXPECT_EQ(GetU16(f.data() + 2), 0xA234);  // page number masked to 12 bits
  EXPECT_TRUE(std::equal(page.begin(), page.end(), f.begin() + 4));
  EXPECT_EQ(GetU16(f.data() + 1036), Crc16(f.data() + 1, 1035));
}

TEST(BskFile, LoadsListsAndVersionTexts) {
  Bytes img = MakeBsk(3, {2, 3}, {0x1234, 0x10AF});
  auto r = ParseBsk(img);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.file.pageCount, 3);
  EXPECT_EQ(r.file.pageSize, 1032);
  EXPECT_EQ(r.file.HardwareTexts(), (std::vector<std::string>{"12.2.2", "12.3.2"}));
  // Each firmware word is printed as its four nibbles in decimal, high to low, so 0x10AF gives
  // 1.0.10.15. Hardware texts are 12, the middle, then 2.
  EXPECT_EQ(r.file.FirmwareTexts(), (std::vector<std::string>{"1.2.3.4", "1.0.10.15"}));
  // The header block is kept whole, one page size long.
  EXPECT_EQ(r.file.header.size(), 1032u);
  EXPECT_EQ(r.file.pages.size(), 3u * 1032);
  EXPECT_EQ(r.file.Page(2)[0], 3);
}

TEST(BskFile, RejectsIncompatibleFiles) {
  const std::string msg = "This is incompatible file format";
  Bytes good = MakeBsk(2, {1}, {0x1000});
  Bytes badCheck = good;
  badCheck.back() ^= 1;
  Bytes badMagic = good;
  badMagic[0] = 'X';
  // Changing byte 0 from 'B' to 'X' changes the XOR by 'X' ^ 'B'. Making the same change to the
  // check byte keeps the check valid, so only the magic is wrong.
  badMagic.back() ^= 'X' ^ 'B';
  // Rewrites one 16-bit field and recomputes the check byte, so a refusal can only come from that
  // field.
  auto withField = [&](size_t off, uint16_t v) {
    Bytes b = good;
    b.pop_back();
    PutU16(b.data() + off, v);
    uint8_t x = 0;
    for (uint8_t c : b) x ^= c;
    b.push_back(x);
    return b;
  };
  struct Case {
    const char* what;
    Bytes data;
  };
  const Case cases[] = {
      {"check byte off by one", badCheck},
      {"magic", badMagic},
      {"too short", Bytes(20, 0)},
      {"empty", Bytes{}},
      {"page size 1024", withField(14, 1024)},
      {"zero pages", withField(12, 0)},
      {"4097 pages", withField(12, 4097)},
      {"more pages than the file holds", withField(12, 3)},
      {"lists beyond the header block", withField(22, 502)},
      {"firmware list beyond the header block", withField(24, 600)},
  };
  for (const auto& c : cases) {
    auto r = ParseBsk(c.data);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.message, msg) << c.what;
  }
  EXPECT_EQ(IncompatibleFileText(), msg);
  EXPECT_EQ(InformationCaption(), "Information");
  EXPECT_FALSE(LoadBsk("/no/such/file.bsk").ok);
  // The largest lists that still fit the header block.
  EXPECT_TRUE(ParseBsk(withField(22, 1)).ok);
  // With one middle and one firmware entry, 502 + 1 list entries end at 26 + 1006 = 1032, the end
  // of the block, and are refused. 1 + 501 entries end at 1030 and load.
  EXPECT_TRUE(ParseBsk(withField(24, 501)).ok);
}

TEST(BskFile, CompatibilityChecks) {
  auto r = ParseBsk(MakeBsk(1, {2, 3}, {0x1234}));
  ASSERT_TRUE(r.ok);
  const uint8_t raw[12] = {0, 0, 0x34, 0x12, 12, 0, 1, 2, 0, 0, 0, 0};
  BootInfo info;
  // The file built above lists hardware middles 2 and 3 and firmware 0x1234. One byte short of 12
  // is refused.
  ASSERT_TRUE(DecodeBootInfo(raw, 12, info));
  EXPECT_EQ(info.HardwareText(), "12.1.2");
  EXPECT_EQ(info.FirmwareText(), "1.2.3.4");
  EXPECT_FALSE(DecodeBootInfo(raw, 11, info));

  // Middle 1 is not in the file's list, so it is refused unless the bootall flag is set. That flag
  // skips only the hardware check: a firmware word missing from the file's list is refused either
  // way.
  EXPECT_EQ(CheckCompatibility(r.file, info, false), Compatibility::HardwareIncompatible);
  EXPECT_EQ(CheckCompatibility(r.file, info, true), Compatibility::Compatible);  // bootall
  info.hwMiddle = 3;
  EXPECT_EQ(CheckCompatibility(r.file, info, false), Compatibility::Compatible);
  info.firmware = 0x1235;
  EXPECT_EQ(CheckCompatibility(r.file, info, false), Compatibility::FirmwareIncompatible);
  EXPECT_EQ(CheckCompatibility(r.file, info, true), Compatibility::FirmwareIncompatible);

  EXPECT_TRUE(IsMainFirmwareMode("main v1"));
  EXPECT_TRUE(IsBootLoaderMode("boot"));
  // "mainboot" contains "boot" but is not taken as boot-loader mode.
  EXPECT_FALSE(IsBootLoaderMode("mainboot"));
}

TEST(BskFile, PageLoopWritesPagesZeroToLastAndStops) {
  auto r = ParseBsk(MakeBsk(4, {1}, {0x1000}));
  ASSERT_TRUE(r.ok);
  std::vector<int> written, progress;
  std::string error;
  EXPECT_TRUE(WriteFirmwarePages(
      r.file,
      [&](int k, const uint8_t* data, size_t size) {
        EXPECT_EQ(size, 1032u);
        EXPECT_EQ(data[0], k + 1);
        written.push_back(k);
        return true;
      },
      [&](int k) { progress.push_back(k); }, {}, error));
  // Pages go out in order 0 to 3 with the full page size, and progress reports each page index
  // once.
  EXPECT_EQ(written, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(progress, written);
  EXPECT_TRUE(error.empty());

  written.clear();
  EXPECT_FALSE(WriteFirmwarePages(
      r.file, [&](int k, const uint8_t*, size_t) { written.push_back(k); return k != 2; }, {}, {}, error));
  // The writer fails on page 2, so the loop stops there, no later page is tried, and the error
  // text is a space and the page number.
  EXPECT_EQ(written, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(error, " 2");

  int calls = 0;
  // The fifth argument is the cancel check. It turns true after the first write, and since it is
  // consulted between pages, no second page is written and the call returns false.
  EXPECT_FALSE(WriteFirmwarePages(
      r.file, [&](int, const uint8_t*, size_t) { return ++calls > 0; }, {}, [&] { return calls == 1; }, error));
  EXPECT_EQ(calls, 1);  // cancelled after the first page
}
