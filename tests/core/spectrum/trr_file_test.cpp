/*
 * Checks the .trr reader and writer against file images built here byte by byte: a 339-byte
 * header, 10-byte transponder records, and 39-byte spectrum records each followed by two bytes per
 * point, all little-endian. Header, Mark and Spectrum write fields at fixed offsets, and Join
 * concatenates them, so each test states exactly which bytes are present or cut short. The error
 * cases pin which message ParseTrr returns when faults overlap, and show that a failed parse
 * leaves the target set unchanged. The fixture tests use a per-process temporary folder to
 * exercise SaveTrr, LoadTrr, the stamping hook and the attenuator written to the live spectrum.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/files.h"
#include "spectrum/trr_file.h"

using namespace dravion;
namespace fs = std::filesystem;

namespace {

// These are compared verbatim with TrrLoadResult::message. kUnknownType goes with a wrong version
// byte, and kReadError with a header, or marks with no spectra announced, cut short. kLengthError
// covers the other size and count failures below.
const char* kUnknownType = "Неизвестный тип файла!";
const char* kReadError = "Ошибка чтения файла!";
const char* kLengthError = "Ошибка чтения файла/неверная длина файла!";

// A .trr header written out byte by byte.
Bytes Header(int32_t spectra, int32_t marks, uint8_t version = 0x01) {
  // Offsets: magic 0-8, version at 10, title 12-267, minimum and maximum frequency doubles at 268
  // and 276, spectrum and mark counts at 284 and 288, year at 300 and reserved bytes 302-338. The
  // stamp bytes before the year stay zero.
  Bytes h(339, 0);
  const char magic[] = "TRRQUAREN";
  std::memcpy(h.data(), magic, 9);
  h[9] = 0x01;
  h[10] = version;
  h[11] = 0x00;
  for (size_t i = 12; i < 268; ++i) h[i] = 'T';  // a title without terminator
  PutF64(h.data() + 268, 123.5);
  PutF64(h.data() + 276, 456.25);
  // A negative count is cast to its unsigned bit pattern, so -1 is written as FF FF FF FF, just as
  // a corrupt file would hold it.
  PutU32(h.data() + 284, static_cast<uint32_t>(spectra));
  PutU32(h.data() + 288, static_cast<uint32_t>(marks));
  PutU16(h.data() + 300, 2024);
  for (size_t i = 302; i < 339; ++i) h[i] = 0x5A;  // reserved bytes carried as read
  return h;
}

Bytes Mark(uint16_t freq) {
  // Ten bytes: spare0 0x11, frequency at 1-2, polarisation 1, fecMod 0x23, symbol rate 6C 6B
  // (27500) at 5-6, owner 2 at 7-8 and spare9 0x22.
  Bytes m = {0x11, 0, 0, 1, 0x23, 0x6C, 0x6B, 0x02, 0x00, 0x22};
  PutU16(m.data() + 1, freq);
  return m;
}

// pointCount defaults to the number of samples; a larger explicit count announces more points than
// follow, which gives the short-samples case.
Bytes Spectrum(uint16_t lo, uint16_t centre, uint16_t span, uint8_t flags, const std::vector<uint16_t>& samples,
               int pointCount = -1) {
  Bytes s(39, 0);
  // Slot at 0, name at 4, span at 21, centre MHz at 23, LO at 31, flags at 35 and point count at
  // 37; the samples follow as low byte, then high byte.
  PutU32(s.data(), 0xFFFF);
  s[4] = 's';
  s[5] = 'p';
  s[6] = 'c';
  PutU16(s.data() + 21, span);
  PutU16(s.data() + 23, centre);
  PutU16(s.data() + 31, lo);
  s[35] = flags;
  PutU16(s.data() + 37, static_cast<uint16_t>(pointCount < 0 ? samples.size() : size_t(pointCount)));
  for (uint16_t v : samples) {
    s.push_back(static_cast<uint8_t>(v));
    s.push_back(static_cast<uint8_t>(v >> 8));
  }
  return s;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class TrrFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart; TearDown removes the folder with whatever a test
    // left in it.
    dir_ = fs::temp_directory_path() / ("trr_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

}  // namespace

TEST(TrrHeaderRecord, RoundTripsHandWrittenBytes) {
  Bytes h = Header(2, 3);
  TrrHeader header = TrrHeader::FromBytes(h.data());
  EXPECT_TRUE(header.MagicOk());
  EXPECT_DOUBLE_EQ(header.minFreqMHz, 123.5);
  EXPECT_DOUBLE_EQ(header.maxFreqMHz, 456.25);
  EXPECT_EQ(header.spectrumCount, 2);
  EXPECT_EQ(header.markCount, 3);
  EXPECT_EQ(header.stampYear, 2024);
  EXPECT_EQ(header.Title().size(), 256u);  // read within the field, no terminator needed
  EXPECT_EQ(header.ToBytes(), h);

  Bytes m = Mark(11766);
  TransponderRecord t = TransponderRecord::Decode(m.data());
  EXPECT_EQ(t.spare0, 0x11);
  EXPECT_EQ(t.freqMHz, 11766);
  EXPECT_EQ(t.polarisation, 1);
  EXPECT_EQ(t.fecMod, 0x23);
  EXPECT_EQ(t.symbolRate, 27500);
  EXPECT_EQ(t.owner, 2);
  EXPECT_EQ(t.spare9, 0x22);
  EXPECT_EQ(t.Encode(), m);
}

TEST(TrrParse, HeaderOnlyFileKeepsItsRange) {
  SpectrumSet set;
  auto r = ParseTrr(Header(0, 0), set);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(set.spectra.empty());
  EXPECT_TRUE(set.marks.empty());
  EXPECT_DOUBLE_EQ(set.header.minFreqMHz, 123.5);
  EXPECT_DOUBLE_EQ(set.header.maxFreqMHz, 456.25);
  EXPECT_EQ(set.header.reserved[0], 0x5A);
}

TEST(TrrParse, MessagesInOrderOfPrecedence) {
  struct Case {
    const char* what;
    Bytes data;
    const char* message;
  };
  // Version 2 cut to 300 bytes still gives kReadError, so the length is checked before the type
  // bytes.
  Bytes shortWrong = Header(0, 0, 0x02);
  shortWrong.resize(300);
  Bytes shortHeader = Header(0, 0);
  shortHeader.resize(338);
  const std::vector<uint16_t> pts = {500, 510};
  const Case cases[] = {
      {"version byte 2", Header(0, 0, 0x02), kUnknownType},
      {"short header wins over magic", shortWrong, kReadError},
      {"short header", shortHeader, kReadError},
      {"marks short, no spectra", Join({Header(0, 2), Mark(1)}), kReadError},
      {"marks short, spectra announced", Join({Header(1, 2), Mark(1)}), kLengthError},
      {"spectrum record short", Join({Header(1, 0), Bytes(20, 0)}), kLengthError},
      {"samples short", Join({Header(1, 0), Spectrum(0, 1200, 500, 4, pts, 3)}), kLengthError},
      {"point count 0", Join({Header(1, 0), Spectrum(0, 1200, 500, 4, {})}), kLengthError},
      {"second spectrum missing", Join({Header(2, 0), Spectrum(0, 1200, 500, 4, pts)}), kLengthError},
      {"101 spectra", Header(101, 0), kLengthError},
      {"negative spectra", Header(-1, 0), kLengthError},
      {"22078 marks", Header(0, 22078), kLengthError},
  };
  // minFreqMHz is set to 7 before each parse as a marker; the check after it shows that a failed
  // ParseTrr writes nothing into the set.
  for (const auto& c : cases) {
    SpectrumSet set;
    set.header.minFreqMHz = 7;
    auto r = ParseTrr(c.data, set);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
    EXPECT_DOUBLE_EQ(set.header.minFreqMHz, 7) << c.what << ": a failed load leaves the set";
  }
}

TEST(TrrParse, ReadsMarksSpectraAttenuatorAndRange) {
  const std::vector<uint16_t> a = {563, 570, 580};
  const std::vector<uint16_t> b = {100, 200};
  // Spectrum 0: automatic attenuator (bits 2-3 = 0), polarisation 1, bit 4 set.
  // Spectrum 1: 40 dB attenuator, inverted band.
  Bytes file = Join({Header(2, 2), Mark(10700), Mark(12750), Spectrum(9750, 1200, 500, 0x11, a),
                     Spectrum(5150, 2100, 100, 0x0C, b)});
  SpectrumSet set;
  auto r = ParseTrr(file, set);
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_EQ(set.marks.size(), 2u);
  EXPECT_EQ(set.marks[1].record.freqMHz, 12750);
  EXPECT_TRUE(set.marks[0].shown);
  // Range: 9750 + (1200 ± 250) gives 10700..11200, and the inverted band gives 5150 − (2100 ± 50)
  // = 3000..3100, so the header takes 3000 and 11200.
  ASSERT_EQ(set.spectra.size(), 2u);
  // Flags 0x11 have bits 2-3 zero (automatic); loading stores code 1 there, so bit 2 is added and
  // the flags read back as 0x15.
  EXPECT_EQ(set.spectra[0].record.Attenuator(), 1);  // automatic reads as 0 dB
  EXPECT_EQ(set.spectra[0].record.flags, 0x15);
  EXPECT_EQ(set.spectra[1].record.Attenuator(), 3);
  EXPECT_EQ(set.spectra[0].samples, a);
  EXPECT_EQ(set.spectra[1].samples, b);
  EXPECT_TRUE(set.spectra[1].shown);
  // RF 10700..11200 and 3000..3100.
  EXPECT_DOUBLE_EQ(set.header.minFreqMHz, 3000);
  EXPECT_DOUBLE_EQ(set.header.maxFreqMHz, 11200);
}

TEST(TrrRange, TakesLowestAndHighestEndOfInvertedBands) {
  SpectrumSet set;
  SpectrumEntry e;
  e.record.loMHz = 5150;
  e.record.centreMHz = 1200;
  e.record.spanMHz = 500;  // 3700..4200
  set.spectra.push_back(e);
  e.record.centreMHz = 2100;
  e.record.spanMHz = 100;  // 3000..3100
  set.spectra.push_back(e);
  UpdateFrequencyRange(set);
  EXPECT_DOUBLE_EQ(set.header.minFreqMHz, 3000);
  EXPECT_DOUBLE_EQ(set.header.maxFreqMHz, 4200);

  // With no spectra there is no range to compute, so the header's values stay as set.
  SpectrumSet none;
  none.header.minFreqMHz = 1;
  none.header.maxFreqMHz = 2;
  UpdateFrequencyRange(none);
  EXPECT_DOUBLE_EQ(none.header.minFreqMHz, 1);
  EXPECT_DOUBLE_EQ(none.header.maxFreqMHz, 2);
}

TEST_F(TrrFileTest, SaveAndLoadRoundTrip) {
  const std::vector<uint16_t> a = {563, 570, 580};
  const std::vector<uint16_t> b = {100, 200};
  SpectrumSet set;
  ASSERT_TRUE(ParseTrr(Join({Header(2, 1), Mark(10700), Spectrum(9750, 1200, 500, 0x05, a),
                             Spectrum(0, 1200, 500, 0x0E, b)}),
                       set)
                  .ok);
  set.header.SetTitle("Обзор");
  set.header.magic[0] = 'X';  // saving writes the magic anew

  // SaveTrr calls the hook once before writing; StampTrr sets both the header stamp and the first
  // spectrum's date and time.
  int stamped = 0;
  const std::string path = Path("a.trr");
  ASSERT_TRUE(SaveTrr(path, set, 2, [&](SpectrumSet& s) {
    ++stamped;
    StampTrr(s, 2024, 5, 17, 14, 32);
  }));
  EXPECT_EQ(stamped, 1);
  // 339 header + 10 for the mark + 39 + 3×2 for the first spectrum + 39 + 2×2 for the second = 437
  // bytes.
  EXPECT_EQ(fs::file_size(path), 339u + 10u + 39u + 6u + 39u + 4u);

  SpectrumSet back;
  auto r = LoadTrr(path, back);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(back.header.Title(), "Обзор");
  EXPECT_EQ(back.header.stampYear, 2024);
  EXPECT_EQ(back.header.stampMonth, 5);
  EXPECT_EQ(back.header.stampDay, 17);
  EXPECT_EQ(back.header.stampHour, 14);
  EXPECT_EQ(back.header.stampMinute, 32);
  EXPECT_EQ(back.spectra[0].record.Year(), 2024);  // live stamp: full year
  EXPECT_EQ(back.spectra[0].record.Month(), 5);
  EXPECT_EQ(back.spectra[0].record.Day(), 17);
  EXPECT_EQ(back.spectra[0].record.Hour(), 14);
  EXPECT_EQ(back.spectra[0].record.Minute(), 32);
  // The panel's attenuator goes to the live spectrum only.
  EXPECT_EQ(back.spectra[0].record.Attenuator(), 2);
  EXPECT_EQ(back.spectra[1].record.Attenuator(), 3);  // its own 40 dB kept
  EXPECT_EQ(back.spectra[1].record.flags, 0x0E);
  EXPECT_EQ(back.spectra[0].samples, a);
  EXPECT_EQ(back.marks[0].record.freqMHz, 10700);

  // Without a live parameter block every spectrum keeps its own bits.
  back.spectra[1].record.SetAttenuator(1);
  // No attenuator argument and no hook this time, so each record's bits, including the 1 just set
  // on spectrum 1, are written unchanged.
  ASSERT_TRUE(SaveTrr(path, back));
  SpectrumSet again;
  ASSERT_TRUE(LoadTrr(path, again).ok);
  EXPECT_EQ(again.spectra[0].record.Attenuator(), 2);
  EXPECT_EQ(again.spectra[1].record.Attenuator(), 1);
}

TEST_F(TrrFileTest, FailedSaveKeepsTheOldFileAndMissingFileHasNoMessage) {
  const std::string path = Path("keep.trr");
  SpectrumSet set;
  // An empty set saves as the bare 339-byte header, giving a known file for the failing saves
  // below to leave intact.
  ASSERT_TRUE(SaveTrr(path, set));
  auto before = ReadWholeFile(path);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size(), 339u);

  EXPECT_FALSE(SaveTrr(Path("no/such/dir/x.trr"), set));
  fs::create_directories(Path("adir"));
  EXPECT_FALSE(SaveTrr(Path("adir"), set));  // a directory in the way: refused, nothing lost
  EXPECT_TRUE(fs::is_directory(Path("adir")));
  EXPECT_EQ(*ReadWholeFile(path), *before);

  SpectrumSet s;
  // A missing file fails with an empty message, unlike the read and length failures above.
  auto r = LoadTrr(Path("missing.trr"), s);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.message.empty());
}
