/*
 * Tests the key-by-key text profile format and the satellite list files built on it. ProfileFile
 * reads sections and keys without regard to case and saves with CRLF line ends, keeping keys it
 * was not told to change. ReadSatListFiles turns each file into one satellite with its
 * transponders and reports paths, captions and notices, within the 99-satellite, per-model and
 * whole-table limits. WriteSatListFile writes one satellite of a SatDirectory back into such a
 * file, and reading it back gives the same records. Each fixture test works in its own temporary
 * folder, made in SetUp and removed in TearDown.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>

#include "common/files.h"
#include "satdir/profile_file.h"
#include "satdir/sat_list_file.h"
#include "support/file_size_limit.h"

using namespace dravion;
namespace fs = std::filesystem;

namespace {

// The folder name holds the process id and the test name, so separate runs and separate tests
// never share a folder; SetUp removes whatever an earlier run left under that name before creating
// it.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("dravion_satlist_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // owner_all is set first so remove_all can enter and delete the folder whatever its
    // permissions, and the error_code overloads keep teardown from throwing.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  // Binary mode writes "\n" and "\r\n" to disk unchanged, so tests can compare line ends; the
  // temporary ofstream is closed at the end of its statement, before the path is returned.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A missing file reads as "<missing>", so it cannot compare equal to an expected empty text.
  std::string Read(const std::string& path) {
    auto data = ReadWholeFile(path);
    return data ? std::string(data->begin(), data->end()) : std::string("<missing>");
  }
  fs::path dir_;
};

using ProfileFileTest = TempDir;
using SatListFileTest = TempDir;

}  // namespace

TEST(ProfileFile, ReadRules) {
  ProfileFile f;
  std::string longValue(3000, 'x');
  f.Parse("top=before any section\n[SatType]\r\n  Name = Hot Bird 13E  \r\n1=0130\r\nHex=0x1F\nneg=-12\n"
          "bad=abc\nlead=12abc\nlong=" + longValue + "\r\nnoequals\n[other]\nName=second\n[SATTYPE]\nExtra=dup\n");
  EXPECT_EQ(f.ReadString("sattype", "NAME"), "Hot Bird 13E");
  EXPECT_EQ(f.ReadString("SATTYPE", "missing", "def"), "def");
  EXPECT_EQ(f.ReadString("nosuch", "Name"), "");
  EXPECT_EQ(f.ReadString("OTHER", "name"), "second");
  // ReadInt takes leading zeros as decimal, a 0x prefix as hex and a minus sign, stops at the
  // first non-digit ("12abc" gives 12), and falls back to the default when there are no digits at
  // all.
  EXPECT_EQ(f.ReadInt("SATTYPE", "1", -1), 130);  // leading zeros are decimal
  EXPECT_EQ(f.ReadInt("SATTYPE", "hex", -1), 31);
  EXPECT_EQ(f.ReadInt("SATTYPE", "neg", 0), -12);
  EXPECT_EQ(f.ReadInt("SATTYPE", "bad", 77), 77);
  EXPECT_EQ(f.ReadInt("SATTYPE", "lead", 0), 12);
  EXPECT_EQ(f.ReadInt("SATTYPE", "missing", 5), 5);
  // A 3000-character value is cut to kMaxValueLength when parsed.
  EXPECT_EQ(f.ReadRaw("SATTYPE", "long").size(), ProfileFile::kMaxValueLength);
  EXPECT_TRUE(f.HasSection("Other"));
  // A line without '=' defines no key.
  EXPECT_FALSE(f.HasKey("SATTYPE", "noequals"));
}

TEST_F(ProfileFileTest, WritesKeyByKeyAndKeepsTheRest) {
  std::string path = Write("a.ini", "; comment\n[SATTYPE]\n1=0130\nfoo=bar\n\n[Mine]\nkeep=1\n[DVB]\n0=5\n1=x\n");
  ProfileFile f;
  ASSERT_TRUE(f.Load(path));
  f.WriteRaw("sattype", "1", "0192");      // replaced in place
  // WriteString stores the text in cp1251, the single bytes the expected file holds, and
  // ReadString turns it back into the same text below.
  f.WriteString("SATTYPE", "2", "Экспресс");  // appended to its section, before the blank line
  f.EraseSection("dvb");
  f.WriteInt("DVB", "0", 0);  // section added at the end
  // Save ends every line with CRLF, including lines that were loaded with LF alone.
  ASSERT_TRUE(f.Save(path));
  EXPECT_EQ(Read(path),
            "; comment\r\n[SATTYPE]\r\n1=0192\r\nfoo=bar\r\n2=\xDD\xEA\xF1\xEF\xF0\xE5\xF1\xF1\r\n\r\n[Mine]\r\nkeep=1\r\n"
            "[DVB]\r\n0=0\r\n");
  ProfileFile g;
  ASSERT_TRUE(g.Load(path));
  EXPECT_EQ(g.ReadString("SATTYPE", "2"), "Экспресс");

  // Missing file: every key missing, no failure. A folder: failure.
  ProfileFile missing;
  // A missing file loads as empty and succeeds, while a folder cannot be read as a file and fails.
  EXPECT_TRUE(missing.Load((dir_ / "none.slf").string()));
  EXPECT_TRUE(missing.Lines().empty());
  EXPECT_FALSE(missing.Load(dir_.string()));
}

TEST(SatListLines, TransponderLines) {
  struct Case {
    const char* line;
    uint16_t freq;
    uint8_t pol;
    uint16_t sr;
    int modulation;
    int code;
  };
  // The polarisation is read from the first character of its field, in either case ('r' gives 3),
  // so " H" and the unknown "X" give 0. With no rate field the code is 5 (Auto). A rate the
  // modulation does not allow, such as 3/5 without "S2;" or 7/8 under QPSK, or "3/4 " with its
  // trailing blank, gives 31 (N/A). Fields after the modulation are ignored.
  const Case cases[] = {
      {"11778,H,27500,3/4", 11778, 1, 27500, 0, 2},
      {"11778,V,27500,2/3,S2;8PSK", 11778, 0, 27500, 2, 1},
      {"11778, H,27500,3/4", 11778, 0, 27500, 0, 2},     // a blank before the letter: vertical
      {"12000,r,30000", 12000, 3, 30000, 0, 5},          // no rate: Auto
      {"12000,L,30000,3/5", 12000, 2, 30000, 0, 31},      // DVB-S2 rate without "S2;": N/A
      {"12000,H,30000,7/8,S2;QPSK,extra", 12000, 1, 30000, 1, 31},
      {"12000,X,30000,auto,S2;16APSK", 12000, 0, 30000, 3, 6},
      {"12000", 12000, 0, 0, 0, 5},
      {"12000,H,30000,3/4 ", 12000, 1, 30000, 0, 31},     // blanks are not removed
  };
  for (const Case& c : cases) {
    TransponderRecord t = ParseTransponderLine(c.line);
    EXPECT_EQ(t.freqMHz, c.freq) << c.line;
    EXPECT_EQ(t.polarisation, c.pol) << c.line;
    EXPECT_EQ(t.symbolRate, c.sr) << c.line;
    EXPECT_EQ(t.Modulation(), c.modulation) << c.line;
    EXPECT_EQ(t.CodeRateCode(), c.code) << c.line;
    // A record parsed from a line always has its spare bytes and owner at zero.
    EXPECT_EQ(t.spare0 | t.spare9 | t.owner, 0) << c.line;
  }

  TransponderRecord t;
  t.freqMHz = 11778, t.polarisation = 1, t.symbolRate = 27500;
  t.SetModulation(0), t.SetCodeRateCode(2);
  EXPECT_EQ(TransponderLine(t), "11778,H,27500,3/4");
  t.polarisation = 0, t.SetModulation(2), t.SetCodeRateCode(1);
  EXPECT_EQ(TransponderLine(t), "11778,V,27500,2/3,S2;8PSK");
  t.SetCodeRateCode(31);
  EXPECT_EQ(TransponderLine(t), "11778,V,27500,N/A,S2;8PSK");
  // Codes the line format has no text for are written without letter or suffix.
  t.polarisation = 7, t.SetModulation(6);
  // Polarisation 7 has no letter and modulation 6 no suffix, so both fields come out empty or
  // absent.
  EXPECT_EQ(TransponderLine(t), "11778,,27500,N/A");
}

TEST(SatListLines, Dates) {
  struct Case {
    const char* text;
    uint16_t date;
  };
  // A date line needs exactly three fields (day, month name and year), in any of the orders shown
  // and split by commas or blanks, with empty fields skipped. Two or four fields, or a single
  // dotted field, give 0. A numeric or unknown month leaves the month 0, and a two-digit year
  // gives 2000.
  const Case cases[] = {
      {"2,MAR,2009", 0x1262}, {"MAR 2 2009", 0x1262}, {"2009, mar ,, 2", 0x1262}, {" 2 ,MAR,2009 ", 0x1262},
      {"2,MAR", 0},           {"2,MAR,2009,1", 0},    {"2.3.2009", 0},          {"", 0},
      {"2,3,2009", PackDate(2, 0, 2009)},  // a numeric month sets no month
      {"2,XYZ,2009", PackDate(2, 0, 2009)}, {"2,MAR,09", PackDate(2, 3, 2000)},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDateLine(c.text), c.date) << c.text;
  EXPECT_EQ(DateLine(0x1262), "2,MAR,2009");
  EXPECT_EQ(DateLine(PackDate(5, 0, 2011)), "5,JAN,2011");
  // DateLine writes month 0 and month 13 alike as JAN.
  EXPECT_EQ(DateLine(PackDate(5, 13, 2011)), "5,JAN,2011");
}

// Among the six paths, the missing file is skipped without a notice, and the file whose name is
// only blanks adds neither its satellite nor its transponder. Only files that added a satellite
// appear in r.paths.
TEST_F(SatListFileTest, ReadingRules) {
  std::vector<std::string> paths = {
      Write("a.slf", "[SATTYPE]\n1=0130\n2=Hot Bird 13 B/C/E long name\n3=013.0E\n4=ku\n[UPDATE]\n0=2,MAR,2009\n"
                     "[DVB]\n0=3\n1=10719,V,27500,5/6\n3=10758, H,27500,2/3,S2;8PSK\n"),
      Write("b.ini", "[SATTYPE]\n1=3300\n2=NSS 7\n4=C\n[DVB]\n0=0\n"),
      Write("c.ini", "[SATTYPE]\n1=0\n2=Lower\n3=30.0w\n4=X\n"),
      Write("noname.slf", "[SATTYPE]\n1=0130\n2=   \n[DVB]\n0=1\n1=10000,H,1000\n"),
      (dir_ / "missing.slf").string(),
      Write("d.slf", "[SATTYPE]\n1=99999\n2=Far\n"),
  };
  SatDirectory dir;
  SatListReadResult r = ReadSatListFiles(dir, paths, 150);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.notices.empty());
  ASSERT_EQ(dir.SatCount(), 4);
  EXPECT_EQ(r.paths, (std::vector<std::string>{paths[0], paths[1], paths[2], paths[5]}));
  EXPECT_EQ(r.firstIndex, 0);

  const SatRecord& a = dir.Sat(0);
  EXPECT_EQ(a.Name(), "Hot Bird 13 B/C");
  EXPECT_EQ(a.slot, kNoSatSlot);
  EXPECT_EQ(a.posCode, 130);
  EXPECT_EQ(a.band, 1);
  EXPECT_EQ(a.updateDate, 0x1262);
  EXPECT_EQ(r.captions[0], "013.0E Hot Bird 13 B/C");
  // "DVB"/"0" = 3 with keys 1 and 3 only: two transponders.
  auto tps = dir.TranspondersOf(0);
  // DVB key 0 gives the count of keys to try, so with count 3 keys 1 to 3 are read and the absent
  // key 2 is skipped.
  ASSERT_EQ(tps.size(), 2u);
  EXPECT_EQ(tps[0].freqMHz, 10719);
  EXPECT_EQ(CodeRateText(tps[0].CodeRateCode(), tps[0].Modulation()), "5/6");
  EXPECT_EQ(tps[1].freqMHz, 10758);
  EXPECT_EQ(tps[1].polarisation, 0);  // " H" is no letter
  EXPECT_EQ(tps[1].Modulation(), 2);

  EXPECT_EQ(SatCaption(dir.Sat(1)), "030.0W NSS 7");  // from the code 3300
  EXPECT_EQ(dir.Sat(1).band, 0);
  EXPECT_EQ(dir.Sat(1).updateDate, 0);
  EXPECT_EQ(SatCaption(dir.Sat(2)), "030.0W Lower");  // upper-cased before parsing
  EXPECT_EQ(dir.Sat(2).band, 2);
  EXPECT_EQ(SatCaption(dir.Sat(3)), "000.0E Far");   // a code above 3600 gives no position
  EXPECT_EQ(dir.TransponderCount(), 2);

  // A path that cannot be read as a file is a failure; reading goes on.
  SatListReadResult bad = ReadSatListFiles(dir, {dir_.string(), paths[1]}, 150);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.firstIndex, 4);
  EXPECT_EQ(bad.paths, std::vector<std::string>{paths[1]});
  EXPECT_EQ(dir.SatCount(), 5);
}

TEST_F(SatListFileTest, TransponderCountAboveTheModelMaximum) {
  std::string text = "[SATTYPE]\n2=Big\n[DVB]\n0=160\n";
  for (int j = 1; j <= 160; ++j) text += std::to_string(j) + "=" + std::to_string(10000 + j) + ",H,27500,3/4\n";
  std::string path = Write("big.slf", text);
  SatDirectory dir;
  SatListReadResult r = ReadSatListFiles(dir, {path}, 150);
  // With a limit of 150 per satellite, the first 150 lines are kept (the last is 10000 + 150) and
  // one notice names the file. The 223 limit takes all 160 without a notice.
  EXPECT_EQ(dir.TransponderCount(), 150);
  EXPECT_EQ(dir.Transponder(149).freqMHz, 10150);
  ASSERT_EQ(r.notices.size(), 1u);
  EXPECT_EQ(r.notices[0].caption, "Предупреждение");  // key 44, built in Russian
  EXPECT_EQ(r.notices[0].text, "Maximum transponder count is exceeded");
  EXPECT_EQ(r.notices[0].path, path);

  SatDirectory vx30;
  EXPECT_TRUE(ReadSatListFiles(vx30, {path}, 223).notices.empty());
  EXPECT_EQ(vx30.TransponderCount(), 160);
}

TEST_F(SatListFileTest, TableLimits) {
  std::string path = Write("one.slf", "[SATTYPE]\n2=Sat\n[DVB]\n0=3\n1=10000,H,1\n2=10001,H,1\n3=10002,H,1\n");
  // 100 paths: 99 satellites and the "too many files" message.
  SatDirectory dir;
  // Each of the 100 paths names the same file, and every read adds a new satellite until the table
  // holds 99. The hundredth path sets tooManyFiles with its notice, and a later call with one path
  // does not set it.
  SatListReadResult r = ReadSatListFiles(dir, std::vector<std::string>(100, path), 150);
  EXPECT_EQ(dir.SatCount(), 99);
  EXPECT_EQ(r.paths.size(), 99u);
  EXPECT_TRUE(r.tooManyFiles);
  EXPECT_EQ(r.tooManyFilesNotice.caption, "Предупреждение");
  EXPECT_EQ(r.tooManyFilesNotice.text, "Слишком много файлов!\r\nМаксимальное количество - 99.");
  EXPECT_EQ(r.tooManyFilesNotice.icon, NoticeIcon::kInformation);
  EXPECT_FALSE(ReadSatListFiles(dir, {path}, 150).tooManyFiles);

  // A table that already holds 98 satellites takes one more file only.
  SatDirectory some;
  for (int i = 0; i < 98; ++i) some.AddSatellite(SatRecord{});
  // The 99-satellite limit counts satellites already in the table, so 98 existing ones leave room
  // for one file.
  SatListReadResult r2 = ReadSatListFiles(some, {path, path, path}, 150);
  EXPECT_EQ(some.SatCount(), 99);
  EXPECT_EQ(r2.paths.size(), 1u);

  // A table one transponder short of 22,077 takes one and stops.
  SatDirectory full;
  full.AddSatellite(SatRecord{});
  for (int i = 0; i < SatDirectory::kMaxTransponders - 1; ++i) ASSERT_TRUE(full.AddTransponder(0, TransponderRecord{}));
  // Only the file's first transponder fits. Its owner is 1, the index of the satellite just added,
  // and transponderTableFull reports the rest that were dropped.
  SatListReadResult r3 = ReadSatListFiles(full, {path}, 150);
  EXPECT_EQ(full.TransponderCount(), SatDirectory::kMaxTransponders);
  EXPECT_EQ(full.Transponders().back().freqMHz, 10000);
  EXPECT_EQ(full.Transponders().back().owner, 1);
  EXPECT_TRUE(r3.transponderTableFull);
}

TEST_F(SatListFileTest, WrittenFileReadsBack) {
  SatDirectory dir;
  SatRecord other;
  other.SetName("Other");
  dir.AddSatellite(other);
  SatRecord s;
  s.SetName("Экспресс АМ44");
  s.posCode = 3490;
  s.posDegrees = 11, s.posTenths = 0, s.posWest = 1;
  s.band = 2;
  s.updateDate = PackDate(28, 12, 2011);
  s.slot = 17;
  const int idx = dir.AddSatellite(s);
  TransponderRecord t;
  t.freqMHz = 3675, t.polarisation = 2, t.symbolRate = 3215;
  t.SetModulation(0), t.SetCodeRateCode(2);
  dir.AddTransponder(idx, t);
  dir.AddTransponder(0, t);  // another satellite's: not written
  TransponderRecord s2 = t;
  s2.freqMHz = 11000, s2.polarisation = 3, s2.symbolRate = 45000;
  s2.SetModulation(4), s2.SetCodeRateCode(3);
  dir.AddTransponder(idx, s2);
  TransponderRecord na = t;
  na.SetCodeRateCode(31);
  dir.AddTransponder(idx, na);

  // An existing file: its other keys stay, its old transponders go.
  std::string path = Write("out.slf", "[SATTYPE]\n2=Old\nComment=kept\n[DVB]\n0=9\n9=12000,H,1,1/2\n[Own]\nx=1\n");
  // The position text comes from the degree fields (11.0W), the code is written as four digits,
  // band 2 is written "C/Ku", and modulation 4 with code 3 is written "8/9,S2;32APSK". The old DVB
  // key 9 is gone, and key 0 counts only this satellite's three transponders.
  ASSERT_TRUE(WriteSatListFile(dir, idx, path));
  ProfileFile written;
  ASSERT_TRUE(written.Load(path));
  EXPECT_EQ(written.ReadString("SATTYPE", "Comment"), "kept");
  EXPECT_EQ(written.ReadString("Own", "x"), "1");
  EXPECT_EQ(written.ReadString("SATTYPE", "1"), "3490");
  EXPECT_EQ(written.ReadString("SATTYPE", "3"), "011.0W");
  EXPECT_EQ(written.ReadString("SATTYPE", "4"), "C/Ku");
  EXPECT_EQ(written.ReadString("UPDATE", "0"), "28,DEC,2011");
  EXPECT_EQ(written.ReadString("DVB", "0"), "3");
  EXPECT_EQ(written.ReadString("DVB", "2"), "11000,R,45000,8/9,S2;32APSK");
  EXPECT_FALSE(written.HasKey("DVB", "9"));
  EXPECT_NE(Read(path).find("\r\n"), std::string::npos);

  SatDirectory back;
  ASSERT_TRUE(ReadSatListFiles(back, {path}, 150).ok);
  ASSERT_EQ(back.SatCount(), 1);
  SatRecord expected = s;
  expected.slot = kNoSatSlot;  // a file's satellite is not in the meter
  // The slot is not written to the file, so the record read back has kNoSatSlot.
  EXPECT_EQ(back.Sat(0), expected);
  std::vector<TransponderRecord> want = {t, s2, na};
  for (auto& w : want) w.owner = 0;
  EXPECT_EQ(back.TranspondersOf(0), want);

  // A file in a folder that does not exist cannot be written, and says so.
  EXPECT_FALSE(WriteSatListFile(dir, idx, (dir_ / "nofolder" / "x.slf").string()));
  // Index 5 names no satellite in the table, so nothing is written.
  EXPECT_FALSE(WriteSatListFile(dir, 5, path));
}

TEST_F(SatListFileTest, FailedSaveLeavesTheOldFile) {
  SatDirectory dir;
  SatRecord s;
  s.SetName("New");
  dir.AddSatellite(s);
  TransponderRecord t;
  for (int i = 0; i < 20; ++i) dir.AddTransponder(0, t);
  std::string old = "[SATTYPE]\n2=Old\n";
  std::string path = Write("keep.slf", old);
  // A file-size limit below the new file's size makes the write fail, even for root.
  const test::LimitedSave limited = test::SaveUnderFileSizeLimit(64, [&] { return WriteSatListFile(dir, 0, path); });
  ASSERT_TRUE(limited.limited);
  const bool written = limited.saved;
  EXPECT_FALSE(written);
  EXPECT_EQ(Read(path), old);
  size_t files = 0;
  // Exactly one entry in the folder shows that the failed write left no other file beside the old
  // one.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left behind
  // Without the limit, the same write succeeds over the kept file.
  EXPECT_TRUE(WriteSatListFile(dir, 0, path));
}
