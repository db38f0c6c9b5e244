// The program's frame connected, as at start-up, to a simulated meter served on a
// pseudo-terminal: the meter's port in the settings, short link time-outs, the document
// kinds registered, shown and past its first show (link settings and identification), so
// that no queued identification runs into a test's own exchanges.
#pragma once
#include <QSize>
#include <QtTest>
#include <memory>

#include "app/integration.h"
#include "app/main_window.h"
#include "link/comm_vx40.h"
#include "settings/settings.h"
#include "sim/sim_pty.h"

namespace dravion::testing {

// Null when the frame did not finish its first show in time.
inline std::unique_ptr<TMainWindow> StartFrameOnMeter(const sim::PtyServer& server, SettingsStore& settings,
                                                      QSize size = QSize(1400, 900)) {
  settings.WriteSettingString("SerialPortName", server.SlavePath());
  CommVX40().SetResponseTimeout(400);
  CommVX40().Timeouts().probeTimeoutMs = 150;
  auto frame = std::make_unique<TMainWindow>(settings);
  ShellLink link;
  ConnectDeviceLink(link, settings);
  frame->SetLink(link);
  RegisterDocumentKinds(*frame, settings);
  frame->Link().applyLinkSettings();
  frame->resize(size);
  frame->show();
  frame->SetSplashFinished(true);
  if (!QTest::qWaitFor([&frame] { return frame->FirstShowDone(); }, 15000)) return nullptr;
  return frame;
}

}  // namespace dravion::testing
