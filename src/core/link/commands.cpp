// The meter's command set on TCommVX40: each operation is one RunCommand with the
// command's request fields, answer length rule, time-out, retries and status texts.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "common/tables.h"
#include "link/comm_vx40.h"

namespace dravion {

namespace {

// Failure text paired with key 78 in every directory read: satellite, LNB, measurement, spectrum
// header and spectrum record.
constexpr std::string_view kReadDirectoryFailed = "Ошибка чтения справочника!";
// Failure text paired with key 80 in the satellite, LNB and measurement writes.
constexpr std::string_view kWriteDirectoryFailed = "Ошибка записи справочника!";

// Answer of a write or delete: a status byte, 0 for success.
ReplyCheck StatusByteCheck(const uint8_t* data, int count) {
  // An empty answer is refused. Bytes after the first are ignored, so a two-byte answer {0, 7} is
  // accepted.
  return count >= 1 && data[0] == 0 ? ReplyCheck::Accept : ReplyCheck::Reject;
}

// The int is cut to 16 bits before packing, so 65537 goes out as slot 1.
Bytes Index16(int index) {
  Bytes b(2);
  PutU16(b.data(), static_cast<uint16_t>(index));
  return b;
}

// Only the command byte and failure key and text are set. Each caller then adjusts the time-out,
// retries, reply capacity, progress text and check as its command needs. Without arguments the key
// is 0 and the text is empty.
CommandSpec Define(uint8_t command, int failureKey = 0, std::string_view failureText = {}) {
  CommandSpec s;
  s.command = command;
  s.failureKey = failureKey;
  s.failureText = failureText;
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Identity values

DeviceInfo TCommVX40::LastDeviceInfo() const {
  // lastInfo_ is guarded by its own mutex, not by linkLock_, so it can be read while a command
  // holds the link. The caller gets a copy.
  std::lock_guard<std::mutex> guard(deviceInfoMutex_);
  return lastInfo_;
}

// Answers from the last stored identity; no command is sent.
FirmwareBytes TCommVX40::FirmwareVersion() const { return LastDeviceInfo().firmware; }

// Qualified because the member of the same name hides the free function. Variants outside the
// built-in table give an empty string.
std::string TCommVX40::DeviceModelName() const { return dravion::DeviceModelName(DeviceVariant()); }

// linkLock_ is held through open, read and close so no command runs on a link this method opened
// only for the serial.
std::string TCommVX40::MeterUsbSerial() {
  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  const TransportKind kind = TransportForName(PortName());
  // The port name decides up front; other transports give an empty string without touching the
  // link.
  if (kind != TransportKind::LibUsb && kind != TransportKind::EzUsb) return std::string();
  // Remembered so the link is closed again only when this method opened it.
  const bool wasOpen = LinkIsOpen();
  if (!wasOpen && !LinkOpen()) return std::string();
  std::string serial;
  // This branch follows the live transport kind_, not the name-derived kind; if they differ,
  // nothing is read and the serial stays empty.
  if (kind_.load() == TransportKind::LibUsb) {
    // String index 7 is tried first, index 3 only when that gives nothing.
    serial = ReadLibUsbString(usbHandle_, 7);
    if (serial.empty()) serial = ReadLibUsbString(usbHandle_, 3);
  } else if (kind_.load() == TransportKind::EzUsb) {
    // A failed read also drops any partial text.
    if (!ReadEzUsbString(3, serial)) serial.clear();
  }
  if (!wasOpen) LinkClose();
  return serial;
}

// ---------------------------------------------------------------------------
// Satellites

bool TCommVX40::ReadSatRecord(int index, SatRecord& sat, std::vector<TransponderRecord>& transponders) {
  // The model's transponder limit sizes the receive buffer and bounds the decoder.
  const int maxTransponders = MaxTranspondersPerSatellite(DeviceVariant());
  CommandSpec def = Define(kCmdReadSatRecord, 78, kReadDirectoryFailed);
  // Room for one transponder more than the model holds: an answer of a wrong length up
  // to that size is received and refused by the length rule (no error code).
  def.replyCapacity = static_cast<size_t>(maxTransponders + 1) * TransponderRecord::kSize + kSatHeaderSize;
  // The check lambda decodes each answer it sees into this variable. Once RunCommand succeeds, the
  // result is already here and the answer need not be decoded again.
  SatReadReply decoded;
  def.check = [&](const uint8_t* data, int count) {
    decoded = DecodeSatReadReply(data, static_cast<size_t>(count), maxTransponders);
    // kOk and kEmpty are accepted, kError becomes RejectFormat and any other status a plain
    // Reject.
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
  // The slot is narrowed to one byte, so 256 asks for slot 0.
  const Bytes request = EncodeSatSlotRequest(static_cast<uint8_t>(index));
  Bytes reply;
  if (!RunCommand(def, request.data(), request.size(), reply)) return false;
  // For an empty slot only the slot field changes, to 0xFFFF, and the transponder list is emptied;
  // the call still succeeds.
  if (decoded.status == SatReplyStatus::kEmpty) {
    sat.slot = kEmptySlotIndex;
    transponders.clear();
    return true;
  }
  sat = decoded.sat;
  // The slot always comes from the requested index, whatever the decoder put there.
  sat.slot = static_cast<uint32_t>(index);
  transponders = std::move(decoded.transponders);
  return true;
}

bool TCommVX40::WriteSatRecord(int index, const SatRecord& sat, const std::vector<TransponderRecord>& transponders) {
  // Unlike the LNB write, this one is retried and shows progress text key 79. It succeeds only on
  // status byte 0.
  CommandSpec def = Define(kCmdWriteSatRecord, 80, kWriteDirectoryFailed);
  def.timeoutMs = timeouts_.writeSatMs;
  def.retried = true;
  def.progressKey = 79;
  def.progressText = "Запись справочника...";
  def.check = StatusByteCheck;
  const Bytes request = EncodeSatWriteRequest(static_cast<uint8_t>(index), sat, transponders);
  Bytes reply;
  return RunCommand(def, request.data(), request.size(), reply);
}

bool TCommVX40::DeleteSatRecord(int index) {
  // Not retried; key 81 is the progress text and key 82 the failure.
  CommandSpec def = Define(kCmdDeleteSatRecord, 82, "Ошибка удаления записи справочника SAT!");
  def.progressKey = 81;
  def.progressText = "Удаление записи справочника SAT...";
  def.check = StatusByteCheck;
  const Bytes request = EncodeSatSlotRequest(static_cast<uint8_t>(index));
  Bytes reply;
  return RunCommand(def, request.data(), request.size(), reply);
}

// ---------------------------------------------------------------------------
// LNB profiles

bool TCommVX40::ReadLnbRecord(int index, LnbProfile& profile) {
  CommandSpec def = Define(kCmdReadLnbRecord, 78, kReadDirectoryFailed);
  // One byte over the profile size, so an overlong answer arrives whole and is refused by the
  // length rule.
  def.replyCapacity = LnbProfile::kMeterSize + 1;
  def.check = [](const uint8_t*, int count) {
    // One byte marks an empty slot; any other length but the full profile is refused.
    return count == 1 || count == static_cast<int>(LnbProfile::kMeterSize) ? ReplyCheck::Accept : ReplyCheck::Reject;
  };
  const Bytes request = EncodeLnbSlotRequest(static_cast<uint8_t>(index));
  Bytes reply;
  if (!RunCommand(def, request.data(), request.size(), reply)) return false;
  // Decoding starts from the caller's profile, so fields the decoder leaves alone keep their
  // values. Only kEmpty is acted on: it sets the slot to 0xFFFF.
  LnbProfile read = profile;
  if (DecodeLnbReadReply(reply.data(), reply.size(), static_cast<uint32_t>(index), read) == LnbReplyStatus::kEmpty)
    read.slot = kEmptySlotIndex;
  profile = read;
  return true;
}

bool TCommVX40::WriteLnbRecord(int index, const LnbProfile& profile) {
  // No retries and no progress text, only the LNB write time-out from timeouts_.
  CommandSpec def = Define(kCmdWriteLnbRecord, 80, kWriteDirectoryFailed);
  def.timeoutMs = timeouts_.writeLnbMs;
  def.check = StatusByteCheck;
  const Bytes request = EncodeLnbWriteRequest(static_cast<uint8_t>(index), profile);
  Bytes reply;
  return RunCommand(def, request.data(), request.size(), reply);
}

bool TCommVX40::DeleteLnbRecord(int index) {
  CommandSpec def = Define(kCmdDeleteLnbRecord, 84, "Ошибка удаления записи справочника LNB!");
  def.progressKey = 83;
  def.progressText = "Удаление записи справочника LNB...";
  def.check = StatusByteCheck;
  const Bytes request = EncodeLnbSlotRequest(static_cast<uint8_t>(index));
  Bytes reply;
  return RunCommand(def, request.data(), request.size(), reply);
}

// ---------------------------------------------------------------------------
// Measurement parameters, presets, directory state

bool TCommVX40::SetMeasParams(const MeasParams& params, TMeasStatus& status) {
  // Retried on failure.
  CommandSpec def = Define(kCmdSetMeasParamsLink, 85, "Ошибка установки параметров измерения!");
  def.retried = true;
  // The answer opens with the level status and only its first three bytes are used: any
  // answer of at least three bytes is taken, however many follow (no tight buffer).
  def.check = [](const uint8_t*, int count) { return count >= 3 ? ReplyCheck::Accept : ReplyCheck::RejectFormat; };
  const Bytes request = EncodeSetMeasParamsRequest(params);
  Bytes reply;
  // The first byte of the encoded request is left out; only the bytes after it go out as request
  // data.
  if (!RunCommand(def, request.data() + 1, request.size() - 1, reply)) return false;
  // Success also needs the answer to decode; status is filled by the decoder.
  return DecodeSetMeasParamsAnswer(reply.data(), reply.size(), status);
}

bool TCommVX40::ReadPresets(Presets& presets) {
  // Sent with no request data.
  CommandSpec def = Define(kCmdReadPresets, 87, "Ошибка чтения предустановок прибора!");
  // The record takes the first five bytes; a shorter answer cannot fill it.
  def.check = [](const uint8_t*, int count) {
    return count >= static_cast<int>(Presets::kSize) ? ReplyCheck::Accept : ReplyCheck::RejectFormat;
  };
  Bytes reply;
  if (!RunCommand(def, nullptr, 0, reply)) return false;
  // Only the first five answer bytes are copied, including the reserved ones.
  presets = Presets::Decode(reply.data());
  return true;
}

bool TCommVX40::WritePresets(const Presets& presets) {
  // Sends three bytes, so the reserved preset bytes 2 and 4 are never written back.
  CommandSpec def = Define(kCmdWritePresets, 88, "Ошибка записи предустановок прибора!");
  def.check = StatusByteCheck;
  const Bytes request = presets.WriteRequest();
  Bytes reply;
  return RunCommand(def, request.data(), request.size(), reply);
}

bool TCommVX40::ReadDecoderParams(MeasParams& params) {
  CommandSpec def = Define(kCmdReadDecoderParams, 89, "Ошибка чтения параметров декодера!");
  // The block takes nine bytes; a shorter answer cannot fill it.
  def.check = [](const uint8_t*, int count) {
    return count >= static_cast<int>(kMeasParamsSize) ? ReplyCheck::Accept : ReplyCheck::RejectFormat;
  };
  Bytes reply;
  if (!RunCommand(def, nullptr, 0, reply)) return false;
  // Bytes after the first kMeasParamsSize are ignored.
  params = MeasParams::FromBytes(reply.data());
  return true;
}

bool TCommVX40::ReadDirectoryState(DirectoryState& state) {
  CommandSpec def = Define(kCmdReadDirectoryState, 94, "Ошибка чтения состояния справочника!");
  // The VX-20 takes longer to count its records.
  if (DeviceVariant() == kVariantVX20) def.timeoutMs = ResponseTimeout() * timeouts_.directoryStateFactor;
  // A fifth byte of room makes an overlong answer count 5, which the check refuses.
  def.replyCapacity = 5;
  def.check = [](const uint8_t*, int count) { return count == 4 ? ReplyCheck::Accept : ReplyCheck::Reject; };
  Bytes reply;
  if (!RunCommand(def, nullptr, 0, reply)) return false;
  // Counts are taken as the meter sends them, in the order LNB, satellite, measurement, spectrum.
  state = DirectoryState::Decode(reply.data());
  return true;
}

// ---------------------------------------------------------------------------
// Measurements

bool TCommVX40::ReadMeasRecord(int index, bool& empty, std::array<uint8_t, kMeasRecordLinkSize>& bytes) {
  CommandSpec def = Define(kCmdReadMeasRecord, 78, kReadDirectoryFailed);
  // Retried; accepted answers are one byte (empty slot) or exactly one record.
  def.retried = true;
  def.replyCapacity = kMeasRecordLinkSize + 1;
  def.check = [](const uint8_t*, int count) {
    return count == 1 || count == static_cast<int>(kMeasRecordLinkSize) ? ReplyCheck::Accept : ReplyCheck::Reject;
  };
  const Bytes request = Index16(index);
  Bytes reply;
  if (!RunCommand(def, request.data(), request.size(), reply)) return false;
  // On an empty slot the caller's bytes array is left untouched.
  empty = reply.size() == 1;
  if (!empty) std::copy_n(reply.begin(), kMeasRecordLinkSize, bytes.begin());
  return true;
}

// On an empty slot only record.slot changes, to 0xFFFF; the rest of the record keeps its old
// contents.
bool TCommVX40::ReadMeasRecord(int index, TMeasRecord& record) {
  bool empty = false;
  std::array<uint8_t, kMeasRecordLinkSize> bytes{};
  if (!ReadMeasRecord(index, empty, bytes)) return false;
  if (empty)
    record.slot = static_cast<uint16_t>(kEmptySlotIndex);
  else
    record = TMeasRecord::FromLinkBytes(static_cast<uint16_t>(index), bytes.data());
  return true;
}

bool TCommVX40::WriteMeasRecord(int index, const std::array<uint8_t, kMeasRecordLinkSize>& bytes) {
  // The request is the two-byte slot followed by the raw record bytes. The write is retried with
  // its own time-out.
  CommandSpec def = Define(kCmdWriteMeasRecord, 80, kWriteDirectoryFailed);
  def.timeoutMs = timeouts_.writeMeasMs;
  def.retried = true;
  def.check = StatusByteCheck;
  Bytes request = Index16(index);
  request.insert(request.end(), bytes.begin(), bytes.end());
  Bytes reply;
  return RunCommand(def, request.data(), request.size(), reply);
}

bool TCommVX40::WriteMeasRecord(int index, const TMeasRecord& record) {
  // Converts the record to its link bytes and sends them through the raw overload.
  return WriteMeasRecord(index, record.LinkBytes());
}

bool TCommVX40::DeleteMeasRecord(int index) {
  // Unlike the satellite and LNB deletes, this one is retried.
  CommandSpec def = Define(kCmdDeleteMeasRecord, 93, "Ошибка удаления записи справочника измерений!");
  def.retried = true;
  def.progressKey = 92;
  def.progressText = "Удаление записи справочника измерений...";
  def.check = StatusByteCheck;
  const Bytes request = Index16(index);
  Bytes reply;
  return RunCommand(def, request.data(), request.size(), reply);
}

// ---------------------------------------------------------------------------
// Spectra

bool TCommVX40::ReadSpectrumHeader(int index, SpectrumRecord& record) {
  CommandSpec def = Define(kCmdReadSpectrumHeader, 78, kReadDirectoryFailed);
  // Room for one byte over the header, so an overlong answer is caught by the length rule.
  def.replyCapacity = kSpectrumReplyHeaderSize + 1;
  def.check = [](const uint8_t*, int count) {
    return count == 1 || count == static_cast<int>(kSpectrumReplyHeaderSize) ? ReplyCheck::Accept
                                                                              : ReplyCheck::Reject;
  };
  const Bytes request = Index16(index);
  Bytes reply;
  if (!RunCommand(def, request.data(), request.size(), reply)) return false;
  // The header is decoded into a copy; record changes only when decoding succeeds. A failed decode
  // returns false even though the exchange itself went through.
  SpectrumRecord read = record;
  if (!DecodeSpectrumHeader(reply.data(), reply.size(), static_cast<uint32_t>(index), read)) return false;
  record = read;
  return true;
}

bool TCommVX40::ReadSpectrumRecord(int index, SpectrumRecord& record, std::vector<uint16_t>& samples) {
  CommandSpec def = Define(kCmdReadSpectrumRecord, 78, kReadDirectoryFailed);
  def.timeoutMs = timeouts_.readSpectrumMs;
  // Sized for the largest record plus one byte, so an overlong answer is refused by the decoding
  // check.
  def.replyCapacity = kMaxSpectrumRecordBytes + 1;
  SpectrumRecord read = record;
  std::vector<uint16_t> values;
  def.check = [&](const uint8_t* data, int count) {
    // Each answer is decoded afresh from the caller's record, so a refused earlier answer leaves
    // no fields behind.
    read = record;
    return DecodeSpectrumRecord(data, static_cast<size_t>(count), static_cast<uint32_t>(index), read, values)
               ? ReplyCheck::Accept
               : ReplyCheck::Reject;
  };
  const Bytes request = Index16(index);
  Bytes reply;
  if (!RunCommand(def, request.data(), request.size(), reply)) return false;
  // The record takes the decoded copy even for an empty slot.
  record = read;
  // A one-byte answer means an empty slot and empties samples; otherwise the decoded values move
  // in.
  if (reply.size() == 1)
    samples.clear();
  else
    samples = std::move(values);
  return true;
}

bool TCommVX40::DeleteSpectrumRecord(int index) {
  CommandSpec def = Define(kCmdDeleteSpectrumRecord, 96, "Ошибка удаления записи справочника спектров!");
  def.progressKey = 95;
  def.progressText = "Удаление записи справочника спектров...";
  def.check = StatusByteCheck;
  const Bytes request = Index16(index);
  Bytes reply;
  return RunCommand(def, request.data(), request.size(), reply);
}

// The three mode bytes are sent as given. Only status byte 0 counts as success.
bool TCommVX40::SetSpectrumMode(const std::array<uint8_t, 3>& mode) {
  CommandSpec def = Define(kCmdSetSpectrumMode, 106, "Ошибка установки параметров режима измерения спектра!");
  def.progressKey = 105;
  def.progressText = "Установка параметров режима измерения спектра...";
  def.check = StatusByteCheck;
  Bytes reply;
  return RunCommand(def, mode.data(), mode.size(), reply);
}

bool TCommVX40::ReadSpectrumSweep(int startMHz, int stopMHz, uint16_t* samples, int* count) {
  // Null outputs fail before anything is sent.
  if (samples == nullptr || count == nullptr) return false;
  // No failure key or text, and the check is left at the CommandSpec default.
  CommandSpec def = Define(kCmdReadSpectrumSweep);
  def.timeoutMs = timeouts_.spectrumSweepMs;
  def.retried = true;
  def.replyCapacity = kMaxSpectrumSweepBytes + 1;
  Bytes request(4);
  // Start and stop frequencies are each cut to 16 bits.
  PutU16(request.data(), static_cast<uint16_t>(startMHz));
  PutU16(request.data() + 2, static_cast<uint16_t>(stopMHz));
  Bytes reply;
  if (!RunCommand(def, request.data(), request.size(), reply)) return false;
  // Three bytes pack two samples, rounded down: 1023 bytes give 682 samples, 4 bytes give 2, and 5
  // bytes give 3.
  const size_t n = 2 * reply.size() / 3;
  // A last group cut short still carries the low bits of its first sample.
  Bytes padded(reply);
  // Zero-padded up to whole groups of three, e.g. 5 bytes to 6, so UnpackSamples always reads
  // complete groups.
  padded.resize((reply.size() + 2) / 3 * 3, 0);
  UnpackSamples(padded.data(), padded.size(), n, samples);
  *count = static_cast<int>(n);
  return true;
}

bool TCommVX40::ReadSpectrumSweep(int startMHz, int stopMHz, std::vector<uint16_t>& samples) {
  // Sized for a full 1023-byte sweep, then cut down to the count actually decoded.
  std::vector<uint16_t> buffer(kMaxSpectrumSweepSamples, 0);
  int count = 0;
  if (!ReadSpectrumSweep(startMHz, stopMHz, buffer.data(), &count)) return false;
  buffer.resize(static_cast<size_t>(count));
  // samples is replaced only on success and keeps its old contents on failure.
  samples = std::move(buffer);
  return true;
}

// ---------------------------------------------------------------------------
// Measurement vector, channel table

bool TCommVX40::ReadMeasVector(uint8_t mode, uint16_t n, TMeasStatus& status, TMeasQuality& quality,
                               TMeasIdent& ident, IqSample* samples, size_t sampleRoom) {
  // Timed from before RunCommand, so lastExchangeMs_ covers retries and is stored even when the
  // command fails.
  const auto start = std::chrono::steady_clock::now();
  CommandSpec def = Define(kCmdReadMeasVectorLink, 86, "Ошибка чтения вектора измерений!");
  def.timeoutMs = timeouts_.measVectorMs;
  def.retried = true;
  def.noAnswerCode = kErrFormat;
  // Room for the full answer for n samples plus one byte.
  def.replyCapacity = MeasVectorAnswerSize(n) + 1;
  // The status, quality and identity come before the samples; without them the answer
  // is useless.
  def.check = [](const uint8_t*, int count) {
    return count >= static_cast<int>(kMeasVectorSamplesOffset) ? ReplyCheck::Accept : ReplyCheck::RejectFormat;
  };
  const Bytes request = EncodeReadMeasVectorRequest(mode, n);
  Bytes reply;
  // As in SetMeasParams, the first encoded byte is skipped.
  const bool ok = RunCommand(def, request.data() + 1, request.size() - 1, reply);
  lastExchangeMs_.store(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  if (!ok) return false;
  // Samples the answer does not carry are cleared rather than left from an earlier one.
  const size_t room = samples ? std::min<size_t>(n, sampleRoom) : 0;
  for (size_t i = 0; i < room; ++i) samples[i] = IqSample{};
  // The decoder's result is not checked; once the exchange succeeds, the method reports success.
  DecodeMeasVectorAnswer(reply.data(), reply.size(), n, status, quality, ident, samples, room);
  return true;
}

bool TCommVX40::ReadMeasVector(TMeasBlock& block) {
  // Clamped before narrowing, so -5 becomes 0 and 70000 becomes 65535.
  const uint16_t n = static_cast<uint16_t>(std::clamp<int32_t>(block.n, 0, 0xFFFF));
  return ReadMeasVector(block.mode, n, block.status, block.quality, block.ident, block.samples.data(),
                        block.samples.size());
}

bool TCommVX40::ReadChannelTable(int part, int& status, int& count, std::vector<ChannelEntry>& entries) {
  CommandSpec def = Define(kCmdReadChannelTableLink);
  def.replyCapacity = kChannelTableReplyBuffer;
  // The check decodes into throwaway locals only to judge the answer, so the caller's outputs stay
  // untouched when an answer is refused.
  def.check = [](const uint8_t* data, int n) {
    int s = 0, c = 0;
    std::vector<ChannelEntry> e;
    return DecodeChannelTableAnswer(data, static_cast<size_t>(n), s, c, e) ? ReplyCheck::Accept
                                                                             : ReplyCheck::Reject;
  };
  // The part number is narrowed to a single request byte.
  const uint8_t request = static_cast<uint8_t>(part);
  Bytes reply;
  if (!RunCommand(def, &request, 1, reply)) return false;
  // The accepted answer is decoded a second time, now into the caller's outputs, and its result is
  // returned.
  return DecodeChannelTableAnswer(reply.data(), reply.size(), status, count, entries);
}

// ---------------------------------------------------------------------------
// Compass

bool TCommVX40::CompassRegister(uint8_t op, uint8_t reg, uint8_t value, uint8_t* readValue) {
  CommandSpec def = Define(kCmdCompassRegister, 1182, "Ошибка работы с компасом/акселерометром!");
  // One byte of room over the two-byte answer, so a longer answer is refused.
  def.replyCapacity = 3;
  def.check = [](const uint8_t* data, int count) {
    // Byte 1 is the status and must be 0; byte 0 carries the register value.
    return count == 2 && data[1] == 0 ? ReplyCheck::Accept : ReplyCheck::Reject;
  };
  const uint8_t request[3] = {op, reg, value};
  Bytes reply;
  if (!RunCommand(def, request, sizeof request, reply)) return false;
  // readValue may be null, e.g. for writes; the value is then dropped.
  if (readValue) *readValue = reply[0];
  return true;
}

bool TCommVX40::ReadCompassVector(CompassVector& vector) {
  // The lock is held over all eight register reads so no other command lands inside the read
  // cycle.
  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  // Registers 3..8 hold X, Y, Z, high byte first; 9 and 2 are read to end the cycle.
  static constexpr uint8_t kRegisters[8] = {3, 4, 5, 6, 7, 8, 9, 2};
  uint8_t values[8] = {};
  // The first failed read stops the loop and leaves vector unchanged.
  for (size_t i = 0; i < 8; ++i)
    if (!CompassRegister(kCompassOpRead, kRegisters[i], 0, &values[i])) return false;
  // High byte first as a signed value: bytes 0xFF and 0x38 give 0xFF38, which is -200. values[6]
  // and values[7] are read but not used.
  vector.x = static_cast<int16_t>((values[0] << 8) | values[1]);
  vector.y = static_cast<int16_t>((values[2] << 8) | values[3]);
  vector.z = static_cast<int16_t>((values[4] << 8) | values[5]);
  return true;
}

// ---------------------------------------------------------------------------
// Small records

Presets Presets::Decode(const uint8_t* p) {
  Presets r;
  // p must point at five readable bytes.
  std::memcpy(r.bytes.data(), p, kSize);
  return r;
}

void Presets::Encode(uint8_t* p) const { std::memcpy(p, bytes.data(), kSize); }

// Only bytes 0, 1 and 3 go out; the reserved bytes are left out.
Bytes Presets::WriteRequest() const { return Bytes{bytes[0], bytes[1], bytes[3]}; }

DirectoryState DirectoryState::Decode(const uint8_t* p) {
  DirectoryState s;
  // Four bytes in the order LNB, satellite, measurement, spectrum.
  s.lnbCount = p[0];
  s.satCount = p[1];
  s.measCount = p[2];
  s.spectrumCount = p[3];
  return s;
}

}  // namespace dravion
