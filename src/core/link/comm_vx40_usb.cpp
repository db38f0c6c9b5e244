// The USB side of the link: the USB library, string descriptors and vendor requests of
// the open device, and the listing of the meters on the bus.
#include <algorithm>
#include <cctype>

#include "link/comm_vx40.h"
#include "link/ezusb_transport.h"
#include "link/libusb_transport.h"

namespace dravion {

namespace {

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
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

// Holds LinkLock so the transport cannot be closed or swapped during the read. A closed link gives
// "". The success of UsbString is not checked: the caller gets whatever `text` holds afterwards,
// and it starts out empty.
std::string TCommVX40::ReadUsbString(int index) {
  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  if (!LinkIsOpen() || !transport_) return std::string();
  std::string text;
  transport_->UsbString(index, text);
  return text;
}

// `transferred` is zeroed first, so every failing path reports 0. The dynamic_cast gives null for
// a closed link and for any transport other than libusb, and the request then fails without
// reaching the device.
bool TCommVX40::UsbControlRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, int size,
                                  bool deviceToHost, int timeoutMs, int& transferred) {
  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  transferred = 0;
  auto* usb = LinkIsOpen() ? dynamic_cast<LibUsbTransport*>(transport_.get()) : nullptr;
  return usb && usb->ControlRequest(request, value, index, buffer, size, deviceToHost, timeoutMs, transferred,
                                    traceLog_);
}

// The same pattern for the EZ-USB transport: a closed link or a libusb or serial transport fails
// with `transferred` 0.
bool TCommVX40::EzUsbVendorRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, uint32_t size,
                                   bool deviceToHost, uint32_t& transferred) {
  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  transferred = 0;
  auto* ez = LinkIsOpen() ? dynamic_cast<EzUsbTransport*>(transport_.get()) : nullptr;
  return ez && ez->VendorRequest(request, value, index, buffer, size, deviceToHost, transferred);
}

// Tries the port names Ezusb-0 to Ezusb-9 in turn; LinkLock is recursive, so SetPortName and
// LinkOpen may take it again. A device is listed, as "product (serial)" with its number i, only
// when string 3 reads. Afterwards the link is closed and the port name is left at Ezusb-9.
bool TCommVX40::EnumerateEzUsbDevices(std::vector<std::string>& texts, std::vector<int>& numbers) {
  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  bool any = false;
  for (int i = 0; i <= 9; ++i) {
    SetPortName("Ezusb-" + std::to_string(i));
    if (LinkOpen()) {
      std::string serial;
      if (transport_->UsbString(3, serial)) {
        std::string product;
        transport_->UsbString(2, product);
        texts.push_back(product + " (" + serial + ")");
        numbers.push_back(i);
        any = true;
      }
    }
    LinkClose();
  }
  return any;
}

// Only Ezusb-0 to Ezusb-2 are tried, and the loop stops at the first match. The link is closed and
// the port name stays on the matching device, or on Ezusb-2 when none matches. Example: with
// string 3 "A1" and product "VX", both "A1" and "VX (A1)" match.
bool TCommVX40::FindEzUsbBySerial(const std::string& serial) {
  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  bool found = false;
  for (int i = 0; i <= 2 && !found; ++i) {
    SetPortName("Ezusb-" + std::to_string(i));
    if (LinkOpen()) {
      // The serial itself, or the settings dialog's list text "product (serial)".
      std::string text;
      if (transport_->UsbString(3, text)) {
        std::string product;
        if (text != serial) transport_->UsbString(2, product);
        found = text == serial || product + " (" + text + ")" == serial;
      }
    }
    LinkClose();
  }
  return found;
}

// Takes no LinkLock. Returns -1 when the library is unavailable or when the configured device is
// not listed.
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
      if (!IsMeterDevice(dev)) continue;
      usb_dev_handle* handle = api->usb_open(dev);
      if (!handle) continue;
      api->usb_set_configuration(handle, 1);
      const int number = dev->devnum;
      // A meter the program itself holds cannot be claimed, but is still listed.
      if (api->usb_claim_interface(handle, 0) >= 0 || number == configured) {
        const std::string product = ReadLibUsbString(api, handle, dev->descriptor.iProduct);
        const std::string serial = ReadLibUsbString(api, handle, 7);
        const std::string maker = ReadLibUsbString(api, handle, 5);
        // A device passes this filter when its product reads VX-30 in any case, it has no maker
        // string, or bootAll is on. Then a maker of Quaren (any case), or bootAll, lists it as
        // "VX-30 (serial)". An empty maker lists it as "Unknown device N". A VX-30 with another
        // maker is not listed.
        if (Upper(product) == "VX-30" || maker.empty() || bootAll) {
          bool added = false;
          if (Upper(maker) == Upper("Quaren") || bootAll) {
            list.push_back({"VX-30 (" + serial + ")", number});
            added = true;
          } else if (maker.empty()) {
            list.push_back({"Unknown device " + std::to_string(number), number});
            added = true;
          }
          // Example: two entries are already listed and device 5, the configured one, is added:
          // the result is 2.
          if (added && number == configured) result = static_cast<int>(list.size()) - 1;
        }
      }
      api->usb_close(handle);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Identity values

DeviceInfo TCommVX40::LastDeviceInfo() const {
  // Returns a copy taken under deviceInfoMutex_, so a concurrent ReadDeviceInfo cannot tear it.
  std::lock_guard<std::mutex> guard(deviceInfoMutex_);
  return lastInfo_;
}

FirmwareBytes TCommVX40::FirmwareVersion() const { return LastDeviceInfo().firmware; }

std::string TCommVX40::DeviceModelName() const { return dravion::DeviceModelName(DeviceVariant()); }

// LinkLock stays held from the open to the close, so no other operation runs on a link opened only
// for this read. The link is closed again only when this call opened it.
std::string TCommVX40::MeterUsbSerial() {
  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  const TransportKind kind = TransportForName(PortName());
  if (kind != TransportKind::LibUsb && kind != TransportKind::EzUsb) return std::string();
  const bool wasOpen = LinkIsOpen();
  if (!wasOpen && !LinkOpen()) return std::string();
  std::string serial;
  if (transport_->Kind() == TransportKind::LibUsb) {
    if (!transport_->UsbString(7, serial)) transport_->UsbString(3, serial);
  } else if (!transport_->UsbString(3, serial)) {
    serial.clear();
  }
  if (!wasOpen) LinkClose();
  return serial;
}

}  // namespace dravion
