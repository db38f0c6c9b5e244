// .tmf measurement protocols, read through a scratch file (the protocol opens files by
// path only): any file opens or is refused for its length; an opened protocol saves to
// an image that opens to the same records.
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "measure/meas_protocol.h"

using namespace dravion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchFile(data, size, ".tmf");
  MeasProtocol protocol;
  const MeasProtocol::OpenResult r = protocol.OpenFile(path);
  FUZZ_CHECK(r.opened);
  if (r.ok) {
    FUZZ_CHECK(protocol.records.size() <= static_cast<size_t>(kMaxMeasRecords));
    for (const TMeasRecord& rec : protocol.records) {
      (void)rec.Name();
      (void)rec.Comment();
      (void)rec.LinkBytes();
    }
    const Bytes once = protocol.EncodeFile(0);
    FUZZ_CHECK(once.size() == size);
    const std::string again = fuzz::ScratchFile(once.data(), once.size(), ".tmf");
    MeasProtocol reopened;
    FUZZ_CHECK(reopened.OpenFile(again).ok);
    FUZZ_CHECK(reopened.EncodeFile(0) == once);
  } else {
    FUZZ_CHECK(protocol.records.empty());
    FUZZ_CHECK(protocol.magicRefused);
  }
  fuzz::RemoveScratchFile(path);
  return 0;
}
