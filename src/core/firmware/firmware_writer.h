// Writing firmware into the VX-30's boot loader: one page frame at a time over EZ-USB,
// libusb or the serial line, confirmed by polling the boot loader's page status; the
// switch from the main firmware into the boot loader; and the whole update sequence
// (boot switch, finding the meter again, version checks, the page loop) that the update
// dialog runs. Every step is written to the link's trace log "log.txt".
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "firmware/bsk_file.h"
#include "link/comm_vx40.h"
#include "link/device_identity.h"

namespace dravion {

// Boot-loader vendor requests.
inline constexpr uint8_t kBootSendPage = 1;
inline constexpr uint8_t kBootPageStatus = 2;
inline constexpr uint8_t kBootRestart = 3;
inline constexpr uint8_t kBootReadInfo = 4;

// Waits of the update (milliseconds, counts). Tests shorten them.
struct FirmwareTimeouts {
  int bootRequestMs = 500;   // request 3 over libusb
  int bootInfoMs = 500;      // request 4
  int sendPageMs = 2000;     // request 1
  int pageStatusMs = 50;     // request 2
  int firstPagesWaitMs = 500;  // after sending pages 0 and 255
  int pollSleepMs = 5;       // between two status polls
  int pollLimit = 200;       // status polls of one page
  int bootSwitchWaitMs = 3000;  // after the restart request
  int findLimitMs = 10000;   // finding the restarted meter
  int openLimitMs = 10000;   // opening it
  int stepMs = 100;          // one step of those two waits
};

class FirmwareWriter {
 public:
  explicit FirmwareWriter(TCommVX40& link) : link_(link) {}

  FirmwareTimeouts& Timeouts() { return timeouts_; }

  // Writes page k: builds its frame (BuildPageFrame) and sends it with SendPageFrame.
  bool WriteFirmwarePage(int page, const uint8_t* data, size_t size);
  // Sends a ready page frame over the open link and, over USB, polls the page status until
  // the boot loader reports the page written. Refused with error code 2 while an exchange
  // is out; a failure, or a write count other than the frame length, gives error code 4.
  bool SendPageFrame(int page, const Bytes& frame);
  // Bytes the last page send reported written.
  int LastWriteCount() const { return lastWriteCount_; }

  // Restart into the boot loader (request 3) over the open USB link.
  bool BootRequest();
  // Boot information (request 4) over the open USB link.
  bool ReadBootInfo(BootInfo& info);
  // USB string 4: "main..." or "boot...".
  std::string ReadModeString();
  // The serial string the boot loader keeps: string 8, or string 3 when 8 is empty.
  std::string ReadSerialString();

 private:
  // One vendor request over the open USB transport; `transferred` gets the count.
  bool Vendor(uint8_t request, uint8_t* buffer, int size, bool toHost, int timeoutMs, int& transferred);
  bool PollPageStatus(int page, bool traced);
  int WriteSerialFrame(const Bytes& frame);

  TCommVX40& link_;
  FirmwareTimeouts timeouts_;
  int lastWriteCount_ = 0;
};

// The versions of a meter that runs its main firmware, from its device information, as
// the boot loader reports them: hardware first, middle and third from the three hardware
// bytes, the firmware version from the low nibble of each of its four bytes.
BootInfo BootInfoFromDeviceInfo(const DeviceInfo& info);

// One meter of the update's device list.
struct FirmwareDeviceEntry {
  std::string text;      // the list text, "VX-30 (serial)"
  TransportKind kind = TransportKind::LibUsb;
  int number = -1;       // libusb device number or EZ-USB driver number
};

// The EZ-USB meters (port "Ezusb-N") and then the libusb meters. Leaves the link closed and
// the port name as it was.
std::vector<FirmwareDeviceEntry> ListFirmwareDevices(TCommVX40& link);
// Points the link at a list entry: "Ezusb-N", or "libusb" with the device number.
void SelectFirmwareDevice(TCommVX40& link, const FirmwareDeviceEntry& entry);

enum class FirmwareUpdateOutcome {
  kSuccess,
  kNotFound,              // the meter did not come back: "Device was not recognized!"
  kNotBootLoader,         // it did not run its boot loader: "Device was unrecognized."
  kBootInfoFailed,        // boot information unreadable: "Device was not recognized!"
  kHardwareIncompatible,  // "Hardware version not compatible!"
  kFirmwareDeclined,      // firmware check failed and the user said No
  kIncomplete,            // a page failed or the user cancelled the page loop
};

// What the update dialog supplies; all optional.
struct FirmwareUpdateHooks {
  // Polled during the waits and between pages ("Cancel").
  std::function<bool()> cancelled;
  // Runs during the waits (the dialog processes its messages).
  std::function<void()> idle;
  // The device list; default ListFirmwareDevices.
  std::function<std::vector<FirmwareDeviceEntry>()> listDevices;
  // "Software version not compatible! Continue?": true continues. Default: No.
  std::function<bool()> confirmFirmwareMismatch;
  // Progress maximum (pages - 1) before the loop, then each page written.
  std::function<void(int maximum)> progressMaximum;
  std::function<void(int page)> progress;
  // The circular indicator, toggled after every 8th page (true lime, false blue).
  std::function<void(bool lime)> indicator;
};

struct FirmwareUpdateResult {
  FirmwareUpdateOutcome outcome = FirmwareUpdateOutcome::kIncomplete;
  std::string caption;    // the box the dialog shows at the end
  std::string text;
  std::string errorText;  // " k" of the page that failed
  BootInfo bootInfo;
  bool bootRequested = false;  // the meter was switched from its main firmware
  FirmwareDeviceEntry device;  // the entry the update wrote to
};

// The update from the "Start" button on: boot switch when the main firmware runs, finding
// the meter again (by its list text, else by its serial string), opening it, the mode and
// version checks and the page loop, each step traced into "log.txt" (opened in `logFolder`,
// "" for the default place). Holds LinkLock throughout and closes the link at the end.
FirmwareUpdateResult RunFirmwareUpdate(TCommVX40& link, const BskFile& file, const FirmwareDeviceEntry& selected,
                                       const FirmwareUpdateHooks& hooks = {}, const FirmwareTimeouts& timeouts = {},
                                       const std::string& logFolder = "");

}  // namespace dravion
