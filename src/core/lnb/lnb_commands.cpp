/*
 * Builds each LNB command from DefineCommand, then adds its reply check and, for the write, its
 * own time-out. It encodes the slot request and runs it through the link's RunCommand, whose
 * result decides success.
 */
#include "lnb/lnb_commands.h"

#include "link/command_helpers.h"

namespace dravion {

bool ReadLnbRecord(TCommVX40& link, int index, LnbProfile& profile) {
  CommandSpec def = DefineCommand(kCmdReadLnbRecord, kMsgReadDirectoryFailed);
  // The capacity leaves room for one byte beyond a full profile. The check below accepts only a
  // one-byte reply (the empty slot) or exactly a full profile.
  def.replyCapacity = LnbProfile::kMeterSize + 1;
  def.check = [](const uint8_t*, int count) {
    return count == 1 || count == static_cast<int>(LnbProfile::kMeterSize) ? ReplyCheck::Accept : ReplyCheck::Reject;
  };
  const Bytes request = EncodeLnbSlotRequest(static_cast<uint8_t>(index));
  Bytes reply;
  if (!link.RunCommand(def, request.data(), request.size(), reply)) return false;
  // The reply is decoded into a copy that starts from the caller's profile. The caller's profile
  // is replaced only after RunCommand has succeeded.
  LnbProfile read = profile;
  if (DecodeLnbReadReply(reply.data(), reply.size(), static_cast<uint32_t>(index), read) == LnbReplyStatus::kEmpty)
    read.slot = kLocalLnbSlot;
  profile = read;
  return true;
}

bool WriteLnbRecord(TCommVX40& link, int index, const LnbProfile& profile) {
  CommandSpec def = DefineCommand(kCmdWriteLnbRecord, kMsgWriteDirectoryFailed);
  // Uses the link's LNB write time-out (5000 ms by default) instead of the response time-out.
  def.timeoutMs = link.Timeouts().writeLnbMs;
  def.check = StatusByteCheck;
  const Bytes request = EncodeLnbWriteRequest(static_cast<uint8_t>(index), profile);
  Bytes reply;
  return link.RunCommand(def, request.data(), request.size(), reply);
}

bool DeleteLnbRecord(TCommVX40& link, int index) {
  CommandSpec def = DefineCommand(kCmdDeleteLnbRecord, 84);  // "Ошибка удаления записи справочника LNB!"
  def.progress = 83;  // "Удаление записи справочника LNB..."
  def.check = StatusByteCheck;
  const Bytes request = EncodeLnbSlotRequest(static_cast<uint8_t>(index));
  Bytes reply;
  return link.RunCommand(def, request.data(), request.size(), reply);
}

}  // namespace dravion
