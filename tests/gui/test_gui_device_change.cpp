// Terminals and USB devices coming and going: which events concern the configured meter,
// the frame's reactions (the status line and picture at an unplug, an identification and a
// new caption at a plug-in, one identification for a burst of USB events, the open settings
// dialog's list), driven by injected events against the simulated meter on a
// pseudo-terminal; and the real udev monitor starting and stopping.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include "app/config_form.h"
#include "app/device_monitor.h"
#include "app/frame_panels.h"
#include "app/integration.h"
#include "app/main_window.h"
#include "app/status_panel.h"
#include "link/comm_vx40.h"
#include "localize/messages.h"
#include "settings/settings.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"

using namespace dravion;

namespace {

DeviceEvent TtyEvent(DeviceEvent::Action action, const std::string& node, std::vector<std::string> links = {}) {
  DeviceEvent e;
  e.action = action;
  e.subsystem = "tty";
  e.devNode = node;
  e.devLinks = std::move(links);
  return e;
}

DeviceEvent UsbEvent(DeviceEvent::Action action, uint16_t vendor, uint16_t product,
                     const std::string& devType = "usb_device") {
  DeviceEvent e;
  e.action = action;
  e.subsystem = "usb";
  e.devType = devType;
  e.devNode = devType == "usb_device" ? "/dev/bus/usb/001/009" : "";
  e.vendorId = vendor;
  e.productId = product;
  return e;
}

constexpr auto kAdd = DeviceEvent::Action::kAdd;
constexpr auto kRemove = DeviceEvent::Action::kRemove;

}  // namespace

class TestGuiDeviceChange : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

  static QString StatusLine(TMainWindow& frame) { return frame.Panels().StatusBar()->LinkStatusLabel()->text(); }
  static int DeviceStatus(TMainWindow& frame) { return frame.Panels().State().deviceStatus.load(); }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    CommVX40().SetResponseTimeout(400);
    CommVX40().Timeouts().probeTimeoutMs = 150;
  }

  void whichDeviceIsThePort_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<bool>("matches");
    const QString byId = "/dev/serial/by-id/usb-FTDI_FT232R_A5012345-if00-port0";
    QTest::newRow("the node itself") << "/dev/ttyUSB0" << "/dev/ttyUSB0" << QStringList{} << true;
    QTest::newRow("a by-id link udev names") << byId << "/dev/ttyUSB0" << QStringList{byId} << true;
    QTest::newRow("another node") << "/dev/ttyUSB1" << "/dev/ttyUSB0" << QStringList{byId} << false;
    QTest::newRow("a by-id link of another cable")
        << "/dev/serial/by-id/usb-Prolific-if00" << "/dev/ttyUSB0" << QStringList{byId} << false;
    QTest::newRow("no port configured") << "" << "/dev/ttyUSB0" << QStringList{} << false;
    QTest::newRow("a device without a node") << "/dev/ttyUSB0" << "" << QStringList{} << false;
    // A link of the user's own, found by where it points.
    const QString own = dir_.filePath("my-meter");
    QFile::remove(own);
    QVERIFY(QFile::link("/dev/null", own));
    QTest::newRow("a link of the user's own") << own << "/dev/null" << QStringList{} << true;
    QTest::newRow("a link of the user's own to another node") << own << "/dev/zero" << QStringList{} << false;
  }
  void whichDeviceIsThePort() {
    QFETCH(QString, port);
    QFETCH(QString, node);
    QFETCH(QStringList, links);
    QFETCH(bool, matches);
    std::vector<std::string> l;
    for (const QString& s : links) l.push_back(s.toStdString());
    QCOMPARE(TtyEvent(kAdd, node.toStdString(), l).IsPort(port.toStdString()), matches);
  }

  void whichUsbDeviceIsAMeter() {
    QVERIFY(UsbEvent(kAdd, 0x2226, 0x000B).IsMeterUsbDevice());
    QVERIFY(!UsbEvent(kAdd, 0x2226, 0x000B, "usb_interface").IsMeterUsbDevice());
    QVERIFY(!UsbEvent(kAdd, 0x0403, 0x6001).IsMeterUsbDevice());
    QVERIFY(!UsbEvent(kAdd, 0x2226, 0x000C).IsMeterUsbDevice());
    DeviceEvent tty = UsbEvent(kAdd, 0x2226, 0x000B);
    tty.subsystem = "tty";
    QVERIFY(!tty.IsMeterUsbDevice());
  }

  // The watcher alone: what reaches which reaction, for a serial port and for a USB meter.
  void watcherReactions() {
    DeviceEventSource source;
    std::string configured = "/dev/ttyUSB0";
    int lost = 0, arrived = 0, changed = 0;
    DeviceChangeWatcher watcher(source, {[&] { return configured; }, [&] { ++lost; }, [&] { ++arrived; },
                                         [&] { ++changed; }});
    // Another port comes and goes: only the lists change.
    source.Deliver(TtyEvent(kAdd, "/dev/ttyUSB1"));
    source.Deliver(TtyEvent(kRemove, "/dev/ttyUSB1"));
    QTRY_COMPARE(changed, 1);
    QCOMPARE(lost, 0);
    QCOMPARE(arrived, 0);
    // The configured port leaves: at once, before any event loop runs.
    source.Deliver(TtyEvent(kRemove, "/dev/ttyUSB0"));
    QCOMPARE(lost, 1);
    // It comes back, leaves again before the events settle: no arrival is left over.
    source.Deliver(TtyEvent(kAdd, "/dev/ttyUSB0"));
    source.Deliver(TtyEvent(kRemove, "/dev/ttyUSB0"));
    QCOMPARE(lost, 2);
    source.Deliver(TtyEvent(kAdd, "/dev/ttyUSB1"));
    QTRY_COMPARE(changed, 2);
    QCOMPARE(arrived, 0);
    // A meter's USB device does not concern a meter on a serial port.
    source.Deliver(UsbEvent(kRemove, 0x2226, 0x000B));
    QCOMPARE(lost, 2);
    // With the meter on USB its device does, and the cable's terminal does not.
    configured = "EZUSB";
    source.Deliver(TtyEvent(kRemove, "/dev/ttyUSB0"));
    QCOMPARE(lost, 2);
    source.Deliver(UsbEvent(kRemove, 0x2226, 0x000B));
    QCOMPARE(lost, 3);
    source.Deliver(UsbEvent(kAdd, 0x2226, 0x000B));
    QTRY_COMPARE(arrived, 1);
  }

  // The configured port is a by-id style link to the simulated meter's terminal. Pulled:
  // the status line and picture say so at once. Plugged in again (another meter, on
  // another terminal behind the same link): identified, and the caption names it.
  void unplugAndPlugTheConfiguredPort() {
    const std::string link = dir_.filePath("usb-Meter_VX-if00-port0").toStdString();
    sim::PtyOptions options;
    options.linkPath = link;
    auto server = std::make_unique<sim::PtyServer>(sim::MakeDemoMeter(kVariantVX40), options);
    QVERIFY(server->Start());
    const std::string firstNode = server->SlavePath();

    MemorySettingsStore settings;
    settings.WriteSettingString("SerialPortName", link);
    settings.WriteSettingString("USB_DEV_SN", link);
    ShellLink shell;
    ConnectDeviceLink(shell, settings);
    int identifies = 0;
    shell.identifyMeter = [&identifies, identify = shell.identifyMeter] {
      ++identifies;
      return identify();
    };
    TMainWindow frame(settings);
    frame.SetLink(shell);
    TConfigForm form(settings, shell);
    std::vector<std::string> ports{link};
    form.SetSerialPortLister([&ports] { return ports; });
    form.SetLanguageFolder(dir_.filePath("none"));
    frame.SetConfigForm(&form);
    auto* source = new DeviceEventSource;
    frame.SetDeviceEventSource(std::unique_ptr<DeviceEventSource>(source));
    frame.show();
    QTRY_VERIFY_WITH_TIMEOUT(frame.windowTitle().contains("VX-40"), 15000);
    QCOMPARE(identifies, 1);

    // Another terminal leaves: nothing is said about the meter.
    source->Deliver(TtyEvent(kRemove, "/dev/ttyUSB7"));
    QVERIFY(StatusLine(frame) != QString::fromStdString(Text(328)));
    QCOMPARE(DeviceStatus(frame), 5);

    server->Stop();  // the terminal and the link are gone
    source->Deliver(TtyEvent(kRemove, firstNode, {link}));
    QTRY_COMPARE(StatusLine(frame), QString::fromStdString(Text(328)));
    QCOMPARE(DeviceStatus(frame), 4);
    QVERIFY(frame.windowTitle().endsWith("offline"));

    server = std::make_unique<sim::PtyServer>(sim::MakeDemoMeter(kVariantVX30), options);
    QVERIFY(server->Start());
    source->Deliver(TtyEvent(kAdd, server->SlavePath(), {link}));
    QTRY_VERIFY_WITH_TIMEOUT(frame.windowTitle().contains("VX-30"), 15000);
    QCOMPARE(identifies, 2);
    QCOMPARE(DeviceStatus(frame), 5);
    // The configured port is still the link, not the terminal it pointed to.
    QCOMPARE(settings.ReadSettingString("SerialPortName"), link);

    // The open settings dialog follows the devices, and the configured port stays chosen.
    form.PrepareForShow();
    form.show();
    auto* list = form.findChild<QComboBox*>("cbPortName");
    QVERIFY(list);
    QCOMPARE(list->count(), 1);
    ports = {"/dev/ttyACM0", link};
    source->Deliver(TtyEvent(kAdd, "/dev/ttyACM0"));
    QTRY_COMPARE(list->count(), 2);
    QCOMPARE(list->currentText(), QString::fromStdString(link));
    QCOMPARE(identifies, 2);  // another port: no identification
    form.hide();
    server->Stop();
  }

  // A USB meter announces itself several times; it is identified once. Its removal is shown.
  void aBurstOfUsbEventsIdentifiesOnce() {
    MemorySettingsStore settings;
    settings.WriteSettingString("SerialPortName", "EZUSB");
    ShellLink shell;
    int identifies = 0;
    shell.identifyMeter = [&identifies] {
      ++identifies;
      MeterIdentity id;
      id.known = true;
      id.model = "VX-30";
      id.hardware = "2";
      id.serial = QString::number(identifies);
      id.firmware = "1.0";
      return id;
    };
    TMainWindow frame(settings);
    frame.SetLink(shell);
    auto* source = new DeviceEventSource;
    frame.SetDeviceEventSource(std::unique_ptr<DeviceEventSource>(source));
    frame.show();
    QTRY_COMPARE(identifies, 1);  // the first show's

    source->Deliver(UsbEvent(kRemove, 0x2226, 0x000B));
    QCOMPARE(StatusLine(frame), QString::fromStdString(Text(328)));
    QCOMPARE(DeviceStatus(frame), 4);
    for (int i = 0; i < 4; ++i) {
      source->Deliver(UsbEvent(kAdd, 0x2226, 0x000B));
      source->Deliver(UsbEvent(kAdd, 0x2226, 0x000B, "usb_interface"));
      source->Deliver(TtyEvent(kAdd, "/dev/ttyUSB3"));
    }
    QTRY_COMPARE(identifies, 2);
    QVERIFY(frame.windowTitle().contains("S/N: 2"));
  }

  // Before the first show nothing is reacted to; a link a long operation holds is not
  // asked (no unasked busy warning), and the meter is identified at its next arrival.
  void noReactionBeforeTheFirstShowOrWhileBusy() {
    MemorySettingsStore settings;
    settings.WriteSettingString("SerialPortName", "EZUSB");
    ShellLink shell;
    int identifies = 0, idleAsked = 0;
    bool idle = true;
    shell.identifyMeter = [&identifies] {
      ++identifies;
      return MeterIdentity{};
    };
    shell.linkIdle = [&] {
      ++idleAsked;
      return idle;
    };
    TMainWindow frame(settings);
    frame.SetLink(shell);
    auto* source = new DeviceEventSource;
    frame.SetDeviceEventSource(std::unique_ptr<DeviceEventSource>(source));
    frame.Panels().State().deviceStatus.store(5);
    source->Deliver(UsbEvent(kRemove, 0x2226, 0x000B));
    QCOMPARE(DeviceStatus(frame), 5);
    QVERIFY(StatusLine(frame) != QString::fromStdString(Text(328)));
    frame.show();
    QTRY_COMPARE(identifies, 1);  // the first show's
    idle = false;                 // a directory job holds the link
    source->Deliver(UsbEvent(kAdd, 0x2226, 0x000B));
    QTRY_COMPARE(idleAsked, 1);
    QCOMPARE(identifies, 1);
    idle = true;
    source->Deliver(UsbEvent(kAdd, 0x2226, 0x000B));
    QTRY_COMPARE(identifies, 2);
  }

  void theUdevMonitorStartsAndStops() {
    UdevDeviceSource source;
    if (!source.Start()) QSKIP("no udev or kernel device announcements in this sandbox");
    QVERIFY(source.Running());
    QVERIFY(source.Start());  // started already: stays as it is
    source.Stop();
    QVERIFY(!source.Running());
    source.Stop();
    QVERIFY(source.Start());
    QVERIFY(source.Running());
    // A frame that owns a running monitor closes cleanly.
    MemorySettingsStore settings;
    auto frame = std::make_unique<TMainWindow>(settings);
    auto* owned = new UdevDeviceSource;
    frame->SetDeviceEventSource(std::unique_ptr<DeviceEventSource>(owned));
    frame->show();
    QTRY_VERIFY(frame->FirstShowDone());
    QVERIFY(owned->Running());
    frame.reset();
  }
};

QTEST_MAIN(TestGuiDeviceChange)
#include "test_gui_device_change.moc"
