#include "satdir/sat_commands.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "common/tables.h"
#include "link/command_helpers.h"

namespace dravion {

bool ReadSatRecord(TCommVX40& link, int index, SatRecord& sat, std::vector<TransponderRecord>& transponders) {
  const int maxTransponders = MaxTranspondersPerSatellite(link.DeviceVariant());
  CommandSpec def = DefineCommand(kCmdReadSatRecord, kMsgReadDirectoryFailed);
  // Room for one transponder more than the model holds: an answer of a wrong length up
  // to that size is received and refused by the length rule (no error code).
  def.replyCapacity = static_cast<size_t>(maxTransponders + 1) * TransponderRecord::kSize + kSatHeaderSize;
  SatReadReply decoded;
  def.check = [&](const uint8_t* data, int count) {
    decoded = DecodeSatReadReply(data, static_cast<size_t>(count), maxTransponders);
    switch (decoded.status) {
      case SatReplyStatus::kOk:
      case SatReplyStatus::kEmpty:
        return ReplyCheck::Accept;
      case SatReplyStatus::kError:
        return ReplyCheck::RejectFormat;
      default:
        return ReplyCheck::Reject;
    }
  };
  const Bytes request = EncodeSatSlotRequest(static_cast<uint8_t>(index));
  Bytes reply;
  if (!link.RunCommand(def, request.data(), request.size(), reply)) return false;
  if (decoded.status == SatReplyStatus::kEmpty) {
    sat.slot = kNoSatSlot;
    transponders.clear();
    return true;
  }
  sat = decoded.sat;
  sat.slot = static_cast<uint32_t>(index);
  transponders = std::move(decoded.transponders);
  return true;
}

namespace {
// Runs a write or delete and tells a refusal (the meter's non-zero status byte in the last
// answer, no error code) from a failure of the link.
bool RunStatusCommand(TCommVX40& link, CommandSpec def, const Bytes& request, bool* refused) {
  std::lock_guard<std::recursive_mutex> lock(link.LinkLock());
  int status = -1;
  def.check = [&status](const uint8_t* data, int count) {
    status = count >= 1 ? data[0] : -1;
    return StatusByteCheck(data, count);
  };
  Bytes reply;
  const bool ok = link.RunCommand(def, request.data(), request.size(), reply);
  if (refused) *refused = !ok && status > 0 && link.ErrorMask() == 0;
  return ok;
}
}  // namespace

bool WriteSatRecord(TCommVX40& link, int index, const SatRecord& sat,
                    const std::vector<TransponderRecord>& transponders, bool* refused) {
  CommandSpec def = DefineCommand(kCmdWriteSatRecord, kMsgWriteDirectoryFailed);
  def.timeoutMs = link.Timeouts().writeSatMs;
  def.retried = true;
  def.progress = 79;  // "Запись справочника..."
  return RunStatusCommand(link, def, EncodeSatWriteRequest(static_cast<uint8_t>(index), sat, transponders), refused);
}

bool DeleteSatRecord(TCommVX40& link, int index, bool* refused) {
  CommandSpec def = DefineCommand(kCmdDeleteSatRecord, 82);  // "Ошибка удаления записи справочника SAT!"
  def.progress = 81;  // "Удаление записи справочника SAT..."
  return RunStatusCommand(link, def, EncodeSatSlotRequest(static_cast<uint8_t>(index)), refused);
}

bool ReadPresets(TCommVX40& link, Presets& presets) {
  CommandSpec def = DefineCommand(kCmdReadPresets, 87);  // "Ошибка чтения предустановок прибора!"
  // The record takes the first five bytes; a shorter answer cannot fill it.
  def.check = [](const uint8_t*, int count) {
    return count >= static_cast<int>(Presets::kSize) ? ReplyCheck::Accept : ReplyCheck::RejectFormat;
  };
  Bytes reply;
  if (!link.RunCommand(def, nullptr, 0, reply)) return false;
  presets = Presets::Decode(reply.data());
  return true;
}

bool WritePresets(TCommVX40& link, const Presets& presets) {
  CommandSpec def = DefineCommand(kCmdWritePresets, 88);  // "Ошибка записи предустановок прибора!"
  def.check = StatusByteCheck;
  const Bytes request = presets.WriteRequest();
  Bytes reply;
  return link.RunCommand(def, request.data(), request.size(), reply);
}

bool ReadDirectoryState(TCommVX40& link, DirectoryState& state) {
  CommandSpec def = DefineCommand(kCmdReadDirectoryState, 94);  // "Ошибка чтения состояния справочника!"
  // The VX-20 takes longer to count its records.
  if (link.DeviceVariant() == kVariantVX20)
    def.timeoutMs = link.ResponseTimeout() * link.Timeouts().directoryStateFactor;
  def.replyCapacity = 5;
  def.check = [](const uint8_t*, int count) { return count == 4 ? ReplyCheck::Accept : ReplyCheck::Reject; };
  Bytes reply;
  if (!link.RunCommand(def, nullptr, 0, reply)) return false;
  state = DirectoryState::Decode(reply.data());
  return true;
}

Presets Presets::Decode(const uint8_t* p) {
  Presets r;
  std::memcpy(r.bytes.data(), p, kSize);
  return r;
}

void Presets::Encode(uint8_t* p) const { std::memcpy(p, bytes.data(), kSize); }

Bytes Presets::WriteRequest() const { return Bytes{bytes[0], bytes[1], bytes[3]}; }

DirectoryState DirectoryState::Decode(const uint8_t* p) {
  DirectoryState s;
  s.lnbCount = p[0];
  s.satCount = p[1];
  s.measCount = p[2];
  s.spectrumCount = p[3];
  return s;
}

}  // namespace dravion
