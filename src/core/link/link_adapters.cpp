/*
 * Adapts TCommVX40 to the directory interface and to the hooks of the measurement, channel-table
 * and sweep threads, passing each call to the link unchanged. The hooks capture the link by
 * reference, so the link must outlive them.
 */
#include "link/link_adapters.h"

namespace dravion {

// Only the measurement count is passed on; on failure the output is left as it was.
bool LinkMeasDirectory::ReadDirectoryState(int& measurementCount) {
  DirectoryState state;
  if (!link_.ReadDirectoryState(state)) return false;
  measurementCount = state.measCount;
  return true;
}

bool LinkMeasDirectory::ReadMeasRecord(int slot, bool& empty, std::array<uint8_t, kMeasRecordLinkSize>& bytes) {
  return link_.ReadMeasRecord(slot, empty, bytes);
}

bool LinkMeasDirectory::WriteMeasRecord(int slot, const std::array<uint8_t, kMeasRecordLinkSize>& bytes) {
  return link_.WriteMeasRecord(slot, bytes);
}

bool LinkMeasDirectory::DeleteMeasRecord(int slot) { return link_.DeleteMeasRecord(slot); }

TMeasThread::MeasureHook MakeMeasureHook(TCommVX40& link) {
  return [&link](TMeasBlock& block) { return link.ReadMeasVector(block); };
}

TPTableThread::ReadTableHook MakeReadTableHook(TCommVX40& link) {
  return [&link](int part, int& status, int& count, std::vector<ChannelEntry>& entries) {
    return link.ReadChannelTable(part, status, count, entries);
  };
}

TTHSPMeas::ReadHook MakeSweepReadHook(TCommVX40& link) {
  return [&link](int startMHz, int stopMHz, std::vector<uint16_t>& values) {
    return link.ReadSpectrumSweep(startMHz, stopMHz, values);
  };
}

}  // namespace dravion
