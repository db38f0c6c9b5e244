/*
 * Simulates the meter's USB side in two forms: a bus driven through a libusb-style function table,
 * and an EZ-USB driver whose devices take I/O control codes. Both route into UsbFunction, which
 * splits written bytes into frames, hands each to SimMeter and queues the answer as packet-sized
 * chunks that become readable only after the meter's reply delay. The bus keeps one process-wide
 * Impl pointer guarded by g_mu so the free Sim functions can reach it; each handle is checked
 * against the bus's handle set and the device's generation before use. Vendor request 3 restarts
 * the meter: queued replies are dropped, the device leaves the bus, and old handles go stale until
 * SimFindDevices gives it a new device number.
 */
#include "sim/sim_usb.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>

namespace dravion::sim {

// ---------------------------------------------------------------------------
// UsbFunction

UsbFunction::UsbFunction(std::shared_ptr<SimMeter> meter, std::string serial) : meter_(std::move(meter)) {
  // All three serial indices carry the same serial; the mode string is not stored but built from
  // the meter state on each request.
  strings_[kStrProduct] = "VX-30";
  strings_[kStrSerialEz] = serial;
  strings_[kStrMaker] = "Quaren";
  strings_[kStrSerial] = serial;
  strings_[kStrSerialBoot] = serial;
}

// An 18-byte standard device descriptor: USB 2.0, vendor-specific class, ep0 packet size
// kUsbPacketSize, the meter's vendor and product IDs, string indices into strings_, and one
// configuration.
Bytes UsbFunction::DeviceDescriptor() const {
  Bytes d(18, 0);
  d[0] = 18;
  d[1] = 1;  // device
  PutU16(&d[2], 0x0200);
  d[4] = 0xFF;  // vendor-specific class
  d[7] = kUsbPacketSize;
  PutU16(&d[8], kMeterVendorId);
  PutU16(&d[10], kMeterProductId);
  PutU16(&d[12], 0x0100);
  d[14] = kStrMaker;
  d[15] = kStrProduct;
  d[16] = kStrSerialEz;
  d[17] = 1;
  return d;
}

// Index 0 is the language list and kStrMode reflects the meter's boot state; an unknown index
// yields an empty result, which callers turn into a broken-pipe stall. Text is widened by adding a
// zero after each byte, so "AB" gives {6, 3, 'A', 0, 'B', 0}.
Bytes UsbFunction::StringDescriptor(int index) const {
  std::string text;
  if (index == 0) return Bytes{4, 3, 0x09, 0x04};  // language list: English (US)
  if (index == kStrMode) {
    text = meter_->InBootLoader() ? "boot loader" : "main firmware";
  } else {
    std::lock_guard lock(mu_);
    auto it = strings_.find(index);
    if (it == strings_.end()) return {};
    text = it->second;
  }
  Bytes d{static_cast<uint8_t>(2 + 2 * text.size()), 3};
  for (unsigned char c : text) {
    d.push_back(c);
    d.push_back(0);
  }
  return d;
}

// Adds or replaces the string under the same lock StringDescriptor reads it with.
void UsbFunction::SetString(int index, const std::string& text) {
  std::lock_guard lock(mu_);
  strings_[index] = text;
}

// Partial frames stay in the assembler until later writes complete them; a frame with no answer
// queues nothing. Each answer is split into packets that all share one ready time, now plus its
// delay, so with packet size P a reply of 2P+10 bytes queues P, P and 10 bytes. Readers are woken
// after the lock is released.
void UsbFunction::BulkOut(const uint8_t* data, size_t size) {
  std::vector<std::pair<Clock::time_point, Bytes>> out;
  {
    std::lock_guard lock(mu_);
    assembler_.Feed(data, size);
    Bytes frame;
    while (assembler_.Next(frame)) {
      auto answer = meter_->OnRequestFrame(frame);
      if (!answer) continue;
      const auto ready = Clock::now() + std::chrono::milliseconds(answer->delayMs);
      for (size_t i = 0; i < answer->bytes.size(); i += kUsbPacketSize) {
        const size_t end = std::min(answer->bytes.size(), i + kUsbPacketSize);
        packets_.emplace_back(ready, Bytes(answer->bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                           answer->bytes.begin() + static_cast<std::ptrdiff_t>(end)));
      }
    }
  }
  cv_.notify_all();
}

int UsbFunction::BulkIn(uint8_t* dst, int size, int timeoutMs) {
  std::unique_lock lock(mu_);
  // A timeout of zero or less means waiting for INT_MAX/2 milliseconds, in effect without limit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : INT_MAX / 2);
  for (;;) {
    if (!packets_.empty() && packets_.front().first <= Clock::now()) break;
    auto until = deadline;
    if (!packets_.empty()) until = std::min(until, packets_.front().first);
    if (Clock::now() >= deadline) return -ETIMEDOUT;
    // Wakes at the deadline, at the front packet's ready time, or when BulkOut notifies.
    cv_.wait_until(lock, until);
  }
  // Fails without consuming anything when even the first ready packet does not fit.
  if (static_cast<int>(packets_.front().second.size()) > size) return -EOVERFLOW;
  int got = 0;
  // Ready packets are joined until the buffer would overflow or a packet shorter than
  // kUsbPacketSize ends the transfer, as a short packet does on a real bus.
  while (!packets_.empty() && packets_.front().first <= Clock::now()) {
    const Bytes& p = packets_.front().second;
    if (got + static_cast<int>(p.size()) > size) break;
    std::memcpy(dst + got, p.data(), p.size());
    got += static_cast<int>(p.size());
    const bool shortPacket = p.size() < static_cast<size_t>(kUsbPacketSize);
    packets_.pop_front();
    if (shortPacket) break;
  }
  return got;
}

int UsbFunction::Vendor(bool toHost, int request, uint8_t* data, int size) {
  const int r = meter_->VendorRequest(toHost, request, data, size);
  // Only after the meter accepts the restart are queued replies and any half-assembled frame
  // thrown away, so nothing from before the restart is read afterwards.
  if (request == 3 && r >= 0) {
    // Restarting drops whatever was in flight.
    std::lock_guard lock(mu_);
    packets_.clear();
    assembler_.Reset();
  }
  return r;
}

// ---------------------------------------------------------------------------
// libusb bus

namespace {

// One per simulated meter; generation counts restarts, and claimed records that some handle of the
// current generation holds interface 0.
struct DeviceEntry {
  std::shared_ptr<UsbFunction> function;
  struct usb_device* current = nullptr;  // nullptr while it re-enumerates
  int generation = 0;
  bool claimed = false;
};

// generation is copied from the entry at open time, so a restart makes the handle stale.
struct Handle {
  std::shared_ptr<DeviceEntry> entry;
  struct usb_device* dev = nullptr;
  int generation = 0;
  bool claimed = false;
};

}  // namespace

// deviceStore keeps every usb_device ever created, so pointers handed out before a restart stay
// valid; device numbers start at 2 and only grow.
struct SimUsbBus::Impl {
  std::vector<std::shared_ptr<DeviceEntry>> entries;
  std::vector<std::unique_ptr<struct usb_device>> deviceStore;  // never freed while the bus lives
  usb_bus bus{};
  int nextDevnum = 2;
  std::set<Handle*> handles;
  std::string lastError = "no error";

  // The struct is zeroed, named by its three-digit device number (device 7 gets "007"), filled
  // from the function's descriptor, and then has the IDs and versions set again explicitly.
  struct usb_device* NewDevice(const std::shared_ptr<DeviceEntry>& e) {
    auto d = std::make_unique<struct usb_device>();
    std::memset(d.get(), 0, sizeof(struct usb_device));
    const int devnum = nextDevnum++;
    std::snprintf(d->filename, sizeof d->filename, "%03d", devnum);
    d->bus = &bus;
    const Bytes desc = e->function->DeviceDescriptor();
    std::memcpy(&d->descriptor, desc.data(), std::min(desc.size(), sizeof d->descriptor));
    d->descriptor.idVendor = kMeterVendorId;
    d->descriptor.idProduct = kMeterProductId;
    d->descriptor.bcdUSB = 0x0200;
    d->descriptor.bcdDevice = 0x0100;
    d->devnum = static_cast<u_int8_t>(devnum);
    struct usb_device* raw = d.get();
    deviceStore.push_back(std::move(d));
    return raw;
  }

  // Rebuilds the bus's doubly linked device list in entry order, skipping entries that are
  // re-enumerating.
  void Relink() {
    struct usb_device* prev = nullptr;
    bus.devices = nullptr;
    for (auto& e : entries) {
      if (!e->current) continue;
      e->current->prev = prev;
      e->current->next = nullptr;
      if (prev) prev->next = e->current;
      else bus.devices = e->current;
      prev = e->current;
    }
  }
};

namespace {

// Guards g_bus and all Impl state; the most recently constructed SimUsbBus is the one the Sim
// functions use.
std::mutex g_mu;
SimUsbBus::Impl* g_bus = nullptr;

// Called with g_mu held. The set lookup rejects closed or foreign pointers before they are
// dereferenced, and a generation mismatch rejects handles opened before a restart.
Handle* Live(usb_dev_handle* h) {
  auto* p = reinterpret_cast<Handle*>(h);
  if (!g_bus || !g_bus->handles.count(p)) return nullptr;
  if (p->entry->generation != p->generation) return nullptr;  // the device has gone away
  return p;
}

// Stores text for SimStrerror and returns code unchanged, so callers can write return Fail(...).
int Fail(int code, const char* text) {
  if (g_bus) g_bus->lastError = text;
  return code;
}

void SimInit() {}
int SimFindBusses() { return 0; }
// Gives a fresh usb_device to each entry that left the bus on restart and returns how many were
// added.
int SimFindDevices() {
  std::lock_guard lock(g_mu);
  if (!g_bus) return 0;
  int changes = 0;
  for (auto& e : g_bus->entries) {
    if (!e->current) {
      e->current = g_bus->NewDevice(e);
      ++changes;
    }
  }
  g_bus->Relink();
  return changes;
}
usb_bus* SimGetBusses() {
  std::lock_guard lock(g_mu);
  return g_bus ? &g_bus->bus : nullptr;
}

// Matches the pointer against each entry's current device, so a usb_device from before a restart
// cannot be opened.
usb_dev_handle* SimOpen(struct usb_device* dev) {
  std::lock_guard lock(g_mu);
  if (!g_bus || !dev) return nullptr;
  for (auto& e : g_bus->entries) {
    if (e->current == dev) {
      auto* h = new Handle{e, dev, e->generation, false};
      g_bus->handles.insert(h);
      return reinterpret_cast<usb_dev_handle*>(h);
    }
  }
  Fail(-ENODEV, "could not open device: No such device");
  return nullptr;
}

int SimClose(usb_dev_handle* hd) {
  std::lock_guard lock(g_mu);
  auto* h = reinterpret_cast<Handle*>(hd);
  if (!g_bus || !g_bus->handles.count(h)) return -EINVAL;
  // Stale handles can still be closed; the entry's claim is released only if it belongs to the
  // same generation, since a restart has already cleared it.
  if (h->claimed && h->entry->generation == h->generation) h->entry->claimed = false;
  g_bus->handles.erase(h);
  delete h;
  return 0;
}

int SimSetConfiguration(usb_dev_handle* hd, int configuration) {
  std::lock_guard lock(g_mu);
  if (!Live(hd)) return Fail(-ENODEV, "could not set config: No such device");
  return configuration == 1 ? 0 : Fail(-EINVAL, "could not set config: Invalid argument");
}

// Interface 0 is exclusive per device across handles: claiming again on the same handle succeeds,
// another handle gets EBUSY.
int SimClaimInterface(usb_dev_handle* hd, int interface) {
  std::lock_guard lock(g_mu);
  Handle* h = Live(hd);
  if (!h) return Fail(-ENODEV, "could not claim interface: No such device");
  if (interface != 0) return Fail(-EINVAL, "could not claim interface: Invalid argument");
  if (h->claimed) return 0;
  if (h->entry->claimed) return Fail(-EBUSY, "could not claim interface 0: Device or resource busy");
  h->entry->claimed = h->claimed = true;
  return 0;
}

int SimReleaseInterface(usb_dev_handle* hd, int) {
  std::lock_guard lock(g_mu);
  Handle* h = Live(hd);
  if (!h) return Fail(-ENODEV, "could not release interface: No such device");
  if (h->claimed) h->entry->claimed = h->claimed = false;
  return 0;
}

int SimNoOp(usb_dev_handle* hd) {
  std::lock_guard lock(g_mu);
  return Live(hd) ? 0 : Fail(-ENODEV, "No such device");
}
int SimSetAlt(usb_dev_handle* hd, int) { return SimNoOp(hd); }
int SimEp(usb_dev_handle* hd, unsigned int) { return SimNoOp(hd); }

// Returns a shared pointer so the transfer itself, which may block in BulkIn, runs without holding
// g_mu.
std::shared_ptr<UsbFunction> FunctionOf(usb_dev_handle* hd) {
  std::lock_guard lock(g_mu);
  Handle* h = Live(hd);
  return h ? h->entry->function : nullptr;
}

int SimBulkWrite(usb_dev_handle* hd, int ep, char* bytes, int size, int) {
  auto f = FunctionOf(hd);
  if (!f) return Fail(-ENODEV, "error writing to bulk endpoint: No such device");
  // Only endpoint 0x02, OUT direction, is accepted; the whole buffer is always reported written.
  if ((ep & 0x7F) != 2 || (ep & 0x80)) return Fail(-EINVAL, "error writing to bulk endpoint: Invalid argument");
  if (size < 0 || (size > 0 && !bytes)) return Fail(-EINVAL, "error writing to bulk endpoint: Invalid argument");
  f->BulkOut(reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(size));
  return size;
}

int SimBulkRead(usb_dev_handle* hd, int ep, char* bytes, int size, int timeout) {
  auto f = FunctionOf(hd);
  if (!f) return Fail(-ENODEV, "error reading from bulk endpoint: No such device");
  // Only endpoint 0x82 is accepted; BulkIn's timeout and overflow codes are given libusb-style
  // messages.
  if (ep != 0x82 || size < 0 || (size > 0 && !bytes))
    return Fail(-EINVAL, "error reading from bulk endpoint: Invalid argument");
  const int r = f->BulkIn(reinterpret_cast<uint8_t*>(bytes), size, timeout);
  if (r == -ETIMEDOUT) return Fail(r, "error reading from bulk endpoint 0x82: Connection timed out");
  if (r == -EOVERFLOW) return Fail(r, "error reading from bulk endpoint 0x82: Value too large for defined data type");
  return r;
}

int SimInterrupt(usb_dev_handle*, int, char*, int, int) { return Fail(-EINVAL, "no interrupt endpoints"); }

// The language ID is ignored and the raw descriptor is copied, truncated to buflen.
int SimGetString(usb_dev_handle* hd, int index, int, char* buf, size_t buflen) {
  auto f = FunctionOf(hd);
  if (!f) return Fail(-ENODEV, "error sending control message: No such device");
  const Bytes d = f->StringDescriptor(index);
  if (d.empty()) return Fail(-EPIPE, "error sending control message: Broken pipe");
  const size_t n = std::min(d.size(), buflen);
  std::memcpy(buf, d.data(), n);
  return static_cast<int>(n);
}

int SimGetStringSimple(usb_dev_handle* hd, int index, char* buf, size_t buflen) {
  char tmp[256];
  const int r = SimGetString(hd, index, 0x0409, tmp, sizeof tmp);
  if (r < 0) return r;
  if (buflen == 0) return 0;
  size_t out = 0;
  // Takes the low byte of each two-byte character after the two-byte header, writing '?' when the
  // high byte is non-zero, and always NUL-terminates; {6, 3, 'A', 0, 'B', 0} yields "AB" and
  // returns 2.
  for (int i = 2; i + 1 < r && out + 1 < buflen; i += 2) buf[out++] = tmp[i + 1] ? '?' : tmp[i];
  buf[out] = 0;
  return static_cast<int>(out);
}

int SimGetDescriptor(usb_dev_handle* hd, unsigned char type, unsigned char index, void* buf, int size) {
  auto f = FunctionOf(hd);
  if (!f) return Fail(-ENODEV, "No such device");
  Bytes d;
  // Only device (1) and string (3) descriptors exist; every other type stalls.
  if (type == 1) d = f->DeviceDescriptor();
  else if (type == 3) d = f->StringDescriptor(index);
  if (d.empty()) return Fail(-EPIPE, "error sending control message: Broken pipe");
  const int n = std::min(size, static_cast<int>(d.size()));
  std::memcpy(buf, d.data(), static_cast<size_t>(n));
  return n;
}
int SimGetDescriptorByEndpoint(usb_dev_handle* hd, int, unsigned char type, unsigned char index, void* buf, int size) {
  return SimGetDescriptor(hd, type, index, buf, size);
}

int SimControlMsg(usb_dev_handle* hd, int requesttype, int request, int value, int index, char* bytes, int size,
                  int) {
  std::shared_ptr<DeviceEntry> entry;
  {
    std::lock_guard lock(g_mu);
    Handle* h = Live(hd);
    if (!h) return Fail(-ENODEV, "error sending control message: No such device");
    entry = h->entry;
  }
  auto* data = reinterpret_cast<uint8_t*>(bytes);
  // The value word carries the descriptor type in its high byte and the index in its low byte.
  if (requesttype == 0x80 && request == 6) {  // standard GET_DESCRIPTOR
    return SimGetDescriptor(hd, static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value & 0xFF),
                            bytes, size);
  }
  // Every request that is not a vendor request stalls; bit 7 of requesttype gives the direction
  // and the index argument is ignored.
  if ((requesttype & 0x60) != 0x40) return Fail(-EPIPE, "error sending control message: Broken pipe");
  (void)index;
  const int r = entry->function->Vendor((requesttype & 0x80) != 0, request, data, size);
  if (r < 0) return Fail(r, "error sending control message: Broken pipe");
  if (request == 3) {
    // The meter restarts into its boot loader: it leaves the bus and enumerates anew.
    std::lock_guard lock(g_mu);
    // Bumping the generation makes every open handle stale; the claim is dropped and the device
    // stays off the list until SimFindDevices runs.
    ++entry->generation;
    entry->claimed = false;
    entry->current = nullptr;
    if (g_bus) g_bus->Relink();
  }
  return r;
}

int SimReset(usb_dev_handle* hd) { return SimNoOp(hd); }

char* SimStrerror() {
  // Thread-local storage keeps the returned text valid after the lock is released, until the same
  // thread calls again.
  static thread_local char text[256];
  std::lock_guard lock(g_mu);
  std::snprintf(text, sizeof text, "%s", g_bus ? g_bus->lastError.c_str() : "no usb bus");
  return text;
}

struct usb_device* SimDevice(usb_dev_handle* hd) {
  std::lock_guard lock(g_mu);
  Handle* h = reinterpret_cast<Handle*>(hd);
  // Unlike Live, this skips the generation check, so a stale but still open handle returns its old
  // usb_device.
  return g_bus && g_bus->handles.count(h) ? h->dev : nullptr;
}

}  // namespace

// Registers this bus as the global one, replacing any earlier registration.
SimUsbBus::SimUsbBus() : impl_(std::make_unique<Impl>()) {
  std::snprintf(impl_->bus.dirname, sizeof impl_->bus.dirname, "001");
  impl_->bus.location = 1;
  std::lock_guard lock(g_mu);
  g_bus = impl_.get();
}

SimUsbBus::~SimUsbBus() {
  std::lock_guard lock(g_mu);
  // Handles still open are freed here; g_bus is cleared only if it still points at this bus.
  for (Handle* h : impl_->handles) delete h;
  impl_->handles.clear();
  if (g_bus == impl_.get()) g_bus = nullptr;
}

// Returns the device number assigned to the new meter's usb_device.
int SimUsbBus::AddMeter(std::shared_ptr<SimMeter> meter, const std::string& serial) {
  std::lock_guard lock(g_mu);
  auto e = std::make_shared<DeviceEntry>();
  e->function = std::make_shared<UsbFunction>(std::move(meter), serial);
  e->current = impl_->NewDevice(e);
  impl_->entries.push_back(e);
  impl_->Relink();
  return e->current->devnum;
}

int SimUsbBus::DeviceNumber(size_t index) const {
  std::lock_guard lock(g_mu);
  // at() throws for an index past the meters added; -1 means the meter is re-enumerating.
  const auto& e = impl_->entries.at(index);
  return e->current ? e->current->devnum : -1;
}

UsbFunction& SimUsbBus::Function(size_t index) {
  std::lock_guard lock(g_mu);
  return *impl_->entries.at(index)->function;
}

int SimUsbBus::OpenHandles() const {
  std::lock_guard lock(g_mu);
  return static_cast<int>(impl_->handles.size());
}

// Interrupt reads and writes always fail, and resetep, clear_halt, set_altinterface and reset only
// check that the handle is live.
UsbApi SimUsbBus::Api() {
  UsbApi a;
  a.usb_open = SimOpen;
  a.usb_close = SimClose;
  a.usb_get_string = SimGetString;
  a.usb_get_string_simple = SimGetStringSimple;
  a.usb_get_descriptor_by_endpoint = SimGetDescriptorByEndpoint;
  a.usb_get_descriptor = SimGetDescriptor;
  a.usb_bulk_write = SimBulkWrite;
  a.usb_bulk_read = SimBulkRead;
  a.usb_interrupt_write = SimInterrupt;
  a.usb_interrupt_read = SimInterrupt;
  a.usb_control_msg = SimControlMsg;
  a.usb_set_configuration = SimSetConfiguration;
  a.usb_claim_interface = SimClaimInterface;
  a.usb_release_interface = SimReleaseInterface;
  a.usb_set_altinterface = SimSetAlt;
  a.usb_resetep = SimEp;
  a.usb_clear_halt = SimEp;
  a.usb_reset = SimReset;
  a.usb_strerror = SimStrerror;
  a.usb_init = SimInit;
  a.usb_find_busses = SimFindBusses;
  a.usb_find_devices = SimFindDevices;
  a.usb_device = SimDevice;
  a.usb_get_busses = SimGetBusses;
  return a;
}

// ---------------------------------------------------------------------------
// EZ-USB driver

namespace {

class SimEzUsbDevice : public EzUsbDevice {
 public:
  // Each IoControl call returns false on bad arguments or a failed transfer and sets returned to
  // the byte count otherwise.
  SimEzUsbDevice(std::shared_ptr<UsbFunction> f, int readTimeoutMs) : f_(std::move(f)), readTimeoutMs_(readTimeoutMs) {}

  bool IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                 uint32_t& returned) override {
    returned = 0;
    auto* o = static_cast<uint8_t*>(out);
    const auto* i = static_cast<const uint8_t*>(in);
    switch (code) {
      case kEzUsbGetDeviceDescriptor: {
        const Bytes d = f_->DeviceDescriptor();
        if (!o || outSize < d.size()) return false;
        std::memcpy(o, d.data(), d.size());
        returned = static_cast<uint32_t>(d.size());
        return true;
      }
      case kEzUsbGetStringDescriptor: {
        // The output is a fixed 64-byte block, zeroed first; a longer descriptor is cut and its
        // length byte rewritten to the copied size, so callers always see a consistent length.
        if (!i || inSize < 1 || !o || outSize < 64) return false;
        std::memset(o, 0, 64);
        const Bytes d = f_->StringDescriptor(i[0]);
        const size_t n = std::min<size_t>(d.size(), 64);
        if (n > 0) {
          std::memcpy(o, d.data(), n);
          o[0] = static_cast<uint8_t>(n);
        }
        returned = static_cast<uint32_t>(n);
        return true;
      }
      case kEzUsbBulkRead: {
        // The input's first 32-bit word is the pipe number, which must be 0 here; the read uses
        // the driver's timeout.
        if (!i || inSize < 4 || GetU32(i) != 0 || !o) return false;
        const int r = f_->BulkIn(o, static_cast<int>(outSize), readTimeoutMs_);
        if (r < 0) return false;
        returned = static_cast<uint32_t>(r);
        return true;
      }
      case kEzUsbBulkWrite: {
        if (!i || inSize < 4 || GetU32(i) != 1 || !o) return false;
        f_->BulkOut(o, outSize);
        returned = outSize;
        return true;
      }
      case kEzUsbVendorRequest: {
        // Byte 0 equal to 1 means device-to-host, bytes 1 and 2 must be 2 and 0, and byte 4 is the
        // request code; other input bytes are not read, and the output buffer serves both
        // directions.
        if (!i || inSize < 10) return false;
        const bool toHost = i[0] == 1;
        if (i[1] != 2 || i[2] != 0) return false;  // vendor request to the device only
        const int r = f_->Vendor(toHost, i[4], o, static_cast<int>(outSize));
        if (r < 0) return false;
        returned = static_cast<uint32_t>(r);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  std::shared_ptr<UsbFunction> f_;
  int readTimeoutMs_;
};

}  // namespace

// The returned index is the number used in the device name, "Ezusb-0" for the first meter.
int SimEzUsbDriver::AddMeter(std::shared_ptr<SimMeter> meter, const std::string& serial) {
  functions_.push_back(std::make_shared<UsbFunction>(std::move(meter), serial));
  return static_cast<int>(functions_.size()) - 1;
}

std::unique_ptr<EzUsbDevice> SimEzUsbDriver::Open(const std::string& name) {
  const std::string prefix = "Ezusb-";
  // Only "Ezusb-" followed by a decimal index is accepted; trailing characters, negative or
  // out-of-range numbers give nullptr. Each open creates a new device object sharing the meter's
  // UsbFunction.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return nullptr;
  char* end = nullptr;
  const long n = std::strtol(name.c_str() + prefix.size(), &end, 10);
  if (!end || *end != '\0' || n < 0 || n >= static_cast<long>(functions_.size())) return nullptr;
  return std::make_unique<SimEzUsbDevice>(functions_[static_cast<size_t>(n)], readTimeoutMs_);
}

}  // namespace dravion::sim
