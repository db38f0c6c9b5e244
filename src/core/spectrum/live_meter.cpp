#include "spectrum/live_meter.h"

#include "link/comm_vx40.h"
#include "lnb/lnb_commands.h"
#include "measure/meas_commands.h"
#include "spectrum/spectrum_commands.h"

namespace dravion {

bool LinkLiveMeter::Run(const std::function<bool()>& operation, std::chrono::milliseconds patience) {
  if (!interfaceThread_ || *interfaceThread_ != std::this_thread::get_id()) return operation();
  lastTry_ = TryLinkOperation(link_, operation, patience);
  return lastTry_ == LinkTry::kDone;
}

bool LinkLiveMeter::OpenMeter() {
  return Run([this] { return link_.LinkOpen(); }, kInterfaceLinkWait);
}
void LinkLiveMeter::CloseMeter() {
  Run([this] {
    link_.LinkClose();
    return true;
  }, kInterfaceLinkWait);
}
int LinkLiveMeter::Variant() const { return link_.DeviceVariant(); }
int LinkLiveMeter::HardwareRevision() const { return link_.HardwareRevision(); }
bool LinkLiveMeter::NewFirmware() const { return link_.NewFirmware(); }
int LinkLiveMeter::IfLow() const { return link_.BandLow(); }
int LinkLiveMeter::IfHigh() const { return link_.BandHigh(); }
bool LinkLiveMeter::ReadPresets(Presets& presets) {
  return Run([&] { return dravion::ReadPresets(link_, presets); }, kInterfaceLinkWait);
}
bool LinkLiveMeter::ReadLnbRecord(int slot, LnbProfile& profile) {
  return Run([&] { return dravion::ReadLnbRecord(link_, slot, profile); }, kInterfaceLinkWait);
}
// A front-end change from the interface thread does not wait for the sweep's exchange
// either: refused as busy, the engine keeps it pending and the sweep worker sends it
// before its next piece, so a meter that stopped answering never freezes the window.
bool LinkLiveMeter::SetMeasParams(const MeasParams& params) {
  return Run([&] {
    TMeasStatus status;
    return dravion::SetMeasParams(link_, params, status);
  }, std::chrono::milliseconds(0));
}
// Sent by the sweep worker; on the interface thread it would not wait for the link at all.
bool LinkLiveMeter::SetSpectrumMode(const std::array<uint8_t, 3>& mode) {
  return Run([&] { return dravion::SetSpectrumMode(link_, mode); }, std::chrono::milliseconds(0));
}
bool LinkLiveMeter::ReadSpectrumSweep(int startMHz, int stopMHz, std::vector<uint16_t>& values) {
  return Run([&] { return dravion::ReadSpectrumSweep(link_, startMHz, stopMHz, values); }, kInterfaceLinkWait);
}

}  // namespace dravion
