// The measurement, channel-table and sweep code reaches the meter through these: the
// measurement directory of a protocol and the hooks of the worker threads, each wired to
// one operation of the link.
#pragma once
#include <array>

#include "link/comm_vx40.h"
#include "measure/meas_protocol.h"
#include "measure/meas_thread.h"
#include "measure/ptable_thread.h"
#include "spectrum/sweep_thread.h"

namespace dravion {

// The meter's measurement directory over the link.
class LinkMeasDirectory : public MeasDirectory {
 public:
  explicit LinkMeasDirectory(TCommVX40& link) : link_(link) {}
  // Byte 2 of ReadDirectoryState.
  bool ReadDirectoryState(int& measurementCount) override;
  bool ReadMeasRecord(int slot, bool& empty, std::array<uint8_t, kMeasRecordLinkSize>& bytes) override;
  bool WriteMeasRecord(int slot, const std::array<uint8_t, kMeasRecordLinkSize>& bytes) override;
  bool DeleteMeasRecord(int slot) override;

 private:
  TCommVX40& link_;
};

// One ReadMeasVector with the block's mode and count into the block.
TMeasThread::MeasureHook MakeMeasureHook(TCommVX40& link);
// One ReadChannelTable(part).
TPTableThread::ReadTableHook MakeReadTableHook(TCommVX40& link);
// One ReadSpectrumSweep(start, stop) (with its retries).
TTHSPMeas::ReadHook MakeSweepReadHook(TCommVX40& link);

}  // namespace dravion
