// Every file writer of the core against a save that fails in the middle of writing: the
// file that was there keeps its bytes, no temporary file is left beside it, the writer
// reports the failure and leaves the system's reason in errno. The write is made to fail
// with a file-size limit below the new file's size (SIGXFSZ ignored, so the write returns
// EFBIG), which stops it after part of the data is on disk, even for root.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/files.h"
#include "lnb/lnb_dictionary.h"
#include "measure/channel_table.h"
#include "measure/meas_protocol.h"
#include "satdir/sat_directory.h"
#include "satdir/sat_list_file.h"
#include "spectrum/csv_export.h"
#include "spectrum/trr_file.h"
#include "support/temp_dir.h"
#include "support/file_size_limit.h"

namespace dravion {
namespace {

namespace fs = std::filesystem;

// The limit a save runs under: far below every new file below, above zero so the first
// bytes reach the disk before the write fails.
constexpr rlim_t kSizeLimit = 200;

SpectrumSet SpectrumSetWithPoints(int points) {
  SpectrumSet set;
  SpectrumEntry e;
  e.record.spanMHz = 500;
  e.record.centreMHz = 1450;
  e.record.loMHz = 9750;
  e.record.pointCount = static_cast<uint16_t>(points);
  e.samples.assign(static_cast<size_t>(points), 420);
  set.spectra.push_back(e);
  UpdateFrequencyRange(set);
  set.header.SetTitle("survey");
  return set;
}

struct WriterCase {
  const char* what;
  const char* fileName;
  std::string oldBytes;
  // Writes the file at the path; returns what the writer returned.
  std::function<bool(const std::string& path)> save;
};

std::vector<WriterCase> Writers() {
  std::vector<WriterCase> cases;
  cases.push_back({".trr spectrum set", "set.trr", "TRRQUAREN old survey",
                   [](const std::string& path) {
                     SpectrumSet set = SpectrumSetWithPoints(400);
                     return SaveTrr(path, set);
                   }});
  cases.push_back({".tmf measurement protocol", "protocol.tmf", "TMFQUAREN110",
                   [](const std::string& path) {
                     MeasProtocol p;
                     p.records.resize(3);
                     return p.SaveFileAs(path, kVariantVX40);
                   }});
  cases.push_back({".chl channel table", "channels.chl", "old channel table",
                   [](const std::string& path) {
                     std::vector<ChannelEntry> entries(5);
                     for (auto& e : entries) SetFixedText(e.name, "Channel");
                     return SaveChl(path, entries);
                   }});
  cases.push_back({".slf satellite list", "sat.slf", "[SATTYPE]\r\n2=Old\r\n",
                   [](const std::string& path) {
                     SatDirectory dir;
                     SatRecord s;
                     s.SetName("New");
                     dir.AddSatellite(s);
                     TransponderRecord t;
                     t.freqMHz = 11000;
                     for (int i = 0; i < 20; ++i) dir.AddTransponder(0, t);
                     return WriteSatListFile(dir, 0, path);
                   }});
  cases.push_back({"LNB dictionary", "lnb.txt", "Old LNB line\r\n",
                   [](const std::string& path) {
                     std::vector<LnbProfile> profiles(30);
                     for (auto& p : profiles) p.SetName("Universal");
                     return SaveLnbDictionary(path, profiles);
                   }});
  cases.push_back({"CSV table", "table.csv", "old;table\r\n",
                   [](const std::string& path) {
                     return ExportSpectrumCsv(path, SpectrumSetWithPoints(100), false);
                   }});
  return cases;
}

TEST(FailedSave, EveryWriterKeepsTheOldBytesAndReportsTheReason) {
  for (const WriterCase& c : Writers()) {
    SCOPED_TRACE(c.what);
    test::TempDir dir("dravion_failed_save");
    ASSERT_TRUE(dir.Made());
    const std::string path = dir / c.fileName;
    ASSERT_TRUE(SaveFileAtomically(path, c.oldBytes));

    // Unlimited, the writer writes a file larger than the limit: the limit cuts it short.
    const std::string probe = dir / (std::string("probe_") + c.fileName);
    ASSERT_TRUE(SaveFileAtomically(probe, c.oldBytes));
    ASSERT_TRUE(c.save(probe));
    ASSERT_GT(fs::file_size(probe), kSizeLimit * 2);
    fs::remove(probe);

    int error = 0;
    const test::LimitedSave limited = test::SaveUnderFileSizeLimit(kSizeLimit, [&] { return c.save(path); });
    ASSERT_TRUE(limited.limited);
    error = limited.error;
    EXPECT_FALSE(limited.saved);
    EXPECT_EQ(error, EFBIG) << SystemErrorText(error);
    const auto now = ReadWholeFile(path);
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(std::string(now->begin(), now->end()), c.oldBytes);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.Path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{c.fileName}) << "a temporary file was left behind";

    // Without the limit the same save goes through.
    EXPECT_TRUE(c.save(path));
    EXPECT_NE(*ReadWholeFile(path), Bytes(c.oldBytes.begin(), c.oldBytes.end()));
  }
}

TEST(FailedSave, ReasonTextNamesTheSystemsError) {
  EXPECT_EQ(SystemErrorText(EFBIG), "File too large");
  EXPECT_EQ(SystemErrorText(ENOSPC), "No space left on device");
  EXPECT_FALSE(SystemErrorText(0).empty());
  // A failure before anything is written gives its own reason too.
  EXPECT_FALSE(SaveFileAtomically("/nonexistent-folder-of-dravion/x.trr", std::string("x")));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace dravion
