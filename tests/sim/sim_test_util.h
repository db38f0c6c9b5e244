// Helpers of the simulator tests: talking raw frames to a meter, and a simulated meter
// served on a pseudo-terminal with a link pointed at it.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/comm_vx40.h"
#include "sim/sim_meter.h"
#include "sim/sim_protocol.h"
#include "sim/sim_pty.h"
#include "sim/sim_usb.h"

namespace dravion::sim::test {

struct Response {
  uint8_t address = 0;
  uint8_t command = 0;
  Bytes data;
};

// Parses a whole response frame, checking LEN and the check byte.
inline std::optional<Response> ParseResponse(const Bytes& f) {
  if (f.size() < 6 || f[0] != 0x55) return std::nullopt;
  const size_t len = GetU16(f.data() + 2);
  if (f.size() != len + 4) return std::nullopt;
  if (XorCheck(f.data() + 1, f.data() + f.size() - 1) != f.back()) return std::nullopt;
  return Response{f[1], f[4], Bytes(f.begin() + 5, f.end() - 1)};
}

// One request to the meter; nullopt when it stays silent or answers garbage.
inline std::optional<Response> Ask(SimMeter& m, const Bytes& payload) {
  auto a = m.OnRequestFrame(BuildRequestFrame(payload));
  if (!a) return std::nullopt;
  return ParseResponse(a->bytes);
}

// Records every status text the link puts into the status line.
struct StatusRecorder : LinkObserver {
  std::mutex mutex;
  std::vector<std::string> texts;
  void StatusText(const std::string& t) override {
    std::lock_guard<std::mutex> g(mutex);
    texts.push_back(t);
  }
  std::string Last() {
    std::lock_guard<std::mutex> g(mutex);
    return texts.empty() ? "<none>" : texts.back();
  }
  bool Saw(const std::string& t) {
    std::lock_guard<std::mutex> g(mutex);
    for (const auto& s : texts)
      if (s == t) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mutex);
    texts.clear();
  }
};

struct SimLinkOptions {
  bool oldFirmware = false;     // the meter runs its older firmware
  bool pace = false;            // answers take their time on the line at the port's rate
  int responseTimeoutMs = 300;  // each time-out: 0 keeps the link's own
  int probeTimeoutMs = 150;
  int writeTimeoutMs = 300;     // satellite and LNB writes
};

// A simulated meter of one variant on a pseudo-terminal, and a link set to that port and
// variant with short time-outs and a status recorder attached. `ok` tells whether the
// terminal could be served.
struct SimMeterLink {
  explicit SimMeterLink(int variant = kVariantVX40, const SimLinkOptions& options = {}) {
    meter = std::make_shared<SimMeter>(variant, options.oldFirmware);
    PtyOptions pty;
    pty.pace = options.pace;
    server = std::make_unique<PtyServer>(meter, pty);
    ok = server->Start();
    link.SetPortName(server->SlavePath());
    link.SetDeviceVariant(variant);
    if (options.responseTimeoutMs > 0) link.SetResponseTimeout(options.responseTimeoutMs);
    if (options.probeTimeoutMs > 0) link.Timeouts().probeTimeoutMs = options.probeTimeoutMs;
    if (options.writeTimeoutMs > 0) {
      link.Timeouts().writeSatMs = options.writeTimeoutMs;
      link.Timeouts().writeLnbMs = options.writeTimeoutMs;
    }
    link.SetObserver(std::shared_ptr<LinkObserver>(std::shared_ptr<LinkObserver>(), &status));
  }
  ~SimMeterLink() {
    link.SetObserver(nullptr);
    link.LinkClose();
    server->Stop();
  }
  SimMeterLink(const SimMeterLink&) = delete;
  SimMeterLink& operator=(const SimMeterLink&) = delete;

  // Commands the meter received, in order.
  std::vector<uint8_t> Requests() const { return meter->RequestLog(); }

  bool ok = false;
  std::shared_ptr<SimMeter> meter;
  std::unique_ptr<PtyServer> server;
  TCommVX40 link;
  StatusRecorder status;
};

// A meter on the simulated libusb bus (a VX-30 unless given) and a link set to reach it
// through libusb.
struct LibUsbMeterLink {
  explicit LibUsbMeterLink(const std::string& serial, std::shared_ptr<SimMeter> m = nullptr)
      : meter(m ? std::move(m) : std::make_shared<SimMeter>(kVariantVX30)) {
    devnum = bus.AddMeter(meter, serial);
    link.SetUsbApi(&api);
    link.SetPortName("libusb");
    link.SetUsbDeviceNumber(devnum);
  }
  SimUsbBus bus;
  std::shared_ptr<SimMeter> meter;
  const UsbApi api = SimUsbBus::Api();
  int devnum = 0;
  TCommVX40 link;
};

// A meter behind the simulated EZ-USB driver as "Ezusb-0" (a VX-30 unless given) and a
// link set to that device and the meter's variant.
struct EzUsbMeterLink {
  explicit EzUsbMeterLink(const std::string& serial, std::shared_ptr<SimMeter> m = nullptr)
      : meter(m ? std::move(m) : std::make_shared<SimMeter>(kVariantVX30)) {
    driver.AddMeter(meter, serial);
    link.SetEzUsbDriver(&driver);
    link.SetPortName("Ezusb-0");
    link.SetDeviceVariant(meter->Variant());
  }
  SimEzUsbDriver driver;
  std::shared_ptr<SimMeter> meter;
  TCommVX40 link;
};

}  // namespace dravion::sim::test
