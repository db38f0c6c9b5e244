/*
 * Runs the request–response exchange with the meter and manages the link's lifetime. The port name
 * picks the transport (serial, libusb or EZ-USB), and LinkOpen builds it. Each command goes
 * RunCommand → RunOnce → LinkOpen, SendFrame, ReceiveInto, LinkClose, with retries, status texts
 * and error counters around it. SendFrame and the receive path share errorMask_, exchangeBusy_,
 * sentCommand_ and pending_; the recursive linkLock_ covers opening, closing and whole commands.
 * Small mutexes guard the port name, observer, counters and device information, so readers need
 * not wait for an exchange. ProbeDevice cycles the meter variants until the device-information
 * read succeeds.
 */
#include "link/comm_vx40.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/elapsed.h"
#include "common/tables.h"
#include "link/ezusb_transport.h"
#include "link/libusb_transport.h"
#include "link/serial_transport.h"
#include "localize/catalogue.h"
#include "settings/settings.h"

namespace dravion {

namespace {

using Clock = SteadyClock;

std::string Upper(std::string s) {
  // The unsigned char cast keeps negative char values out of toupper and tolower, which accept
  // only unsigned-char values or EOF.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

constexpr uint8_t kReadDeviceInfoCommand = kCmdReadDeviceInfo;
constexpr int kProbeLastCommand = 1;

// The observer of a link nobody watches.
std::shared_ptr<LinkObserver> SilentObserver() {
  // The silent observer is created once and shared, so Observer() never returns null, even after
  // SetObserver(nullptr).
  static const auto silent = std::make_shared<LinkObserver>();
  return silent;
}

}  // namespace

TCommVX40& CommVX40() {
  // A function-local static gives one shared link, built on the first call and closed by its
  // destructor at program end.
  static TCommVX40 link;
  return link;
}

TCommVX40::TCommVX40()
    : observer_(SilentObserver()), receiveBuffer_(kReceiveScratchSize), usbLoader_(std::make_unique<UsbLibraryLoader>()) {}

TCommVX40::~TCommVX40() { LinkClose(); }

// ---------------------------------------------------------------------------
// Names and settings

bool TCommVX40::IsSerialPortName(const std::string& name) {
  // Any name containing "COM" in any case, or starting with '/', is serial: "com3" and
  // "/dev/ttyUSB0" are serial, while "libusb" and "Ezusb-0" are not.
  return Upper(name).find("COM") != std::string::npos || (!name.empty() && name[0] == '/');
}

TransportKind TCommVX40::TransportForName(const std::string& name) {
  if (IsSerialPortName(name)) return TransportKind::Serial;
  if (Lower(name).find("libusb") != std::string::npos) return TransportKind::LibUsb;
  // Any other name, including an empty one, is taken as EZ-USB.
  return TransportKind::EzUsb;
}

std::string TCommVX40::PortName() const {
  // A separate small mutex lets the name be read without waiting for linkLock_, which an exchange
  // holds.
  std::lock_guard<std::mutex> guard(nameMutex_);
  return portName_;
}

void TCommVX40::SetPortName(const std::string& name) {
  // Names of three characters or fewer are ignored, so "" and "COM" change nothing while "COM1" is
  // accepted.
  if (name.size() <= 3) return;
  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  const bool wasOpen = LinkIsOpen();
  // An open link is closed and reopened so that the next transport is built from the new name.
  if (wasOpen) LinkClose();
  {
    std::lock_guard<std::mutex> guard(nameMutex_);
    portName_ = name;
  }
  if (wasOpen) LinkOpen();
}

void TCommVX40::ApplyLinkSettings(SettingsStore& settings) {
  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  if (LinkIsOpen()) return;
  const std::string name = settings.ReadSettingString("SerialPortName");
  // NumDevice is applied before the name and, for a USB name, once more after it.
  if (auto number = settings.ReadSettingInt("NumDevice")) SetUsbDeviceNumber(*number);
  if (!name.empty() && !IsSerialPortName(name)) {
    const std::string serial = settings.ReadSettingString("USB_DEV_SN");
    const std::string lower = Lower(name);
    // The stored name is compared lowercased, so "EzUsb" counts. An EZ-USB meter is looked up by
    // its stored serial, else port "Ezusb-0" is used; any other USB name leaves the port as it
    // was.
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
// The observer and traces

void TCommVX40::SetObserver(std::shared_ptr<LinkObserver> observer) {
  std::lock_guard<std::mutex> guard(observerMutex_);
  observer_ = observer ? std::move(observer) : SilentObserver();
}

std::shared_ptr<LinkObserver> TCommVX40::Observer() const {
  std::lock_guard<std::mutex> guard(observerMutex_);
  return observer_;
}

void TCommVX40::Trace(const std::string& text) { Observer()->Trace(text); }

bool TCommVX40::CheckOperationIdle() {
  if (OperationIdle()) return true;
  ReportOperationRefused();
  return false;
}

void TCommVX40::ReportOperationRefused() {
  Observer()->OperationRefused(Text(44),
                               Text(132));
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
  // The line shows the counters of the single-bit codes 2, 4, 8 and 16.
  return CounterLineText(counters_[2], counters_[4], counters_[8], counters_[16], lastCommand_.load());
}

void TCommVX40::UpdateCounters() {
  const int mask = ErrorMask();
  // For example, a mask of 4 raises counters 4–7 and 12–15, and a zero mask raises none.
  if (mask != 0) {
    std::lock_guard<std::mutex> guard(countersMutex_);
    // Counter i counts the operations whose error code shares a bit with i.
    for (int i = 0; i < static_cast<int>(counters_.size()); ++i)
      if (i & mask) ++counters_[static_cast<size_t>(i)];
  }
  // When the observer's Counters returns true, the last command is reset to 0.
  if (Observer()->Counters(CounterLine())) lastCommand_.store(0);
}

// ---------------------------------------------------------------------------
// Frames

void TCommVX40::SendFrame(const uint8_t* payload, size_t n) {
  // pending_ goes up once per frame sent and down once per receive attempt.
  ++pending_;
  errorMask_.store(0);
  // An empty payload records -1, which makes IsStaleAnswer accept any answer.
  sentCommand_.store(payload && n > 0 ? payload[0] : -1);

  // A previous exchange still waiting for its response holds the line.
  if (exchangeBusy_.load()) {
    const auto start = Clock::now();
    while (exchangeBusy_.load() && MsSince(start) < ResponseTimeout()) SleepMs(std::max(1, timeouts_.busyPollMs));
    if (exchangeBusy_.load()) errorMask_.store(kErrTimeout);
  }

  if (errorMask_.load() == 0) {
    // The flag is set before writing. The receive path clears it when the exchange ends, and the
    // end of this method clears it when the send failed.
    exchangeBusy_.store(true);
    const Bytes frame = BuildRequestFrame(payload, n);
    Bytes buffer(SendBufferSize(n), 0);
    std::memcpy(buffer.data(), frame.data(), frame.size());

    // What is still in the input belongs to an earlier exchange.
    if (transport_ && LinkIsOpen()) transport_->BeginExchange(ResponseTimeout());

    if (LogLevel() > 0) {
      std::string t = "\t>>Command: ";
      for (uint8_t b : frame) t += TraceByte(b);
      char tail[48];
      std::snprintf(tail, sizeof tail, "Total length=%i\n\r", static_cast<int>(frame.size()));
      Trace(t + tail);
    }

    const int written = transport_ && LinkIsOpen()
                            ? transport_->Write(buffer.data(), frame.size(), buffer.size() - 1)
                            : -1;
    // A short write, or no open transport (-1), marks an I/O failure.
    if (written < static_cast<int>(frame.size())) errorMask_.store(kErrIo);
  }

  if (errorMask_.load() != 0) exchangeBusy_.store(false);
}

int TCommVX40::ReceiveFrame(uint8_t* dest, size_t capacity) { return ReceiveInto(dest, capacity); }

// The whole loop is bounded by one ResponseTimeout from its start. Between attempts that neither
// delivered data nor failed definitively, it sleeps receiveRetryMs.
int TCommVX40::ReceiveInto(uint8_t* dest, size_t capacity) {
  const auto start = Clock::now();
  int result = -1;
  for (;;) {
    bool definitive = false;
    result = ReceiveAttempt(dest, capacity, definitive, start);
    // A response without data bytes does not end the wait; a frame that was received
    // and rejected does.
    if (result > 0 || (result < 0 && definitive)) break;
    if (MsSince(start) >= ResponseTimeout()) break;
    SleepMs(timeouts_.receiveRetryMs);
  }
  // The wait ended on a response without data bytes: no answer came in time.
  if (result == 0) errorMask_.store(kErrTimeout), result = -1;
  // Any failure frees the line for the next exchange; a success has already freed it in
  // ReceiveAttempt.
  if (result < 0) exchangeBusy_.store(false);
  return result;
}

int TCommVX40::FailAttempt(int code) {
  errorMask_.store(code);
  exchangeBusy_.store(false);
  return -1;
}

bool TCommVX40::AcceptHeader(HeaderRead header, bool& definitive) {
  const uint8_t* s = receiveBuffer_.data();
  const MeterVariant* variant = VariantInfo(DeviceVariant());
  int code = 0;
  if (header.failed || !variant) {
    code = kErrIo;
    // ReceiveInto retries a failed header read on an existing transport; only a missing variant or
    // transport ends the wait.
    if (!variant || !transport_) definitive = true;
  } else if (header.got < 5) {
    // Fewer than 5 bytes (start, address, two LEN bytes, command) is treated as no answer yet.
    code = kErrTimeout;
  } else if (s[1] != variant->responseAddress) {
    // A frame from another address ends the wait at once.
    code = kErrWrongDevice;
    definitive = true;
  }
  if (code != 0) FailAttempt(code);
  return code == 0;
}

void TCommVX40::TraceHeader(int len, int got) {
  if (LogLevel() > 0) {
    char line[128];
    std::snprintf(line, sizeof line, "\t>>Received Data Length(CMD+DATA+CRC)=%i MaxLength=%i iStatus=%i\n\r", len,
                  65535, errorMask_.load());
    Trace(line);
  }
  if (LogLevel() > 1) {
    std::string t = "\t>>Received START+ADDR+LEN+CMD+DATA+CRC block here:";
    for (int i = 0; i < got; ++i) t += TraceByte(receiveBuffer_[static_cast<size_t>(i)]);
    Trace(t);
  }
}

void TCommVX40::TraceBody(int len) {
  if (LogLevel() <= 1) return;
  const uint8_t* s = receiveBuffer_.data();
  const uint8_t received = s[3 + len];
  std::string t;
  // In the frame, s[0] is the start byte, s[1] the address, s[2..3] LEN, s[4] the command, then
  // LEN − 2 data bytes from s[5], with the check byte at s[3 + LEN]. With LEN = 5 the data are
  // s[5..7] and the check byte is s[8].
  for (int i = 0; i < len - 2; ++i) t += TraceByte(s[5 + i]);
  char cb[24];
  if (received < 32)
    std::snprintf(cb, sizeof cb, "0x%X \n\r", static_cast<unsigned>(received));
  else
    std::snprintf(cb, sizeof cb, "0x%X(%c) \n\r", static_cast<unsigned>(received), static_cast<char>(received));
  Trace(t + cb);
}

bool TCommVX40::IsStaleAnswer() const {
  const int sent = sentCommand_.load();
  // An answer is stale when its command byte s[4] differs from the one sent; with nothing recorded
  // (-1), no answer is stale.
  return sent >= 0 && receiveBuffer_[4] != static_cast<uint8_t>(sent);
}

int TCommVX40::ReceiveAttempt(uint8_t* dest, size_t capacity, bool& definitive, Clock::time_point waitStart) {
  definitive = false;
  errorMask_.store(0);
  --pending_;
  if (!LinkIsOpen() || !transport_) {
    definitive = true;
    return FailAttempt(kErrIo);
  }
  uint8_t* s = receiveBuffer_.data();

  // The first header read waits a whole ResponseTimeout; one after a stale answer only
  // what is left of the wait.
  int headerWaitMs = ResponseTimeout();
  for (;;) {
    // The header: start, address and LEN (over USB the whole first packet).
    const HeaderRead header = transport_->ReadHeader(s, headerWaitMs);
    if (!AcceptHeader(header, definitive)) return -1;
    definitive = true;  // a frame header was accepted: this attempt decides
    // LEN is stored low byte first: s[2] = 0x12 and s[3] = 0x00 give 18, a 22-byte frame with 16
    // data bytes.
    const int len = s[2] | (s[3] << 8);
    TraceHeader(len, header.got);
    // A frame must hold at least its command and check byte.
    if (len < 2) return FailAttempt(kErrFormat);

    // The caller's buffer is never written beyond its capacity. The length is judged
    // before the body is read; where the transport allows, a refused body is not waited
    // for. A stale answer is read out whole (as far as the receive buffer holds it), so
    // that the next frame on the line starts where it ends.
    const bool stale = IsStaleAnswer();
    // The body copied to the caller is the data plus the check byte, so capacity must be one more
    // than the data count: 17 for the 16-byte device information.
    const size_t bodySize = static_cast<size_t>(len) - 1;
    const size_t frameSize = static_cast<size_t>(len) + 4;  // start, address, LEN, then LEN bytes
    const bool inBuffer = frameSize <= receiveBuffer_.size();
    // A stale answer only needs to fit the receive buffer, since it is never copied to the caller.
    const bool fits = inBuffer && (stale || bodySize <= capacity);
    if (!fits && transport_->LeavesRefusedBodyUnread()) return FailAttempt(kErrFormat);
    if (const int code = transport_->ReadRest(s, receiveBuffer_.size(), static_cast<size_t>(len),
                                              static_cast<size_t>(header.got)))
      return FailAttempt(code);
    // A body that was read but did not fit is refused only now, after the line has been drained.
    if (!fits) return FailAttempt(kErrFormat);
    if (dest && !stale) std::memcpy(dest, s + 5, bodySize);

    TraceBody(len);
    // The check byte covers address, LEN, command and data: LEN + 2 bytes starting at s[1].
    const uint8_t expected = FrameCheckByte(s + 1, static_cast<size_t>(len) + 2);
    // A damaged frame cannot tell whose answer it is: it fails this exchange.
    if (expected != s[3 + len]) return FailAttempt(kErrCrc);
    if (!stale) {
      exchangeBusy_.store(false);
      return len - 2;
    }

    ++staleAnswers_;
    if (LogLevel() > 0) {
      char line[96];
      std::snprintf(line, sizeof line, "\t>>Late answer to command 0x%02X discarded, waiting for 0x%02X\n\r",
                    static_cast<unsigned>(s[4]), static_cast<unsigned>(sentCommand_.load() & 0xFF));
      Trace(line);
    }
    const int64_t left = ResponseTimeout() - MsSince(waitStart);
    if (left <= 0) {
      // The wait is over without this request's answer: no answer came in time.
      definitive = false;
      // ReceiveInto then sees that the wait has expired and turns this 0 into a timeout.
      return 0;
    }
    // The next header read waits only for the remaining time, for example 300 ms when 700 ms of a
    // 1000 ms wait have passed.
    headerWaitMs = static_cast<int>(left);
  }
}

// ---------------------------------------------------------------------------
// The exchange pattern

bool TCommVX40::RunOnce(const CommandSpec& def, const Bytes& payload, Bytes& reply) {
  reply.clear();
  errorMask_.store(0);
  // LinkOpen returns true at once on an already open link; either way, the link is closed after
  // this one exchange.
  if (!LinkOpen()) return false;

  bool ok = false;
  SendFrame(payload.data(), payload.size());
  if (errorMask_.load() == 0) {
    const int saved = ResponseTimeout();
    // A command's own timeout holds only for its receive and is restored right after it.
    if (def.timeoutMs > 0) SetResponseTimeout(def.timeoutMs);
    // A zero capacity in the spec allows the largest body, 65535 bytes.
    const size_t capacity = def.replyCapacity > 0 ? def.replyCapacity : 65535;
    const int count = ReceiveInto(nullptr, capacity);
    SetResponseTimeout(saved);
    if (count < 0) {
      const int code = errorMask_.load();
      // A spec may replace a timeout or I/O failure with its own no-answer code.
      if (def.noAnswerCode != 0 && (code == kErrTimeout || code == kErrIo)) errorMask_.store(def.noAnswerCode);
    } else if (errorMask_.load() == 0) {
      const auto body = receiveBuffer_.begin() + 5;
      reply.assign(body, body + count);
      ReplyCheck verdict = def.check ? def.check(reply.data(), count) : ReplyCheck::Accept;
      if (verdict == ReplyCheck::RejectFormat) errorMask_.store(kErrFormat);
      // Reject fails the command without an error code, so it gets no failure text and raises no
      // counter.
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

  // Only retried specs repeat, for up to Attempts() runs with at least one; each run counts its
  // own errors in UpdateCounters.
  const int runs = def.retried ? std::max(1, Attempts()) : 1;
  bool ok = false;
  for (int run = 0; run < runs; ++run) {
    lastCommand_.store(def.command);
    if (!def.progress.IsNone()) Observer()->StatusText(Text(def.progress));
    ok = RunOnce(def, payload, reply);
    if (ok || run + 1 == runs) {
      // The failure text is shown when the final or a successful run left an error code; otherwise
      // the status text is cleared.
      Observer()->StatusText(errorMask_.load() != 0 ? Text(def.failure) : std::string());
    }
    UpdateCounters();
    if (ok) break;
  }
  return ok;
}

bool TCommVX40::ReadDeviceInfo() {
  CommandSpec def;
  def.command = kReadDeviceInfoCommand;
  def.failure = 111;  // "Ошибка чтения информации о приборе!"
  def.replyCapacity = 17;
  // Exactly 16 data bytes are accepted; any other count fails without a format error.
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
    // The handler is copied under the mutex and called after it is released, so it may call
    // DeviceInfoBytes without deadlocking on the non-recursive mutex.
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

std::unique_ptr<Transport> TCommVX40::MakeTransport(TransportKind kind) {
  switch (kind) {
    case TransportKind::Serial: {
      const MeterVariant* v = VariantInfo(DeviceVariant());
      // Without a known variant the serial line falls back to 115200 baud and one stop bit.
      return std::make_unique<SerialTransport>(PortName(), v ? v->baudRate : 115200, v ? v->stopBits : 1, timeouts_,
                                               ResponseTimeout());
    }
    case TransportKind::LibUsb:
      return std::make_unique<LibUsbTransport>(Usb(), UsbDeviceNumber(), timeouts_);
    case TransportKind::EzUsb:
      return std::make_unique<EzUsbTransport>(ezDriver_.load(), PortName());
    default:
      return nullptr;
  }
}

bool TCommVX40::LinkOpen() {
  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  // An already open link is kept as it is, without clearing the error mask.
  if (open_.load()) return true;
  errorMask_.store(0);
  // The transport kind is recomputed from the current port name at each open.
  const TransportKind kind = TransportForName(PortName());
  kind_.store(kind);
  transport_ = MakeTransport(kind);
  int code = 0;
  const bool ok = transport_ && transport_->Open(code);
  // A nonzero code from Open fails the open even if Open returned true.
  if (code != 0) errorMask_.store(code);
  if (!ok || errorMask_.load() != 0) {
    {
      std::lock_guard<std::mutex> guard(nameMutex_);
      // The transport's reason is saved for ProbeDevice's status text before LinkClose destroys
      // the transport.
      openFailure_ = transport_ ? transport_->OpenFailureText() : std::string();
    }
    LinkClose();
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(nameMutex_);
    openFailure_.clear();
  }
  open_.store(true);
  return true;
}

std::string TCommVX40::OpenFailureText() const {
  std::lock_guard<std::mutex> guard(nameMutex_);
  return openFailure_;
}

void TCommVX40::LinkClose() {
  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  if (transport_) transport_->Close();
  transport_.reset();
  open_.store(false);
}

// ---------------------------------------------------------------------------
// Probing

bool TCommVX40::ProbeDevice() {
  const int savedTimeout = ResponseTimeout();
  // The probe timeout applies for the whole probe, and the previous timeout is restored at the
  // end.
  SetResponseTimeout(timeouts_.probeTimeoutMs);
  lastCommand_.store(kProbeLastCommand);
  const std::shared_ptr<LinkObserver> observer = Observer();
  observer->DeviceStatus(1);
  observer->Repaint();
  observer->StatusText(Text(76) + " " + PortName() + " ...");

  std::lock_guard<std::recursive_mutex> lock(linkLock_);
  int tries = 0;
  bool found = false;
  // There are up to four counted tries, each with the next of the four variants; starting at
  // variant 2, the order is 2, 3, 0, 1.
  while (!found && tries < 4) {
    if (DeviceVariant() < 0) SetDeviceVariant(0);
    if (LinkOpen()) {
      // A libusb link is always read as kVariantVX30, whatever variant the cycle reached.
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
    observer->StatusText(std::string());
    observer->PanelText(std::string());
    observer->DeviceStatus(5);
  } else {
    // A port that did not open says why; only one that opened and stayed silent has no
    // meter on it.
    const std::string reason = OpenFailureText();
    observer->StatusText(reason.empty() ? Text(77) : reason);
    observer->DeviceStatus(4);
    observer->PanelText(std::string());
    SetDeviceVariant(kVariantNone);
  }
  // Counters are updated once for the whole probe, with the error mask of its last try.
  UpdateCounters();
  SetResponseTimeout(savedTimeout);
  return found;
}

}  // namespace dravion
