// TCommVX40: the device link. One request/response exchange of framed messages at a
// time over the serial port, the EZ-USB driver or libusb; the error bits and their
// counters; the lock that serialises whole operations between threads; the search for
// the meter and its variant.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "link/command_records.h"
#include "link/device_identity.h"
#include "link/ezusb_driver.h"
#include "link/frame.h"
#include "link/link_status.h"
#include "link/serial_port.h"
#include "link/trace_log.h"
#include "link/usb_api.h"
#include "link/usb_loader.h"
#include "lnb/lnb_profile.h"
#include "measure/channel_table.h"
#include "measure/meas_block.h"
#include "measure/meas_record.h"
#include "satdir/sat_records.h"
#include "spectrum/spectrum_record.h"

namespace dravion {

class SettingsStore;

enum class TransportKind : uint8_t { None = 0, Serial = 1, EzUsb = 2, LibUsb = 3 };

// Meter USB identity.
inline constexpr uint16_t kMeterVendorId = 0x2226;
inline constexpr uint16_t kMeterProductId = 0x000B;
inline constexpr int kUsbEndpointOut = 0x02;
inline constexpr int kUsbEndpointIn = 0x82;
// Size of the receive scratch buffer of one attempt.
inline constexpr size_t kReceiveScratchSize = 65536;

// Time-outs other than ResponseTimeout (all milliseconds). Tests shorten them.
struct LinkTimeouts {
  int bulkWriteMs = 500;       // libusb bulk write
  int usbHeaderReadMs = 500;   // libusb first 64-byte read of a response
  int usbBodyReadMs = 100;     // libusb reads of the rest of a response
  int usbBodyTotalMs = 5000;   // libusb: the whole rest of a response
  int usbDrainReadMs = 10;     // libusb reads that drain stale input before a send
  int busyPollMs = 5;          // poll step while a previous exchange is still out
  int receiveRetryMs = 10;     // pause between two response attempts
  int probeTimeoutMs = 200;    // ResponseTimeout while probing
  int serialReadIntervalMs = 500;
  int serialReadMultiplierMs = 50;    // per byte
  int serialWriteMultiplierMs = 500;  // per byte
  // Commands that wait for their answer longer (or shorter) than ResponseTimeout.
  int writeSatMs = 5000;        // WriteSatRecord
  int writeLnbMs = 5000;        // WriteLnbRecord
  int writeMeasMs = 2000;       // WriteMeasRecord
  int readSpectrumMs = 2450;    // ReadSpectrumRecord
  int spectrumSweepMs = 5000;   // ReadSpectrumSweep
  int measVectorMs = 5000;      // ReadMeasVector
  int directoryStateFactor = 3; // ReadDirectoryState on the VX-20: ResponseTimeout times this
};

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
  // Put into the status line before the exchange (key 0 / empty text: none).
  int progressKey = 0;
  std::string_view progressText;
  // Put into the status line when the operation ends with an error code.
  int failureKey = 0;
  std::string_view failureText;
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
  // capacity: a longer response fails with code 16).
  int ReceiveFrame(uint8_t* dest, size_t capacity);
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

  // ---- Command set ----
  // Record reads answered with one byte find an empty slot: they succeed and set the
  // record's index to 0xFFFF. Writes and deletes fail (without an error code) when the
  // meter answers a status byte other than 0. Outputs change only on success.
  // 0x07: satellite slot `index` with its transponders.
  bool ReadSatRecord(int index, SatRecord& sat, std::vector<TransponderRecord>& transponders);
  // 0x06 (retried).
  bool WriteSatRecord(int index, const SatRecord& sat, const std::vector<TransponderRecord>& transponders);
  // 0x09.
  bool DeleteSatRecord(int index);
  // 0x04.
  bool ReadLnbRecord(int index, LnbProfile& profile);
  // 0x03.
  bool WriteLnbRecord(int index, const LnbProfile& profile);
  // 0x05.
  bool DeleteLnbRecord(int index);
  // 0x50 (retried): level and status bits 0-6 of the answer overwrite the caller's status.
  bool SetMeasParams(const MeasParams& params, TMeasStatus& status);
  // 0x60: needs the 5 bytes of the record.
  bool ReadPresets(Presets& presets);
  // 0x61: sends bytes 0, 1 and 3.
  bool WritePresets(const Presets& presets);
  // 0x62: needs the 9 bytes of the block.
  bool ReadDecoderParams(MeasParams& params);
  // 0x63: exactly 4 bytes.
  bool ReadDirectoryState(DirectoryState& state);
  // 0x31 (retried): the 290 link bytes of a measurement, or empty.
  bool ReadMeasRecord(int index, bool& empty, std::array<uint8_t, kMeasRecordLinkSize>& bytes);
  // The same into a record: slot = index (0xFFFF when empty), comment empty.
  bool ReadMeasRecord(int index, TMeasRecord& record);
  // 0x30 (retried, own time-out; ResponseTimeout is as before afterwards).
  bool WriteMeasRecord(int index, const std::array<uint8_t, kMeasRecordLinkSize>& bytes);
  bool WriteMeasRecord(int index, const TMeasRecord& record);
  // 0x32 (retried).
  bool DeleteMeasRecord(int index);
  // 0x43: the 35-byte head of a stored spectrum.
  bool ReadSpectrumHeader(int index, SpectrumRecord& record);
  // 0x42: head and packed samples; 35 + 1.5k bytes, or 35 + 3 ceil(k / 2) for an odd k.
  bool ReadSpectrumRecord(int index, SpectrumRecord& record, std::vector<uint16_t>& samples);
  // 0x40.
  bool DeleteSpectrumRecord(int index);
  // 0x45: fine mode, mode byte, resolution index.
  bool SetSpectrumMode(const std::array<uint8_t, 3>& mode);
  // 0x44 (retried): one sweep piece. samples must hold kMaxSpectrumSweepSamples; *count
  // gets floor(2 * length / 3). Without samples or count it fails without sending.
  bool ReadSpectrumSweep(int startMHz, int stopMHz, uint16_t* samples, int* count);
  bool ReadSpectrumSweep(int startMHz, int stopMHz, std::vector<uint16_t>& samples);
  // 0x65 (retried; silence sets error code 16): needs at least the 57 bytes before the
  // samples; samples the answer does not carry are cleared. Keeps LastExchangeTime.
  bool ReadMeasVector(uint8_t mode, uint16_t n, TMeasStatus& status, TMeasQuality& quality, TMeasIdent& ident,
                      IqSample* samples, size_t sampleRoom);
  // The same with the block's mode, n and records.
  bool ReadMeasVector(TMeasBlock& block);
  // Milliseconds the last ReadMeasVector took, all tries included.
  int64_t LastExchangeTime() const { return lastExchangeMs_.load(); }
  // 0x68: a status byte (status, count -1) or count + entries (status 0, count).
  bool ReadChannelTable(int part, int& status, int& count, std::vector<ChannelEntry>& entries);
  // 0x95: one register access; readValue (may be null) gets the value on success.
  bool CompassRegister(uint8_t op, uint8_t reg, uint8_t value, uint8_t* readValue = nullptr);
  // Registers 3..8 (X, Y, Z high byte first), then 9 and 2; stops at the first failure.
  bool ReadCompassVector(CompassVector& vector);

  // ---- Error bits, counters ----
  int ErrorMask() const { return errorMask_.load(); }
  void SetErrorMask(int code) { errorMask_.store(code); }
  int ErrorCounter(int i) const;
  std::array<int, 20> ErrorCounters() const;
  void ResetErrorCounters();
  uint8_t LastCommand() const { return lastCommand_.load(); }
  void SetLastCommand(uint8_t command) { lastCommand_.store(command); }
  // Counts the current ErrorMask into the counters and refreshes the counter label
  // (which resets the last command to 0).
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
  // True when idle; otherwise tells the refusal sink ("Предупреждение", key 44 /
  // "Предыдущая операция не завершена. Идет обмен данными....", key 132) and returns false.
  bool CheckOperationIdle();

  // ---- Status sinks and traces ----
  void AttachStatus(StatusTextSink* statusText, StatusPanelSink* panel, ProgressSink* progress,
                    std::atomic<int>* stateCell, RepaintSink* mainWindow);
  void AttachCounterLabel(CounterLabelSink* label);
  void AttachRefusalSink(OperationRefusalSink* sink);
  void SetStatusText(const std::string& text);
  void SetProgress(int position, int maximum);
  void SetStateCell(int state);
  // Frame trace level: 0 none, 1 lengths, 2 full bytes.
  void SetLogLevel(int level) { logLevel_.store(level); }
  int LogLevel() const { return logLevel_.load(); }
  void SetFrameTrace(FrameTraceSink* sink);
  // "log.txt" of USB control requests and firmware page writes.
  TraceLog& Log() { return traceLog_; }

  // ---- Transports ----
  bool LinkOpen();
  void LinkClose();
  bool LinkIsOpen() const { return open_.load(); }
  // Finds the meter: tries the four variants with ReadDeviceInfo under the probe time-out.
  bool ProbeDevice();
  void ApplyLinkSettings(SettingsStore& settings);

  // The USB library: the substitute table when one is set, else the loader's table once
  // loaded. Neither: libusb is unavailable.
  void SetUsbApi(const UsbApi* api) { usbApiOverride_.store(api); }
  const UsbApi* Usb() const;
  TDynLoadDLL& UsbLoader() { return *usbLoader_; }
  bool UsbLibraryAvailable();
  void SetEzUsbDriver(EzUsbDriver* driver) { ezDriver_.store(driver); }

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
  // The open libusb handle (nullptr unless open over libusb).
  usb_dev_handle* LibUsbHandle() const { return usbHandle_; }

 private:
  int ReceiveAttempt(uint8_t* dest, size_t capacity, bool& definitive);
  bool RunOnce(const CommandSpec& def, const Bytes& payload, Bytes& reply);
  bool OpenSerial();
  bool OpenLibUsb();
  bool OpenEzUsb();
  int TransportWrite(const uint8_t* data, size_t n, size_t bufferSize);
  void DrainLibUsb();
  void Trace(const std::string& text);
  std::string ReadLibUsbString(usb_dev_handle* handle, int index);
  bool ReadEzUsbString(int index, std::string& text);

  // Link state.
  mutable std::mutex nameMutex_;
  std::string portName_ = "COM1";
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
  std::atomic<int64_t> lastExchangeMs_{0};
  std::function<void(const std::array<uint8_t, 16>&)> deviceInfoHandler_;

  // Sinks.
  mutable std::mutex sinkMutex_;
  StatusTextSink* statusText_ = nullptr;
  StatusPanelSink* statusPanel_ = nullptr;
  ProgressSink* progress_ = nullptr;
  std::atomic<int>* stateCell_ = nullptr;
  RepaintSink* mainWindow_ = nullptr;
  CounterLabelSink* counterLabel_ = nullptr;
  OperationRefusalSink* refusal_ = nullptr;
  FrameTraceSink* frameTrace_ = nullptr;
  TraceLog traceLog_;

  // Transports.
  SerialPort serial_;
  std::unique_ptr<TDynLoadDLL> usbLoader_;
  std::atomic<const UsbApi*> usbApiOverride_{nullptr};
  usb_dev_handle* usbHandle_ = nullptr;
  const UsbApi* openUsbApi_ = nullptr;  // the table the open handle belongs to
  std::atomic<EzUsbDriver*> ezDriver_{nullptr};
  std::unique_ptr<EzUsbDevice> ezDevice_;
};

// The process-wide link.
TCommVX40& CommVX40();

}  // namespace dravion
