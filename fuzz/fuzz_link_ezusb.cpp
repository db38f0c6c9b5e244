// The frame receiver over EZ-USB: the production EZ-USB driver and transport (whole
// 64-byte packets, the second bulk read for a long frame) on top of the simulated libusb
// meter of the libusb target, fed the same inputs (layout in link_fuzz_kit.h).
#include "link/ezusb_libusb_driver.h"
#include "link_fuzz_kit.h"

using namespace dravion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::LinkInput input = fuzz::TakeLinkInput(data, size);
  LibUsbEzUsbDriver driver([] { return &fuzz::Api(); });
  TCommVX40 link;
  fuzz::NullTrace trace;
  link.SetEzUsbDriver(&driver);
  link.SetPortName("Ezusb-0");
  fuzz::SetUpLink(link, input, trace);
  fuzz::Shorten(link);
  fuzz::RunLinkInput(link, input);
  return 0;
}
