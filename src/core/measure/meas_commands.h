// The meter's measurement commands over the link: the measurement parameters and the
// decoder's, the measurement directory (records 0x30..0x32), the measurement vector and
// the channel table; and the wiring of the measurement protocol and the worker hooks to
// them. Record reads answered with one byte find an empty slot. Writes and deletes fail
// (without an error code) when the meter answers a status byte other than 0. Outputs
// change only on success.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "link/comm_vx40.h"
#include "measure/channel_table.h"
#include "measure/meas_block.h"
#include "measure/meas_protocol.h"
#include "measure/meas_record.h"

namespace dravion {

// kCmdSetMeasParams (0x50) and kCmdReadMeasVector (0x65) are in meas_block.h,
// kCmdReadChannelTable (0x68) in channel_table.h.
inline constexpr uint8_t kCmdWriteMeasRecord = 0x30;
inline constexpr uint8_t kCmdReadMeasRecord = 0x31;
inline constexpr uint8_t kCmdDeleteMeasRecord = 0x32;
inline constexpr uint8_t kCmdReadDecoderParams = 0x62;
// Receive buffer of ReadChannelTable (data bytes and the check byte).
inline constexpr size_t kChannelTableReplyBuffer = 1395;

// 0x50 (retried): level and status bits 0-6 of the answer overwrite the caller's status.
bool SetMeasParams(TCommVX40& link, const MeasParams& params, TMeasStatus& status);
// 0x62: needs the 9 bytes of the block.
bool ReadDecoderParams(TCommVX40& link, MeasParams& params);
// 0x31 (retried): the 290 link bytes of a measurement, or empty.
bool ReadMeasRecord(TCommVX40& link, int index, bool& empty, std::array<uint8_t, kMeasRecordLinkSize>& bytes);
// The same into a record: slot = index (kMeasSlotNone when empty), comment empty.
bool ReadMeasRecord(TCommVX40& link, int index, TMeasRecord& record);
// 0x30 (retried, own time-out; ResponseTimeout is as before afterwards).
bool WriteMeasRecord(TCommVX40& link, int index, const std::array<uint8_t, kMeasRecordLinkSize>& bytes);
bool WriteMeasRecord(TCommVX40& link, int index, const TMeasRecord& record);
// 0x32 (retried).
bool DeleteMeasRecord(TCommVX40& link, int index);
// 0x65 (retried; silence sets error code 16): needs at least the 57 bytes before the
// samples; samples the answer does not carry are cleared. `elapsedMs` (may be null) gets
// the milliseconds the exchange took, all tries included, whether it succeeded or not.
bool ReadMeasVector(TCommVX40& link, uint8_t mode, uint16_t n, TMeasStatus& status, TMeasQuality& quality,
                    TMeasIdent& ident, IqSample* samples, size_t sampleRoom, int64_t* elapsedMs = nullptr);
// The same with the block's mode, n and records.
bool ReadMeasVector(TCommVX40& link, TMeasBlock& block, int64_t* elapsedMs = nullptr);
// 0x68: a status byte (status, count -1) or count + entries (status 0, count).
bool ReadChannelTable(TCommVX40& link, int part, int& status, int& count, std::vector<ChannelEntry>& entries);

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

// The measure hook of the measurement worker: one ReadMeasVector with the block's mode
// and count into the block.
std::function<bool(TMeasBlock& block)> MakeMeasureHook(TCommVX40& link);
// The read hook of the channel-table poller: one ReadChannelTable(part).
std::function<bool(int part, int& status, int& count, std::vector<ChannelEntry>& entries)> MakeReadTableHook(
    TCommVX40& link);

}  // namespace dravion
