// .trr spectrum sets: any image either loads or is refused; a loaded set encodes to an
// image that loads again to the same encoding.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "spectrum/trr_file.h"

using namespace dravion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes image(data, data + size);
  SpectrumSet set;
  const TrrLoadResult r = ParseTrr(image, set);
  if (!r.ok) {
    FUZZ_CHECK(!r.message.empty());
    return 0;
  }
  FUZZ_CHECK(set.spectra.size() <= static_cast<size_t>(kMaxSpectra));
  FUZZ_CHECK(set.marks.size() <= static_cast<size_t>(kMaxTrrTransponders));
  for (const SpectrumEntry& e : set.spectra) FUZZ_CHECK(e.samples.size() == e.record.pointCount);
  (void)set.header.Title();
  UpdateFrequencyRange(set);

  const Bytes once = EncodeTrr(set);
  SpectrumSet again;
  FUZZ_CHECK(ParseTrr(once, again).ok);
  FUZZ_CHECK(EncodeTrr(again) == once);
  return 0;
}
