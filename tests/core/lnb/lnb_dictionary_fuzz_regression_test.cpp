// Inputs found by fuzzing the LNB dictionary reader, kept as regression tests.
#include <gtest/gtest.h>

#include <string>

#include "lnb/lnb_dictionary.h"

namespace dravion {
namespace {

// A line whose name starts with a NUL byte has no name: it is skipped like a line with an
// empty name, instead of giving a blank profile that the next save and load would drop.
TEST(LnbDictionaryFuzzRegression, NameStartingWithNulIsNoName) {
  const std::string fields = ",0,9750,10600,1,1,1,5150,0,0,2,2";
  const std::string text = std::string("\0\x80\0\0le 1070", 12) + fields + "\r\nUniversal" + fields + "\r\n";
  const LnbDictionaryFile file = ParseLnbDictionary(text);
  ASSERT_EQ(file.profiles.size(), 1u);
  EXPECT_EQ(file.profiles[0].Name(), "Universal");
  EXPECT_EQ(file.skippedLines, 1);
  // What is read saves and reads back to the same profiles.
  const std::string saved = FormatLnbDictionary(file.profiles);
  const LnbDictionaryFile again = ParseLnbDictionary(saved);
  EXPECT_EQ(again.skippedLines, 0);
  EXPECT_EQ(again.profiles, file.profiles);
  // A NUL after the first byte still ends the name where it stands.
  const auto cut = ParseLnbDictionaryLine(std::string("Ku\0x", 4) + fields);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->Name(), "Ku");
}

}  // namespace
}  // namespace dravion
