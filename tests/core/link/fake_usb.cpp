/*
 * Implements the simulated bus by filling a UsbApi table with static functions that find devices
 * through the static FakeUsbBus::current, so they only ever see the most recently built bus. Open
 * hands out a heap Handle naming the device and Close frees it; the other calls recover the device
 * from that handle. A bulk write records the request and, if a responder is set, queues its answer
 * as packet-sized pieces that later bulk reads on 0x82 take off the front.
 */
#include "core/link/fake_usb.h"

#include <algorithm>
#include <cstring>

namespace dravion::test {

// Set by each constructor; the static functions dereference it unchecked, so a bus must exist
// while the table is in use.
FakeUsbBus* FakeUsbBus::current = nullptr;

namespace {

// The object behind every usb_dev_handle pointer this fake gives out.
struct Handle {
  FakeUsbDevice* dev;
};

FakeUsbDevice* Dev(usb_dev_handle* h) { return reinterpret_cast<Handle*>(h)->dev; }

char g_error[] = "simulated: pipe stalled";

}  // namespace

struct FakeUsbFunctions {
  // Matches by address, so d must come from this bus's device chain; an unknown pointer returns
  // null without counting an open.
  static usb_dev_handle* Open(struct usb_device* d) {
    for (auto& dev : FakeUsbBus::current->devices)
      if (&dev->dev == d) {
        ++dev->opens;
        return reinterpret_cast<usb_dev_handle*>(new Handle{dev.get()});
      }
    return nullptr;
  }
  static int Close(usb_dev_handle* h) {
    ++Dev(h)->closes;
    delete reinterpret_cast<Handle*>(h);
    return 0;
  }
  // Builds a USB string descriptor: length byte, type 3, then each character as a low byte and a
  // zero byte, so "AB" gives {6, 3, 'A', 0, 'B', 0}; the copy is cut to len.
  static int GetString(usb_dev_handle* h, int index, int, char* buf, size_t len) {
    auto& s = Dev(h)->strings;
    auto it = s.find(index);
    if (it == s.end()) return -32;
    std::vector<uint8_t> d = {0, 3};
    for (char c : it->second) {
      d.push_back(static_cast<uint8_t>(c));
      d.push_back(0);
    }
    d[0] = static_cast<uint8_t>(d.size());
    const size_t n = std::min(len, d.size());
    std::memcpy(buf, d.data(), n);
    return static_cast<int>(n);
  }
  // With packetSize 64 a 150-byte answer is queued as pieces of 64, 64 and 22 bytes; without a
  // responder nothing is queued, yet the full size is still reported.
  static int BulkWrite(usb_dev_handle* h, int ep, char* bytes, int size, int) {
    FakeUsbDevice* d = Dev(h);
    if (ep != 2) return -22;
    Bytes req(bytes, bytes + size);
    d->writes.push_back(req);
    if (d->responder) {
      Bytes answer = d->responder(req);
      for (size_t off = 0; off < answer.size(); off += d->packetSize)
        d->input.emplace_back(answer.begin() + static_cast<long>(off),
                              answer.begin() + static_cast<long>(std::min(answer.size(), off + d->packetSize)));
    }
    return size;
  }
  static int BulkRead(usb_dev_handle* h, int ep, char* bytes, int size, int timeout) {
    FakeUsbDevice* d = Dev(h);
    ++FakeUsbBus::current->bulkReads;
    if (ep != 0x82) return -22;
    if (d->input.empty()) return -110;  // time-out
    if (d->input.front().empty()) {       // a read that times out before more comes
      d->input.pop_front();
      return -110;
    }
    // One transfer gathers whole packets until the size asked or a short packet.
    size_t n = 0;
    // With pieces of 64, 64 and 22 bytes, asking 200 takes all three and stops after the short 22;
    // asking 100 takes 64 and 36 more, leaving 28 bytes that the next read treats as a short
    // packet.
    while (!d->input.empty() && !d->input.front().empty() && n < static_cast<size_t>(size)) {
      Bytes& piece = d->input.front();
      const size_t take = std::min(piece.size(), static_cast<size_t>(size) - n);
      std::memcpy(bytes + n, piece.data(), take);
      n += take;
      const bool whole = take == piece.size();
      const bool shortPacket = piece.size() < d->packetSize;
      piece.erase(piece.begin(), piece.begin() + static_cast<long>(take));
      if (!whole) break;
      d->input.pop_front();
      if (shortPacket) break;
    }
    // Reads that returned -110 above never reach this count.
    if (timeout <= 10) ++FakeUsbBus::current->drainReads;
    return static_cast<int>(n);
  }
  static int ControlMsg(usb_dev_handle* h, int rt, int req, int value, int index, char*, int size, int) {
    FakeUsbDevice* d = Dev(h);
    d->controls.push_back({rt, req, value, index, size});
    // A negative controlResult reports the whole data stage as moved.
    return d->controlResult >= 0 ? d->controlResult : size;
  }
  static int SetConfiguration(usb_dev_handle*, int) { return 0; }
  static int Claim(usb_dev_handle* h, int) { return Dev(h)->claimFails ? -16 : 0; }
  static int Release(usb_dev_handle*, int) { return 0; }
  static char* StrError() { return g_error; }
  static void Init() {}
  static int Find() { return 0; }
  static struct usb_bus* Busses() { return &FakeUsbBus::current->bus; }
};

FakeUsbBus::FakeUsbBus() {
  current = this;
  api_.usb_open = &FakeUsbFunctions::Open;
  api_.usb_close = &FakeUsbFunctions::Close;
  api_.usb_get_string = &FakeUsbFunctions::GetString;
  api_.usb_bulk_write = &FakeUsbFunctions::BulkWrite;
  api_.usb_bulk_read = &FakeUsbFunctions::BulkRead;
  api_.usb_control_msg = &FakeUsbFunctions::ControlMsg;
  api_.usb_set_configuration = &FakeUsbFunctions::SetConfiguration;
  api_.usb_claim_interface = &FakeUsbFunctions::Claim;
  api_.usb_release_interface = &FakeUsbFunctions::Release;
  api_.usb_strerror = &FakeUsbFunctions::StrError;
  api_.usb_init = &FakeUsbFunctions::Init;
  api_.usb_find_busses = &FakeUsbFunctions::Find;
  api_.usb_find_devices = &FakeUsbFunctions::Find;
  api_.usb_get_busses = &FakeUsbFunctions::Busses;
}

// Clearing only when current still names this bus keeps a newer bus reachable when an older one is
// destroyed.
FakeUsbBus::~FakeUsbBus() {
  if (current == this) current = nullptr;
}

// GetString answers indexes 5, 2 and 7 only if a test puts them in strings.
FakeUsbDevice& FakeUsbBus::Add(uint16_t vendor, uint16_t product, uint8_t devnum) {
  devices.push_back(std::make_unique<FakeUsbDevice>());
  FakeUsbDevice& d = *devices.back();
  d.dev.descriptor.bLength = 18;
  d.dev.descriptor.bDescriptorType = 1;
  d.dev.descriptor.bcdUSB = 0x0200;
  d.dev.descriptor.bMaxPacketSize0 = 64;
  d.dev.descriptor.idVendor = vendor;
  d.dev.descriptor.idProduct = product;
  d.dev.descriptor.bcdDevice = 0x0102;
  d.dev.descriptor.iManufacturer = 5;
  d.dev.descriptor.iProduct = 2;
  d.dev.descriptor.iSerialNumber = 7;
  d.dev.descriptor.bNumConfigurations = 1;
  d.dev.devnum = devnum;
  d.dev.bus = &bus;
  Link();
  return d;
}

// Rebuilds the prev/next chain after each Add; unique_ptr keeps each usb_device at a fixed address
// when the vector grows, so the chain stays valid.
void FakeUsbBus::Link() {
  bus.devices = devices.empty() ? nullptr : &devices.front()->dev;
  for (size_t i = 0; i < devices.size(); ++i) {
    devices[i]->dev.prev = i ? &devices[i - 1]->dev : nullptr;
    devices[i]->dev.next = i + 1 < devices.size() ? &devices[i + 1]->dev : nullptr;
  }
}

}  // namespace dravion::test
