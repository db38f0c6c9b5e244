#include "link/comm_vx40.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/tables.h"
#include "localize/catalogue.h"
#include "settings/settings.h"

namespace dravion {

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

constexpr uint8_t kReadDeviceInfoCommand = kCmdReadDeviceInfo;
constexpr int kProbeLastCommand = 1;

}  // namespace

TCommVX40& CommVX40() {
  static TCommVX40 link;
  return link;
}

TCommVX40::TCommVX40() : usbLoader_(std::make_unique<TDynLoadDLL>()) {}

TCommVX40::~TCommVX40() { LinkClose(); }

// ---------------------------------------------------------------------------
// Names and settings

bool TCommVX40::IsSerialPortName(const std::string& name) {
  return Upper(name).find("COM") != std::string::npos || (!name.empty() && name[0] == '/');
}

TransportKind TCommVX40::TransportForName(const std::string& name) {
  if (IsSerialPortName(name)) return TransportKind::Serial;
  if (Lower(name).find("libusb") != std::string::npos) return TransportKind::LibUsb;
  return TransportKind::EzUsb;
}

std::string TCommVX40::PortName() const {
  std::lock_guard<std::mutex> guard(nameMutex_);
  return portName_;
}

void TCommVX40::SetPortName(const std::string& name) {
  if (name.size() <= 3) return;
  const bool wasOpen = LinkIsOpen();
  if (wasOpen) LinkClose();
  {
    std::lock_guard<std::mutex> guard(nameMutex_);
    portName_ = name;
  }
  if (wasOpen) LinkOpen();
}

void TCommVX40::ApplyLinkSettings(SettingsStore& settings) {
  if (LinkIsOpen()) return;
  const std::string name = settings.ReadSettingString("SerialPortName");
  if (auto number = settings.ReadSettingInt("NumDevice")) SetUsbDeviceNumber(*number);
  if (!name.empty() && !IsSerialPortName(name)) {
    const std::string serial = settings.ReadSettingString("USB_DEV_SN");
    const std::string lower = Lower(name);
    if (lower == "ezusb") {
      if (!FindEzUsbBySerial(serial)) SetPortName("Ezusb-0");
    } else if (lower == "libusb") {
      SetPortName("libusb");
    }
    if (auto number = settings.ReadSettingInt("NumDevice")) SetUsbDeviceNumber(*number);
  } else {
    SetPortName(name);
  }
}

// ---------------------------------------------------------------------------
// Sinks and traces

void TCommVX40::AttachStatus(StatusTextSink* statusText, StatusPanelSink* panel, ProgressSink* progress,
                             std::atomic<int>* stateCell, RepaintSink* mainWindow) {
  std::lock_guard<std::mutex> guard(sinkMutex_);
  statusText_ = statusText;
  statusPanel_ = panel;
  progress_ = progress;
  stateCell_ = stateCell;
  mainWindow_ = mainWindow;
}

void TCommVX40::AttachCounterLabel(CounterLabelSink* label) {
  std::lock_guard<std::mutex> guard(sinkMutex_);
  counterLabel_ = label;
}

void TCommVX40::AttachRefusalSink(OperationRefusalSink* sink) {
  std::lock_guard<std::mutex> guard(sinkMutex_);
  refusal_ = sink;
}

void TCommVX40::SetFrameTrace(FrameTraceSink* sink) {
  std::lock_guard<std::mutex> guard(sinkMutex_);
  frameTrace_ = sink;
}

void TCommVX40::SetStatusText(const std::string& text) {
  std::lock_guard<std::mutex> guard(sinkMutex_);
  if (statusText_) statusText_->SetStatusText(text);
}

void TCommVX40::SetProgress(int position, int maximum) {
  std::lock_guard<std::mutex> guard(sinkMutex_);
  if (progress_) progress_->SetProgress(position, maximum);
}

void TCommVX40::SetStateCell(int state) {
  std::lock_guard<std::mutex> guard(sinkMutex_);
  if (stateCell_) stateCell_->store(state);
}

void TCommVX40::Trace(const std::string& text) {
  std::lock_guard<std::mutex> guard(sinkMutex_);
  if (frameTrace_) frameTrace_->WriteTrace(text);
}

bool TCommVX40::CheckOperationIdle() {
  if (OperationIdle()) return true;
  std::lock_guard<std::mutex> guard(sinkMutex_);
  if (refusal_)
    refusal_->ShowOperationRefused(Text(44, "Предупреждение"),
                                   Text(132, "Предыдущая операция не завершена. Идет обмен данными...."));
  return false;
}

// ---------------------------------------------------------------------------
// Counters

int TCommVX40::ErrorCounter(int i) const {
  std::lock_guard<std::mutex> guard(countersMutex_);
  return i >= 0 && i < static_cast<int>(counters_.size()) ? counters_[static_cast<size_t>(i)] : 0;
}

std::array<int, 20> TCommVX40::ErrorCounters() const {
  std::lock_guard<std::mutex> guard(countersMutex_);
  return counters_;
}

void TCommVX40::ResetErrorCounters() {
  std::lock_guard<std::mutex> guard(countersMutex_);
  counters_.fill(0);
}

std::string TCommVX40::CounterLine() const {
  std::lock_guard<std::mutex> guard(countersMutex_);
  return CounterLineText(counters_[2], counters_[4], counters_[8], counters_[16], lastCommand_.load());
}

void TCommVX40::UpdateCounters() {
  const int mask = ErrorMask();
  if (mask != 0) {
    std::lock_guard<std::mutex> guard(countersMutex_);
    // Counter i counts the operations whose error code shares a bit with i.
    for (int i = 0; i < static_cast<int>(counters_.size()); ++i)
      if (i & mask) ++counters_[static_cast<size_t>(i)];
  }
  std::lock_guard<std::mutex> guard(sinkMutex_);
  if (counterLabel_) {
    counterLabel_->SetCounterText(CounterLine());
    lastCommand_.store(0);
  }
}

// ---------------------------------------------------------------------------
// Frames

void TCommVX40::SendFrame(const uint8_t* payload, size_t n) {
  ++pending_;
  errorMask_.store(0);

  // A previous exchange still waiting for its response holds the line.
  if (exchangeBusy_.load()) {
    const auto start = Clock::now();
    while (exchangeBusy_.load() && MsSince(start) < ResponseTimeout()) SleepMs(std::max(1, timeouts_.busyPollMs));
    if (exchangeBusy_.load()) errorMask_.store(kErrTimeout);
  }

  if (errorMask_.load() == 0) {
    exchangeBusy_.store(true);
    const Bytes frame = BuildRequestFrame(payload, n);
    Bytes buffer(SendBufferSize(n), 0);
    std::memcpy(buffer.data(), frame.data(), frame.size());

    if (kind_.load() == TransportKind::LibUsb) {
      DrainLibUsb();
    } else if (kind_.load() == TransportKind::Serial) {
      serial_.Timeouts().readTotalConstantMs = ResponseTimeout();
      // A late answer to an earlier request must not be taken for this one's answer.
      serial_.DiscardInput();
    }

    if (LogLevel() > 0) {
      std::string t = "\t>>Command: ";
      for (uint8_t b : frame) t += TraceByte(b);
      char tail[48];
      std::snprintf(tail, sizeof tail, "Total length=%i\n\r", static_cast<int>(frame.size()));
      Trace(t + tail);
    }

    const int written = TransportWrite(buffer.data(), frame.size(), buffer.size() - 1);
    if (written < static_cast<int>(frame.size())) errorMask_.store(kErrIo);
  }

  if (errorMask_.load() != 0) exchangeBusy_.store(false);
}

int TCommVX40::ReceiveFrame(uint8_t* dest, size_t capacity) {
  const auto start = Clock::now();
  int result = -1;
  for (;;) {
    bool definitive = false;
    result = ReceiveAttempt(dest, capacity, definitive);
    // A response without data bytes does not end the wait; a frame that was received
    // and rejected does.
    if (result > 0 || (result < 0 && definitive)) break;
    if (MsSince(start) >= ResponseTimeout()) break;
    SleepMs(timeouts_.receiveRetryMs);
  }
  if (result < 0) exchangeBusy_.store(false);
  return result;
}

int TCommVX40::ReceiveAttempt(uint8_t* dest, size_t capacity, bool& definitive) {
  definitive = false;
  errorMask_.store(0);
  --pending_;
  const TransportKind kind = LinkIsOpen() ? kind_.load() : TransportKind::None;
  if (kind == TransportKind::Serial) serial_.Timeouts().readTotalConstantMs = ResponseTimeout();

  std::vector<uint8_t> scratch(kReceiveScratchSize, 0);
  uint8_t* s = scratch.data();
  int got = 0;
  bool readFailed = false;
  const UsbApi* api = openUsbApi_;

  switch (kind) {
    case TransportKind::Serial:
      got = serial_.Read(s, 5);
      readFailed = got < 0;
      break;
    case TransportKind::EzUsb: {
      uint8_t pipe[4] = {0, 0, 0, 0};
      uint32_t returned = 0;
      readFailed = !ezDevice_ || !ezDevice_->IoControl(kEzUsbBulkRead, pipe, 4, s, 64, returned);
      got = readFailed ? 0 : static_cast<int>(std::min<uint32_t>(returned, 64));
      break;
    }
    case TransportKind::LibUsb: {
      int r = (api && usbHandle_) ? api->usb_bulk_read(usbHandle_, kUsbEndpointIn, reinterpret_cast<char*>(s), 64,
                                                       timeouts_.usbHeaderReadMs)
                                  : -1;
      if (r < 0) r = 0;
      got = r;
      readFailed = !(r >= 1 && r <= 64);
      break;
    }
    default:
      readFailed = true;
      break;
  }

  const MeterVariant* variant = VariantInfo(DeviceVariant());
  if (readFailed || errorMask_.load() != 0 || !variant) {
    errorMask_.store(kErrIo);
    if (!variant || kind == TransportKind::None) definitive = true;
  } else if (got < 5) {
    errorMask_.store(kErrTimeout);
  } else if (s[1] != variant->responseAddress) {
    errorMask_.store(kErrWrongDevice);
    definitive = true;
  }
  if (errorMask_.load() != 0) {
    exchangeBusy_.store(false);
    return -1;
  }

  definitive = true;  // a frame header was accepted: this attempt decides
  const int len = s[2] | (s[3] << 8);
  if (LogLevel() > 0) {
    char line[128];
    std::snprintf(line, sizeof line, "\t>>Received Data Length(CMD+DATA+CRC)=%i MaxLength=%i iStatus=%i\n\r", len,
                  65535, errorMask_.load());
    Trace(line);
  }
  if (LogLevel() > 1) {
    std::string t = "\t>>Received START+ADDR+LEN+CMD+DATA+CRC block here:";
    for (int i = 0; i < got; ++i) t += TraceByte(s[i]);
    Trace(t);
  }

  // A frame must hold at least its command and check byte.
  if (len < 2) {
    errorMask_.store(kErrFormat);
    exchangeBusy_.store(false);
    return -1;
  }
  const size_t frameSize = static_cast<size_t>(len) + 4;  // start, address, LEN, then LEN bytes

  switch (kind) {
    case TransportKind::Serial: {
      if (frameSize > kReceiveScratchSize) {
        errorMask_.store(kErrFormat);
        break;
      }
      const int r = serial_.Read(s + 5, static_cast<size_t>(len - 1));
      if (r < 0)
        errorMask_.store(kErrIo);
      else if (r != len - 1)
        errorMask_.store(kErrShortBody);
      break;
    }
    case TransportKind::EzUsb: {
      size_t avail = static_cast<size_t>(got);
      if (static_cast<size_t>(len) + 5 > 64) {
        const size_t extra = ((static_cast<size_t>(len) + 5 + 63) / 64 - 1) * 64;
        if (64 + extra > kReceiveScratchSize) {
          errorMask_.store(kErrFormat);
          break;
        }
        uint8_t pipe[4] = {0, 0, 0, 0};
        uint32_t returned = 0;
        if (!ezDevice_->IoControl(kEzUsbBulkRead, pipe, 4, s + 64, static_cast<uint32_t>(extra), returned)) {
          errorMask_.store(kErrIo);
          break;
        }
        // The rest follows a full first packet; after a short one nothing belongs to it.
        if (got == 64) avail = 64 + std::min<size_t>(returned, extra);
      }
      if (avail < frameSize) errorMask_.store(kErrIo);
      break;
    }
    case TransportKind::LibUsb: {
      size_t have = static_cast<size_t>(got);
      const auto start = Clock::now();
      while (have < frameSize && MsSince(start) < timeouts_.usbBodyTotalMs) {
        const size_t ask = (static_cast<size_t>(len) + 5 - have + 63) / 64 * 64;
        if (have + ask > kReceiveScratchSize) {
          errorMask_.store(kErrFormat);
          break;
        }
        const int r = api->usb_bulk_read(usbHandle_, kUsbEndpointIn, reinterpret_cast<char*>(s + have),
                                         static_cast<int>(ask), timeouts_.usbBodyReadMs);
        if (r > 0)
          have += static_cast<size_t>(std::min<int>(r, static_cast<int>(ask)));
        else
          SleepMs(timeouts_.receiveRetryMs);
      }
      if (errorMask_.load() == 0 && have < frameSize) errorMask_.store(kErrIo);
      break;
    }
    default:
      errorMask_.store(kErrIo);
      break;
  }
  if (errorMask_.load() != 0) {
    exchangeBusy_.store(false);
    return -1;
  }

  // The caller's buffer is never written beyond its capacity.
  const size_t bodySize = static_cast<size_t>(len) - 1;
  if (bodySize > capacity) {
    errorMask_.store(kErrFormat);
    exchangeBusy_.store(false);
    return -1;
  }
  std::memcpy(dest, s + 5, bodySize);

  const uint8_t expected = FrameCheckByte(s + 1, static_cast<size_t>(len) + 2);
  const uint8_t received = s[3 + len];
  if (LogLevel() > 1) {
    std::string t;
    for (int i = 0; i < len - 2; ++i) t += TraceByte(s[5 + i]);
    char cb[24];
    if (received < 32)
      std::snprintf(cb, sizeof cb, "0x%X \n\r", static_cast<unsigned>(received));
    else
      std::snprintf(cb, sizeof cb, "0x%X(%c) \n\r", static_cast<unsigned>(received), static_cast<char>(received));
    Trace(t + cb);
  }
  if (expected != received) errorMask_.store(kErrCrc);

  exchangeBusy_.store(false);
  return errorMask_.load() == 0 ? len - 2 : -1;
}

// ---------------------------------------------------------------------------
// The exchange pattern

bool TCommVX40::RunOnce(const CommandSpec& def, const Bytes& payload, Bytes& reply) {
  reply.clear();
  errorMask_.store(0);
  if (!LinkOpen()) return false;

  bool ok = false;
  SendFrame(payload.data(), payload.size());
  if (errorMask_.load() == 0) {
    const int saved = ResponseTimeout();
    if (def.timeoutMs > 0) SetResponseTimeout(def.timeoutMs);
    const size_t capacity = def.replyCapacity > 0 ? def.replyCapacity : 65535;
    std::vector<uint8_t> buffer(capacity, 0);
    const int count = ReceiveFrame(buffer.data(), capacity);
    SetResponseTimeout(saved);
    if (count < 0) {
      const int code = errorMask_.load();
      if (def.noAnswerCode != 0 && (code == kErrTimeout || code == kErrIo)) errorMask_.store(def.noAnswerCode);
    } else if (errorMask_.load() == 0) {
      reply.assign(buffer.begin(), buffer.begin() + count);
      ReplyCheck verdict = def.check ? def.check(reply.data(), count) : ReplyCheck::Accept;
      if (verdict == ReplyCheck::RejectFormat) errorMask_.store(kErrFormat);
      ok = verdict == ReplyCheck::Accept;
    }
  }
  LinkClose();
  return ok && errorMask_.load() == 0;
}

bool TCommVX40::RunCommand(const CommandSpec& def, const uint8_t* data, size_t n, Bytes& reply) {
  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  Bytes payload;
  payload.reserve(n + 1);
  payload.push_back(def.command);
  if (data && n) payload.insert(payload.end(), data, data + n);

  const int runs = def.retried ? std::max(1, Attempts()) : 1;
  bool ok = false;
  for (int run = 0; run < runs; ++run) {
    lastCommand_.store(def.command);
    if (def.progressKey != 0 || !def.progressText.empty()) SetStatusText(Text(def.progressKey, def.progressText));
    ok = RunOnce(def, payload, reply);
    if (ok || run + 1 == runs) {
      if (errorMask_.load() != 0)
        SetStatusText(def.failureKey != 0 || !def.failureText.empty() ? Text(def.failureKey, def.failureText)
                                                                         : std::string());
      else
        SetStatusText(std::string());
    }
    UpdateCounters();
    if (ok) break;
  }
  return ok;
}

bool TCommVX40::ReadDeviceInfo() {
  CommandSpec def;
  def.command = kReadDeviceInfoCommand;
  def.failureKey = 111;
  def.failureText = "Ошибка чтения информации о приборе!";
  def.replyCapacity = 17;
  def.check = [](const uint8_t*, int count) { return count == 16 ? ReplyCheck::Accept : ReplyCheck::Reject; };
  // The revision stays 0 unless this read succeeds.
  hardwareRevision_.store(0);
  Bytes reply;
  if (!RunCommand(def, nullptr, 0, reply)) return false;
  std::array<uint8_t, 16> info{};
  std::copy_n(reply.begin(), 16, info.begin());
  const DeviceInfo decoded = DeviceInfo::Decode(info.data());
  const bool isNew = IsNewFirmware(decoded.firmware);
  const BandLimits band = BandLimitsFor(isNew);
  std::function<void(const std::array<uint8_t, 16>&)> handler;
  {
    std::lock_guard<std::mutex> guard(deviceInfoMutex_);
    deviceInfo_ = info;
    lastInfo_ = decoded;
    handler = deviceInfoHandler_;
  }
  newFirmware_.store(isNew);
  hardwareRevision_.store(decoded.HardwareRevision());
  SetBandLimits(band.low, band.high);
  if (handler) handler(info);
  return true;
}

std::array<uint8_t, 16> TCommVX40::DeviceInfoBytes() const {
  std::lock_guard<std::mutex> guard(deviceInfoMutex_);
  return deviceInfo_;
}

void TCommVX40::SetDeviceInfoHandler(std::function<void(const std::array<uint8_t, 16>&)> handler) {
  std::lock_guard<std::mutex> guard(deviceInfoMutex_);
  deviceInfoHandler_ = std::move(handler);
}

// ---------------------------------------------------------------------------
// Opening and closing

bool TCommVX40::LinkOpen() {
  if (open_.load()) return true;
  errorMask_.store(0);
  const TransportKind kind = TransportForName(PortName());
  kind_.store(kind);
  bool ok = false;
  switch (kind) {
    case TransportKind::Serial:
      ok = OpenSerial();
      break;
    case TransportKind::LibUsb:
      ok = OpenLibUsb();
      break;
    case TransportKind::EzUsb:
      ok = OpenEzUsb();
      break;
    default:
      break;
  }
  if (!ok || errorMask_.load() != 0) {
    LinkClose();
    open_.store(false);
    return false;
  }
  open_.store(true);
  return true;
}

void TCommVX40::LinkClose() {
  serial_.Close();
  if (usbHandle_) {
    if (openUsbApi_ && openUsbApi_->usb_close) openUsbApi_->usb_close(usbHandle_);
    usbHandle_ = nullptr;
  }
  openUsbApi_ = nullptr;
  ezDevice_.reset();
  open_.store(false);
}

bool TCommVX40::OpenSerial() {
  if (!serial_.Open(PortName())) {
    errorMask_.store(kErrOpen);
    return false;
  }
  const MeterVariant* v = VariantInfo(DeviceVariant());
  const int baud = v ? v->baudRate : 115200;
  const int stopBits = v ? v->stopBits : 1;
  if (!serial_.Configure(baud, stopBits)) {
    errorMask_.store(kErrOpen);
    return false;
  }
  SerialTimeouts& t = serial_.Timeouts();
  t.readIntervalMs = timeouts_.serialReadIntervalMs;
  t.readTotalMultiplierMs = timeouts_.serialReadMultiplierMs;
  t.readTotalConstantMs = ResponseTimeout();
  t.writeTotalMultiplierMs = timeouts_.serialWriteMultiplierMs;
  t.writeTotalConstantMs = ResponseTimeout();
  return true;
}

int TCommVX40::TransportWrite(const uint8_t* data, size_t n, size_t bufferSize) {
  if (!LinkIsOpen()) return -1;
  switch (kind_.load()) {
    case TransportKind::Serial:
      return serial_.Write(data, n);
    case TransportKind::EzUsb: {
      if (!ezDevice_) return -1;
      uint8_t pipe[4] = {1, 0, 0, 0};
      uint32_t returned = 0;
      // The driver takes the data as its output buffer, in whole 64-byte packets.
      if (!ezDevice_->IoControl(kEzUsbBulkWrite, pipe, 4, const_cast<uint8_t*>(data),
                                static_cast<uint32_t>(bufferSize), returned))
        return -1;
      return static_cast<int>(std::min<uint32_t>(returned, static_cast<uint32_t>(n)));
    }
    case TransportKind::LibUsb: {
      if (!openUsbApi_ || !usbHandle_) return -1;
      return openUsbApi_->usb_bulk_write(usbHandle_, kUsbEndpointOut,
                                         reinterpret_cast<char*>(const_cast<uint8_t*>(data)), static_cast<int>(n),
                                         timeouts_.bulkWriteMs);
    }
    default:
      return -1;
  }
}

// ---------------------------------------------------------------------------
// Probing

bool TCommVX40::ProbeDevice() {
  const int savedTimeout = ResponseTimeout();
  SetResponseTimeout(timeouts_.probeTimeoutMs);
  lastCommand_.store(kProbeLastCommand);
  SetStateCell(1);
  {
    std::lock_guard<std::mutex> guard(sinkMutex_);
    if (mainWindow_) mainWindow_->RepaintMainWindow();
  }
  SetStatusText(Text(76, "Проверка прибора на") + " " + PortName() + " ...");

  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  int tries = 0;
  bool found = false;
  while (!found && tries < 4) {
    if (DeviceVariant() < 0) SetDeviceVariant(0);
    if (LinkOpen()) {
      if (kind_.load() == TransportKind::LibUsb) SetDeviceVariant(kVariantVX30);
      found = ReadDeviceInfo();
    }
    if (!found) {
      if (!foundBefore_) {
        ++tries;
        SetDeviceVariant((DeviceVariant() + 1) % 4);
      } else {
        foundBefore_ = false;  // the variant found last time gets one more, uncounted try
      }
    }
  }

  if (found) {
    foundBefore_ = true;
    SetStatusText(std::string());
    {
      std::lock_guard<std::mutex> guard(sinkMutex_);
      if (statusPanel_) statusPanel_->SetPanelText(std::string());
    }
    SetStateCell(5);
  } else {
    SetStatusText(Text(77, "Прибор не обнаружен."));
    SetStateCell(4);
    {
      std::lock_guard<std::mutex> guard(sinkMutex_);
      if (statusPanel_) statusPanel_->SetPanelText(std::string());
    }
    SetDeviceVariant(kVariantNone);
  }
  UpdateCounters();
  SetResponseTimeout(savedTimeout);
  return found;
}

}  // namespace dravion
