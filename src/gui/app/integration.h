// Where the rest of the program plugs into the shell at start-up.
#pragma once
#include <QString>
#include <functional>

#include "app/shell_link.h"

namespace dravion {

class SettingsStore;
class TMainWindow;

// Fills the shell's link hooks from the device link (USB library loader, link state,
// libusb listing, ApplyLinkSettings, IdentifyMeter, trace level).
void ConnectDeviceLink(ShellLink& link, SettingsStore& settings);

// Registers the openers of every document type that exists in this build with the
// frame, and connects the frame's meter commands. Types not built are not registered,
// so their files open nothing.
void RegisterDocumentKinds(TMainWindow& frame, SettingsStore& settings);

// Creates the windows that follow the frame at start-up, in order: LNB dictionary,
// print layouts, device information dialog, compass window.
void CreateStartupWindows(TMainWindow& frame, SettingsStore& settings);

// The built-in simulated meter for "--demo": starts it for the given model ("vx40",
// "vx30", "vx20", "vx21") and points the run's settings at it. The simulator registers
// itself here; without it the demo is not available.
using DemoStarter = std::function<bool(const QString& model, SettingsStore& runSettings, QString* error)>;
void SetDemoStarter(DemoStarter starter);
bool StartDemoMeter(const QString& model, SettingsStore& runSettings, QString* error);

}  // namespace dravion
