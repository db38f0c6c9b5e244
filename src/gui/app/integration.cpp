#include "app/integration.h"


#include "app/main_window.h"
#include "link/device_form.h"
#include <cstdio>

#include "app/startup.h"
#include "link/comm_vx40.h"
#include "link/device_identity.h"
#include "link/link_status.h"
#include "settings/settings.h"
#include "spectrum/analyser_mode.h"
#include "spectrum/trr_review.h"

namespace dravion {

namespace {
DemoStarter& Starter() {
  static DemoStarter starter;
  return starter;
}
}  // namespace

namespace {
// The frame trace of the "DEBUG" switch: standard output, which then goes to log_io.txt.
class StdoutTrace : public FrameTraceSink {
 public:
  void WriteTrace(const std::string& text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
};
}  // namespace

void ConnectDeviceLink(ShellLink& link, SettingsStore& settings) {
  TCommVX40& comm = CommVX40();
  comm.SetBootAll(BootAll());
  link.loadUsbLibrary = [&comm] { return comm.UsbLoader().Load(); };
  link.isLinkOpen = [&comm] { return comm.LinkIsOpen(); };
  link.closeLink = [&comm] { comm.LinkClose(); };
  link.enumerateLibUsbDevices = [&comm](std::vector<std::pair<std::string, int>>& list) {
    std::vector<UsbListEntry> found;
    const int configured = comm.EnumerateLibUsbDevices(found);
    const int offset = static_cast<int>(list.size());
    for (const auto& e : found) list.emplace_back(e.text, e.number);
    return configured < 0 ? -1 : configured + offset;
  };
  link.applyLinkSettings = [&comm, &settings] { comm.ApplyLinkSettings(settings); };
  link.setTraceLevel = [&comm](bool on) {
    static StdoutTrace trace;
    comm.SetLogLevel(on ? 2 : 0);
    comm.SetFrameTrace(on ? &trace : nullptr);
  };
  link.attachStatus = [&comm](StatusTextSink* text, ProgressSink* progress, std::atomic<int>* deviceStatus,
                              CounterLabelSink* counter) {
    comm.AttachStatus(text, nullptr, progress, deviceStatus, nullptr);
    comm.AttachCounterLabel(counter);
  };
  link.meterModel = [&comm] {
    return MeterModel{comm.DeviceVariant(), comm.HardwareRevision(), comm.NewFirmware()};
  };
  link.identifyMeter = [&comm] {
    const IdentifyResult r = IdentifyMeter(comm);
    MeterIdentity id;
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
  // "Информация о приборе": the dialog is shown only when the probe finds the meter.
  frame.SetCommand("mnuDeviceInfo", [&frame] {
    const DeviceInfoMenuResult r = OpenDeviceInfo(CommVX40());
    if (r.refused || !r.show) return;
    frame.setWindowTitle(QString::fromStdString(r.caption));
    TDeviceForm form(&frame);
    form.SetTexts(r.form);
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
