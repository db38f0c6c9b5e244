// Terminals and USB devices coming and going, and what that means for the meter.
//
// A DeviceEventSource reports device arrivals and removals on the interface thread. The
// program's source is UdevDeviceSource (a libudev monitor of the "tty" and "usb"
// subsystems, read through a socket notifier); a test delivers its own events through the
// base class. DeviceChangeWatcher turns the events into the frame's three reactions: the
// configured meter went away (at once), the configured meter came back (once per burst of
// events, after they settle), and the device lists changed (also once per burst).
#pragma once
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace dravion {

struct DeviceEvent {
  enum class Action { kAdd, kRemove, kOther };
  Action action = Action::kOther;
  std::string subsystem;              // "tty" or "usb"
  std::string devType;                // "usb_device" for a whole USB device
  std::string devNode;                // "/dev/ttyUSB0", "/dev/bus/usb/001/007"
  std::vector<std::string> devLinks;  // "/dev/serial/by-id/…" and the other links to it
  uint16_t vendorId = 0;              // USB devices only
  uint16_t productId = 0;

  // A whole USB device with the meter's vendor and product numbers.
  bool IsMeterUsbDevice() const;
  // Whether this device is the serial port `port`: its node, one of its links, or a link
  // of the user's own that resolves to its node.
  bool IsPort(const std::string& port) const;
};

// Where device events come from. The base class starts and stops nothing: events reach it
// only through Deliver, which is how a test drives the watcher.
class DeviceEventSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Starts watching; false when the system cannot report device changes.
  virtual bool Start() { return true; }
  virtual void Stop() {}
  void Deliver(const DeviceEvent& event) { emit DeviceChanged(event); }

 signals:
  void DeviceChanged(const dravion::DeviceEvent& event);
};

// The libudev monitor: terminals and whole USB devices, as udev announces them once its
// rules have run (so the /dev/serial/by-id links exist at an arrival and are named in a
// removal). Without a running udev daemon it listens to the kernel's own announcements.
class UdevDeviceSource : public DeviceEventSource {
  Q_OBJECT
 public:
  using DeviceEventSource::DeviceEventSource;
  ~UdevDeviceSource() override;
  bool Start() override;
  void Stop() override;
  bool Running() const { return monitor_ != nullptr; }

 private:
  void ReadEvents();

  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
};

class DeviceChangeWatcher : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    // The configured port: a device path for a serial port, "libusb" / "EZUSB" /
    // "Ezusb-N" for a meter on USB, "" when none is chosen.
    std::function<std::string()> configuredPort;
    // The configured port or USB meter was removed (called at once).
    std::function<void()> meterLost;
    // The configured port, or a meter USB device while a USB meter is configured, arrived
    // (once the events have settled).
    std::function<void()> meterArrived;
    // Any terminal or USB device came or went (once the events have settled).
    std::function<void()> devicesChanged;
  };
  // A USB meter shows up as several events within a fraction of a second; one reaction
  // follows them once none came for this long.
  static constexpr std::chrono::milliseconds kSettleTime{300};

  DeviceChangeWatcher(DeviceEventSource& source, Hooks hooks, QObject* parent = nullptr);
  void SetSettleTime(std::chrono::milliseconds settle);

 private:
  void OnEvent(const DeviceEvent& event);
  bool ConcernsConfiguredMeter(const DeviceEvent& event) const;

  Hooks hooks_;
  QTimer arrival_;
  QTimer listChange_;
};

}  // namespace dravion
