/*
 * Turns libudev monitor messages into DeviceEvent values, and those events into the watcher's hook
 * calls. UdevDeviceSource::Start opens a netlink monitor filtered to terminals and whole USB
 * devices and makes its descriptor non-blocking. A socket notifier then calls ReadEvents, which
 * drains every queued device and delivers add and remove events as DeviceChanged signals.
 * DeviceChangeWatcher restarts single-shot timers on those events, so a burst of events ends in
 * one delayed call. A removal of the configured meter is reported at once. Stop, which the
 * destructor also runs, releases the notifier, then the monitor, then the context.
 */
#include "app/device_monitor.h"

#include <QSocketNotifier>
#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "link/comm_vx40.h"
#include "link/transport.h"

namespace dravion {

namespace {

// A hexadecimal number of at most four digits; false for anything else.
bool ParseHex16(const std::string& text, uint16_t& value) {
  // Rejecting more than four digits keeps the result at or below 0xFFFF, so the cast below loses
  // nothing.
  if (text.empty() || text.size() > 4) return false;
  unsigned result = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    // For example, "2226" gives ((2·16+2)·16+2)·16+6 = 0x2226.
    result = result * 16 + static_cast<unsigned>(digit);
  }
  // The caller's value is written only on success and is left as it was on any failure.
  value = static_cast<uint16_t>(result);
  return true;
}

std::string Property(udev_device* device, const char* name) {
  const char* value = udev_device_get_property_value(device, name);
  // A missing property becomes "", which ParseHex16 rejects.
  return value ? value : "";
}

// The vendor and product numbers of a USB device: the kernel's PRODUCT ("2226/b/100"),
// which a removal still carries, else udev's ID_VENDOR_ID / ID_MODEL_ID.
void ReadUsbIds(udev_device* device, DeviceEvent& event) {
  const std::string product = Property(device, "PRODUCT");
  const size_t first = product.find('/');
  // Both slashes must be present. For "2226/b/100", first is 4 and second is 6, giving vendor
  // 0x2226 and product 0x000b; the part after the second slash is not read.
  const size_t second = first == std::string::npos ? std::string::npos : product.find('/', first + 1);
  if (second != std::string::npos && ParseHex16(product.substr(0, first), event.vendorId) &&
      ParseHex16(product.substr(first + 1, second - first - 1), event.productId))
    return;
  // The vendor may already have been written before the product failed to parse, so both are
  // cleared before the fallback.
  event.vendorId = event.productId = 0;
  uint16_t vendor = 0, model = 0;
  if (ParseHex16(Property(device, "ID_VENDOR_ID"), vendor) && ParseHex16(Property(device, "ID_MODEL_ID"), model)) {
    event.vendorId = vendor;
    event.productId = model;
  }
}

DeviceEvent EventFromDevice(udev_device* device) {
  DeviceEvent event;
  const char* action = udev_device_get_action(device);
  const std::string what = action ? action : "";
  // Any other action, or none at all, stays kOther, and ReadEvents drops it.
  if (what == "add") event.action = DeviceEvent::Action::kAdd;
  else if (what == "remove") event.action = DeviceEvent::Action::kRemove;
  if (const char* s = udev_device_get_subsystem(device)) event.subsystem = s;
  if (const char* s = udev_device_get_devtype(device)) event.devType = s;
  if (const char* s = udev_device_get_devnode(device)) event.devNode = s;
  udev_list_entry* link = nullptr;
  udev_list_entry_foreach(link, udev_device_get_devlinks_list_entry(device)) {
    if (const char* name = udev_list_entry_get_name(link)) event.devLinks.emplace_back(name);
  }
  // Terminal events keep ids 0/0, so IsMeterUsbDevice is false for them.
  if (event.subsystem == "usb") ReadUsbIds(device, event);
  return event;
}

}  // namespace

// ---- DeviceEvent ------------------------------------------------------------------------

bool DeviceEvent::IsMeterUsbDevice() const {
  return subsystem == "usb" && devType == "usb_device" && vendorId == kMeterVendorId &&
         productId == kMeterProductId;
}

bool DeviceEvent::IsPort(const std::string& port) const {
  if (port.empty() || devNode.empty()) return false;
  if (port == devNode) return true;
  if (std::find(devLinks.begin(), devLinks.end(), port) != devLinks.end()) return true;
  // A link of the user's own (or a by-id link udev did not name): where it points now. At a
  // removal the link may already be gone, and then only the names above can match.
  char resolved[PATH_MAX];
  // realpath fails once the link is gone, which leads to false.
  if (::realpath(port.c_str(), resolved) && devNode == resolved) return true;
  return false;
}

// ---- UdevDeviceSource -------------------------------------------------------------------

UdevDeviceSource::~UdevDeviceSource() { Stop(); }

bool UdevDeviceSource::Start() {
  // A second Start leaves the running monitor as it is and reports success.
  if (monitor_) return true;
  udev_ = udev_new();
  if (!udev_) return false;
  // udev's own announcements come after its rules have run (links made, ids known); with
  // no udev daemon (a container) only the kernel announces devices.
  const bool daemon = ::access("/run/udev/control", F_OK) == 0;
  monitor_ = udev_monitor_new_from_netlink(udev_, daemon ? "udev" : "kernel");
  // Any failing filter or enable step drops the monitor, and the branch below then frees the
  // context too, so Running stays false.
  if (monitor_ && (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
                   udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
                   udev_monitor_enable_receiving(monitor_) < 0)) {
    udev_monitor_unref(monitor_);
    monitor_ = nullptr;
  }
  if (!monitor_) {
    udev_unref(udev_);
    udev_ = nullptr;
    return false;
  }
  const int fd = udev_monitor_get_fd(monitor_);
  const int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking, receive_device returns null once the queue is empty instead of stalling the
  // interface thread.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadEvents(); });
  return true;
}

void UdevDeviceSource::Stop() {
  // The notifier goes first, while the descriptor it watches still belongs to a live monitor.
  delete notifier_;
  notifier_ = nullptr;
  if (monitor_) udev_monitor_unref(monitor_);
  monitor_ = nullptr;
  if (udev_) udev_unref(udev_);
  udev_ = nullptr;
}

void UdevDeviceSource::ReadEvents() {
  // Everything that has arrived; a handler may stop the source meanwhile.
  while (monitor_) {
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (!device) break;
    const DeviceEvent event = EventFromDevice(device);
    // The event holds its own copies of the strings, so the device can be released before
    // delivery.
    udev_device_unref(device);
    if (event.action != DeviceEvent::Action::kOther) Deliver(event);
  }
}

// ---- DeviceChangeWatcher ----------------------------------------------------------------

DeviceChangeWatcher::DeviceChangeWatcher(DeviceEventSource& source, Hooks hooks, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)) {
  // Each start restarts a running timer, so only the last event of a burst leads to a call, one
  // interval later.
  for (QTimer* timer : {&arrival_, &listChange_}) {
    timer->setSingleShot(true);
    timer->setInterval(kSettleTime);
  }
  connect(&arrival_, &QTimer::timeout, this, [this] {
    if (hooks_.meterArrived) hooks_.meterArrived();
  });
  connect(&listChange_, &QTimer::timeout, this, [this] {
    if (hooks_.devicesChanged) hooks_.devicesChanged();
  });
  connect(&source, &DeviceEventSource::DeviceChanged, this, &DeviceChangeWatcher::OnEvent);
}

void DeviceChangeWatcher::SetSettleTime(std::chrono::milliseconds settle) {
  arrival_.setInterval(settle);
  listChange_.setInterval(settle);
}

bool DeviceChangeWatcher::ConcernsConfiguredMeter(const DeviceEvent& event) const {
  // Without the hook, no event concerns the meter.
  const std::string port = hooks_.configuredPort ? hooks_.configuredPort() : std::string();
  if (port.empty()) return false;
  // A serial port matches only terminal events naming it. Otherwise, any USB device with the
  // meter's ids matches.
  if (TCommVX40::IsSerialPortName(port)) return event.subsystem == "tty" && event.IsPort(port);
  return event.IsMeterUsbDevice();
}

void DeviceChangeWatcher::OnEvent(const DeviceEvent& event) {
  // A test source may deliver other subsystems; they are ignored here.
  if (event.subsystem != "tty" && event.subsystem != "usb") return;
  if (event.action == DeviceEvent::Action::kOther) return;
  // Every add or remove refreshes the lists, whether or not it concerns the meter.
  listChange_.start();
  if (!ConcernsConfiguredMeter(event)) return;
  if (event.action == DeviceEvent::Action::kRemove) {
    // Gone: a reaction still waiting for its arrival is moot.
    arrival_.stop();
    if (hooks_.meterLost) hooks_.meterLost();
  } else {
    arrival_.start();
  }
}

}  // namespace dravion
