// Where the program finds its data files: beside the executable (a build tree, a copied
// folder), in ../share/dravion (an installed tree wherever its prefix was moved), the
// source tree (run from a build tree).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/files.h"

namespace fs = std::filesystem;
using namespace dravion;

namespace {

// Files placed beside the test executable and in its ../share/dravion, removed afterwards.
class DataFileLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    relative_ = "data_file_probe_" + std::to_string(::getpid()) + "/probe.txt";
    beside_ = fs::path(ExecutableDir()) / relative_;
    shared_ = fs::path(ExecutableDir()) / ".." / "share" / "dravion" / relative_;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(beside_.parent_path(), ec);
    fs::remove_all(shared_.parent_path(), ec);
  }
  static void Put(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  static std::string Canonical(const std::string& p) { return fs::weakly_canonical(p).string(); }

  std::string relative_;
  fs::path beside_;
  fs::path shared_;
};

TEST_F(DataFileLookup, BesideTheExecutableFirstThenTheInstalledShareFolder) {
  struct Case {
    const char* what;
    bool besideExists;
    bool sharedExists;
    bool expectShared;
  } cases[] = {
      {"only beside", true, false, false},
      {"only in ../share/dravion", false, true, true},
      {"both: beside wins", true, true, false},
      {"neither: the path beside is named", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    if (c.besideExists) Put(beside_);
    if (c.sharedExists) Put(shared_);
    const std::string found = FindDataFile(relative_);
    const fs::path expected = c.expectShared ? shared_ : beside_;
    EXPECT_EQ(Canonical(found), Canonical(expected.string()));
  }
}

TEST(DataFileLookupFromBuildTree, ShippedDataIsFound) {
  // Run from the build tree the shipped files come from the source tree's data folder.
  for (const char* rel : {"loc_interface/en.loc", "help/Help_en.html", "help/Help_ru.html", "demo_scenario.json"}) {
    SCOPED_TRACE(rel);
    const std::string found = FindDataFile(rel);
    EXPECT_TRUE(fs::exists(found)) << found;
  }
}

}  // namespace
