/*
 * Drives the meter through an EzUsbDevice obtained from the driver. Open looks up the device by
 * name and checks its descriptor, and Write sends the whole zero-padded buffer. An answer is read
 * as one 64-byte packet and, for a longer frame, one further read of the packets that follow. The
 * opened device is the transport's only state.
 */
#include "link/ezusb_transport.h"

#include <algorithm>

#include "link/frame.h"
#include "link/libusb_transport.h"

namespace dravion {

bool EzUsbTransport::Open(int& errorCode) {
  errorCode = 0;
  device_ = driver_ ? driver_->Open(name_) : nullptr;
  if (!device_) {
    errorCode = kErrOpen;
    return false;
  }
  uint8_t desc[18] = {};
  uint32_t returned = 0;
  const bool ok = device_->IoControl(kEzUsbGetDeviceDescriptor, nullptr, 0, desc, sizeof desc, returned);
  const uint16_t vendor = static_cast<uint16_t>(desc[8] | (desc[9] << 8));
  const uint16_t product = static_cast<uint16_t>(desc[10] | (desc[11] << 8));
  // At least 12 bytes are needed so that idProduct at bytes 10-11 was actually written. A refused
  // request leaves the zeroed buffer, which fails the check.
  if (!ok || returned < 12 || vendor != kMeterVendorId || product != kMeterProductId) {
    errorCode = kErrWrongDevice;
    return false;
  }
  return true;
}

int EzUsbTransport::Write(const uint8_t* buffer, size_t n, size_t bufferSize) {
  if (!device_) return -1;
  uint8_t pipe[4] = {1, 0, 0, 0};
  uint32_t returned = 0;
  // The driver takes the data as its output buffer, in whole 64-byte packets.
  if (!device_->IoControl(kEzUsbBulkWrite, pipe, 4, const_cast<uint8_t*>(buffer), static_cast<uint32_t>(bufferSize),
                          returned))
    return -1;
  // Returns at most n so the caller sees the frame length, not the padding. For example, a 7-byte
  // frame goes out in a 65-byte buffer and 7 is returned.
  return static_cast<int>(std::min<uint32_t>(returned, static_cast<uint32_t>(n)));
}

HeaderRead EzUsbTransport::ReadHeader(uint8_t* dest, int /*responseTimeoutMs*/) {
  uint8_t pipe[4] = {0, 0, 0, 0};
  uint32_t returned = 0;
  const bool failed = !device_ || !device_->IoControl(kEzUsbBulkRead, pipe, 4, dest, 64, returned);
  return HeaderRead{failed ? 0 : static_cast<int>(std::min<uint32_t>(returned, 64)), failed};
}

// len is the LEN field, so the frame is len + 4 bytes, and with one trailing byte it spans (len +
// 5) / 64 packets rounded up. ReadHeader already read the first packet. For len = 100, 105 bytes
// take two packets, so one 64-byte read lands at offset 64. The 104-byte frame is then complete if
// that read returns at least 40 bytes.
int EzUsbTransport::ReadRest(uint8_t* buffer, size_t bufferSize, size_t len, size_t got) {
  size_t avail = got;
  if (len + 5 > 64) {
    const size_t extra = ((len + 5 + 63) / 64 - 1) * 64;
    if (64 + extra > bufferSize) return kErrFormat;
    uint8_t pipe[4] = {0, 0, 0, 0};
    uint32_t returned = 0;
    if (!device_ || !device_->IoControl(kEzUsbBulkRead, pipe, 4, buffer + 64, static_cast<uint32_t>(extra), returned))
      return kErrIo;
    // The rest follows a full first packet; after a short one nothing belongs to it.
    if (got == 64) avail = 64 + std::min<size_t>(returned, extra);
  }
  return avail < len + 4 ? kErrIo : 0;
}

bool EzUsbTransport::UsbString(int index, std::string& text) {
  text = "(END-OF-LIST)";
  if (!device_) return false;
  uint8_t in = static_cast<uint8_t>(index);
  uint8_t buf[64] = {};
  uint32_t returned = 0;
  device_->IoControl(kEzUsbGetStringDescriptor, &in, 1, buf, sizeof buf, returned);
  // The buffer starts zeroed, so a refused request leaves byte 1 at 0 and fails this check for
  // descriptor type 3, the string type.
  if (buf[1] != 3) return false;
  text = UsbStringDescriptorText(buf, sizeof buf);
  return true;
}

bool EzUsbTransport::VendorRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, uint32_t size,
                                   bool deviceToHost, uint32_t& transferred) {
  transferred = 0;
  if (!device_) return false;
  const uint8_t record[10] = {static_cast<uint8_t>(deviceToHost ? 1 : 0),
                              2,  // vendor
                              0,  // device
                              0,
                              request,
                              0,
                              static_cast<uint8_t>(value & 0xFF),
                              static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(index & 0xFF),
                              static_cast<uint8_t>(index >> 8)};
  return device_->IoControl(kEzUsbVendorRequest, record, sizeof record, buffer, size, transferred);
}

}  // namespace dravion
