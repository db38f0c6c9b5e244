// Driving the frame's windows as a user does, from programs that run the frame on the
// simulated meter: waiting for a document window a menu item opened, and catching the
// modal dialog a menu item runs (its exec() returns only when the dialog closes).
#pragma once
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/main_window.h"

namespace dravion::testing {

// The first open (not closing) document of `kind`, waited for up to `ms`; null when none
// came.
inline QWidget* WaitForDocument(const TMainWindow& frame, WindowKind kind, int ms = 15000) {
  QWidget* w = nullptr;
  return QTest::qWaitFor([&] { return (w = frame.FirstDocument({kind}, true)) != nullptr; }, ms) ? w : nullptr;
}

// The document's frame in the work area (its sub-window), or the widget itself.
inline QWidget* DocumentFrame(QWidget* document) {
  if (!document) return nullptr;
  auto* sub = qobject_cast<QMdiSubWindow*>(document->parentWidget());
  return sub ? static_cast<QWidget*>(sub) : document;
}

// Closes a document window and waits until it is gone or hidden.
inline bool CloseDocumentWindow(QWidget* document, int ms = 10000) {
  if (!document) return true;
  QPointer<QWidget> guard(document);
  DocumentFrame(document)->close();
  return QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, ms);
}

// What became of a modal dialog `open` ran.
enum class ModalOutcome { kHandled, kNoDialog, kNotReady };

// Runs `open`, which shows a modal dialog and returns when it closes. Once the dialog is
// up and `ready` says it has settled, `handle` gets it; then the dialog is rejected (or
// closed). A dialog that does not settle within `ms` is closed all the same. `open`
// returning with no dialog seen is kNoDialog.
inline ModalOutcome RunModal(const std::function<void()>& open, const std::function<void(QWidget*)>& handle,
                             const std::function<bool(QWidget*)>& ready = {}, int ms = 30000) {
  ModalOutcome outcome = ModalOutcome::kNoDialog;
  bool done = false;
  QElapsedTimer clock;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (done || !modal || !modal->isVisible()) return;
    if (!clock.isValid()) clock.start();
    const bool settled = !ready || ready(modal);
    if (!settled && clock.elapsed() < ms) return;
    done = true;
    outcome = settled ? ModalOutcome::kHandled : ModalOutcome::kNotReady;
    if (settled && handle) handle(modal);
    if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    else modal->close();
  });
  poll.start();
  open();
  poll.stop();
  return outcome;
}

}  // namespace dravion::testing
