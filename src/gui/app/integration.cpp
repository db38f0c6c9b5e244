#include "app/integration.h"

#include <QMessageBox>


#include "app/main_window.h"
#include "app/localize_qt.h"
#include "app/mode_window.h"
#include "compass/compass_form.h"
#include "firmware/firmware_form.h"
#include "link/device_form.h"
#include <cstdio>

#include "app/frame_panels.h"
#include "app/startup.h"
#include "link/comm_vx40.h"
#include "link/device_identity.h"
#include "link/ezusb_libusb_driver.h"
#include "link/link_batch.h"
#include "link/qt_link_observer.h"
#include "measure/channel_window.h"
#include "measure/meas_mode.h"
#include "measure/report_window.h"
#include "settings/settings.h"
#include "spectrum/analyser_mode.h"
#include "spectrum/analyser_window.h"
#include "lnb/lnb_dict_form.h"
#include "spectrum/spectra_table_window.h"
#include "satdir/sat_list_window.h"

namespace dravion {

namespace {
DemoStarter& Starter() {
  static DemoStarter starter;
  return starter;
}
}  // namespace

void ConnectDeviceLink(ShellLink& link, SettingsStore& settings) {
  TCommVX40& comm = CommVX40();
  comm.SetBootAll(BootAll());
  // "Ezusb-N" reaches the meters on the USB bus (unless a simulated driver is in place).
  InstallSystemEzUsbDriver(comm);
  link.loadUsbLibrary = [&comm] { return comm.UsbLoader().Load(); };
  link.isLinkOpen = [&comm] { return comm.LinkIsOpen(); };
  link.linkIdle = [&comm] { return comm.OperationIdle(); };
  link.closeLink = [&comm] {
    TryLinkOperation(comm, [&comm] {
      comm.LinkClose();
      return true;
    }, kInterfaceLinkWait);
  };
  link.enumerateLibUsbDevices = [&comm](std::vector<std::pair<std::string, int>>& list) {
    std::vector<UsbListEntry> found;
    const int configured = comm.EnumerateLibUsbDevices(found);
    const int offset = static_cast<int>(list.size());
    for (const auto& e : found) list.emplace_back(e.text, e.number);
    return configured < 0 ? -1 : configured + offset;
  };
  // The EZ-USB meters: the listing walks the port name over "Ezusb-0" ... "Ezusb-9", so
  // the name is put back afterwards; a batch that holds the link keeps it, listing none.
  link.enumerateEzUsbDevices = [&comm] {
    std::vector<std::string> texts;
    TryLinkOperation(comm, [&comm, &texts] {
      if (!comm.EzUsbDriverInstalled() || comm.LinkIsOpen()) return false;
      const std::string port = comm.PortName();
      std::vector<int> numbers;
      comm.EnumerateEzUsbDevices(texts, numbers);
      comm.SetPortName(port);
      return true;
    }, kInterfaceLinkWait);
    return texts;
  };
  // Never waits on a batch that holds the link: that batch's port stays as it is.
  link.applyLinkSettings = [&comm, &settings] {
    TryLinkOperation(comm, [&] {
      comm.ApplyLinkSettings(settings);
      return true;
    }, kInterfaceLinkWait);
  };
  // The frame trace of the "DEBUG" switch: standard output, which then goes to log_io.txt.
  link.setTraceLevel = [&comm](bool on) {
    comm.SetLogLevel(on ? 2 : 0);
    QtLinkObserver::SetTraceToStdout(on);
  };
  link.setObserver = [&comm](std::shared_ptr<LinkObserver> observer) { comm.SetObserver(std::move(observer)); };
  link.meterModel = [&comm] {
    return MeterModel{comm.DeviceVariant(), comm.HardwareRevision(), comm.NewFirmware()};
  };
  link.identifyMeter = [&comm] {
    // The frame's commands run on the interface thread: refused while a batch holds the link.
    IdentifyResult r;
    MeterIdentity id;
    if (RunLinkOperationOrRefuse(comm, [&] {
          r = IdentifyMeter(comm);
          return true;
        }) == LinkTry::kBusy) {
      id.busy = true;
      return id;
    }
    id.known = r.known;
    id.model = QString::fromStdString(r.form.edit[0]);
    id.hardware = QString::fromStdString(r.form.edit[1]);
    id.serial = QString::fromStdString(r.form.edit[2]);
    id.firmware = QString::fromStdString(r.form.edit[3]);
    return id;
  };
}

void RegisterDocumentKinds(TMainWindow& frame, SettingsStore& settings) {
  // Spectrum sets (.trr) and the spectrum analyser mode.
  frame.RegisterDocumentType({"TRR"}, [&settings](TMainWindow& f, const QStringList& paths) {
    OpenSpectrumFiles(f, paths, settings);
  });
  frame.SetCommand("mnuSpectrumAnalyzer", [&frame, &settings] { EnterAnalyserMode(frame, settings); });
  // "Режим измерения".
  frame.SetCommand("mnuMeasurement", [&frame, &settings] { EnterMeasurementMode(frame, settings); });
  // "Информация о приборе": the dialog is shown only when the probe finds the meter.
  frame.SetCommand("mnuDeviceInfo", [&frame] {
    // The interface thread never waits on a batch that holds the link: refused then.
    DeviceInfoMenuResult r;
    TCommVX40& comm = CommVX40();
    if (RunLinkOperationOrRefuse(comm, [&] {
          r = OpenDeviceInfo(comm);
          return true;
        }) == LinkTry::kBusy)
      return;
    if (r.refused || !r.show) return;
    frame.setWindowTitle(QString::fromStdString(r.caption));
    TDeviceForm form(&frame);
    form.SetTexts(r.form);
    form.exec();
  });
  // DVB channel tables (.chl).
  frame.RegisterDocumentType({"CHL"}, OpenChannelTableFiles);
  // Measurement protocols (.tmf) and the report table read from the meter.
  SetProtocolSettings(&settings);
  frame.RegisterDocumentType({"TMF"}, OpenProtocolFiles);
  frame.SetCommand("mnuReportTable", [&frame] { RunReportTableCommand(frame); });
  // Satellite lists (.slf, .ini, and satellites.xml lists), a new list, the meter's
  // directory and the LNB panel's satellite button.
  frame.RegisterDocumentType({"SLF", "INI", "XML"}, [&settings](TMainWindow& f, const QStringList& paths) {
    OpenSatListFiles(f, paths, settings);
  });
  frame.SetCommand("mnuNewSatList", [&frame, &settings] { NewSatList(frame, settings); });
  frame.SetCommand("mnuSatDirectory", [&frame, &settings] { OpenSatDirectory(frame, settings, false); });
  frame.Panels().SetSatelliteCommand([&frame, &settings] { OpenSatDirectory(frame, settings, true); });
  // The firmware button: only while nothing else works with the meter.
  frame.SetCommand("tbFirmware", [&frame, &settings] {
    TCommVX40& comm = CommVX40();
    bool busy = comm.LinkIsOpen() || !comm.OperationIdle() ||
                frame.FirstDocument({WindowKind::kMeasurement}) != nullptr ||
                frame.FirstDocument({WindowKind::kReportTable}, true) != nullptr;
    for (QWidget* w : frame.Documents()) {
      const WindowKind kind = TMainWindow::KindOf(w);
      if (kind == WindowKind::kSatelliteList) {
        if (auto* list = dynamic_cast<ISatListWindow*>(w); list && list->DeviceMode()) busy = true;
      } else if (kind == WindowKind::kSpectrum) {
        if (auto* mode = dynamic_cast<IModeWindow*>(w); mode && mode->IsLiveWindow()) busy = true;
      }
    }
    if (busy) {
      QMessageBox::information(&frame, Tr(Message(155)), Tr(Message(154)));
      return;
    }
    {
      TFirmwareForm form(comm, settings, frame.DeviceEvents(), &frame);
      form.exec();
    }
    // The update points the link at the meter it wrote to: the user's own choice (serial
    // port, EZ-USB by serial number, or libusb) is put back.
    if (frame.Link().applyLinkSettings) frame.Link().applyLinkSettings();
  });
  // "Настройки LNB" (also the button beside the profile name) and "Таблица спектров".
  frame.SetCommand("mnuLnbSettings", [&frame, &settings] { RunLnbSettings(frame, settings); });
  frame.SetCommand("mnuSpectraTable", [&frame, &settings] { OpenSpectraTable(frame, settings); });
  // The compass window (its menu item stays hidden).
  frame.SetCommand("mnuCompass", [&frame, &settings] {
    TCompassForm form(CommVX40(), settings, &frame);
    form.exec();
  });
  // Document types register here, for example:
  //   frame.RegisterDocumentType({"TRR"}, OpenSpectrumFiles);
  //   frame.SetCommand("mnuSpectrumAnalyzer", [&frame] { ... });
}

void CreateStartupWindows(TMainWindow& /*frame*/, SettingsStore& /*settings*/) {}

void SetDemoStarter(DemoStarter starter) { Starter() = std::move(starter); }

bool StartDemoMeter(const QString& model, SettingsStore& runSettings, QString* error) {
  if (!Starter()) {
    if (error) *error = QStringLiteral("The simulated meter is not part of this build.");
    return false;
  }
  return Starter()(model, runSettings, error);
}

}  // namespace dravion
