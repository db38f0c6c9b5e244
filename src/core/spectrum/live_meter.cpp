#include "spectrum/live_meter.h"

#include "link/comm_vx40.h"

namespace dravion {

bool LinkLiveMeter::OpenMeter() { return link_.LinkOpen(); }
void LinkLiveMeter::CloseMeter() { link_.LinkClose(); }
int LinkLiveMeter::Variant() const { return link_.DeviceVariant(); }
int LinkLiveMeter::HardwareRevision() const { return link_.HardwareRevision(); }
bool LinkLiveMeter::NewFirmware() const { return link_.NewFirmware(); }
int LinkLiveMeter::IfLow() const { return link_.BandLow(); }
int LinkLiveMeter::IfHigh() const { return link_.BandHigh(); }
bool LinkLiveMeter::ReadPresets(Presets& presets) { return link_.ReadPresets(presets); }
bool LinkLiveMeter::ReadLnbRecord(int slot, LnbProfile& profile) { return link_.ReadLnbRecord(slot, profile); }
bool LinkLiveMeter::SetMeasParams(const MeasParams& params) {
  TMeasStatus status;
  return link_.SetMeasParams(params, status);
}
bool LinkLiveMeter::SetSpectrumMode(const std::array<uint8_t, 3>& mode) { return link_.SetSpectrumMode(mode); }
bool LinkLiveMeter::ReadSpectrumSweep(int startMHz, int stopMHz, std::vector<uint16_t>& values) {
  return link_.ReadSpectrumSweep(startMHz, stopMHz, values);
}

}  // namespace dravion
