// The meter through the EZ-USB driver ("Ezusb-0" ... "Ezusb-9"): requests go out as whole
// 64-byte packets, an answer is one packet and, for a long frame, one more read of the
// packets that follow it.
#pragma once
#include <memory>
#include <string>

#include "link/ezusb_driver.h"
#include "link/transport.h"

namespace dravion {

class EzUsbTransport : public Transport {
 public:
  EzUsbTransport(EzUsbDriver* driver, std::string name) : driver_(driver), name_(std::move(name)) {}

  TransportKind Kind() const override { return TransportKind::EzUsb; }
  bool Open(int& errorCode) override;
  void Close() override { device_.reset(); }
  void BeginExchange(int /*responseTimeoutMs*/) override {}
  int Write(const uint8_t* buffer, size_t n, size_t bufferSize) override;
  HeaderRead ReadHeader(uint8_t* dest, int responseTimeoutMs) override;
  int ReadRest(uint8_t* buffer, size_t bufferSize, size_t len, size_t got) override;
  // Nothing is drained before a request: the packets of a frame are always read out.
  bool LeavesRefusedBodyUnread() const override { return false; }
  // "(END-OF-LIST)" when the descriptor is not a string.
  bool UsbString(int index, std::string& text) override;

  // A vendor request through the driver's 10-byte control record.
  bool VendorRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, uint32_t size,
                     bool deviceToHost, uint32_t& transferred);

 private:
  EzUsbDriver* driver_;
  std::string name_;
  std::unique_ptr<EzUsbDevice> device_;
};

}  // namespace dravion
