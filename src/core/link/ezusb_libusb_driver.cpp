/*
 * Maps the EZ-USB driver's device names and requests onto the libusb 0.1 table. Open turns
 * "Ezusb-N" into an index, finds the N-th meter on the buses, sets configuration 1, claims
 * interface 0 and wraps the handle in a device object. That object turns each I/O control code
 * into a descriptor copy, a string read, a bulk transfer or a control message.
 * InstallSystemEzUsbDriver gives each link one driver and keeps every driver for the life of the
 * process.
 */
#include "link/ezusb_libusb_driver.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>

#include "link/comm_vx40.h"

namespace dravion {

namespace {

// Owns an opened and claimed handle. It also keeps a reference to its driver and reads the
// time-outs and string language from it on each request, so the driver must outlive it.
class LibUsbEzUsbDevice : public EzUsbDevice {
 public:
  LibUsbEzUsbDevice(const UsbApi* api, usb_dev_handle* handle, const struct usb_device* dev,
                    const LibUsbEzUsbDriver& driver)
      : api_(api), handle_(handle), dev_(dev), driver_(driver) {}
  ~LibUsbEzUsbDevice() override {
    api_->usb_release_interface(handle_, 0);
    api_->usb_close(handle_);
  }

  bool IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                 uint32_t& returned) override {
    returned = 0;
    auto* o = static_cast<uint8_t*>(out);
    const auto* i = static_cast<const uint8_t*>(in);
    switch (code) {
      case kEzUsbGetDeviceDescriptor: {
        const struct usb_device_descriptor& d = dev_->descriptor;
        // Rebuilds the 18-byte wire form from the parsed fields, with 16-bit values low byte
        // first. This puts idVendor at bytes 8-9 and idProduct at bytes 10-11, which is where
        // EzUsbTransport::Open reads them.
        const uint8_t bytes[18] = {d.bLength,
                                   d.bDescriptorType,
                                   static_cast<uint8_t>(d.bcdUSB & 0xFF),
                                   static_cast<uint8_t>(d.bcdUSB >> 8),
                                   d.bDeviceClass,
                                   d.bDeviceSubClass,
                                   d.bDeviceProtocol,
                                   d.bMaxPacketSize0,
                                   static_cast<uint8_t>(d.idVendor & 0xFF),
                                   static_cast<uint8_t>(d.idVendor >> 8),
                                   static_cast<uint8_t>(d.idProduct & 0xFF),
                                   static_cast<uint8_t>(d.idProduct >> 8),
                                   static_cast<uint8_t>(d.bcdDevice & 0xFF),
                                   static_cast<uint8_t>(d.bcdDevice >> 8),
                                   d.iManufacturer,
                                   d.iProduct,
                                   d.iSerialNumber,
                                   d.bNumConfigurations};
        if (!o || outSize < sizeof bytes) return false;
        std::memcpy(o, bytes, sizeof bytes);
        returned = sizeof bytes;
        return true;
      }
      case kEzUsbGetStringDescriptor: {
        if (!i || inSize < 1 || !o) return false;
        const int r = api_->usb_get_string(handle_, i[0], driver_.stringLanguage, reinterpret_cast<char*>(o), outSize);
        if (r < 0) return false;
        returned = static_cast<uint32_t>(r);
        return true;
      }
      case kEzUsbBulkRead: {
        if (!o) return false;
        const int r = api_->usb_bulk_read(handle_, 0x82, reinterpret_cast<char*>(o), static_cast<int>(outSize),
                                          driver_.bulkReadTimeoutMs);
        if (r < 0) return false;
        returned = static_cast<uint32_t>(r);
        return true;
      }
      case kEzUsbBulkWrite: {
        // By the driver's convention the data to send sits in the output buffer, so `out` is the
        // source that is written to endpoint 0x02.
        if (!o) return false;
        const int r = api_->usb_bulk_write(handle_, 0x02, reinterpret_cast<char*>(o), static_cast<int>(outSize),
                                           driver_.bulkWriteTimeoutMs);
        if (r < 0) return false;
        returned = static_cast<uint32_t>(r);
        return true;
      }
      case kEzUsbVendorRequest: {
        // The record becomes the libusb request type: the direction gives bit 0x80, the type goes
        // into bits 5-6 and the recipient into bits 0-4. For example, EzUsbTransport's record {1,
        // 2, 0, ...} yields 0x80 | 0x40 | 0 = 0xC0. The request is byte 4, and value and index are
        // little-endian at bytes 6-7 and 8-9.
        if (!i || inSize < 10) return false;
        // direction, type, recipient, reserved, request, pad, value, index
        const int requestType = (i[0] ? 0x80 : 0x00) | ((i[1] & 3) << 5) | (i[2] & 0x1F);
        const int value = i[6] | (i[7] << 8);
        const int index = i[8] | (i[9] << 8);
        const int r = api_->usb_control_msg(handle_, requestType, i[4], value, index, reinterpret_cast<char*>(o),
                                            o ? static_cast<int>(outSize) : 0, driver_.controlTimeoutMs);
        if (r < 0) return false;
        returned = static_cast<uint32_t>(r);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  const UsbApi* api_;
  usb_dev_handle* handle_;
  const struct usb_device* dev_;
  const LibUsbEzUsbDriver& driver_;
};

}  // namespace

// Matches "ezusb-" in any letter case followed by one or more digits, so "Ezusb-12" gives 12,
// while "Ezusb-" and "Ezusb-1a" give -1. Once the running value passes 1000, any further digit
// gives -1, which keeps n from overflowing.
int LibUsbEzUsbDriver::DeviceIndexFromName(const std::string& name) {
  static const char prefix[] = "ezusb-";
  if (name.size() <= 6) return -1;
  for (size_t k = 0; k < 6; ++k)
    if (std::tolower(static_cast<unsigned char>(name[k])) != prefix[k]) return -1;
  int n = 0;
  for (size_t k = 6; k < name.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(name[k])) || n > 1000) return -1;
    n = n * 10 + (name[k] - '0');
  }
  return n;
}

std::unique_ptr<EzUsbDevice> LibUsbEzUsbDriver::Open(const std::string& name) {
  const int wanted = DeviceIndexFromName(name);
  const UsbApi* api = api_ ? api_() : nullptr;
  if (wanted < 0 || !api) return nullptr;
  api->usb_init();
  api->usb_find_busses();
  api->usb_find_devices();
  int seen = 0;
  for (struct usb_bus* bus = api->usb_get_busses(); bus; bus = bus->next) {
    for (struct usb_device* dev = bus->devices; dev; dev = dev->next) {
      if (dev->descriptor.idVendor != 0x2226 || dev->descriptor.idProduct != 0x000B) continue;
      // N counts only the matching meters, starting at 0, in bus order and then device order;
      // other devices do not advance it.
      if (seen++ != wanted) continue;
      usb_dev_handle* handle = api->usb_open(dev);
      if (!handle) return nullptr;
      // The handle is closed here on failure because no device object exists yet to release it.
      if (api->usb_set_configuration(handle, 1) < 0 || api->usb_claim_interface(handle, 0) < 0) {
        api->usb_close(handle);
        return nullptr;
      }
      return std::make_unique<LibUsbEzUsbDevice>(api, handle, dev, *this);
    }
  }
  return nullptr;
}

void InstallSystemEzUsbDriver(TCommVX40& link) {
  // The deque keeps earlier drivers at fixed addresses when new ones are added, so the pointers
  // given to links stay valid. The mutex serializes concurrent installs.
  static std::mutex mutex;
  static std::deque<LibUsbEzUsbDriver> drivers;
  std::lock_guard<std::mutex> guard(mutex);
  if (link.EzUsbDriverInstalled()) return;
  // The lambda asks the link on every open, so the driver gets a table only while the link reports
  // the USB library as available.
  LibUsbEzUsbDriver& driver =
      drivers.emplace_back([&link]() -> const UsbApi* { return link.UsbLibraryAvailable() ? link.Usb() : nullptr; });
  link.SetEzUsbDriver(&driver);
}

}  // namespace dravion
