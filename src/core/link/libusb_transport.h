// The meter on USB through the libusb 0.1 table ("libusb"): the device with the
// configured bus number, configuration 1, interface 0, bulk endpoints 0x82 / 2. An answer
// comes in 64-byte packets; stale packets are drained before each request.
#pragma once
#include <string>

#include "link/transport.h"
#include "link/usb_api.h"

namespace dravion {

class TraceLog;

// The text of a USB string descriptor: the low byte of each 16-bit character, read as
// Windows-1251.
std::string UsbStringDescriptorText(const uint8_t* descriptor, size_t size);
// A string descriptor read through the table ("" when missing or not a string).
std::string ReadLibUsbString(const UsbApi* api, usb_dev_handle* handle, int index);
// Whether a device on the bus is the meter.
bool IsMeterDevice(const struct usb_device* dev);

class LibUsbTransport : public Transport {
 public:
  LibUsbTransport(const UsbApi* api, int deviceNumber, const LinkTimeouts& timeouts)
      : api_(api), deviceNumber_(deviceNumber), timeouts_(timeouts) {}
  ~LibUsbTransport() override { Close(); }

  TransportKind Kind() const override { return TransportKind::LibUsb; }
  bool Open(int& errorCode) override;
  void Close() override;
  void BeginExchange(int responseTimeoutMs) override;
  int Write(const uint8_t* buffer, size_t n, size_t bufferSize) override;
  HeaderRead ReadHeader(uint8_t* dest, int responseTimeoutMs) override;
  int ReadRest(uint8_t* buffer, size_t bufferSize, size_t len, size_t got) override;
  // The packets of a frame are read out, as the meter sends them.
  bool LeavesRefusedBodyUnread() const override { return false; }
  bool UsbString(int index, std::string& text) override;
  // Why the last Open failed, when the meter was found but access was refused.
  std::string OpenFailureText() const override { return failureText_; }

  // A vendor request; success when data moved (count > 0). Result and error go to `log`.
  bool ControlRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, int size,
                      bool deviceToHost, int timeoutMs, int& transferred, TraceLog& log);

 private:
  const UsbApi* api_;
  int deviceNumber_;
  const LinkTimeouts& timeouts_;
  usb_dev_handle* handle_ = nullptr;
  std::string failureText_;
};

}  // namespace dravion
