// The USB side of the link: libusb and EZ-USB opening, string descriptors, vendor
// requests and the listing of the meters on the bus.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/cp1251.h"
#include "link/comm_vx40.h"

namespace dravion {

namespace {

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The text of a USB string descriptor: the low byte of each 16-bit character.
std::string StringDescriptorText(const uint8_t* d, size_t size) {
  size_t length = std::min<size_t>(d[0], size);
  std::string raw;
  const size_t chars = length >= 2 ? length / 2 - 1 : 0;
  for (size_t i = 0; i < chars; ++i) raw.push_back(static_cast<char>(d[2 + 2 * i]));
  return Cp1251ToUtf8(raw);
}

bool IsMeter(const struct usb_device* dev) {
  return dev->descriptor.idVendor == kMeterVendorId && dev->descriptor.idProduct == kMeterProductId;
}

}  // namespace

const UsbApi* TCommVX40::Usb() const {
  if (const UsbApi* api = usbApiOverride_.load()) return api;
  if (usbLoader_->IsLoaded()) return &usbLoader_->Api();
  return nullptr;
}

bool TCommVX40::UsbLibraryAvailable() {
  if (usbApiOverride_.load()) return true;
  return usbLoader_->Load();
}

bool TCommVX40::OpenLibUsb() {
  const int number = UsbDeviceNumber();
  if (number == -1) return false;
  const UsbApi* api = Usb();
  if (!api) {
    errorMask_.store(kErrOpen);
    return false;
  }
  api->usb_init();
  api->usb_find_busses();
  api->usb_find_devices();
  struct usb_device* found = nullptr;
  for (struct usb_bus* bus = api->usb_get_busses(); bus && !found; bus = bus->next)
    for (struct usb_device* dev = bus->devices; dev; dev = dev->next)
      if (IsMeter(dev) && dev->devnum == number) {
        found = dev;
        break;
      }
  usb_dev_handle* handle = found ? api->usb_open(found) : nullptr;
  if (!handle) {
    errorMask_.store(kErrWrongDevice);
    return false;
  }
  usbHandle_ = handle;
  openUsbApi_ = api;
  if (api->usb_set_configuration(handle, 1) < 0 || api->usb_claim_interface(handle, 0) < 0) {
    errorMask_.store(kErrOpen);
    return false;  // LinkOpen closes the handle
  }
  return true;
}

bool TCommVX40::OpenEzUsb() {
  EzUsbDriver* driver = ezDriver_.load();
  ezDevice_ = driver ? driver->Open(PortName()) : nullptr;
  if (!ezDevice_) {
    errorMask_.store(kErrOpen);
    return false;
  }
  uint8_t desc[18] = {};
  uint32_t returned = 0;
  const bool ok = ezDevice_->IoControl(kEzUsbGetDeviceDescriptor, nullptr, 0, desc, sizeof desc, returned);
  const uint16_t vendor = static_cast<uint16_t>(desc[8] | (desc[9] << 8));
  const uint16_t product = static_cast<uint16_t>(desc[10] | (desc[11] << 8));
  if (!ok || returned < 12 || vendor != kMeterVendorId || product != kMeterProductId) {
    errorMask_.store(kErrWrongDevice);
    return false;
  }
  return true;
}

void TCommVX40::DrainLibUsb() {
  if (!openUsbApi_ || !usbHandle_) return;
  char packet[64];
  // Bounded, so that a device that never stops sending cannot hold the link.
  const auto start = std::chrono::steady_clock::now();
  while (openUsbApi_->usb_bulk_read(usbHandle_, kUsbEndpointIn, packet, 64, timeouts_.usbDrainReadMs) > 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ResponseTimeout())) break;
  }
}

std::string TCommVX40::ReadLibUsbString(usb_dev_handle* handle, int index) {
  const UsbApi* api = openUsbApi_ ? openUsbApi_ : Usb();
  if (!api || !handle) return std::string();
  uint8_t buf[100] = {};
  const int r = api->usb_get_string(handle, index, 0, reinterpret_cast<char*>(buf), sizeof buf);
  if (r < 2 || r != buf[0] || buf[1] != 3) return std::string();
  return StringDescriptorText(buf, sizeof buf);
}

bool TCommVX40::ReadEzUsbString(int index, std::string& text) {
  text = "(END-OF-LIST)";
  if (!ezDevice_) return false;
  uint8_t in = static_cast<uint8_t>(index);
  uint8_t buf[64] = {};
  uint32_t returned = 0;
  ezDevice_->IoControl(kEzUsbGetStringDescriptor, &in, 1, buf, sizeof buf, returned);
  if (buf[1] != 3) return false;
  text = StringDescriptorText(buf, sizeof buf);
  return true;
}

std::string TCommVX40::ReadUsbString(int index) {
  if (!LinkIsOpen()) return std::string();
  if (kind_.load() == TransportKind::LibUsb) return ReadLibUsbString(usbHandle_, index);
  if (kind_.load() == TransportKind::EzUsb) {
    std::string text;
    ReadEzUsbString(index, text);
    return text;
  }
  return std::string();
}

bool TCommVX40::UsbControlRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, int size,
                                  bool deviceToHost, int timeoutMs, int& transferred) {
  transferred = 0;
  if (!LinkIsOpen() || kind_.load() != TransportKind::LibUsb || !openUsbApi_ || !usbHandle_) return false;
  const int requestType = deviceToHost ? 0xC0 : 0x40;
  const int r = openUsbApi_->usb_control_msg(usbHandle_, requestType, request, value, index,
                                             reinterpret_cast<char*>(buffer), size, timeoutMs);
  traceLog_.TraceLine("i_usb_control_msg result: " + std::to_string(r));
  if (r > 0) {
    transferred = r;
    return true;
  }
  const char* err = openUsbApi_->usb_strerror ? openUsbApi_->usb_strerror() : nullptr;
  traceLog_.TraceLine(std::string("i_usb_control_msg ERROR: ") + (err ? err : ""));
  return false;
}

bool TCommVX40::EzUsbVendorRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, uint32_t size,
                                   bool deviceToHost, uint32_t& transferred) {
  transferred = 0;
  if (!LinkIsOpen() || kind_.load() != TransportKind::EzUsb || !ezDevice_) return false;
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
  return ezDevice_->IoControl(kEzUsbVendorRequest, record, sizeof record, buffer, size, transferred);
}

bool TCommVX40::EnumerateEzUsbDevices(std::vector<std::string>& texts, std::vector<int>& numbers) {
  bool any = false;
  for (int i = 0; i <= 9; ++i) {
    SetPortName("Ezusb-" + std::to_string(i));
    if (LinkOpen()) {
      std::string serial;
      if (ReadEzUsbString(3, serial)) {
        std::string product;
        ReadEzUsbString(2, product);
        texts.push_back(product + " (" + serial + ")");
        numbers.push_back(i);
        any = true;
      }
    }
    LinkClose();
  }
  return any;
}

bool TCommVX40::FindEzUsbBySerial(const std::string& serial) {
  bool found = false;
  for (int i = 0; i <= 2 && !found; ++i) {
    SetPortName("Ezusb-" + std::to_string(i));
    if (LinkOpen()) {
      std::string text;
      found = ReadEzUsbString(3, text) && text == serial;
    }
    LinkClose();
  }
  return found;
}

int TCommVX40::EnumerateLibUsbDevices(std::vector<UsbListEntry>& list) {
  if (!UsbLibraryAvailable()) return -1;
  const UsbApi* api = Usb();
  if (!api) return -1;
  api->usb_init();
  api->usb_find_busses();
  api->usb_find_devices();
  const int configured = UsbDeviceNumber();
  const bool bootAll = BootAll();
  int result = -1;
  for (struct usb_bus* bus = api->usb_get_busses(); bus; bus = bus->next) {
    for (struct usb_device* dev = bus->devices; dev; dev = dev->next) {
      if (!IsMeter(dev)) continue;
      usb_dev_handle* handle = api->usb_open(dev);
      if (!handle) continue;
      api->usb_set_configuration(handle, 1);
      const int number = dev->devnum;
      // A meter the program itself holds cannot be claimed, but is still listed.
      if (api->usb_claim_interface(handle, 0) >= 0 || number == configured) {
        auto readString = [&](int index) {
          uint8_t buf[100] = {};
          const int r = api->usb_get_string(handle, index, 0, reinterpret_cast<char*>(buf), sizeof buf);
          if (r < 2 || r != buf[0] || buf[1] != 3) return std::string();
          return StringDescriptorText(buf, sizeof buf);
        };
        const std::string product = readString(dev->descriptor.iProduct);
        const std::string serial = readString(7);
        const std::string maker = readString(5);
        if (Upper(product) == "VX-30" || maker.empty() || bootAll) {
          bool added = false;
          if (Upper(maker) == Upper("Quaren") || bootAll) {
            list.push_back({"VX-30 (" + serial + ")", number});
            added = true;
          } else if (maker.empty()) {
            list.push_back({"Unknown device " + std::to_string(number), number});
            added = true;
          }
          if (added && number == configured) result = static_cast<int>(list.size()) - 1;
        }
      }
      api->usb_close(handle);
    }
  }
  return result;
}

}  // namespace dravion
