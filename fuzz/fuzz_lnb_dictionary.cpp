// The local LNB dictionary text: any text gives at most 99 profiles; their text form
// reads back to the same profiles.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_util.h"
#include "lnb/lnb_dictionary.h"

using namespace dravion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const LnbDictionaryFile file = ParseLnbDictionary(text);
  FUZZ_CHECK(file.profiles.size() <= static_cast<size_t>(kMaxLocalLnbProfiles));
  for (const LnbProfile& p : file.profiles) {
    for (int column = 0; column < kLnbColumnCount; ++column) (void)LnbCellText(p, column, 1);
  }
  const std::string once = FormatLnbDictionary(file.profiles);
  const LnbDictionaryFile again = ParseLnbDictionary(once);
  FUZZ_CHECK(again.skippedLines == 0);
  FUZZ_CHECK(FormatLnbDictionary(again.profiles) == once);

  LnbTable table(LnbTableKind::kLocal);
  table.Assign(file.profiles);
  FUZZ_CHECK(table.RowCount() == static_cast<int>(file.profiles.size()));
  return 0;
}
