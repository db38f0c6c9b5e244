// Where the link reports to: the main window's status line, its status picture panel,
// the progress bar, the device-status cell, a repaint of the main window and the error
// counter label. The GUI implements these with thread-safe calls; tests record them.
#pragma once
#include <string>

namespace dravion {

class StatusTextSink {
 public:
  virtual ~StatusTextSink() = default;
  virtual void SetStatusText(const std::string& text) = 0;
};

class StatusPanelSink {
 public:
  virtual ~StatusPanelSink() = default;
  virtual void SetPanelText(const std::string& text) = 0;
};

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void SetProgress(int position, int maximum) = 0;
};

class RepaintSink {
 public:
  virtual ~RepaintSink() = default;
  virtual void RepaintMainWindow() = 0;
};

class CounterLabelSink {
 public:
  virtual ~CounterLabelSink() = default;
  virtual void SetCounterText(const std::string& text) = 0;
};

// Told when a long operation is refused because another one has not finished
// (the GUI shows a warning box with this caption and text, OK button only).
class OperationRefusalSink {
 public:
  virtual ~OperationRefusalSink() = default;
  virtual void ShowOperationRefused(const std::string& caption, const std::string& text) = 0;
};

// The frame trace ("log_io.txt" with the DEBUG switch): raw text pieces as produced.
class FrameTraceSink {
 public:
  virtual ~FrameTraceSink() = default;
  virtual void WriteTrace(const std::string& text) = 0;
};

}  // namespace dravion
