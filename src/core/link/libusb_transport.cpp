/*
 * Talks to the meter through the libusb 0.1 function table. Open finds the meter by its bus device
 * number and claims it, BeginExchange drains leftover packets, and Write sends exactly the frame
 * bytes. An answer is one header packet followed by packet-sized reads until the frame is complete
 * or the total time-out runs out. The handle is the shared state; Close releases it, and every
 * time-out comes from the referenced LinkTimeouts.
 */
#include "link/libusb_transport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "common/cp1251.h"
#include "common/elapsed.h"
#include "link/frame.h"
#include "link/trace_log.h"
#include "localize/messages.h"

namespace dravion {

std::string UsbStringDescriptorText(const uint8_t* d, size_t size) {
  size_t length = std::min<size_t>(d[0], size);
  std::string raw;
  // Byte 0 is the descriptor length and byte 1 its type, so a 10-byte descriptor holds 4
  // characters. The high byte of each 16-bit unit is dropped.
  const size_t chars = length >= 2 ? length / 2 - 1 : 0;
  for (size_t i = 0; i < chars; ++i) raw.push_back(static_cast<char>(d[2 + 2 * i]));
  return Cp1251ToUtf8(raw);
}

std::string ReadLibUsbString(const UsbApi* api, usb_dev_handle* handle, int index) {
  if (!api || !handle) return std::string();
  uint8_t buf[100] = {};
  const int r = api->usb_get_string(handle, index, 0, reinterpret_cast<char*>(buf), sizeof buf);
  // The text is kept only when the read length equals the descriptor's own length and the type is
  // 3; otherwise the result is empty.
  if (r < 2 || r != buf[0] || buf[1] != 3) return std::string();
  return UsbStringDescriptorText(buf, sizeof buf);
}

bool IsMeterDevice(const struct usb_device* dev) {
  return dev->descriptor.idVendor == kMeterVendorId && dev->descriptor.idProduct == kMeterProductId;
}

bool LibUsbTransport::Open(int& errorCode) {
  errorCode = 0;
  // -1 means no device is configured, so Open returns false with error code 0.
  if (deviceNumber_ == -1) return false;
  if (!api_) {
    errorCode = kErrOpen;
    return false;
  }
  api_->usb_init();
  api_->usb_find_busses();
  api_->usb_find_devices();
  struct usb_device* found = nullptr;
  for (struct usb_bus* bus = api_->usb_get_busses(); bus && !found; bus = bus->next)
    for (struct usb_device* dev = bus->devices; dev; dev = dev->next)
      if (IsMeterDevice(dev) && dev->devnum == deviceNumber_) {
        found = dev;
        break;
      }
  failureText_.clear();
  handle_ = found ? api_->usb_open(found) : nullptr;
  if (!handle_) {
    // A meter that is there but cannot be opened is almost always a missing access rule.
    if (found) failureText_ = Text(329);
    errorCode = kErrWrongDevice;
    return false;
  }
  int r = api_->usb_set_configuration(handle_, 1);
  if (r >= 0) r = api_->usb_claim_interface(handle_, 0);
  if (r < 0) {
    // Access refusals get the same text as a meter that is found but cannot be opened; other
    // errors leave the text empty.
    if (r == -EACCES || r == -EPERM) failureText_ = Text(329);
    errorCode = kErrOpen;
    return false;  // the link closes the handle
  }
  return true;
}

void LibUsbTransport::Close() {
  if (handle_ && api_ && api_->usb_close) api_->usb_close(handle_);
  handle_ = nullptr;
}

void LibUsbTransport::BeginExchange(int responseTimeoutMs) {
  if (!api_ || !handle_) return;
  char packet[64];
  // Bounded, so that a device that never stops sending cannot hold the link.
  const auto start = SteadyClock::now();
  while (api_->usb_bulk_read(handle_, kUsbEndpointIn, packet, 64, timeouts_.usbDrainReadMs) > 0) {
    if (SteadyClock::now() - start > std::chrono::milliseconds(responseTimeoutMs)) break;
  }
}

int LibUsbTransport::Write(const uint8_t* buffer, size_t n, size_t /*bufferSize*/) {
  if (!api_ || !handle_) return -1;
  return api_->usb_bulk_write(handle_, kUsbEndpointOut, reinterpret_cast<char*>(const_cast<uint8_t*>(buffer)),
                              static_cast<int>(n), timeouts_.bulkWriteMs);
}

HeaderRead LibUsbTransport::ReadHeader(uint8_t* dest, int /*responseTimeoutMs*/) {
  int r = (api_ && handle_)
              ? api_->usb_bulk_read(handle_, kUsbEndpointIn, reinterpret_cast<char*>(dest), 64, timeouts_.usbHeaderReadMs)
              : -1;
  if (r < 0) r = 0;
  // A negative result becomes a count of 0, and any count outside 1..64 is reported as failed.
  return HeaderRead{r, !(r >= 1 && r <= 64)};
}

int LibUsbTransport::ReadRest(uint8_t* buffer, size_t bufferSize, size_t len, size_t got) {
  const size_t frameSize = len + 4;
  size_t have = got;
  const auto start = SteadyClock::now();
  while (have < frameSize && MsSince(start) < timeouts_.usbBodyTotalMs) {
    // Whole packets up to the frame with its trailing byte.
    const size_t ask = (len + 5 - have + 63) / 64 * 64;
    if (have + ask > bufferSize) return kErrFormat;
    const int r = api_->usb_bulk_read(handle_, kUsbEndpointIn, reinterpret_cast<char*>(buffer + have),
                                      static_cast<int>(ask), timeouts_.usbBodyReadMs);
    // An empty or failed read waits receiveRetryMs, when that is set, and retries for as long as
    // the total time-out lasts.
    if (r > 0)
      have += static_cast<size_t>(std::min<int>(r, static_cast<int>(ask)));
    else if (timeouts_.receiveRetryMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(timeouts_.receiveRetryMs));
  }
  return have < frameSize ? kErrIo : 0;
}

bool LibUsbTransport::UsbString(int index, std::string& text) {
  text = ReadLibUsbString(api_, handle_, index);
  return !text.empty();
}

bool LibUsbTransport::ControlRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, int size,
                                     bool deviceToHost, int timeoutMs, int& transferred, TraceLog& log) {
  transferred = 0;
  if (!api_ || !handle_) return false;
  const int requestType = deviceToHost ? 0xC0 : 0x40;
  const int r = api_->usb_control_msg(handle_, requestType, request, value, index, reinterpret_cast<char*>(buffer),
                                      size, timeoutMs);
  log.TraceLine("i_usb_control_msg result: " + std::to_string(r));
  // Only a positive count is success, so a request that moves no data returns false and logs the
  // library's error text.
  if (r > 0) {
    transferred = r;
    return true;
  }
  const char* err = api_->usb_strerror ? api_->usb_strerror() : nullptr;
  log.TraceLine(std::string("i_usb_control_msg ERROR: ") + (err ? err : ""));
  return false;
}

}  // namespace dravion
