// The points where the application shell reaches the device link. The shell never
// invents a result: a hook that is not set means the step is not available in this
// build, and the shell skips it (the caption, for one, then stays "Dravion v<version>").
#pragma once
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <memory>
#include <vector>

#include "link/link_observer.h"
#include "spectrum/panel_logic.h"

namespace dravion {

// What IdentifyMeter learned: the device dialog's Edit1..Edit4 texts.
struct MeterIdentity {
  bool known = false;   // false: no meter answered (Edit1 still "-Unknown-")
  bool busy = false;    // refused: another operation held the link, nothing was asked
  QString model;        // Edit1
  QString hardware;     // Edit2
  QString serial;       // Edit3
  QString firmware;     // Edit4
};

struct ShellLink {
  // UsbLibraryLoader::Load: loads the USB library; false when it is missing.
  std::function<bool()> loadUsbLibrary;
  // Whether the link's transport is open, and closing it (under LinkLock, never waiting on
  // a batch that holds the link: that batch closes it itself).
  std::function<bool()> isLinkOpen;
  std::function<void()> closeLink;
  // Whether no long operation has marked the link busy (a directory job, an update): false
  // means a meter command of the interface thread would be refused now.
  std::function<bool()> linkIdle;
  // TCommVX40::EnumerateLibUsbDevices: appends (text, device number) per libusb meter and
  // returns the list index of the configured device or -1.
  std::function<int(std::vector<std::pair<std::string, int>>& list)> enumerateLibUsbDevices;
  // The EZ-USB meters the driver offers, by their list text "product (serial)".
  std::function<std::vector<std::string>()> enumerateEzUsbDevices;
  // TCommVX40::ApplyLinkSettings from the settings store.
  std::function<void()> applyLinkSettings;
  // Probe the meter and fill the device dialog (IdentifyMeter steps 1, 2 and 5).
  std::function<MeterIdentity()> identifyMeter;
  // The "DEBUG" switch: frame trace level 2 into the redirected standard output, or 0.
  std::function<void(bool on)> setTraceLevel;
  // TCommVX40::SetObserver: where the link reports its status text, progress,
  // device-status requests, error counters and refusals (null: nowhere).
  std::function<void(std::shared_ptr<LinkObserver> observer)> setObserver;
  // The identified meter: variant, device-information byte 8, firmware generation.
  std::function<MeterModel()> meterModel;
};

}  // namespace dravion
