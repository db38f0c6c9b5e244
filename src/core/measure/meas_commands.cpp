/*
 * Runs the meter's measurement commands over a TCommVX40 link. Each function gets a CommandSpec
 * from DefineCommand with the command code and its message, sets retries, time-outs, reply room
 * and a reply check, then sends the request through RunCommand and decodes the accepted reply into
 * the caller's outputs. The check refuses unusable answers at the link level, so decoding only
 * ever sees replies it accepted. LinkMeasDirectory and the two hook makers forward to these
 * functions and hold the link by reference, so the link must outlive them.
 */
#include "measure/meas_commands.h"

#include <algorithm>
#include <chrono>

#include "link/command_helpers.h"
#include "satdir/sat_commands.h"

namespace dravion {

bool SetMeasParams(TCommVX40& link, const MeasParams& params, TMeasStatus& status) {
  CommandSpec def = DefineCommand(kCmdSetMeasParams, 85);  // "Ошибка установки параметров измерения!"
  def.retried = true;
  // The answer opens with the level status and only its first three bytes are used: any
  // answer of at least three bytes is taken, however many follow (no tight buffer).
  def.check = [](const uint8_t*, int count) { return count >= 3 ? ReplyCheck::Accept : ReplyCheck::RejectFormat; };
  const Bytes request = EncodeSetMeasParamsRequest(params);
  Bytes reply;
  // The encoder's first byte is the command code, which is already given to DefineCommand, so only
  // the nine parameter bytes after it are sent as data.
  if (!link.RunCommand(def, request.data() + 1, request.size() - 1, reply)) return false;
  return DecodeSetMeasParamsAnswer(reply.data(), reply.size(), status);
}

bool ReadDecoderParams(TCommVX40& link, MeasParams& params) {
  CommandSpec def = DefineCommand(kCmdReadDecoderParams, 89);  // "Ошибка чтения параметров декодера!"
  // The block takes nine bytes; a shorter answer cannot fill it.
  def.check = [](const uint8_t*, int count) {
    return count >= static_cast<int>(kMeasParamsSize) ? ReplyCheck::Accept : ReplyCheck::RejectFormat;
  };
  Bytes reply;
  if (!link.RunCommand(def, nullptr, 0, reply)) return false;
  // The check guarantees at least nine bytes here; any bytes beyond the ninth are ignored.
  params = MeasParams::FromBytes(reply.data());
  return true;
}

bool ReadMeasRecord(TCommVX40& link, int index, bool& empty, std::array<uint8_t, kMeasRecordLinkSize>& bytes) {
  CommandSpec def = DefineCommand(kCmdReadMeasRecord, kMsgReadDirectoryFailed);
  def.retried = true;
  def.replyCapacity = kMeasRecordLinkSize + 1;
  // Exactly one byte (an empty slot) or exactly the record size is accepted; any length between or
  // beyond is refused and may be retried.
  def.check = [](const uint8_t*, int count) {
    return count == 1 || count == static_cast<int>(kMeasRecordLinkSize) ? ReplyCheck::Accept : ReplyCheck::Reject;
  };
  const Bytes request = Index16(index);
  Bytes reply;
  if (!link.RunCommand(def, request.data(), request.size(), reply)) return false;
  empty = reply.size() == 1;
  // For an empty slot `bytes` keeps whatever the caller had in it.
  if (!empty) std::copy_n(reply.begin(), kMeasRecordLinkSize, bytes.begin());
  return true;
}

bool ReadMeasRecord(TCommVX40& link, int index, TMeasRecord& record) {
  bool empty = false;
  std::array<uint8_t, kMeasRecordLinkSize> bytes{};
  if (!ReadMeasRecord(link, index, empty, bytes)) return false;
  // An empty slot changes only the record's slot; its other fields keep the caller's values.
  if (empty)
    record.slot = kMeasSlotNone;
  else
    record = TMeasRecord::FromLinkBytes(static_cast<uint16_t>(index), bytes.data());
  return true;
}

bool WriteMeasRecord(TCommVX40& link, int index, const std::array<uint8_t, kMeasRecordLinkSize>& bytes) {
  CommandSpec def = DefineCommand(kCmdWriteMeasRecord, kMsgWriteDirectoryFailed);
  def.timeoutMs = link.Timeouts().writeMeasMs;
  def.retried = true;
  def.check = StatusByteCheck;
  Bytes request = Index16(index);
  request.insert(request.end(), bytes.begin(), bytes.end());
  Bytes reply;
  return link.RunCommand(def, request.data(), request.size(), reply);
}

bool WriteMeasRecord(TCommVX40& link, int index, const TMeasRecord& record) {
  return WriteMeasRecord(link, index, record.LinkBytes());
}

bool DeleteMeasRecord(TCommVX40& link, int index) {
  CommandSpec def = DefineCommand(kCmdDeleteMeasRecord, 93);  // "Ошибка удаления записи справочника измерений!"
  def.retried = true;
  def.progress = 92;  // "Удаление записи справочника измерений..."
  def.check = StatusByteCheck;
  const Bytes request = Index16(index);
  Bytes reply;
  return link.RunCommand(def, request.data(), request.size(), reply);
}

bool ReadMeasVector(TCommVX40& link, uint8_t mode, uint16_t n, TMeasStatus& status, TMeasQuality& quality,
                    TMeasIdent& ident, IqSample* samples, size_t sampleRoom, int64_t* elapsedMs) {
  // Timing starts before the spec is built, so elapsedMs covers every try and is reported even
  // when the exchange fails.
  const auto start = std::chrono::steady_clock::now();
  CommandSpec def = DefineCommand(kCmdReadMeasVector, 86);  // "Ошибка чтения вектора измерений!"
  def.timeoutMs = link.Timeouts().measVectorMs;
  def.retried = true;
  def.noAnswerCode = kErrFormat;
  // Room for the full answer plus one byte: for n = 255 that is 57 + 2 × 255 + 1 = 568.
  def.replyCapacity = MeasVectorAnswerSize(n) + 1;
  // The status, quality and identity come before the samples; without them the answer
  // is useless.
  def.check = [](const uint8_t*, int count) {
    return count >= static_cast<int>(kMeasVectorSamplesOffset) ? ReplyCheck::Accept : ReplyCheck::RejectFormat;
  };
  const Bytes request = EncodeReadMeasVectorRequest(mode, n);
  Bytes reply;
  const bool ok = link.RunCommand(def, request.data() + 1, request.size() - 1, reply);
  if (elapsedMs)
    *elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (!ok) return false;
  // Samples the answer does not carry are cleared rather than left from an earlier one.
  const size_t room = samples ? std::min<size_t>(n, sampleRoom) : 0;
  for (size_t i = 0; i < room; ++i) samples[i] = IqSample{};
  // The decoder's completeness result is not passed on: any answer of 57 bytes or more counts as
  // success, and samples it did not carry stay at the zeros written above.
  DecodeMeasVectorAnswer(reply.data(), reply.size(), n, status, quality, ident, samples, room);
  return true;
}

bool ReadMeasVector(TCommVX40& link, TMeasBlock& block, int64_t* elapsedMs) {
  // block.n is clamped to the 16-bit request field, so -1 sends 0 and 70000 sends 65535; the
  // decoder still fills at most samples.size() entries.
  const uint16_t n = static_cast<uint16_t>(std::clamp<int32_t>(block.n, 0, 0xFFFF));
  return ReadMeasVector(link, block.mode, n, block.status, block.quality, block.ident, block.samples.data(),
                        block.samples.size(), elapsedMs);
}

bool ReadChannelTable(TCommVX40& link, int part, int& status, int& count, std::vector<ChannelEntry>& entries) {
  CommandSpec def = DefineCommand(kCmdReadChannelTable);
  def.replyCapacity = kChannelTableReplyBuffer;
  // The check decodes into throwaway variables, so an answer that does not parse is refused by the
  // link itself; the accepted answer is then decoded again into the caller's outputs.
  def.check = [](const uint8_t* data, int n) {
    int s = 0, c = 0;
    std::vector<ChannelEntry> e;
    return DecodeChannelTableAnswer(data, static_cast<size_t>(n), s, c, e) ? ReplyCheck::Accept
                                                                             : ReplyCheck::Reject;
  };
  // part is narrowed to one byte, so 256 goes out as 0.
  const uint8_t request = static_cast<uint8_t>(part);
  Bytes reply;
  if (!link.RunCommand(def, &request, 1, reply)) return false;
  return DecodeChannelTableAnswer(reply.data(), reply.size(), status, count, entries);
}

bool LinkMeasDirectory::ReadDirectoryState(int& measurementCount) {
  DirectoryState state;
  // The dravion:: qualification reaches the free function, which the member of the same name would
  // otherwise hide; the other forwarders need it for the same reason.
  if (!dravion::ReadDirectoryState(link_, state)) return false;
  measurementCount = state.measCount;
  return true;
}

bool LinkMeasDirectory::ReadMeasRecord(int slot, bool& empty, std::array<uint8_t, kMeasRecordLinkSize>& bytes) {
  return dravion::ReadMeasRecord(link_, slot, empty, bytes);
}

bool LinkMeasDirectory::WriteMeasRecord(int slot, const std::array<uint8_t, kMeasRecordLinkSize>& bytes) {
  return dravion::WriteMeasRecord(link_, slot, bytes);
}

bool LinkMeasDirectory::DeleteMeasRecord(int slot) { return dravion::DeleteMeasRecord(link_, slot); }

std::function<bool(TMeasBlock& block)> MakeMeasureHook(TCommVX40& link) {
  // The lambda keeps a reference to link, so the hook must not be called once the link is gone.
  return [&link](TMeasBlock& block) { return ReadMeasVector(link, block); };
}

std::function<bool(int part, int& status, int& count, std::vector<ChannelEntry>& entries)> MakeReadTableHook(
    TCommVX40& link) {
  return [&link](int part, int& status, int& count, std::vector<ChannelEntry>& entries) {
    return ReadChannelTable(link, part, status, count, entries);
  };
}

}  // namespace dravion
