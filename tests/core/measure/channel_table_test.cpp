/*
 * Tests the 45-byte channel entry, the display texts for its fields, the decoding of the meter's
 * table answer, ChannelTableView's captions, and saving and opening .chl files. EntryBytes writes
 * each entry's bytes by hand, so the offsets are fixed by the test and not by the code under test.
 * ChlFileTest gives each run its own folder under the temp directory, named by process id, and
 * removes it after the test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/cp1251.h"
#include "common/files.h"
#include "measure/channel_table.h"

using namespace dravion;
namespace fs = std::filesystem;

namespace {

// A 45-byte entry written out by hand.
Bytes EntryBytes(const char* name, uint8_t type, uint16_t vpid, uint16_t apid, uint8_t scrambled, uint8_t running) {
  // Layout: name in bytes 0-31, service type at 32, video PID at 33, audio PID at 35, scrambling
  // at 39 and running state at 40. Bytes 37, 38, 41 and 44 get marker values so the round trip
  // shows ToBytes writes back bytes that no field decodes.
  Bytes b(45, 0);
  const std::string cp = Utf8ToCp1251(name);
  // A name longer than 32 cp1251 bytes is cut, and one of exactly 32 bytes has no zero after it.
  std::memcpy(b.data(), cp.data(), std::min<size_t>(cp.size(), 32));
  b[32] = type;
  PutU16(b.data() + 33, vpid);
  PutU16(b.data() + 35, apid);
  b[37] = 0xA1;
  b[38] = 0xA2;
  b[39] = scrambled;
  b[40] = running;
  b[41] = 0xB1;
  b[44] = 0xB4;
  return b;
}

ChannelEntry Entry(const char* name, uint8_t type) {
  // Every entry from here has PIDs 100 and 101, no scrambling and running state 4.
  Bytes b = EntryBytes(name, type, 100, 101, 0, 4);
  return ChannelEntry::FromBytes(b.data());
}

class ChlFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("chl_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

}  // namespace

TEST(ChannelEntry, RoundTripsHandWrittenBytes) {
  // A video PID of 0x1FFF checks that both bytes of the 16-bit field survive the round trip.
  Bytes b = EntryBytes("Первый канал", 1, 0x1FFF, 0x0100, 1, 4);
  ChannelEntry e = ChannelEntry::FromBytes(b.data());
  EXPECT_EQ(e.Name(), "Первый канал");
  EXPECT_EQ(e.serviceType, 1);
  EXPECT_EQ(e.videoPid, 0x1FFF);
  EXPECT_EQ(e.audioPid, 0x0100);
  EXPECT_EQ(e.scrambling, 1);
  EXPECT_EQ(e.runningState, 4);
  Bytes back(45);
  e.ToBytes(back.data());
  EXPECT_EQ(back, b);

  // A 32-byte name without a terminator is read within its field.
  Bytes full = EntryBytes("", 1, 0, 0, 0, 0);
  std::memset(full.data(), 'N', 32);
  EXPECT_EQ(ChannelEntry::FromBytes(full.data()).Name(), std::string(32, 'N'));
}

TEST(ChannelEntry, DisplayTexts) {
  struct TypeCase {
    int type;
    const char* text;
  };
  // The cases sit on both sides of each edge of the type mapping (11/12/13, 16/17, 126/127,
  // 254/255), so each boundary is pinned.
  const TypeCase types[] = {{0, "резерв"},        {1, "телевидение"},   {2, "радио"},         {3, "не определено"},
                            {11, "не определено"}, {12, "данные"},        {13, "не определено"}, {16, "не определено"},
                            {17, "резерв"},        {126, "резерв"},       {127, "не определено"}, {254, "не определено"},
                            {255, "резерв"}};
  for (const auto& c : types) EXPECT_EQ(ServiceTypeText(c.type), c.text) << c.type;
  const TypeCase running[] = {{0, "не определено"}, {1, "не передается"}, {2, "не определено"},
                              {3, "не определено"}, {4, "передается"},    {5, "резерв"},
                              {255, "резерв"}};
  for (const auto& c : running) EXPECT_EQ(RunningStateText(c.type), c.text) << c.type;
  EXPECT_EQ(ScramblingText(0), "нет");
  EXPECT_EQ(ScramblingText(1), "да");
  EXPECT_EQ(ScramblingText(2), "");

  struct PidCase {
    uint8_t type;
    uint16_t v, a;
    const char *vText, *aText;
  };
  // A video PID of 0 shows "---". A type-2 service shows "---" for video whatever its PID, while
  // its audio PID still shows.
  const PidCase pids[] = {{1, 512, 650, "512", "650"}, {1, 0, 0, "---", "---"}, {2, 512, 650, "---", "650"}};
  for (const auto& c : pids) {
    Bytes b = EntryBytes("x", c.type, c.v, c.a, 0, 4);
    ChannelEntry e = ChannelEntry::FromBytes(b.data());
    EXPECT_EQ(VideoPidText(e), c.vText);
    EXPECT_EQ(AudioPidText(e), c.aText);
  }
  // Passing 4 gives "5" in the first column, so the row number shown is one above the index.
  auto row = ChannelRowTexts(Entry("ORT", 1), 4);
  EXPECT_EQ(row[0], "5");
  EXPECT_EQ(row[1], "ORT");
  EXPECT_EQ(row[4], "нет");
  EXPECT_EQ(ChannelColumnCaptions()[3], "Состояние");
}

TEST(ChannelTableAnswer, StatusByteOrEntries) {
  // Both values start at 7 so the checks below prove the call wrote them.
  int status = 7, count = 7;
  std::vector<ChannelEntry> entries;
  const uint8_t two = 2;
  // A one-byte answer is a bare status. The result is count -1 and no entries.
  ASSERT_TRUE(DecodeChannelTableAnswer(&two, 1, status, count, entries));
  EXPECT_EQ(status, 2);
  EXPECT_EQ(count, -1);

  // A longer answer is a count byte followed by 45-byte entries, and it decodes to status 0.
  Bytes a = {2};
  Bytes e1 = EntryBytes("A", 1, 1, 2, 0, 4), e2 = EntryBytes("B", 2, 3, 4, 1, 1);
  a.insert(a.end(), e1.begin(), e1.end());
  a.insert(a.end(), e2.begin(), e2.end());
  ASSERT_TRUE(DecodeChannelTableAnswer(a.data(), a.size(), status, count, entries));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(entries[1].Name(), "B");

  // Both values are set to 9 to show that a failed decode leaves them untouched. The decode fails
  // for an answer one byte short and for a count of 31.
  status = 9;
  count = 9;
  EXPECT_FALSE(DecodeChannelTableAnswer(a.data(), a.size() - 1, status, count, entries));
  Bytes many(1 + 31 * 45, 0);
  many[0] = 31;  // more than one answer can hold
  EXPECT_FALSE(DecodeChannelTableAnswer(many.data(), many.size(), status, count, entries));
  EXPECT_EQ(status, 9);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(EncodeReadChannelTableRequest(2), (Bytes{0x68, 0x02}));
}

TEST(ChannelTableView, DotsCaptionsAndEnd) {
  ChannelTableView v;
  // Each status-2 call adds a dot and returns false. The eleventh dot empties the string.
  v.OnTable(2, -1, {});
  EXPECT_EQ(v.caption, "Чтение списка каналов .");
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(v.OnTable(2, -1, {}));
  EXPECT_EQ(v.dots, "..........");
  v.OnTable(2, -1, {});
  EXPECT_EQ(v.dots, "");  // grew beyond 10: emptied
  v.caption.clear();
  v.OnTable(7, -1, {});
  EXPECT_EQ(v.caption, "");  // statuses above 4 leave the caption

  // Status 4 ends the reading with an empty list and returns true.
  EXPECT_TRUE(v.OnTable(4, -1, {}));
  EXPECT_EQ(v.count, 0);
  EXPECT_EQ(v.ListCaption(), "Список каналов пуст.");

  ChannelTableView w;
  EXPECT_TRUE(w.OnTable(0, 2, {Entry("A", 1), Entry("B", 2)}));
  EXPECT_EQ(w.count, 2);
  EXPECT_EQ(w.ListCaption(), "Список каналов. Всего - 2 записей.");
  w.fileOpen = true;
  w.title = "/tmp/x.chl";
  EXPECT_EQ(w.ListCaption(), "/tmp/x.chl - Список каналов. Всего - 2 записей.");
}

TEST_F(ChlFileTest, SaveOpenAndRefusals) {
  std::vector<ChannelEntry> entries;
  for (int i = 0; i < 8; ++i) entries.push_back(Entry(("Ch" + std::to_string(i)).c_str(), 1));
  // Header layout: a 9-byte signature, bytes 9 and 10 set to 1, byte 11 zero, a 32-bit count at 12
  // and zeros up to 33. With 8 entries, bytes 34-338 repeat the first 305 entry bytes (6 × 45 +
  // 35).
  ASSERT_TRUE(SaveChl(Path("a.chl"), entries));
  auto data = ReadWholeFile(Path("a.chl"));
  ASSERT_TRUE(data);
  ASSERT_EQ(data->size(), 339u + 8 * 45);
  EXPECT_EQ(std::string(data->begin(), data->begin() + 9), "CHLQUAREN");
  EXPECT_EQ((*data)[9], 1);
  EXPECT_EQ((*data)[10], 1);
  EXPECT_EQ((*data)[11], 0);
  EXPECT_EQ(GetI32(data->data() + 12), 8);
  for (int i = 16; i < 34; ++i) EXPECT_EQ((*data)[i], 0);
  // Bytes 34..338: entries 0..5 and the first 35 bytes of entry 6.
  EXPECT_TRUE(std::equal(data->begin() + 34, data->begin() + 339, data->begin() + 339));

  auto r = OpenChl(Path("a.chl"));
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_EQ(r.entries.size(), 8u);
  EXPECT_EQ(r.entries[7].Name(), "Ch7");

  // Exactly 339 bytes with count 0: an empty table. Header bytes 34.. are ignored.
  Bytes empty = EncodeChl({});
  ASSERT_EQ(empty.size(), 339u);
  EXPECT_TRUE(std::all_of(empty.begin() + 16, empty.end(), [](uint8_t b) { return b == 0; }));
  // A stray byte in the header from byte 34 onward must not affect reading.
  empty[100] = 0x55;
  r = ParseChl(empty);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.entries.empty());

  struct Case {
    const char* what;
    Bytes data;
    const char* message;
  };
  Bytes wrongMagic = *data;
  // Byte 10 counts as part of the file type, so changing it gives the unknown-type refusal.
  wrongMagic[10] = 2;
  Bytes shortEntries = *data;
  // Seven whole entries plus 44 bytes leaves the eighth one byte short.
  shortEntries.resize(339 + 7 * 45 + 44);
  Bytes tooMany = EncodeChl({});
  // A count of 101 is expected to be refused even with all its bytes present.
  PutU32(tooMany.data() + 12, 101);
  tooMany.resize(339 + 101 * 45, 0);
  Bytes negative = EncodeChl({});
  // Read as a signed 32-bit value, the count is -1.
  PutU32(negative.data() + 12, 0xFFFFFFFF);
  const Case cases[] = {
      {"338 bytes", Bytes(data->begin(), data->begin() + 338), "Неверная длина файла!"},
      {"wrong magic", wrongMagic, "Неизвестный тип файла!"},
      {"entries end early", shortEntries, "Ошибка чтения файла/неверная длина файла!"},
      {"101 entries", tooMany, "Ошибка чтения файла/неверная длина файла!"},
      {"negative count", negative, "Ошибка чтения файла/неверная длина файла!"},
  };
  // Each refusal carries its fixed message and returns no entries.
  for (const auto& c : cases) {
    auto res = ParseChl(c.data);
    EXPECT_FALSE(res.ok) << c.what;
    EXPECT_EQ(res.message, c.message) << c.what;
    EXPECT_TRUE(res.entries.empty()) << c.what;
  }

  // A failed save leaves the old file.
  fs::create_directories(Path("dir"));
  // One save targets a directory and the other a missing folder. Neither may touch a.chl.
  EXPECT_FALSE(SaveChl(Path("dir"), entries));
  EXPECT_FALSE(SaveChl(Path("no/such/x.chl"), entries));
  EXPECT_EQ(*ReadWholeFile(Path("a.chl")), *data);
  EXPECT_FALSE(OpenChl(Path("missing.chl")).ok);
}
