// .bsk firmware files: any image loads or is refused; a loaded file's lists, texts and
// page frames stay inside the image.
#include <cstddef>
#include <cstdint>

#include "firmware/bsk_file.h"
#include "fuzz_util.h"

using namespace dravion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const BskLoadResult r = ParseBsk(Bytes(data, data + size));
  if (!r.ok) {
    FUZZ_CHECK(!r.message.empty());
    return 0;
  }
  const BskFile& f = r.file;
  FUZZ_CHECK(f.pageCount >= 1 && f.pageCount <= kBskMaxPages);
  FUZZ_CHECK(f.header.size() == f.pageSize);
  FUZZ_CHECK(f.pages.size() == static_cast<size_t>(f.pageCount) * f.pageSize);
  (void)f.HardwareTexts();
  (void)f.FirmwareTexts();
  BootInfo info;
  if (size >= kBootInfoSize) FUZZ_CHECK(DecodeBootInfo(data, kBootInfoSize, info));
  (void)CheckCompatibility(f, info, false);
  // Frame only the first and the last page: a full run is the update loop's business.
  const Bytes first = BuildPageFrame(0, f.Page(0), f.pageSize);
  const Bytes last = BuildPageFrame(f.pageCount - 1, f.Page(f.pageCount - 1), f.pageSize);
  FUZZ_CHECK(first.size() == f.pageSize + 6u && last.size() == first.size());
  return 0;
}
