// .chl channel tables: any image loads or is refused; loaded entries give their row
// texts and encode to an image that loads to the same entries.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "measure/channel_table.h"

using namespace dravion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ChlLoadResult r = ParseChl(Bytes(data, data + size));
  if (!r.ok) return 0;
  FUZZ_CHECK(r.entries.size() <= static_cast<size_t>(kMaxChannelEntries));
  for (size_t i = 0; i < r.entries.size(); ++i) (void)ChannelRowTexts(r.entries[i], static_cast<int>(i));
  const Bytes once = EncodeChl(r.entries);
  const ChlLoadResult again = ParseChl(once);
  FUZZ_CHECK(again.ok);
  FUZZ_CHECK(EncodeChl(again.entries) == once);
  return 0;
}
