// Inputs found by fuzzing the .tmf reader, kept as regression tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "measure/meas_protocol.h"

namespace dravion {
namespace {

namespace fs = std::filesystem;

// An empty file opens, is refused for its length and leaves a zero magic, an empty list
// and the length message as title (it once copied its magic from a null buffer).
TEST(TmfFuzzRegression, EmptyFileIsRefusedForItsLength) {
  const fs::path path = fs::temp_directory_path() / ("tmf_fuzz_empty_" + std::to_string(::getpid()) + ".tmf");
  { std::ofstream(path, std::ios::binary | std::ios::trunc); }
  MeasProtocol protocol;
  protocol.magic.fill(0x5A);
  const MeasProtocol::OpenResult r = protocol.OpenFile(path.string());
  fs::remove(path);
  EXPECT_TRUE(r.opened);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(protocol.magicRefused);
  EXPECT_TRUE(protocol.records.empty());
  EXPECT_EQ(protocol.title, WrongFileLengthText());
  EXPECT_EQ(protocol.magic, (std::array<uint8_t, kTmfMagicSize>{}));
}

}  // namespace
}  // namespace dravion
