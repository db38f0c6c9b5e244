// The frame receiver and the command decoders behind it, fed from a simulated libusb
// meter (input layout in link_fuzz_kit.h).
#include "link_fuzz_kit.h"

using namespace dravion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::LinkInput input = fuzz::TakeLinkInput(data, size);
  TCommVX40 link;
  fuzz::NullTrace trace;
  link.SetUsbApi(&fuzz::Api());
  link.SetPortName("libusb");
  link.SetUsbDeviceNumber(1);
  fuzz::SetUpLink(link, input, trace);
  fuzz::Shorten(link);
  fuzz::RunLinkInput(link, input);
  return 0;
}
