// Shared parts of the link fuzz targets: the fuzz input as what a meter sends, a
// simulated libusb table that hands it out (the libusb target uses it directly, the
// EZ-USB target through the production EZ-USB driver over it), the short time-outs and the
// commands the input picks. Input: one byte picks the command, one the meter variant,
// one the size of the pieces the bulk reads hand out; the rest is what the meter sends,
// as segments of a 16-bit little-endian length and that many bytes, one segment released
// after each request written (a command of several exchanges takes several segments).
#pragma once
#include <usb.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_util.h"
#include "link/comm_vx40.h"
#include "compass/compass_commands.h"
#include "lnb/lnb_commands.h"
#include "measure/meas_commands.h"
#include "satdir/sat_commands.h"
#include "spectrum/spectrum_commands.h"

namespace dravion::fuzz {

struct FakeMeter {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;             // next unreleased segment header
  std::vector<uint8_t> ready; // released, not yet read
  size_t readPos = 0;
  size_t piece = 64;
  int writes = 0;
};

inline FakeMeter g_meter;
inline struct usb_bus g_bus {};
inline struct usb_device g_device {};
inline int g_handleToken = 0;

inline void ReleaseSegment() {
  FakeMeter& m = g_meter;
  m.ready.erase(m.ready.begin(), m.ready.begin() + static_cast<std::ptrdiff_t>(m.readPos));
  m.readPos = 0;
  if (m.pos + 2 > m.size) {
    m.pos = m.size;
    return;
  }
  const size_t len = m.data[m.pos] | (m.data[m.pos + 1] << 8);
  m.pos += 2;
  const size_t take = std::min(len, m.size - m.pos);
  m.ready.insert(m.ready.end(), m.data + m.pos, m.data + m.pos + take);
  m.pos += take;
}

inline usb_dev_handle* Open(struct usb_device* dev) {
  return dev == &g_device ? reinterpret_cast<usb_dev_handle*>(&g_handleToken) : nullptr;
}
inline int Close(usb_dev_handle*) { return 0; }
inline int GetString(usb_dev_handle*, int, int, char*, size_t) { return -32; }
inline int BulkWrite(usb_dev_handle*, int ep, char*, int size, int) {
  if (ep != kUsbEndpointOut) return -22;
  ++g_meter.writes;
  ReleaseSegment();
  return size;
}
inline int BulkRead(usb_dev_handle*, int ep, char* bytes, int size, int) {
  if (ep != kUsbEndpointIn || size <= 0) return -22;
  FakeMeter& m = g_meter;
  const size_t left = m.ready.size() - m.readPos;
  if (left == 0) return -110;  // time-out
  const size_t n = std::min({left, m.piece, static_cast<size_t>(size)});
  std::memcpy(bytes, m.ready.data() + m.readPos, n);
  m.readPos += n;
  return static_cast<int>(n);
}
inline int ControlMsg(usb_dev_handle*, int, int, int, int, char*, int, int) { return -32; }
inline int SetConfiguration(usb_dev_handle*, int) { return 0; }
inline int Claim(usb_dev_handle*, int) { return 0; }
inline char g_error[] = "simulated";
inline char* StrError() { return g_error; }
inline void Init() {}
inline int Find() { return 0; }
inline struct usb_bus* Busses() { return &g_bus; }

inline const UsbApi& Api() {
  static const UsbApi api = [] {
    UsbApi a;
    a.usb_open = &Open;
    a.usb_close = &Close;
    a.usb_get_string = &GetString;
    a.usb_bulk_write = &BulkWrite;
    a.usb_bulk_read = &BulkRead;
    a.usb_control_msg = &ControlMsg;
    a.usb_set_configuration = &SetConfiguration;
    a.usb_claim_interface = &Claim;
    a.usb_release_interface = &Claim;
    a.usb_strerror = &StrError;
    a.usb_init = &Init;
    a.usb_find_busses = &Find;
    a.usb_find_devices = &Find;
    a.usb_get_busses = &Busses;
    g_device.descriptor.idVendor = kMeterVendorId;
    g_device.descriptor.idProduct = kMeterProductId;
    g_device.devnum = 1;
    g_device.bus = &g_bus;
    g_bus.devices = &g_device;
    return a;
  }();
  return api;
}

struct NullTrace : LinkObserver {
  size_t total = 0;
  void Trace(const std::string& text) override { total += text.size(); }
};

// Time-outs of `waitMs` (zero over USB): every wait ends after one attempt, as the whole
// answer is there at once. Only the body of a frame gets a few milliseconds, so that a
// frame handed out in pieces is read to its end. On a serial line the answer crosses a
// pseudo-terminal from another thread, so the waits there are short but not zero.
inline void Shorten(TCommVX40& link, int waitMs = 0) {
  link.SetResponseTimeout(waitMs);
  link.SetAttempts(1);
  LinkTimeouts& t = link.Timeouts();
  t.bulkWriteMs = 1;
  t.usbHeaderReadMs = 1;
  t.usbBodyReadMs = 1;
  t.usbBodyTotalMs = 3;
  t.usbDrainReadMs = 1;
  t.busyPollMs = 1;
  t.receiveRetryMs = 0;
  t.probeTimeoutMs = waitMs;
  t.writeSatMs = waitMs;
  t.writeLnbMs = waitMs;
  t.writeMeasMs = waitMs;
  t.readSpectrumMs = waitMs;
  t.spectrumSweepMs = waitMs;
  t.measVectorMs = waitMs;
  t.directoryStateFactor = 1;
  t.serialReadIntervalMs = 2;
  t.serialReadMultiplierMs = 0;
  t.serialWriteMultiplierMs = 1;
}

inline void RunFuzzCommand(TCommVX40& link, int which, uint8_t arg) {
  switch (which) {
    case 0: {
      if (link.ReadDeviceInfo()) (void)link.DeviceModelName();
      break;
    }
    case 1: {
      SatRecord sat;
      std::vector<TransponderRecord> tps;
      if (ReadSatRecord(link, arg % 99, sat, tps))
        FUZZ_CHECK(tps.size() <= static_cast<size_t>(MaxTranspondersPerSatellite(link.DeviceVariant())));
      break;
    }
    case 2: {
      LnbProfile profile;
      (void)ReadLnbRecord(link, arg % 50, profile);
      break;
    }
    case 3: {
      SpectrumRecord record;
      (void)ReadSpectrumHeader(link, arg % 100, record);
      break;
    }
    case 4: {
      SpectrumRecord record;
      std::vector<uint16_t> samples;
      if (ReadSpectrumRecord(link, arg % 100, record, samples) && record.slot != kSpectrumEmptySlot)
        FUZZ_CHECK(samples.size() == record.pointCount);
      break;
    }
    case 5: {
      std::vector<uint16_t> samples;
      if (ReadSpectrumSweep(link, 950, 950 + arg * 8, samples))
        FUZZ_CHECK(samples.size() <= static_cast<size_t>(kMaxSpectrumSweepSamples));
      break;
    }
    case 6: {
      auto block = std::make_unique<TMeasBlock>();
      block->mode = arg & 3;
      block->n = (arg & 0x80) ? kMaxConstellationSamples : (arg >> 2);
      (void)ReadMeasVector(link, *block);
      break;
    }
    case 7: {
      int status = 0, count = 0;
      std::vector<ChannelEntry> entries;
      if (ReadChannelTable(link, 1 + (arg & 1), status, count, entries) && count >= 0)
        FUZZ_CHECK(entries.size() == static_cast<size_t>(count));
      break;
    }
    case 8: {
      TMeasRecord record;
      (void)ReadMeasRecord(link, arg % 100, record);
      break;
    }
    case 9: {
      Presets presets;
      (void)ReadPresets(link, presets);
      break;
    }
    case 10: {
      MeasParams params;
      (void)ReadDecoderParams(link, params);
      break;
    }
    case 11: {
      DirectoryState state;
      (void)ReadDirectoryState(link, state);
      break;
    }
    case 12: {
      MeasParams params;
      TMeasStatus status;
      (void)SetMeasParams(link, params, status);
      break;
    }
    case 13: {
      CompassVector vector;
      (void)ReadCompassVector(link, vector);
      break;
    }
    case 14: {
      SatRecord sat;
      std::vector<TransponderRecord> tps(arg % 4);
      (void)WriteSatRecord(link, arg % 99, sat, tps);
      break;
    }
    default: {
      (void)link.ProbeDevice();
      break;
    }
  }
}


// The choices at the head of an input; the rest goes to the meter.
struct LinkInput {
  uint8_t command = 0;
  uint8_t variant = 0;
  uint8_t piece = 0;
};

inline LinkInput TakeLinkInput(const uint8_t* data, size_t size) {
  Cursor in(data, size);
  LinkInput li;
  li.command = in.Byte();
  li.variant = in.Byte();
  li.piece = in.Byte();
  g_meter = FakeMeter{};
  g_meter.data = in.Rest();
  g_meter.size = in.RestSize();
  g_meter.piece = 1 + li.piece;
  return li;
}

// The variant, the trace level and the observer the input asks for.
inline void SetUpLink(TCommVX40& link, const LinkInput& li, NullTrace& trace) {
  link.SetDeviceVariant(li.variant & 3);
  link.SetLogLevel((li.variant >> 2) % 3);
  link.SetObserver(std::shared_ptr<LinkObserver>(std::shared_ptr<LinkObserver>(), &trace));
}

// The command the input picks, then a second, raw exchange on what is left: the receiver
// must never write past the buffer it was given, and the link ends closed.
inline void RunLinkInput(TCommVX40& link, const LinkInput& li) {
  RunFuzzCommand(link, li.command % 16, static_cast<uint8_t>(li.command >> 4 | li.variant << 4));
  if (link.LinkOpen()) {
    const uint8_t request[] = {0x99};
    link.SendFrame(request, 1);
    const size_t capacity = li.piece % 40;
    std::vector<uint8_t> dest(capacity + 1);
    const int got = link.ReceiveFrame(dest.data(), capacity);
    FUZZ_CHECK(got < 0 || static_cast<size_t>(got) + 1 <= capacity);
    link.LinkClose();
  }
  FUZZ_CHECK(!link.LinkIsOpen());
  link.SetObserver(nullptr);
}

}  // namespace dravion::fuzz
