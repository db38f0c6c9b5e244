// The points where the application shell reaches the device link. The shell never
// invents a result: a hook that is not set means the step is not available in this
// build, and the shell skips it (the caption, for one, then stays "Dravion v1.17").
#pragma once
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <atomic>
#include <vector>

#include "link/link_status.h"
#include "spectrum/panel_logic.h"

namespace dravion {

// What IdentifyMeter learned: the device dialog's Edit1..Edit4 texts.
struct MeterIdentity {
  bool known = false;   // false: no meter answered (Edit1 still "-Unknown-")
  QString model;        // Edit1
  QString hardware;     // Edit2
  QString serial;       // Edit3
  QString firmware;     // Edit4
};

struct ShellLink {
  // TDynLoadDLL::Load: loads the USB library; false when it is missing.
  std::function<bool()> loadUsbLibrary;
  // Whether the link's transport is open, and closing it.
  std::function<bool()> isLinkOpen;
  std::function<void()> closeLink;
  // TCommVX40::EnumerateLibUsbDevices: appends (text, device number) per libusb meter and
  // returns the list index of the configured device or -1.
  std::function<int(std::vector<std::pair<std::string, int>>& list)> enumerateLibUsbDevices;
  // TCommVX40::ApplyLinkSettings from the settings store.
  std::function<void()> applyLinkSettings;
  // Probe the meter and fill the device dialog (IdentifyMeter steps 1, 2 and 5).
  std::function<MeterIdentity()> identifyMeter;
  // The "DEBUG" switch: frame trace level 2 into the redirected standard output, or 0.
  std::function<void(bool on)> setTraceLevel;
  // AttachStatus / AttachCounterLabel: where the link writes its status text, progress,
  // device-status requests and error counters.
  std::function<void(StatusTextSink* text, ProgressSink* progress, std::atomic<int>* deviceStatus,
                     CounterLabelSink* counter)> attachStatus;
  // The identified meter: variant, device-information byte 8, firmware generation.
  std::function<MeterModel()> meterModel;
};

}  // namespace dravion
