/*
 * Drives a firmware update over the meter link. FirmwareWriter wraps a TCommVX40: Vendor turns
 * each boot-loader request into a libusb control transfer or an EZ-USB vendor request, and
 * SendPageFrame sends one framed page and confirms it with PollPageStatus. SendPageFrame shares
 * the link's lock, exchange-busy flag and error mask with the link's own frame exchange.
 * RunFirmwareUpdate runs its steps in a fixed order: boot switch, finding and opening the meter,
 * mode, boot-information and compatibility checks, then the page loop. Every exit goes through one
 * finish step that closes the link and the trace log.
 */
#include "firmware/firmware_writer.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "common/elapsed.h"
#include "common/tables.h"
#include "link/serial_port.h"
#include "link/link_batch.h"
#include "localize/catalogue.h"

namespace dravion {

namespace {

using Clock = SteadyClock;

// "ss:zzz" of an elapsed time.
std::string ElapsedText(long long ms) {
  char buf[32];
  // Seconds wrap at 100: 61234 ms gives "61:234", and 123456 ms gives "23:456".
  std::snprintf(buf, sizeof buf, "%02lld:%03lld", (ms / 1000) % 100, ms % 1000);
  return buf;
}

}  // namespace

// ---- FirmwareWriter --------------------------------------------------------------------

bool FirmwareWriter::Vendor(uint8_t request, uint8_t* buffer, int size, bool toHost, int timeoutMs,
                            int& transferred) {
  // The count is zeroed first so a failed call reports no bytes moved. A serial transport has no
  // vendor requests and always fails here.
  transferred = 0;
  if (link_.Transport() == TransportKind::LibUsb)
    return link_.UsbControlRequest(request, 0, 0, buffer, size, toHost, timeoutMs, transferred);
  if (link_.Transport() == TransportKind::EzUsb) {
    uint32_t moved = 0;
    const bool ok = link_.EzUsbVendorRequest(request, 0, 0, buffer, static_cast<uint32_t>(size), toHost, moved);
    transferred = static_cast<int>(moved);
    return ok;
  }
  return false;
}

bool FirmwareWriter::WriteFirmwarePage(int page, const uint8_t* data, size_t size) {
  return SendPageFrame(page, BuildPageFrame(page, data, size));
}

int FirmwareWriter::WriteSerialFrame(const Bytes& frame) {
  // The link keeps its serial line to itself; the page goes out on a line of its own with
  // the meter's settings, and the link is reopened afterwards when it was open.
  const bool wasOpen = link_.LinkIsOpen();
  link_.LinkClose();
  int written = -1;
  {
    SerialPort port;
    const MeterVariant* v = VariantInfo(link_.DeviceVariant());
    // Without a known variant the line runs at 115200 baud with one stop bit. A failed open or
    // configure leaves the result at -1.
    if (port.Open(link_.PortName()) && port.Configure(v ? v->baudRate : 115200, v ? v->stopBits : 1)) {
      port.Timeouts().readTotalConstantMs = link_.ResponseTimeout();
      port.Timeouts().writeTotalConstantMs = link_.ResponseTimeout();
      written = port.Write(frame.data(), frame.size());
    }
  }
  // The SerialPort's scope has ended here, so the link reopens only after that object is gone.
  if (wasOpen) link_.LinkOpen();
  return written;
}

bool FirmwareWriter::PollPageStatus(int page, bool traced) {
  TraceLog& log = link_.Log();
  const auto start = Clock::now();
  // There are at most pollLimit polls; with the defaults that is 200 polls of up to 50 ms each
  // plus 5 ms sleeps, at most about 11 seconds.
  for (int t = 0; t < timeouts_.pollLimit; ++t) {
    uint8_t status[kBootInfoSize] = {};
    int got = 0;
    if (traced) log.TraceLine("Send Request");
    // Success needs at least two answer bytes and byte 1 equal to 1; the rest of the status is
    // unused.
    const bool polled = Vendor(kBootPageStatus, status, static_cast<int>(kBootInfoSize), true,
                               timeouts_.pageStatusMs, got) &&
                        got >= 2;
    if (traced)
      log.TraceLine("Write page " + std::to_string(page) + ", try " + std::to_string(t) + ", write status " +
                    std::to_string(status[1]) + ", read status " + std::to_string(polled ? 1 : 0));
    if (polled && status[1] == 1) {
      if (traced) log.TraceLine("Write page ok. Time write " + ElapsedText(MsSince(start)));
      return true;
    }
    // Over EZ-USB every poll must get through.
    if (!polled && !traced) return false;
    SleepMs(timeouts_.pollSleepMs);
  }
  return false;
}

bool FirmwareWriter::SendPageFrame(int page, const Bytes& frame) {
  // The lock is held for the whole send and poll. The busy flag makes the link's own SendFrame
  // wait or time out instead of interleaving a request.
  std::lock_guard<std::recursive_mutex> lock(link_.LinkLock());
  lastWriteCount_ = 0;
  if (link_.ExchangeBusy()) {
    link_.SetErrorMask(kErrTimeout);
    return false;
  }
  link_.SetExchangeBusy(true);
  link_.SetErrorMask(0);

  TraceLog& log = link_.Log();
  const int frameSize = static_cast<int>(frame.size());
  Bytes buffer = frame;  // the request functions take a writable buffer
  bool ok = false;
  const bool settle = page == 0 || page == 255;
  switch (link_.Transport()) {
    case TransportKind::Serial:
      // The serial path only writes the frame: no status is polled, and success means the whole
      // frame went out.
      lastWriteCount_ = link_.LinkIsOpen() ? WriteSerialFrame(frame) : -1;
      ok = lastWriteCount_ == frameSize;
      break;
    case TransportKind::EzUsb: {
      int written = 0;
      ok = link_.LinkIsOpen() && Vendor(kBootSendPage, buffer.data(), frameSize, false, timeouts_.sendPageMs, written);
      lastWriteCount_ = written;
      if (ok) {
        if (settle) SleepMs(timeouts_.firstPagesWaitMs);
        ok = PollPageStatus(page, false);
      }
      break;
    }
    case TransportKind::LibUsb: {
      log.TraceLine("Send page");
      int written = 0;
      const bool sent =
          link_.LinkIsOpen() && Vendor(kBootSendPage, buffer.data(), frameSize, false, timeouts_.sendPageMs, written);
      lastWriteCount_ = written;
      if (sent) {
        log.TraceLine("Send page ok");
        if (settle) SleepMs(timeouts_.firstPagesWaitMs);
        ok = PollPageStatus(page, true);
      } else {
        log.TraceLine("Send page error, status 0, write count " + std::to_string(written));
      }
      break;
    }
    default:
      break;
  }
  // This also fails a USB send whose status poll passed but that moved fewer bytes than the frame
  // holds, and any unknown transport, which leaves ok false.
  if (!ok || lastWriteCount_ != frameSize) {
    ok = false;
    link_.SetErrorMask(kErrIo);
  }
  // The flag is cleared on every path that set it, so a failed page does not block later
  // exchanges.
  link_.SetExchangeBusy(false);
  return ok;
}

bool FirmwareWriter::BootRequest() {
  std::lock_guard<std::recursive_mutex> lock(link_.LinkLock());
  int got = 0;
  return Vendor(kBootRestart, nullptr, 0, true, timeouts_.bootRequestMs, got);
}

bool FirmwareWriter::ReadBootInfo(BootInfo& info) {
  std::lock_guard<std::recursive_mutex> lock(link_.LinkLock());
  uint8_t data[kBootInfoSize] = {};
  int got = 0;
  if (!Vendor(kBootReadInfo, data, static_cast<int>(kBootInfoSize), true, timeouts_.bootInfoMs, got)) return false;
  // The received count is passed as the length, so an answer shorter than 12 bytes is rejected.
  return DecodeBootInfo(data, static_cast<size_t>(got), info);
}

std::string FirmwareWriter::ReadModeString() { return link_.ReadUsbString(4); }

std::string FirmwareWriter::ReadSerialString() {
  std::string serial = link_.ReadUsbString(8);
  // String 3 is read when string 8 is empty or reads back as the literal "(END-OF-LIST)".
  if (serial.empty() || serial == "(END-OF-LIST)") serial = link_.ReadUsbString(3);
  return serial;
}

BootInfo BootInfoFromDeviceInfo(const DeviceInfo& info) {
  BootInfo b;
  uint16_t fw = 0;
  for (int8_t part : info.firmware) fw = static_cast<uint16_t>((fw << 4) | (static_cast<uint8_t>(part) & 0xF));
  b.firmware = fw;
  b.hwFirst = info.hardware[0];
  b.hwMiddle = info.hardware[1];
  b.hwThird = info.hardware[2];
  return b;
}

// ---- Device list -----------------------------------------------------------------------

std::vector<FirmwareDeviceEntry> ListFirmwareDevices(TCommVX40& link) {
  std::lock_guard<std::recursive_mutex> lock(link.LinkLock());
  // The port name is saved before enumeration and restored after the link is closed, so the
  // caller's selection survives the listing.
  const std::string port = link.PortName();
  std::vector<FirmwareDeviceEntry> list;
  std::vector<std::string> texts;
  std::vector<int> numbers;
  link.EnumerateEzUsbDevices(texts, numbers);
  // EZ-USB texts and numbers are paired by index, and the shorter list bounds the pairing.
  for (size_t i = 0; i < texts.size() && i < numbers.size(); ++i)
    list.push_back({texts[i], TransportKind::EzUsb, numbers[i]});
  std::vector<UsbListEntry> usb;
  link.EnumerateLibUsbDevices(usb);
  for (const UsbListEntry& e : usb) list.push_back({e.text, TransportKind::LibUsb, e.number});
  link.LinkClose();
  link.SetPortName(port);
  return list;
}

void SelectFirmwareDevice(TCommVX40& link, const FirmwareDeviceEntry& entry) {
  if (entry.kind == TransportKind::EzUsb) {
    link.SetPortName("Ezusb-" + std::to_string(entry.number));
  } else {
    link.SetPortName("libusb");
    // A device number of 0 keeps the link's current libusb device number.
    if (entry.number != 0) link.SetUsbDeviceNumber(entry.number);
  }
}

// ---- The update ------------------------------------------------------------------------

namespace {

// Waits up to `limitMs` in steps, until `done` or the user cancels. Returns `done`'s last
// answer.
bool WaitUntil(int limitMs, int stepMs, const FirmwareUpdateHooks& hooks, const std::function<bool()>& done) {
  const auto start = Clock::now();
  // The loop sleeps before each check, so done is first asked one step after the call; 10000 ms in
  // 100 ms steps asks it about 100 times.
  while (MsSince(start) < limitMs) {
    SleepMs(stepMs);
    if (hooks.idle) hooks.idle();
    if (hooks.cancelled && hooks.cancelled()) return false;
    if (done()) return true;
  }
  return false;
}

}  // namespace

FirmwareUpdateResult RunFirmwareUpdate(TCommVX40& link, const BskFile& file, const FirmwareDeviceEntry& selected,
                                       const FirmwareUpdateHooks& hooks, const FirmwareTimeouts& timeouts,
                                       const std::string& logFolder) {
  FirmwareUpdateResult r;
  r.device = selected;
  const std::string errorCaption = Text(kMsgErrorCaption);
  const std::string infoCaption = InformationCaption();
  const std::string notRecognized = Text(159);
  auto cancelled = [&] { return hooks.cancelled && hooks.cancelled(); };

  // The update waits for the interface (the version question) while it holds the link:
  // the link is marked busy first, so the interface's own commands are refused meanwhile
  // instead of waiting for the lock.
  OperationBusyMark busy(link);
  std::lock_guard<std::recursive_mutex> lock(link.LinkLock());
  TraceLog& log = link.Log();
  log.OpenTraceLog(logFolder);
  FirmwareWriter writer(link);
  writer.Timeouts() = timeouts;

  // Every return below goes through finish, so the link and the trace log are closed on every
  // outcome. r is returned with whatever fields were filled so far.
  auto finish = [&](FirmwareUpdateOutcome outcome, const std::string& caption, const std::string& text) {
    r.outcome = outcome;
    r.caption = caption;
    r.text = text;
    link.LinkClose();
    log.CloseTraceLog();
    return r;
  };

  // The main firmware is switched into the boot loader; the serial string finds it again.
  std::string serial;
  SelectFirmwareDevice(link, selected);
  // Only a meter that opens and reports the main-firmware mode is restarted; one already in its
  // boot loader goes straight to the search.
  if (link.LinkOpen()) {
    if (IsMainFirmwareMode(writer.ReadModeString())) {
      // The serial string is read before the restart so the search below has a second way to match
      // the meter.
      serial = writer.ReadSerialString();
      writer.BootRequest();
      r.bootRequested = true;
      // Empty hooks and a done that never answers true make this a fixed, uncancellable wait of
      // bootSwitchWaitMs. The BootRequest result is not checked.
      WaitUntil(timeouts.bootSwitchWaitMs, timeouts.stepMs, FirmwareUpdateHooks{}, [] { return false; });
    }
    link.LinkClose();
  }

  const auto list = hooks.listDevices ? hooks.listDevices : [&link] { return ListFirmwareDevices(link); };
  FirmwareDeviceEntry found;
  // Each step lists the devices afresh and a text match wins. Otherwise, when a serial string was
  // read, each libusb entry is opened in turn and matched on string 8, or on string 3 when 8 is
  // empty.
  const bool recognised = WaitUntil(timeouts.findLimitMs, timeouts.stepMs, hooks, [&] {
    const std::vector<FirmwareDeviceEntry> entries = list();
    for (const FirmwareDeviceEntry& e : entries)
      if (e.text == selected.text) {
        found = e;
        return true;
      }
    if (serial.empty()) return false;
    for (const FirmwareDeviceEntry& e : entries) {
      if (e.kind != TransportKind::LibUsb) continue;
      SelectFirmwareDevice(link, e);
      bool match = false;
      if (link.LinkOpen()) {
        const std::string s8 = link.ReadUsbString(8);
        match = s8 == serial || (s8.empty() && link.ReadUsbString(3) == serial);
      }
      // Each candidate is closed again whether it matched or not; the chosen one is reopened
      // below.
      link.LinkClose();
      if (match) {
        found = e;
        return true;
      }
    }
    return false;
  });
  if (!recognised) return finish(FirmwareUpdateOutcome::kNotFound, errorCaption, notRecognized);
  r.device = found;
  SelectFirmwareDevice(link, found);
  // The first open is tried at once; only if it fails does the stepped wait retry it.
  const bool opened =
      link.LinkOpen() || WaitUntil(timeouts.openLimitMs, timeouts.stepMs, hooks, [&] { return link.LinkOpen(); });
  if (!opened) return finish(FirmwareUpdateOutcome::kNotFound, errorCaption, notRecognized);

  // The mode check comes before any boot-loader request, and a cancel here gives the same outcome
  // as a wrong mode.
  if (!IsBootLoaderMode(writer.ReadModeString()) || cancelled())
    return finish(FirmwareUpdateOutcome::kNotBootLoader, infoCaption, Text(kMsgDeviceUnrecognized));
  if (!writer.ReadBootInfo(r.bootInfo))
    return finish(FirmwareUpdateOutcome::kBootInfoFailed, errorCaption, notRecognized);

  switch (CheckCompatibility(file, r.bootInfo, link.BootAll())) {
    case Compatibility::HardwareIncompatible:
      return finish(FirmwareUpdateOutcome::kHardwareIncompatible, errorCaption,
                    Text(166));
    case Compatibility::FirmwareIncompatible:
      // Without a confirmation hook the mismatch counts as a No.
      if (!hooks.confirmFirmwareMismatch || !hooks.confirmFirmwareMismatch())
        return finish(FirmwareUpdateOutcome::kFirmwareDeclined, infoCaption, Text(167));
      break;
    case Compatibility::Compatible:
      break;
  }

  // The maximum is the last page index, for example 255 for 256 pages, matching the k passed to
  // progress.
  if (hooks.progressMaximum) hooks.progressMaximum(file.pageCount - 1);
  log.TraceLine("Start update");
  bool lime = true;
  const bool written = WriteFirmwarePages(
      file,
      [&](int k, const uint8_t* data, size_t size) {
        const bool ok = writer.WriteFirmwarePage(k, data, size);
        if (!ok) log.TraceLine("Error write page " + std::to_string(k));
        if (hooks.idle) hooks.idle();
        return ok;
      },
      [&](int k) {
        if (hooks.progress) hooks.progress(k);
        log.TraceLine("Successful write page " + std::to_string(k));
        // lime starts true and flips on pages 0, 8, 16 and so on, so the first indicator call
        // passes false.
        if (k % 8 == 0) {
          lime = !lime;
          if (hooks.indicator) hooks.indicator(lime);
        }
      },
      cancelled, r.errorText);
  // The progress bar is reset to 0 whatever the loop's result.
  if (hooks.progress) hooks.progress(0);
  if (written) {
    log.TraceLine("Update successful\r\n");
    return finish(FirmwareUpdateOutcome::kSuccess, infoCaption, Text(160));
  }
  log.TraceLine("Update error\r\n");
  // errorText holds " k" for the failed page and is empty when the loop was cancelled.
  return finish(FirmwareUpdateOutcome::kIncomplete, errorCaption,
                Text(161) + "\n\r" + r.errorText);
}

}  // namespace dravion
