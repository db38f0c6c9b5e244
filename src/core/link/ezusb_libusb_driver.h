// The EZ-USB driver on Linux: "Ezusb-N" is the N-th meter (vendor 0x2226, product
// 0x000B) on the USB bus, driven through the libusb 0.1 table. The five driver
// requests map onto the device descriptor, string descriptors, bulk transfers on
// endpoints 0x82 / 2 and vendor control requests.
#pragma once
#include <functional>

#include "link/ezusb_driver.h"
#include "link/usb_api.h"

namespace dravion {

class LibUsbEzUsbDriver : public EzUsbDriver {
 public:
  // `api` gives the table to use at each open (nullptr: no USB library, nothing opens).
  explicit LibUsbEzUsbDriver(std::function<const UsbApi*()> api) : api_(std::move(api)) {}

  std::unique_ptr<EzUsbDevice> Open(const std::string& name) override;

  // Time-outs of the transfers, ms.
  int bulkReadTimeoutMs = 500;
  int bulkWriteTimeoutMs = 500;
  int controlTimeoutMs = 1000;
  // Language of the string descriptors asked for.
  int stringLanguage = 0x0409;

  // The device number N of a name "Ezusb-N" (any letter case), or -1.
  static int DeviceIndexFromName(const std::string& name);

 private:
  std::function<const UsbApi*()> api_;
};

class TCommVX40;

// Gives `link` the system's EZ-USB driver (over the USB library the link loads) unless it
// has a driver already, so that "Ezusb-N" reaches the meters on the bus. The driver lives
// as long as the process.
void InstallSystemEzUsbDriver(TCommVX40& link);

}  // namespace dravion
