// TCommVX40: the device link. One request/response exchange of framed messages at a
// time over a transport (the serial port, the EZ-USB driver or libusb, chosen by the port
// name); the error bits and their counters; the lock that serialises whole operations
// between threads; the search for the meter and its variant. What the link reports goes
// to one LinkObserver. The meter's commands are functions of the subsystems over
// RunCommand; the link knows none of their records.
//
// The lock rule
// - LinkLock serialises whole operations. RunCommand takes it for one command; every
//   LinkOpen, LinkClose and port change (SetPortName, ApplyLinkSettings) takes it too,
//   so a port is never closed or swapped under a running exchange.
// - A worker may hold LinkLock across a batch of commands (a directory read, a sweep
//   piece) and, while holding it, may wait for the interface thread (a queued call
//   that it needs the answer of).
// - Hence the interface thread never blocks on LinkLock while a worker may hold it: it
//   goes through TryLinkOperation (link/link_batch.h), which runs the operation when
//   the lock is free and otherwise defers it or refuses it with the busy message
//   (CheckOperationIdle). Before it closes or reconfigures the link, it stops the
//   running mode first and restarts it afterwards.
// - Observer calls come from whichever thread runs the exchange, often with LinkLock
//   held: an observer never waits for the interface thread and never calls the link.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "link/device_identity.h"
#include "link/ezusb_driver.h"
#include "link/frame.h"
#include "link/link_observer.h"
#include "link/trace_log.h"
#include "link/transport.h"
#include "link/usb_api.h"
#include "link/usb_library_loader.h"
#include "localize/messages.h"

namespace dravion {

class SettingsStore;

// Size of the receive buffer: the longest frame (LEN 0xFFFF) fits.
inline constexpr size_t kReceiveScratchSize = 65536;

// What a response check makes of the data of a command.
enum class ReplyCheck {
  Accept,        // the data are good
  Reject,        // the operation fails without an error code (no failure message)
  RejectFormat,  // the operation fails with error code 16 (failure message)
};

// One meter command for RunCommand.
struct CommandSpec {
  uint8_t command = 0;
  // The command's own response time-out; 0 keeps the current ResponseTimeout.
  int timeoutMs = 0;
  // Retried commands run up to Attempts() times until one run succeeds.
  bool retried = false;
  // Put into the status line before the exchange (none by default).
  Message progress;
  // Put into the status line when the operation ends with an error code (none: the
  // status line is emptied).
  Message failure;
  // Data bytes + check byte the reply buffer holds (0: any length up to 65535).
  size_t replyCapacity = 0;
  // Error code set when no valid response arrived at all (0: keep the receive code).
  int noAnswerCode = 0;
  // Checks (and may decode) the data bytes; null accepts any length.
  std::function<ReplyCheck(const uint8_t* data, int count)> check;
};

struct UsbListEntry {
  std::string text;
  int number = -1;
};

class TCommVX40 {
 public:
  TCommVX40();
  TCommVX40(const TCommVX40&) = delete;
  TCommVX40& operator=(const TCommVX40&) = delete;
  ~TCommVX40();

  // ---- Frames and the exchange ----
  // Sends one request; payload = command byte followed by data (n >= 1). Result in
  // ErrorMask().
  void SendFrame(const uint8_t* payload, size_t n);
  // Waits for one response. Returns the number of data bytes (LEN - 2) or -1; on success
  // dest holds the data bytes and the check byte (LEN - 1 bytes, never more than
  // capacity: a longer response fails with code 16, on the serial line before its body is
  // read). A response without data bytes is no answer: when the wait ends on one, the
  // receive fails with code 2.
  // The meter answers a request with the request's own command code. A whole, intact
  // frame that carries another code is the late answer to an earlier request (one the
  // link gave up on): it is read out, thrown away, and the wait for this request's answer
  // goes on within the same ResponseTimeout (ending in code 2 when nothing else comes).
  int ReceiveFrame(uint8_t* dest, size_t capacity);
  // Stale answers thrown away since the link was made (diagnostic).
  int StaleAnswers() const { return staleAnswers_.load(); }
  // The exchange pattern of every meter command: last command, LinkLock, progress text,
  // LinkOpen, SendFrame, ReceiveFrame under the command's time-out, the response check,
  // LinkClose, status text, counters. `data` follows the command byte (may be empty).
  // `reply` receives the data bytes of the response (without the check byte). Returns
  // true when ErrorMask is 0 and the check accepted the data.
  bool RunCommand(const CommandSpec& def, const uint8_t* data, size_t n, Bytes& reply);

  // 0x99: the 16-byte device information record. Any other length fails without an
  // error code.
  bool ReadDeviceInfo();
  std::array<uint8_t, 16> DeviceInfoBytes() const;
  // Called with the record after every successful ReadDeviceInfo (identity values).
  void SetDeviceInfoHandler(std::function<void(const std::array<uint8_t, 16>&)> handler);

  // ---- Identity (values of the last successful ReadDeviceInfo) ----
  DeviceInfo LastDeviceInfo() const;
  FirmwareBytes FirmwareVersion() const;
  // The firmware is at least 12.2.2.6 (false before any read).
  bool NewFirmware() const { return newFirmware_.load(); }
  // Byte 8 of the record; 0 until read, reset to 0 at the start of every read.
  int HardwareRevision() const { return hardwareRevision_.load(); }
  // Model name of the current variant ("" for -1).
  std::string DeviceModelName() const;
  // The serial string of a meter on USB: libusb string 7 (string 3 when 7 is empty),
  // EZ-USB string 3; "" on a serial port or when none can be read. Opens the link for
  // the reading when it is closed (and closes it again).
  std::string MeterUsbSerial();

  // ---- Error bits, counters ----
  int ErrorMask() const { return errorMask_.load(); }
  void SetErrorMask(int code) { errorMask_.store(code); }
  int ErrorCounter(int i) const;
  std::array<int, 20> ErrorCounters() const;
  void ResetErrorCounters();
  uint8_t LastCommand() const { return lastCommand_.load(); }
  void SetLastCommand(uint8_t command) { lastCommand_.store(command); }
  // Counts the current ErrorMask into the counters and hands the counter line to the
  // observer (a line it shows resets the last command to 0).
  void UpdateCounters();
  // "TO=%i, IO=%i, CRC=%i, F=%i, CMD=0x%02X" of the current counters and last command.
  std::string CounterLine() const;

  // ---- Time-outs and tries ----
  int ResponseTimeout() const { return responseTimeout_.load(); }
  void SetResponseTimeout(int ms) { responseTimeout_.store(ms); }
  int Attempts() const { return attempts_.load(); }
  void SetAttempts(int n) { attempts_.store(n); }
  LinkTimeouts& Timeouts() { return timeouts_; }

  bool ExchangeBusy() const { return exchangeBusy_.load(); }
  void SetExchangeBusy(bool busy) { exchangeBusy_.store(busy); }
  int PendingCount() const { return pending_.load(); }

  // Serialises whole operations; recursive. Hold it around several commands that must
  // run back to back.
  std::recursive_mutex& LinkLock() { return linkLock_; }

  // ---- Identity and settings ----
  int DeviceVariant() const { return deviceVariant_.load(); }
  void SetDeviceVariant(int variant) { deviceVariant_.store(variant); }
  int UsbDeviceNumber() const { return usbDeviceNumber_.load(); }
  void SetUsbDeviceNumber(int number) { usbDeviceNumber_.store(number); }
  std::string PortName() const;
  // Ignored for names of 3 characters or fewer; an open link reopens on the new name.
  // Under LinkLock.
  void SetPortName(const std::string& name);
  // The kind of transport last opened (None before the first open).
  TransportKind Transport() const { return kind_.load(); }
  // The transport a port name selects.
  static TransportKind TransportForName(const std::string& name);
  static bool IsSerialPortName(const std::string& name);

  bool BootAll() const { return bootAll_.load(); }
  void SetBootAll(bool on) { bootAll_.store(on); }

  int BandLow() const { return bandLow_.load(); }
  int BandHigh() const { return bandHigh_.load(); }
  void SetBandLimits(int low, int high) {
    bandLow_.store(low);
    bandHigh_.store(high);
  }

  // ---- Long-operation guard ----
  bool OperationIdle() const { return operationIdle_.load(); }
  void SetOperationIdle(bool idle) { operationIdle_.store(idle); }
  // True when idle; otherwise tells the observer ("Предупреждение", key 44 /
  // "Предыдущая операция не завершена. Идет обмен данными....", key 132) and returns false.
  bool CheckOperationIdle();
  // Tells the observer that an operation was refused because another one holds the link.
  void ReportOperationRefused();

  // ---- The observer and traces ----
  // Where the link reports to; null restores the one that shows nothing. The observer
  // stays alive while a call into it runs, also when it is replaced meanwhile.
  void SetObserver(std::shared_ptr<LinkObserver> observer);
  // The current observer (never null). Jobs that run over the link report through it.
  std::shared_ptr<LinkObserver> Observer() const;
  // Frame trace level: 0 none, 1 lengths, 2 full bytes (to the observer's Trace).
  void SetLogLevel(int level) { logLevel_.store(level); }
  int LogLevel() const { return logLevel_.load(); }
  // "log.txt" of USB control requests and firmware page writes.
  TraceLog& Log() { return traceLog_; }

  // ---- Transports ----
  // Opens the transport the port name selects (under LinkLock); true when it is open.
  bool LinkOpen();
  // Closes it (under LinkLock).
  void LinkClose();
  bool LinkIsOpen() const { return open_.load(); }
  // Why the last LinkOpen failed, in words for the user: no such device, no permission,
  // held by another program, ... ("" after a successful open, or when the transport
  // cannot tell). The error code stays kErrOpen either way.
  std::string OpenFailureText() const;
  // Finds the meter: tries the four variants with ReadDeviceInfo under the probe time-out.
  bool ProbeDevice();
  void ApplyLinkSettings(SettingsStore& settings);

  // The USB library: the substitute table when one is set, else the loader's table once
  // loaded. Neither: libusb is unavailable.
  void SetUsbApi(const UsbApi* api) { usbApiOverride_.store(api); }
  const UsbApi* Usb() const;
  UsbLibraryLoader& UsbLoader() { return *usbLoader_; }
  bool UsbLibraryAvailable();
  void SetEzUsbDriver(EzUsbDriver* driver) { ezDriver_.store(driver); }
  EzUsbDriver* EzUsbDriverInstalled() const { return ezDriver_.load(); }

  bool EnumerateEzUsbDevices(std::vector<std::string>& texts, std::vector<int>& numbers);
  bool FindEzUsbBySerial(const std::string& serial);
  // Appends the meters found; returns the list index of the configured device or -1.
  int EnumerateLibUsbDevices(std::vector<UsbListEntry>& list);
  // A string descriptor of the open USB device ("" when missing; "(END-OF-LIST)" over
  // EZ-USB when the descriptor is not a string).
  std::string ReadUsbString(int index);
  // A vendor request on the open libusb device; success when data moved (count > 0).
  bool UsbControlRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, int size,
                         bool deviceToHost, int timeoutMs, int& transferred);
  // A vendor request on the open EZ-USB device (the 10-byte control record).
  bool EzUsbVendorRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t* buffer, uint32_t size,
                          bool deviceToHost, uint32_t& transferred);

 private:
  // Waits for one response; the data bytes and the check byte are left in the receive
  // buffer from offset 5 (and copied to dest when it is not null). Returns the number of
  // data bytes or -1.
  int ReceiveInto(uint8_t* dest, size_t capacity);
  // One read of a response: header, address, LEN, the capacity, the rest, the check byte.
  // Stale answers met on the way are read out and skipped while the wait that began at
  // `waitStart` has time left.
  int ReceiveAttempt(uint8_t* dest, size_t capacity, bool& definitive,
                     std::chrono::steady_clock::time_point waitStart);
  // Whether the frame in the receive buffer answers another request than the one sent.
  bool IsStaleAnswer() const;
  // The header read and its checks; false with the error code set when it fails.
  bool AcceptHeader(HeaderRead header, bool& definitive);
  void TraceHeader(int len, int got);
  void TraceBody(int len);
  // Ends a failed attempt: the exchange is no longer out.
  int FailAttempt(int code);
  bool RunOnce(const CommandSpec& def, const Bytes& payload, Bytes& reply);
  std::unique_ptr<dravion::Transport> MakeTransport(TransportKind kind);
  void Trace(const std::string& text);

  // Link state.
  mutable std::mutex nameMutex_;
  std::string portName_ = "COM1";
  std::string openFailure_;  // nameMutex_ guards it too
  std::atomic<TransportKind> kind_{TransportKind::None};
  std::atomic<bool> open_{false};
  std::atomic<int> deviceVariant_{-1};
  std::atomic<int> usbDeviceNumber_{-1};
  std::atomic<int> responseTimeout_{2500};
  std::atomic<int> attempts_{2};
  std::atomic<int> errorMask_{0};
  mutable std::mutex countersMutex_;
  std::array<int, 20> counters_{};
  std::atomic<uint8_t> lastCommand_{0};
  // Command code of the request the current exchange sent (-1: none), and the count of
  // late answers to earlier requests that were thrown away.
  std::atomic<int> sentCommand_{-1};
  std::atomic<int> staleAnswers_{0};
  std::atomic<bool> exchangeBusy_{false};
  std::atomic<int> pending_{0};
  std::recursive_mutex linkLock_;
  std::atomic<bool> operationIdle_{true};
  std::atomic<int> logLevel_{2};
  std::atomic<bool> bootAll_{false};
  std::atomic<int> bandLow_{900};
  std::atomic<int> bandHigh_{2650};
  bool foundBefore_ = false;
  LinkTimeouts timeouts_;

  mutable std::mutex deviceInfoMutex_;
  std::array<uint8_t, 16> deviceInfo_{};
  DeviceInfo lastInfo_{};
  std::atomic<bool> newFirmware_{false};
  std::atomic<int> hardwareRevision_{0};
  std::function<void(const std::array<uint8_t, 16>&)> deviceInfoHandler_;

  // The observer.
  mutable std::mutex observerMutex_;
  std::shared_ptr<LinkObserver> observer_;
  TraceLog traceLog_;

  // The transport while the link is open (LinkLock guards it), and the one buffer every
  // response is received into.
  std::unique_ptr<dravion::Transport> transport_;
  std::vector<uint8_t> receiveBuffer_;
  std::unique_ptr<UsbLibraryLoader> usbLoader_;
  std::atomic<const UsbApi*> usbApiOverride_{nullptr};
  std::atomic<EzUsbDriver*> ezDriver_{nullptr};
};

// The process-wide link.
TCommVX40& CommVX40();

}  // namespace dravion
