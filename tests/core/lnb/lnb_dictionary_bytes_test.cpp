// The LNB profile record and the local dictionary file checked against bytes and lines
// written out by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/files.h"
#include "lnb/lnb_dictionary.h"

using namespace dravion;
namespace fs = std::filesystem;

TEST(LnbFileBytes, DictionaryLinesReadAndWriteByteForByte) {
  const std::string lines =
      "Universal,1,9750,10600,1,1,0,9750,10600,1,1,0\r\n"
      "\xD2\xE5\xF1\xF2,0,10000,10000,0,0,3,10000,10000,0,0,0\r\n"  // "Тест"
      "Sixteen chars!!!,0,5150,5150,0,1,1,0,0,0,0,0\r\n";
  const std::string text = lines +
                           "Ten,0,1,2,3,4,5,6,7,8,9\r\n"  // ten numeric fields: skipped
                           "\r\n";
  const LnbDictionaryFile f = ParseLnbDictionary(text);
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.profiles.size(), 3u);
  EXPECT_EQ(f.skippedLines, 1);

  const LnbProfile& u = f.profiles[0];
  EXPECT_EQ(u.slot, kLocalLnbSlot);
  EXPECT_EQ(u.Name(), "Universal");
  EXPECT_TRUE(u.TwoConverters());
  for (const LnbConverter& c : u.converters) {
    EXPECT_EQ(c.lowerMHz, 9750);
    EXPECT_EQ(c.upperMHz, 10600);
    EXPECT_EQ(c.oscillatorSelect, 1);
    EXPECT_EQ(c.polarisationSelect, 1);
    EXPECT_EQ(c.input, 0);
  }
  EXPECT_EQ(f.profiles[1].Name(), "Тест");
  EXPECT_EQ(f.profiles[1].converters[0].input, 3);
  EXPECT_EQ(f.profiles[2].Name(), "Sixteen chars!!!");

  EXPECT_EQ(FormatLnbDictionary(f.profiles), lines);

  const fs::path dir = fs::temp_directory_path() / ("dravion_review_lnb_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "lnb.txt").string();
  ASSERT_TRUE(SaveLnbDictionary(path, f.profiles));
  auto data = ReadWholeFile(path);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->begin(), data->end()), lines);
  fs::remove_all(dir);
}

TEST(LnbFileBytes, ProfileRecordBytes) {
  const LnbProfile u = *ParseLnbDictionaryLine("Universal,1,9750,10600,1,2,5,9751,10601,2,1,6");
  Bytes want(96, 0);
  const uint8_t head[] = {0x00, 'U', 'n', 'i', 'v', 'e', 'r', 's', 'a', 'l', 0, 0, 0, 0, 0, 0, 0,
                          0x01, 0x16, 0x26, 0x68, 0x29, 0x01, 0x02, 0x05, 0x17, 0x26, 0x69, 0x29, 0x02, 0x01, 0x06};
  std::copy(std::begin(head), std::end(head), want.begin());
  EXPECT_EQ(u.EncodeMeter(), want);

  Bytes memory = {0xFF, 0xFF, 0x00, 0x00};
  memory.insert(memory.end(), want.begin(), want.end());
  Bytes encoded(100);
  u.EncodeMemory(encoded.data());
  EXPECT_EQ(encoded, memory);

  // Reserved bytes read from the meter go back unchanged.
  want[0] = 0x5A;
  want[95] = 0xA5;
  const LnbProfile m = LnbProfile::DecodeMeter(want.data(), 7);
  EXPECT_EQ(m.slot, 7u);
  EXPECT_EQ(m.EncodeMeter(), want);
}
