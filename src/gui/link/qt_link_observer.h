// The program's observer of the device link: what the link reports from any thread is
// shown on the interface thread (queued when it comes from another one). Widgets that
// are gone by then are skipped.
#pragma once
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>
#include <atomic>
#include <functional>

#include "link/link_observer.h"

namespace dravion {

// Runs `f` on the interface thread: at once when called there, else queued.
void RunOnInterfaceThread(std::function<void()> f);

class QtLinkObserver : public LinkObserver {
 public:
  // Where the reports go; any of them may be left empty.
  struct Targets {
    QPointer<QLabel> statusText;       // the link's status line
    QPointer<QLabel> panelText;        // the text beside the status picture
    QPointer<QProgressBar> progress;   // the progress bar of long operations
    std::atomic<int>* deviceStatus = nullptr;  // the request cell the status picture takes at its next tick
    QPointer<QLabel> counters;         // the error counter label
    QPointer<QWidget> repaint;         // the window to repaint
    QPointer<QWidget> dialogParent;    // the parent of the refusal box
  };

  explicit QtLinkObserver(Targets targets) : targets_(std::move(targets)) {}

  void StatusText(const std::string& text) override;
  void PanelText(const std::string& text) override;
  void Progress(int position, int maximum) override;
  void DeviceStatus(int state) override;
  void Repaint() override;
  bool Counters(const std::string& line) override;
  // Standard output (redirected to log_io.txt with the "DEBUG" switch) while the trace
  // is switched on.
  void Trace(const std::string& text) override;
  // A warning box with the caption and text, OK only. Always queued: the caller goes on
  // at once, and the box never opens inside a link call.
  void OperationRefused(const std::string& caption, const std::string& text) override;

  // The "DEBUG" switch of the frame trace, for the whole program.
  static void SetTraceToStdout(bool on);

 private:
  const Targets targets_;
};

}  // namespace dravion
