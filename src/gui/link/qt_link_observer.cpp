/*
 * Each report from the link becomes a widget update run through RunOnInterfaceThread, so only the
 * interface thread touches widgets. The QPointer targets are checked when the report arrives and
 * again when the queued update runs, because the widget may be destroyed in between. The trace
 * switch is one atomic shared by every observer.
 */
#include "link/qt_link_observer.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

namespace dravion {

namespace {

std::atomic<bool> traceToStdout{false};

void SetLabel(const QPointer<QLabel>& label, const std::string& text) {
  if (!label) return;
  RunOnInterfaceThread([label, q = QString::fromStdString(text)] {
    if (label) label->setText(q);
  });
}

}  // namespace

void RunOnInterfaceThread(std::function<void()> f) {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object the call is dropped and never run.
  if (!app) return;
  if (QThread::currentThread() == app->thread())
    f();
  else
    QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

void QtLinkObserver::StatusText(const std::string& text) { SetLabel(targets_.statusText, text); }

void QtLinkObserver::PanelText(const std::string& text) { SetLabel(targets_.panelText, text); }

void QtLinkObserver::Progress(int position, int maximum) {
  if (!targets_.progress) return;
  RunOnInterfaceThread([bar = targets_.progress, position, maximum] {
    if (!bar) return;
    // A maximum of 0 or below becomes 100, so the bar never gets an empty range.
    bar->setMaximum(maximum > 0 ? maximum : 100);
    bar->setValue(position);
  });
}

void QtLinkObserver::DeviceStatus(int state) {
  // The cell is read by the status picture's timer; storing into it is thread-safe.
  if (targets_.deviceStatus) targets_.deviceStatus->store(state);
}

void QtLinkObserver::Repaint() {
  if (!targets_.repaint) return;
  RunOnInterfaceThread([w = targets_.repaint] {
    if (w) w->repaint();
  });
}

bool QtLinkObserver::Counters(const std::string& line) {
  if (!targets_.counters) return false;
  // The result only says that a counter label was set; it does not report whether the label still
  // exists when the queued update runs.
  SetLabel(targets_.counters, line);
  return true;
}

void QtLinkObserver::Trace(const std::string& text) {
  if (!traceToStdout.load()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed at once so each trace line reaches the output even if the program stops right after.
  std::fflush(stdout);
}

void QtLinkObserver::OperationRefused(const std::string& caption, const std::string& text) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app,
      [parent = targets_.dialogParent, c = QString::fromStdString(caption), t = QString::fromStdString(text)] {
        QMessageBox::warning(parent, c, t, QMessageBox::Ok);
      },
      Qt::QueuedConnection);
}

void QtLinkObserver::SetTraceToStdout(bool on) { traceToStdout.store(on); }

}  // namespace dravion
