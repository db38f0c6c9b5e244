// The settings dialog while the live analyser sweeps the simulated meter on a
// pseudo-terminal: the device-list refresh and "Настройки" stop the sweep before they
// touch the link (close it, change its port), start it again afterwards, and the sweep
// goes on filling the spectrum.
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "app/config_form.h"
#include "app/integration.h"
#include "app/main_window.h"
#include "link/comm_vx40.h"
#include "settings/settings.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"
#include "spectrum/analyser_mode.h"
#include "spectrum/analyser_window.h"

using namespace dravion;

class TestGuiSettingsLive : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<sim::PtyServer> server_;
  MemorySettingsStore settings_;
  std::unique_ptr<TMainWindow> frame_;
  std::unique_ptr<TConfigForm> form_;
  QTemporaryDir dir_;
  // What the sweep looked like each time the shell asked about or closed the link.
  struct CloseSeen {
    bool sweepPaused;
    bool stopEnabled;
  };
  std::vector<CloseSeen> closes_;
  TTRReviewForm* live_ = nullptr;

  static bool WaitSweeps(TTRReviewForm* w, uint64_t n) {
    return QTest::qWaitFor([&] { return w->Engine().CompletedSweeps() >= n; }, 15000);
  }
  QToolButton* StopButton() const { return frame_->findChild<QToolButton*>("StopButton"); }
  // The sweep runs and goes on completing sweeps.
  void CheckSweeping() {
    QVERIFY(live_);
    QVERIFY(!live_->Engine().Paused());
    QVERIFY(StopButton()->isEnabled());
    QVERIFY(WaitSweeps(live_, live_->Engine().CompletedSweeps() + 2));
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    server_ = std::make_unique<sim::PtyServer>(sim::MakeDemoMeter(kVariantVX40));
    QVERIFY(server_->Start());
    settings_.WriteSettingString("SerialPortName", server_->SlavePath());
    settings_.WriteSettingString("USB_DEV_SN", server_->SlavePath());
    settings_.WriteSettingString("LastDir", dir_.path().toStdString());
    CommVX40().SetResponseTimeout(400);
    CommVX40().Timeouts().probeTimeoutMs = 150;
    frame_ = std::make_unique<TMainWindow>(settings_);
    ShellLink link;
    ConnectDeviceLink(link, settings_);
    // Watch every time the shell touches the link to close it: the sweep must be stopped
    // by then. (Between two exchanges the link is closed already; mid-exchange it is not,
    // and a close then would pull the port from under the sweep.)
    link.isLinkOpen = [this, open = link.isLinkOpen] {
      closes_.push_back({live_ && live_->Engine().Paused(), StopButton()->isEnabled()});
      return open();
    };
    link.closeLink = [this, close = link.closeLink] {
      closes_.push_back({live_ && live_->Engine().Paused(), StopButton()->isEnabled()});
      close();
    };
    frame_->SetLink(link);
    form_ = std::make_unique<TConfigForm>(settings_, link);
    const std::string port = server_->SlavePath();
    form_->SetSerialPortLister([port] { return std::vector<std::string>{port}; });
    form_->SetLanguageFolder(dir_.filePath("none"));
    frame_->SetConfigForm(form_.get());
    frame_->resize(1400, 900);
    frame_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame_.get()));

    live_ = EnterAnalyserMode(*frame_, settings_);
    QVERIFY(live_);
    CheckSweeping();
  }
  void cleanupTestCase() {
    if (live_) live_->StopLive();
    form_.reset();
    frame_.reset();
    server_->Stop();
  }

  void deviceListRefreshStopsAndRestartsTheSweep() {
    closes_.clear();
    form_->RefreshDeviceList();
    QVERIFY(!closes_.empty());
    for (const CloseSeen& c : closes_) {
      QVERIFY(c.sweepPaused);
      QVERIFY(!c.stopEnabled);
    }
    CheckSweeping();
  }

  void settingsDialogStopsAndRestartsTheSweep() {
    closes_.clear();
    bool pausedInDialog = false, stopEnabledInDialog = true;
    QTimer::singleShot(0, form_.get(), [&] {
      pausedInDialog = live_->Engine().Paused();
      stopEnabledInDialog = StopButton()->isEnabled();
      form_->RefreshDeviceList();  // the list dropped down
      form_->findChild<QPushButton*>("Button1")->click();
    });
    frame_->RunSettings();
    QVERIFY(pausedInDialog);
    QVERIFY(!stopEnabledInDialog);
    QVERIFY(closes_.size() >= 2);
    for (const CloseSeen& c : closes_) QVERIFY(c.sweepPaused);
    // Apply kept the pseudo-terminal as the port, and the meter was identified again.
    QCOMPARE(QString::fromStdString(settings_.ReadSettingString("SerialPortName")),
             QString::fromStdString(server_->SlavePath()));
    QVERIFY(!frame_->windowTitle().endsWith("offline"));
    CheckSweeping();
  }

  void aSweepTheUserStoppedStaysStopped() {
    live_->StopMode();
    QVERIFY(live_->Engine().Paused());
    QVERIFY(!StopButton()->isEnabled());
    QTimer::singleShot(0, form_.get(), [&] { form_->findChild<QPushButton*>("Button2")->click(); });
    frame_->RunSettings();
    form_->RefreshDeviceList();
    QVERIFY(live_->Engine().Paused());
    QVERIFY(!StopButton()->isEnabled());
    // The start button starts it again as before.
    live_->StartMode(true);
    CheckSweeping();
  }
};

QTEST_MAIN(TestGuiSettingsLive)
#include "test_gui_settings_live.moc"
