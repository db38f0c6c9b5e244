/*
 * Runs each spectrum command by filling a CommandSpec and handing it with a 16-bit slot index or
 * other request bytes to the link's RunCommand. The read functions decode into local copies and
 * assign to their outputs only at the end. ReadSpectrumRecord decodes inside the reply check, so
 * the link itself rejects a reply whose length does not fit its announced point count. The sweep
 * reader unpacks into a caller buffer of kMaxSpectrumSweepSamples; the vector overload and the
 * worker hook wrap it.
 */
#include "spectrum/spectrum_commands.h"

#include <utility>

#include "link/command_helpers.h"

namespace dravion {

bool ReadSpectrumHeader(TCommVX40& link, int index, SpectrumRecord& record) {
  CommandSpec def = DefineCommand(kCmdReadSpectrumHeader, kMsgReadDirectoryFailed);
  def.replyCapacity = kSpectrumReplyHeaderSize + 1;
  // Only the one-byte empty answer or a whole 35-byte head passes; any other length is rejected
  // before decoding.
  def.check = [](const uint8_t*, int count) {
    return count == 1 || count == static_cast<int>(kSpectrumReplyHeaderSize) ? ReplyCheck::Accept
                                                                              : ReplyCheck::Reject;
  };
  const Bytes request = Index16(index);
  Bytes reply;
  if (!link.RunCommand(def, request.data(), request.size(), reply)) return false;
  // Decoding into a copy leaves record unchanged on failure; fields the reply head lacks keep the
  // caller's values.
  SpectrumRecord read = record;
  if (!DecodeSpectrumHeader(reply.data(), reply.size(), static_cast<uint32_t>(index), read)) return false;
  record = read;
  return true;
}

bool ReadSpectrumRecord(TCommVX40& link, int index, SpectrumRecord& record, std::vector<uint16_t>& samples) {
  CommandSpec def = DefineCommand(kCmdReadSpectrumRecord, kMsgReadDirectoryFailed);
  def.timeoutMs = link.Timeouts().readSpectrumMs;
  def.replyCapacity = kMaxSpectrumRecordBytes + 1;
  SpectrumRecord read = record;
  std::vector<uint16_t> values;
  // Each candidate reply is decoded afresh from the caller's record, so a rejected attempt leaves
  // nothing behind; the lambda refers to locals of this function.
  def.check = [&](const uint8_t* data, int count) {
    read = record;
    return DecodeSpectrumRecord(data, static_cast<size_t>(count), static_cast<uint32_t>(index), read, values)
               ? ReplyCheck::Accept
               : ReplyCheck::Reject;
  };
  const Bytes request = Index16(index);
  Bytes reply;
  if (!link.RunCommand(def, request.data(), request.size(), reply)) return false;
  record = read;
  // A one-byte reply was decoded as an empty slot, so record.slot is kSpectrumEmptySlot and no
  // samples remain.
  if (reply.size() == 1)
    samples.clear();
  else
    samples = std::move(values);
  return true;
}

bool DeleteSpectrumRecord(TCommVX40& link, int index) {
  CommandSpec def = DefineCommand(kCmdDeleteSpectrumRecord, 96);  // "Ошибка удаления записи справочника спектров!"
  def.progress = 95;  // "Удаление записи справочника спектров..."
  // StatusByteCheck makes a non-zero status byte a failure with no error text.
  def.check = StatusByteCheck;
  const Bytes request = Index16(index);
  Bytes reply;
  return link.RunCommand(def, request.data(), request.size(), reply);
}

bool SetSpectrumMode(TCommVX40& link, const std::array<uint8_t, 3>& mode) {
  CommandSpec def =
      DefineCommand(kCmdSetSpectrumMode, 106);  // "Ошибка установки параметров режима измерения спектра!"
  def.progress = 105;  // "Установка параметров режима измерения спектра..."
  def.check = StatusByteCheck;
  Bytes reply;
  // The three mode bytes are sent as given, with no index.
  return link.RunCommand(def, mode.data(), mode.size(), reply);
}

bool ReadSpectrumSweep(TCommVX40& link, int startMHz, int stopMHz, uint16_t* samples, int* count) {
  if (samples == nullptr || count == nullptr) return false;
  CommandSpec def = DefineCommand(kCmdReadSpectrumSweep);
  def.timeoutMs = link.Timeouts().spectrumSweepMs;
  def.retried = true;
  def.replyCapacity = kMaxSpectrumSweepBytes + 1;
  // Start and stop go out as two 16-bit values; values outside 0..65535 wrap in the cast.
  Bytes request(4);
  PutU16(request.data(), static_cast<uint16_t>(startMHz));
  PutU16(request.data() + 2, static_cast<uint16_t>(stopMHz));
  Bytes reply;
  if (!link.RunCommand(def, request.data(), request.size(), reply)) return false;
  // Example: 1023 bytes give 682 samples, 4 bytes give 2.
  const size_t n = 2 * reply.size() / 3;
  // A last group cut short still carries the low bits of its first sample.
  Bytes padded(reply);
  // Zero bytes fill the last group, e.g. 4 bytes become 6, so the second sample's missing high
  // bits read as 0.
  padded.resize((reply.size() + 2) / 3 * 3, 0);
  UnpackSamples(padded.data(), padded.size(), n, samples);
  *count = static_cast<int>(n);
  return true;
}

bool ReadSpectrumSweep(TCommVX40& link, int startMHz, int stopMHz, std::vector<uint16_t>& samples) {
  // Sized to the maximum so the pointer overload can write any reply, then trimmed to the samples
  // actually read.
  std::vector<uint16_t> buffer(kMaxSpectrumSweepSamples, 0);
  int count = 0;
  if (!ReadSpectrumSweep(link, startMHz, stopMHz, buffer.data(), &count)) return false;
  buffer.resize(static_cast<size_t>(count));
  samples = std::move(buffer);
  return true;
}

std::function<bool(int startMHz, int stopMHz, std::vector<uint16_t>& values)> MakeSweepReadHook(TCommVX40& link) {
  // The hook holds link by reference, so it must not outlive it.
  return [&link](int startMHz, int stopMHz, std::vector<uint16_t>& values) {
    return ReadSpectrumSweep(link, startMHz, stopMHz, values);
  };
}

}  // namespace dravion
