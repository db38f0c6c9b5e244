// Everything the link reports while it works: the status line, the status picture panel,
// the progress bar, the device-status request, a repaint of the main window, the error
// counter line, the frame trace and the refusal of an operation while another one runs.
// Each method may be called from any thread (a worker thread in the middle of an
// exchange, often with LinkLock held): an implementation must not block on the
// interface thread and must not call back into the link. Every method does nothing by
// default, so an observer overrides only what it shows.
#pragma once
#include <string>

namespace dravion {

class LinkObserver {
 public:
  virtual ~LinkObserver() = default;
  // The status line text ("" clears it).
  virtual void StatusText(const std::string& /*text*/) {}
  // The text of the status picture panel.
  virtual void PanelText(const std::string& /*text*/) {}
  // The progress bar of a long operation (maximum <= 0: the bar's default of 100).
  virtual void Progress(int /*position*/, int /*maximum*/) {}
  // A device-status request: 1 probing, 3 reading, 4 failure, 5 meter present.
  virtual void DeviceStatus(int /*state*/) {}
  // The main window should repaint now (the status picture changed).
  virtual void Repaint() {}
  // The error counter line "TO=.., IO=.., CRC=.., F=.., CMD=0x..". Returns whether it is
  // shown; a shown line has told the last command, which the link then clears.
  virtual bool Counters(const std::string& /*line*/) { return false; }
  // A piece of the frame trace, exactly as produced (line ends included).
  virtual void Trace(const std::string& /*text*/) {}
  // A long operation was refused because another one has not finished: a warning box
  // with this caption and text, OK button only.
  virtual void OperationRefused(const std::string& /*caption*/, const std::string& /*text*/) {}
};

}  // namespace dravion
