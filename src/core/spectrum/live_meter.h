// What the live analyser needs from the meter, and the same over the device link. The
// engine talks only to this interface, so it runs against the link in the program and
// the command-line tool and against a scripted meter in unit tests.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "satdir/sat_commands.h"
#include "link/link_batch.h"
#include "lnb/lnb_profile.h"
#include "measure/meas_block.h"

namespace dravion {

class TCommVX40;

class LiveMeter {
 public:
  virtual ~LiveMeter() = default;
  // Finds and opens the meter; false when it cannot be reached.
  virtual bool OpenMeter() = 0;
  virtual void CloseMeter() = 0;
  // The identified meter: DeviceVariant (-1 none, 0 VX-40, 1 VX-20, 2 VX-21, 3 VX-30),
  // device-information byte 8, firmware 12.2.2.6 or later.
  virtual int Variant() const = 0;
  virtual int HardwareRevision() const = 0;
  virtual bool NewFirmware() const = 0;
  // The IF band limits of the meter (MHz).
  virtual int IfLow() const = 0;
  virtual int IfHigh() const = 0;
  // Meter commands (0x60, 0x04, 0x50, 0x45, 0x44).
  virtual bool ReadPresets(Presets& presets) = 0;
  virtual bool ReadLnbRecord(int slot, LnbProfile& profile) = 0;
  virtual bool SetMeasParams(const MeasParams& params) = 0;
  virtual bool SetSpectrumMode(const std::array<uint8_t, 3>& mode) = 0;
  virtual bool ReadSpectrumSweep(int startMHz, int stopMHz, std::vector<uint16_t>& values) = 0;
  // The last call sent nothing because another operation held the link (a call made on
  // the interface thread, which does not wait for it); false when it ran.
  virtual bool LastCallBusy() const { return false; }
};

// The live meter over the device link.
//
// Calls made on the sweep worker (the chunk reads) block on LinkLock as any worker's do.
// Calls made on the interface thread, once it is named with SetInterfaceThread, never
// wait on a batch that holds the link (see link/link_batch.h): the start's commands and
// a front-end change wait at most for another thread's single exchange. A call the link
// was too busy for sends nothing and returns false without a failure message
// (LastCallBusy); the engine keeps a front-end block it could not send pending and has
// the sweep worker send it. The sweep mode is always sent by the worker.
class LinkLiveMeter : public LiveMeter {
 public:
  explicit LinkLiveMeter(TCommVX40& link) : link_(link) {}
  // The thread that must not block on the link (the program's interface thread).
  void SetInterfaceThread(std::thread::id id) { interfaceThread_ = id; }
  // How the last call made on the interface thread went (kDone when none was made there).
  LinkTry LastInterfaceTry() const { return lastTry_; }
  bool OpenMeter() override;
  void CloseMeter() override;
  int Variant() const override;
  int HardwareRevision() const override;
  bool NewFirmware() const override;
  int IfLow() const override;
  int IfHigh() const override;
  bool ReadPresets(Presets& presets) override;
  bool ReadLnbRecord(int slot, LnbProfile& profile) override;
  bool SetMeasParams(const MeasParams& params) override;
  bool SetSpectrumMode(const std::array<uint8_t, 3>& mode) override;
  bool ReadSpectrumSweep(int startMHz, int stopMHz, std::vector<uint16_t>& values) override;
  // Of the calls made on the interface thread (the worker's calls wait for the link).
  bool LastCallBusy() const override { return lastTry_ == LinkTry::kBusy; }
  TCommVX40& Link() { return link_; }

 private:
  // Runs `operation` directly on other threads, through TryLinkOperation on the interface
  // thread (waiting up to `patience` for another thread's exchange).
  bool Run(const std::function<bool()>& operation, std::chrono::milliseconds patience);

  TCommVX40& link_;
  std::optional<std::thread::id> interfaceThread_;
  LinkTry lastTry_ = LinkTry::kDone;
};

}  // namespace dravion
