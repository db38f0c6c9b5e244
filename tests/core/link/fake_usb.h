// A simulated libusb 0.1 bus behind a UsbApi table: meters with string descriptors,
// bulk endpoints fed by a responder, vendor requests. One bus per process (the table
// holds plain function pointers).
#pragma once
#include <usb.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "link/usb_api.h"

namespace dravion::test {

struct FakeUsbDevice {
  struct usb_device dev {};
  std::map<int, std::string> strings;  // index -> text
  bool claimFails = false;
  // Pieces returned by bulk reads from 0x82, one piece (up to the size asked) per read.
  std::deque<Bytes> input;
  // Every bulk write to endpoint 2.
  std::vector<Bytes> writes;
  // Answers a written request with a whole response (split into packets of packetSize).
  std::function<Bytes(const Bytes& request)> responder;
  size_t packetSize = 64;
  int controlResult = -1;  // <0: use the size of the data stage
  struct Control {
    int requestType, request, value, index, size;
  };
  std::vector<Control> controls;
  int opens = 0, closes = 0;
};

class FakeUsbBus {
 public:
  FakeUsbBus();   // becomes the current bus
  ~FakeUsbBus();
  FakeUsbDevice& Add(uint16_t vendor, uint16_t product, uint8_t devnum);
  const UsbApi* Api() const { return &api_; }
  int bulkReads = 0;
  int drainReads = 0;  // reads with the short drain time-out that returned data
  static FakeUsbBus* current;

  std::vector<std::unique_ptr<FakeUsbDevice>> devices;
  struct usb_bus bus {};

 private:
  void Link();
  UsbApi api_;
  friend struct FakeUsbFunctions;
};

}  // namespace dravion::test
