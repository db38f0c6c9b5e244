// Satellite list files checked against whole file texts written out by hand: the exact
// bytes of a new file, the key-by-key update of an existing one, and the reading of a
// file as other satellite software writes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/files.h"
#include "satdir/sat_list_file.h"
#include "support/temp_dir.h"

using namespace dravion;
namespace fs = std::filesystem;

namespace {

class SatListFileBytes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Made()); }
  std::string PathOf(const std::string& name) const { return dir_ / name; }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
    return PathOf(name);
  }
  static std::string Read(const std::string& path) {
    auto data = ReadWholeFile(path);
    return data ? std::string(data->begin(), data->end()) : std::string("<missing>");
  }
  test::TempDir dir_{"dravion_review_slf"};
};

TransponderRecord Tp(uint16_t freq, uint8_t pol, uint16_t sr, int modulation, int code) {
  TransponderRecord t;
  t.freqMHz = freq;
  t.polarisation = pol;
  t.symbolRate = sr;
  t.SetModulation(modulation);
  t.SetCodeRateCode(code);
  return t;
}

// Two satellites whose transponders are interleaved in the table; satellite 1 is written.
SatDirectory TwoSatellites() {
  SatDirectory dir;
  SatRecord other;
  other.SetName("Other");
  dir.AddSatellite(other);
  SatRecord s;
  s.SetName("Ямал 201");  // cp1251 DF EC E0 EB
  s.slot = 4;
  s.posCode = 130;
  s.posDegrees = 13;
  s.posTenths = 0;
  s.posWest = 0;
  s.band = 1;
  s.updateDate = PackDate(2, 3, 2009);
  dir.AddSatellite(s);
  dir.AddTransponder(1, Tp(11034, 0, 27500, 0, 2));    // DVB-S 3/4
  dir.AddTransponder(0, Tp(12000, 1, 1000, 0, 0));     // the other satellite's
  dir.AddTransponder(1, Tp(12149, 1, 30000, 2, 1));    // 8PSK 2/3
  dir.AddTransponder(1, Tp(10700, 3, 22000, 1, 31));   // QPSK DVB-S2, no rate
  return dir;
}

}  // namespace

TEST_F(SatListFileBytes, NewFileHasExactlyTheseBytes) {
  const SatDirectory dir = TwoSatellites();
  const std::string path = PathOf("new.slf");
  ASSERT_TRUE(WriteSatListFile(dir, 1, path));
  const std::string expected =
      "[SATTYPE]\r\n"
      "1=0130\r\n"
      "2=\xDF\xEC\xE0\xEB 201\r\n"
      "3=013.0E\r\n"
      "4=Ku\r\n"
      "[UPDATE]\r\n"
      "0=2,MAR,2009\r\n"
      "[DVB]\r\n"
      "0=3\r\n"
      "1=11034,V,27500,3/4\r\n"
      "2=12149,H,30000,2/3,S2;8PSK\r\n"
      "3=10700,R,22000,N/A,S2;QPSK\r\n";
  EXPECT_EQ(Read(path), expected);
}

TEST_F(SatListFileBytes, ExistingFileIsUpdatedKeyByKey) {
  const SatDirectory dir = TwoSatellites();
  // Keys the program does not write stay where they are; keys it writes are replaced in
  // place or added at the end of their section; a missing section goes to the end; the old
  // "DVB" section goes and is built anew at the end.
  const std::string path = Write("old.slf",
                                 "[SATTYPE]\r\n"
                                 "1=0000\r\n"
                                 "2=Old name\r\n"
                                 "5=keep me\r\n"
                                 "[DVB]\r\n"
                                 "0=5\r\n"
                                 "1=11000,H,27500,3/4\r\n"
                                 "5=12000,V,1000,Auto\r\n"
                                 "[EXTRA]\r\n"
                                 "x=1\r\n");
  ASSERT_TRUE(WriteSatListFile(dir, 1, path));
  const std::string expected =
      "[SATTYPE]\r\n"
      "1=0130\r\n"
      "2=\xDF\xEC\xE0\xEB 201\r\n"
      "5=keep me\r\n"
      "3=013.0E\r\n"
      "4=Ku\r\n"
      "[EXTRA]\r\n"
      "x=1\r\n"
      "[UPDATE]\r\n"
      "0=2,MAR,2009\r\n"
      "[DVB]\r\n"
      "0=3\r\n"
      "1=11034,V,27500,3/4\r\n"
      "2=12149,H,30000,2/3,S2;8PSK\r\n"
      "3=10700,R,22000,N/A,S2;QPSK\r\n";
  EXPECT_EQ(Read(path), expected);
}

TEST_F(SatListFileBytes, ForeignFileReadsFieldByField) {
  // Lower-case section and key names, a name longer than 15 characters, an empty position
  // text (the code gives the position), a lower-case band, a date in another order, a gap
  // in the numbering and a blank after the first comma.
  const std::string path = Write("foreign.ini",
                                 "[sattype]\n"
                                 "1=3300\n"
                                 "2= Intelsat 903 long name \n"
                                 "3=\n"
                                 "4=c\n"
                                 "[Update]\n"
                                 "0=2009 mar 15\n"
                                 "[dvb]\n"
                                 "0=4\n"
                                 "1=3840,R,2963,3/4\n"
                                 "2=4055,l,27500,3/5,S2;8PSK\n"
                                 "4=11000, H,1000,auto\n");
  SatDirectory dir;
  const SatListReadResult r = ReadSatListFiles(dir, {path}, 150);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(dir.SatCount(), 1);
  const SatRecord& s = dir.Sat(0);
  EXPECT_EQ(s.Name(), "Intelsat 903 lo");
  EXPECT_EQ(s.slot, kNoSatSlot);
  EXPECT_EQ(s.posCode, 3300);
  EXPECT_EQ(s.posDegrees, 30);
  EXPECT_EQ(s.posTenths, 0);
  EXPECT_EQ(s.posWest, 1);
  EXPECT_EQ(s.band, 0);
  EXPECT_EQ(s.updateDate, PackDate(15, 3, 2009));
  ASSERT_EQ(r.captions.size(), 1u);
  EXPECT_EQ(r.captions[0], "030.0W Intelsat 903 lo");

  const std::vector<TransponderRecord> want = {
      Tp(3840, 3, 2963, 0, 2),   // R, DVB-S 3/4
      Tp(4055, 2, 27500, 2, 0),  // l upper-cased, 8PSK 3/5
      Tp(11000, 0, 1000, 0, 5),  // " H" is no letter: vertical; "auto" under DVB-S
  };
  EXPECT_EQ(dir.TranspondersOf(0), want);

  // The record bytes of a transponder read from a file: spare bytes 0, owner 0.
  const Bytes b = dir.TranspondersOf(0)[1].Encode();
  EXPECT_EQ(b, (Bytes{0x00, 0xD7, 0x0F, 0x02, 0x40, 0x6C, 0x6B, 0x00, 0x00, 0x00}));
}

TEST_F(SatListFileBytes, WrittenFileReadsBackRecordForRecord) {
  const SatDirectory dir = TwoSatellites();
  const std::string path = PathOf("back.slf");
  ASSERT_TRUE(WriteSatListFile(dir, 1, path));
  SatDirectory back;
  ASSERT_TRUE(ReadSatListFiles(back, {path}, 150).ok);
  ASSERT_EQ(back.SatCount(), 1);
  SatRecord want = dir.Sat(1);
  want.slot = kNoSatSlot;
  EXPECT_EQ(back.Sat(0).Encode(), want.Encode());
  std::vector<TransponderRecord> tps = dir.TranspondersOf(1);
  for (auto& t : tps) t.owner = 0;
  EXPECT_EQ(back.TranspondersOf(0), tps);
}
