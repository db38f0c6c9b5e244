// dravion-cli print: the real program, run without a display, writes the program's print
// layouts as PDF; the pages are read back with pdftotext.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/bytes.h"
#include "measure/channel_table.h"
#include "measure/meas_protocol.h"
#include "spectrum/trr_file.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

using namespace dravion;
using nlohmann::json;
namespace fs = std::filesystem;

#ifdef DRAVION_CLI_PRINT

namespace {

using Result = test::CliResult;

// Runs bin/dravion-cli with no display and no platform chosen. Printing starts Qt, whose
// font library keeps its caches until exit; the window tests run with leak detection off
// for the same reason.
Result RunProgram(const std::vector<std::string>& args, const test::TempDir&) {
  return test::RunProgram("dravion-cli", args, {{{"ASAN_OPTIONS", "detect_leaks=0"}}});
}

// The text of each page ("\f" between pages), or an empty list when pdftotext fails.
std::vector<std::string> PdfPages(const std::string& pdf) {
  // -layout keeps each table row on one text line, so a record's name can be found as one string.
  // The "-" sends the text to stdout, where popen reads it. Dropping stderr keeps the tool's
  // warnings out of the pages.
  const std::string cmd = "pdftotext -layout '" + pdf + "' - 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // A nonzero exit status gives an empty list. A missing or unreadable PDF then fails the callers'
  // size checks instead of being searched as partial text.
  if (::pclose(p) != 0) return {};
  std::vector<std::string> pages;
  size_t start = 0;
  // pdftotext ends every page, the last one included, with a form feed, so each page is the text
  // between two '\f'. Example: "A\fB\f" gives {"A", "B"}. Any text after the final '\f' is not
  // kept.
  for (size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1) pages.push_back(text.substr(start, ff - start));
  return pages;
}

class CliPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test here reads pages back, so a missing tool skips the test instead of failing it.
    // GTEST_SKIP in SetUp also keeps the test body from running.
    if (std::system("pdftotext -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  }
  // A protocol of `count` records named "REC-001", "REC-002", ...
  std::string Protocol(int count) {
    MeasProtocol protocol;
    for (int i = 1; i <= count; ++i) {
      TMeasRecord rec;
      char name[16];
      // %03d pads to three digits: i = 7 gives "REC-007" and i = 60 gives "REC-060". The 16-byte
      // buffer holds the seven characters and the terminator for counts up to 999.
      std::snprintf(name, sizeof name, "REC-%03d", i);
      SetFixedText(rec.name, name);
      rec.day = 3;
      rec.month = 4;
      rec.year = 9;
      // Each record gets its own RF, from 11001 for the first up to 11000 + count.
      rec.block.rfMHz = static_cast<uint16_t>(11000 + i);
      rec.block.symbolRate = 27500;
      rec.block.valuesMarker = kMarkerValuesValid;
      protocol.records.push_back(rec);
    }
    // Every call writes the same protocol.tmf in the fixture's folder, so a second call in one
    // test replaces the first file.
    const std::string path = dir_ / "protocol.tmf";
    // EXPECT, not ASSERT: gtest's ASSERT macros return void and cannot be used in a function that
    // returns a string.
    EXPECT_TRUE(protocol.SaveFileAs(path, kVariantVX40));
    return path;
  }
  test::TempDir dir_;
};

}  // namespace

TEST_F(CliPrint, ProtocolAllRowsAndChosenRows) {
  const std::string tmf = Protocol(60);
  const std::string pdf = dir_ / "all.pdf";
  const Result all = RunProgram({"print", tmf, "--pdf", pdf}, dir_);
  ASSERT_EQ(all.code, 0) << all.err;
  // The program's stdout is one JSON summary: the layout chosen, the number of rows printed and
  // the number of pages written.
  const json j = json::parse(all.out);
  EXPECT_EQ(j["layout"], "protocol");
  EXPECT_EQ(j["rows"], 60);
  const std::vector<std::string> pages = PdfPages(pdf);
  // The ASSERT also guards pages.back() below, which would be undefined on an empty list.
  ASSERT_GE(pages.size(), 2u) << "60 rows do not fit one page";
  // The page count the program reports must match what pdftotext finds in the file it wrote.
  EXPECT_EQ(j["pages"], static_cast<int>(pages.size()));
  EXPECT_NE(pages[0].find("REC-001"), std::string::npos);
  // The last record on the last page shows the rows run in order to the end of the protocol.
  EXPECT_NE(pages.back().find("REC-060"), std::string::npos);
  EXPECT_NE(pages[0].find("protocol.tmf"), std::string::npos) << "the file line";

  // --rows 2,4-5: exactly those rows.
  const std::string some = dir_ / "some.pdf";
  // --rows takes 1-based numbers and ranges, so "2,4-5" means rows 2, 4 and 5: three rows.
  const Result chosen = RunProgram({"print", tmf, "--pdf", some, "--rows", "2,4-5"}, dir_);
  ASSERT_EQ(chosen.code, 0) << chosen.err;
  EXPECT_EQ(json::parse(chosen.out)["rows"], 3);
  const std::vector<std::string> few = PdfPages(some);
  ASSERT_FALSE(few.empty());
  EXPECT_EQ(json::parse(chosen.out)["pages"], static_cast<int>(few.size()));
  std::string text;
  for (const std::string& page : few) text += page;
  for (const char* shown : {"REC-002", "REC-004", "REC-005"}) EXPECT_NE(text.find(shown), std::string::npos) << shown;
  // Rows 1 and 3 sit next to the chosen rows and row 6 follows the end of the range, so each one
  // checks an edge of the selection.
  for (const char* left : {"REC-001", "REC-003", "REC-006"}) EXPECT_EQ(text.find(left), std::string::npos) << left;
}

// Two records take one page, each row one line high: the window the tool prints through
// is never shown, and its columns must still be those of a shown one. The names, made the
// way the measurement window makes them, stay whole on their lines.
TEST_F(CliPrint, TwoRecordsOnOnePageWithWholeNames) {
  MeasProtocol protocol;
  // Each name ends in a space. The page check below searches without that space, so only the
  // visible characters must stay together.
  for (const char* name : {"013.0E-12345V ", "019.2E-11836H "}) {
    TMeasRecord rec;
    SetFixedText(rec.name, name);
    rec.day = 13;
    rec.month = 12;
    // The expected "13-12-2026/00:00" shows the two-digit year printed as 2000 + 26 and the unset
    // time printed as 00:00.
    rec.year = 26;
    rec.block.rfMHz = 12345;
    rec.block.symbolRate = 27500;
    rec.block.valuesMarker = kMarkerValuesValid;
    protocol.records.push_back(rec);
  }
  const std::string tmf = dir_ / "two.tmf";
  ASSERT_TRUE(protocol.SaveFileAs(tmf, kVariantVX40));
  const std::string pdf = dir_ / "two.pdf";
  const Result r = RunProgram({"print", tmf, "--pdf", pdf}, dir_);
  ASSERT_EQ(r.code, 0) << r.err;
  // The page count is checked twice, from the program's JSON and from the pages pdftotext reads.
  EXPECT_EQ(json::parse(r.out)["pages"], 1);
  const std::vector<std::string> pages = PdfPages(pdf);
  ASSERT_EQ(pages.size(), 1u);
  for (const char* name : {"013.0E-12345V", "019.2E-11836H", "13-12-2026/00:00"})
    EXPECT_NE(pages[0].find(name), std::string::npos) << name << " in\n" << pages[0];
}

TEST_F(CliPrint, ChannelTableAndSpectrum) {
  std::vector<ChannelEntry> entries;
  for (const char* name : {"Alpha TV", "Beta Radio", "Gamma News"}) {
    ChannelEntry e;
    e.SetName(name);
    e.serviceType = 1;
    e.videoPid = 100;
    e.audioPid = 101;
    entries.push_back(e);
  }
  const std::string chl = dir_ / "dvb.chl";
  ASSERT_TRUE(SaveChl(chl, entries));
  const std::string pdf = dir_ / "chl.pdf";
  // --rows 3 picks only the third entry, so "Gamma News" must appear and "Alpha TV" must not.
  const Result r = RunProgram({"print", chl, "--pdf", pdf, "--rows", "3"}, dir_);
  ASSERT_EQ(r.code, 0) << r.err;
  // The layout follows the kind of file given: a .chl file prints as "channels".
  EXPECT_EQ(json::parse(r.out)["layout"], "channels");
  const std::vector<std::string> pages = PdfPages(pdf);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("Gamma News"), std::string::npos) << pages[0];
  EXPECT_EQ(pages[0].find("Alpha TV"), std::string::npos);

  SpectrumSet set;
  SpectrumEntry e;
  e.record.SetName("Ku band");
  e.record.loMHz = 9750;
  e.record.centreMHz = 1200;
  e.record.spanMHz = 100;
  // pointCount matches the three samples given on the next line.
  e.record.pointCount = 3;
  e.samples = {563, 600, 610};
  set.spectra.push_back(e);
  UpdateFrequencyRange(set);
  const std::string trr = dir_ / "set.trr";
  ASSERT_TRUE(SaveTrr(trr, set));
  const std::string spdf = dir_ / "trr.pdf";
  const Result s = RunProgram({"print", trr, "--pdf", spdf}, dir_);
  ASSERT_EQ(s.code, 0) << s.err;
  EXPECT_EQ(json::parse(s.out)["layout"], "spectrum");
  const std::vector<std::string> spages = PdfPages(spdf);
  ASSERT_EQ(spages.size(), 1u);
  // The spectrum page names the file it was printed from.
  EXPECT_NE(spages[0].find("set.trr"), std::string::npos) << spages[0];
}

TEST_F(CliPrint, BadInputsFailClearlyAndWriteNoPdf) {
  const std::string tmf = Protocol(3);
  const std::string bad = dir_ / "bad.tmf";
  // The .tmf name with text that is not a protocol must give bad-file, not file-read.
  std::ofstream(bad, std::ios::binary) << "not a protocol";
  const std::string txt = dir_ / "notes.txt";
  std::ofstream(txt) << "x";
  const std::string pdf = dir_ / "out.pdf";
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* errorCode;
    const char* message;
  };
  // A row past the end is a not-found error with exit 1. A malformed list (a descending range, an
  // empty item, row 0) is a usage error with exit 2.
  const Case cases[] = {
      {{"print", tmf, "--pdf", pdf, "--rows", "4"}, 1, "not-found", "--rows 4: the table has 3 rows"},
      {{"print", tmf, "--pdf", pdf, "--rows", "3-1"}, 2, "usage", "--rows"},
      {{"print", tmf, "--pdf", pdf, "--rows", "1,,2"}, 2, "usage", "--rows"},
      {{"print", tmf, "--pdf", pdf, "--rows", "0"}, 2, "usage", "--rows"},
      {{"print", tmf}, 2, "usage", "print FILE.tmf|FILE.chl|FILE.trr --pdf OUT.pdf"},
      {{"print", bad, "--pdf", pdf}, 1, "bad-file", "bad.tmf"},
      {{"print", txt, "--pdf", pdf}, 1, "bad-file", "notes.txt"},
      {{"print", dir_ / "missing.chl", "--pdf", pdf}, 1, "file-read", "missing.chl"},
      {{"print", tmf, "--pdf", dir_ / "no/such/dir/out.pdf"}, 1, "file-write", "out.pdf"},
  };
  for (const Case& c : cases) {
    const Result r = RunProgram(c.args, dir_);
    // The case's last argument labels a failure.
    EXPECT_EQ(r.code, c.code) << c.args.back() << ": " << r.err;
    // rfind(prefix, 0) == 0 means stderr starts with "error: [code] ".
    EXPECT_EQ(r.err.rfind("error: [" + std::string(c.errorCode) + "] ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // No case may leave out.pdf behind, not even the ones that get past argument checks.
  EXPECT_FALSE(fs::exists(pdf));
}

#endif  // DRAVION_CLI_PRINT
