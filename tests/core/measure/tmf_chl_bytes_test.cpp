// Measurement records, .tmf files and .chl files checked against byte images written out
// by hand, field by field.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/cp1251.h"
#include "common/files.h"
#include "common/tables.h"
#include "measure/channel_table.h"
#include "measure/meas_protocol.h"
#include "support/temp_dir.h"

using namespace dravion;
namespace fs = std::filesystem;

namespace {

void Put(Bytes& b, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t v : bytes) b[at++] = v;
}
void PutText(Bytes& b, size_t at, const std::string& cp1251) { std::memcpy(b.data() + at, cp1251.data(), cp1251.size()); }

// The record a measurement of 12245.75 MHz builds: see the inputs in the test below.
Bytes HandWrittenBuiltRecord() {
  Bytes b(549, 0);
  Put(b, 0, {0xFF, 0xFF});  // not yet in the meter
  PutText(b, 4, "036.0E-12245H ");
  Put(b, 22, {0x6F, 0x12, 0x83, 0x3A});  // preBER 1e-3f
  Put(b, 26, {0x00, 0x00, 0x00, 0x00});  // postBER 0
  Put(b, 30, {120, 0x2D, 0x00, 95});     // MER, noise margin 45, C/N
  Put(b, 34, {30, 14, 2, 3, 9});         // 14:30 2.3.2009
  const size_t k = 39;                   // the data block
  PutText(b, k, "NTV+");
  Put(b, k + 17, {36, 0, 'E'});
  Put(b, k + 20, {0x6A, 0xFF});  // -350 + 200 (20 dB attenuator)
  Put(b, k + 22, {0xD5, 0x2F});  // 12245 MHz
  Put(b, k + 24, {0x6C, 0x6B});  // 27500 kS/s
  Put(b, k + 26, {0x95, 0x04});  // H, rate 5, DVB-S2, 8PSK
  Put(b, k + 28, {0xB7, 0xA5, 0xB3, 0xA3, 0x00, 0x00, 0x2D, 0x00});
  PutText(b, 294, Utf8ToCp1251("Частота = 12245.75 МГц, уровень = -15.0 дБм."));
  return b;
}

class FilesBytes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Made()); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  test::TempDir dir_{"dravion_review_meas"};
};

}  // namespace

TEST(MeasRecordBytes, BuiltRecordHasExactlyTheseBytes) {
  MeasRecordInputs in;
  in.status.level = -350;
  in.status.state = 0x26;  // locked, 20 dB attenuator, DVB-S rate 2
  in.status.s2 = 0x45;     // DVB-S2 rate 5, modulation 2
  in.quality.preBer = 1e-3f;
  in.quality.postBer = 0.0f;
  in.quality.noiseMargin = 45;
  in.quality.mer = 120;
  in.quality.cn = 95;
  const char network[] = "NTV+";
  std::memcpy(in.ident.networkName.data(), network, 4);
  in.ident.posDegrees = 36;
  in.ident.posFraction = 0;
  in.ident.posLetter = 'E';
  in.params.symbolRate = 27500;
  in.params.polarisation = 1;
  in.params.modulation = 2;
  in.rfText = "12245.75";
  in.levelText = "-15.0 дБм";
  in.cnText = "9.5";
  in.noiseMarginText = "-";
  in.attenuatorBox = true;
  in.variant = kVariantVX30;  // the code rate comes from status byte 3
  in.posDegrees = 36;
  in.posTenths = 0;
  in.posWest = false;
  in.year = 2009, in.month = 3, in.day = 2, in.hour = 14, in.minute = 30;
  EXPECT_EQ(BuildMeasRecord(in).ToBytes(), HandWrittenBuiltRecord());

  // The other models take the code rate from status byte 2 bits 4-6 (2 here).
  in.variant = kVariantVX40;
  Bytes want = HandWrittenBuiltRecord();
  Put(want, 39 + 26, {0x89, 0x04});
  EXPECT_EQ(BuildMeasRecord(in).ToBytes(), want);
}

TEST(MeasRecordBytes, HandWrittenRecordReadsFieldByField) {
  Bytes b = HandWrittenBuiltRecord();
  Put(b, 0, {0x05, 0x00});
  const TMeasRecord r = TMeasRecord::FromBytes(b.data());
  EXPECT_EQ(r.slot, 5);
  EXPECT_EQ(r.Name(), "036.0E-12245H ");
  EXPECT_FLOAT_EQ(r.preBer, 1e-3f);
  EXPECT_EQ(r.mer, 120);
  EXPECT_EQ(r.noiseMargin, 45);
  EXPECT_EQ(r.cn, 95);
  EXPECT_EQ(r.day, 2);
  EXPECT_EQ(r.year, 9);
  EXPECT_EQ(r.block.NetworkName(), "NTV+");
  EXPECT_EQ(r.block.posLetter, 'E');
  EXPECT_EQ(r.block.level, -150);
  EXPECT_EQ(r.block.rfMHz, 12245);
  EXPECT_EQ(r.block.symbolRate, 27500);
  EXPECT_EQ(r.block.Polarisation(), 1);
  EXPECT_EQ(r.block.CodeRate(), 5);
  EXPECT_EQ(r.block.Standard(), 1);
  EXPECT_EQ(r.block.Modulation(), 1);
  EXPECT_TRUE(r.block.ValuesValid());
  EXPECT_TRUE(r.block.CnValid());
  EXPECT_FALSE(r.block.NoiseMarginValid());
  EXPECT_EQ(r.Comment(), "Частота = 12245.75 МГц, уровень = -15.0 дБм.");
  // The link form is record bytes 4..293.
  const auto link = r.LinkBytes();
  EXPECT_TRUE(std::equal(link.begin(), link.end(), b.begin() + 4));
  EXPECT_EQ(r.ToBytes(), b);
}

TEST_F(FilesBytes, TmfOpenAndSaveByteForByte) {
  Bytes rec1 = HandWrittenBuiltRecord();
  Put(rec1, 0, {0x03, 0x00});
  Bytes rec2 = HandWrittenBuiltRecord();
  Put(rec2, 2, {0x11, 0x22});  // bytes the program does not use are carried
  rec2[4 + 16] = 'X';          // a name that fills its field without a terminator
  Bytes file = {'T', 'M', 'F', 'Q', 'U', 'A', 'R', 'E', 'N', '1', '2', '0'};
  file.insert(file.end(), rec1.begin(), rec1.end());
  file.insert(file.end(), rec2.begin(), rec2.end());
  const std::string path = Write("p.tmf", file);

  MeasProtocol p;
  ASSERT_TRUE(p.OpenFile(path).ok);
  ASSERT_EQ(p.records.size(), 2u);
  EXPECT_EQ(p.records[0].slot, 3);
  EXPECT_EQ(p.records[1].zero2, 0x2211);

  // Saved for a VX-40: magic 110, every slot 0xFFFF, everything else as read.
  ASSERT_TRUE(p.SaveFile(kVariantVX40));
  Bytes want = {'T', 'M', 'F', 'Q', 'U', 'A', 'R', 'E', 'N', '1', '1', '0'};
  Put(rec1, 0, {0xFF, 0xFF});
  want.insert(want.end(), rec1.begin(), rec1.end());
  want.insert(want.end(), rec2.begin(), rec2.end());
  auto got = ReadWholeFile(path);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, want);
  ASSERT_TRUE(p.SaveFile(kVariantVX30));
  got = ReadWholeFile(path);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(got->begin(), got->begin() + 12), "TMFQUAREN120");
}

namespace {

Bytes HandWrittenEntry(const std::string& cp1251Name, uint8_t type, uint16_t vpid, uint16_t apid, uint8_t fill) {
  Bytes e(45, 0);
  PutText(e, 0, cp1251Name);
  e[32] = type;
  Put(e, 33, {static_cast<uint8_t>(vpid), static_cast<uint8_t>(vpid >> 8), static_cast<uint8_t>(apid),
              static_cast<uint8_t>(apid >> 8), fill, static_cast<uint8_t>(fill + 1), 1, 4, fill,
              static_cast<uint8_t>(fill + 2), static_cast<uint8_t>(fill + 3), static_cast<uint8_t>(fill + 4)});
  return e;
}

}  // namespace

TEST_F(FilesBytes, ChlFileByteForByte) {
  const Bytes e0 = HandWrittenEntry("\xCF\xE5\xF0\xE2\xFB\xE9", 1, 0x0200, 0x0290, 0x10);  // "Первый"
  const Bytes e1 = HandWrittenEntry("Radio", 2, 0x0000, 0x1FFE, 0x20);
  Bytes file(339, 0);
  Put(file, 0, {'C', 'H', 'L', 'Q', 'U', 'A', 'R', 'E', 'N', 0x01, 0x01, 0x00});
  Put(file, 12, {0x02, 0x00, 0x00, 0x00});
  std::memcpy(file.data() + 34, e0.data(), 45);  // the start of the entry array
  std::memcpy(file.data() + 79, e1.data(), 45);
  file.insert(file.end(), e0.begin(), e0.end());
  file.insert(file.end(), e1.begin(), e1.end());

  const ChlLoadResult r = ParseChl(file);
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_EQ(r.entries.size(), 2u);
  const ChannelEntry& c = r.entries[0];
  EXPECT_EQ(c.Name(), "Первый");
  EXPECT_EQ(c.serviceType, 1);
  EXPECT_EQ(c.videoPid, 0x0200);
  EXPECT_EQ(c.audioPid, 0x0290);
  EXPECT_EQ(c.spare37[0], 0x10);
  EXPECT_EQ(c.spare37[1], 0x11);
  EXPECT_EQ(c.scrambling, 1);
  EXPECT_EQ(c.runningState, 4);
  EXPECT_EQ(c.spare41[3], 0x14);
  EXPECT_EQ(ChannelRowTexts(r.entries[1], 1),
            (std::array<std::string, 7>{"2", "Radio", "радио", "передается", "да", "---", "8190"}));

  EXPECT_EQ(EncodeChl(r.entries), file);

  // The 305 header bytes are ignored when reading; a magic of another version is refused.
  Bytes other = file;
  other[100] = 0xEE;
  EXPECT_TRUE(ParseChl(other).ok);
  other[10] = 0x02;
  const ChlLoadResult refused = ParseChl(other);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "Неизвестный тип файла!");
}
