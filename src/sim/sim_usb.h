// The meter as a USB device: its descriptors and strings, the bulk endpoints that carry
// the frames (OUT 0x02, IN 0x82 in 64-byte packets) and the boot loader's vendor
// requests. Two simulated host interfaces sit on top: a libusb-0.1 bus (a filled-in
// UsbApi table) and an EZ-USB driver backend.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/ezusb_driver.h"
#include "link/usb_api.h"
#include "sim/sim_meter.h"
#include "sim/sim_protocol.h"

namespace dravion::sim {

inline constexpr uint16_t kMeterVendorId = 0x2226;
inline constexpr uint16_t kMeterProductId = 0x000B;
inline constexpr int kUsbPacketSize = 64;

// String indexes of the meter.
inline constexpr int kStrProduct = 2;   // iProduct of the device descriptor
inline constexpr int kStrSerialEz = 3;  // serial as the EZ-USB listing reads it
inline constexpr int kStrMode = 4;      // "main ..." or "boot ..."
inline constexpr int kStrMaker = 5;
inline constexpr int kStrSerial = 7;
inline constexpr int kStrSerialBoot = 8;

// USB side of one meter, shared by both host interfaces.
class UsbFunction {
 public:
  UsbFunction(std::shared_ptr<SimMeter> meter, std::string serial);

  SimMeter& Meter() { return *meter_; }
  Bytes DeviceDescriptor() const;
  // Whole string descriptor (length, type 3, UTF-16LE); empty when there is no such string.
  Bytes StringDescriptor(int index) const;
  void SetString(int index, const std::string& text);
  // Bytes on the OUT endpoint.
  void BulkOut(const uint8_t* data, size_t size);
  // One IN transfer: up to `size` bytes, ending at a short packet. Waits up to timeoutMs
  // for the first packet. Returns the count, -ETIMEDOUT or -EOVERFLOW.
  int BulkIn(uint8_t* dst, int size, int timeoutMs);
  // Vendor request of the boot loader; see SimMeter::VendorRequest.
  int Vendor(bool toHost, int request, uint8_t* data, int size);

 private:
  using Clock = std::chrono::steady_clock;
  std::shared_ptr<SimMeter> meter_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<int, std::string> strings_;
  RequestAssembler assembler_;
  std::deque<std::pair<Clock::time_point, Bytes>> packets_;
};

// A simulated libusb bus. While an instance exists, the functions of Api() act on it
// (one active bus per process: the C function pointers carry no context).
class SimUsbBus {
 public:
  SimUsbBus();
  ~SimUsbBus();
  SimUsbBus(const SimUsbBus&) = delete;
  SimUsbBus& operator=(const SimUsbBus&) = delete;

  // Plugs in a meter; returns its device number on the bus.
  int AddMeter(std::shared_ptr<SimMeter> meter, const std::string& serial = "VX30-000777");
  // The libusb-0.1 function table served by this bus.
  static UsbApi Api();
  // Current device number of the i-th meter plugged in (it changes when the meter
  // restarts into its boot loader and enumerates anew).
  int DeviceNumber(size_t index) const;
  UsbFunction& Function(size_t index);
  // Number of times a device has been opened and not yet closed.
  int OpenHandles() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A simulated EZ-USB driver: "Ezusb-0", "Ezusb-1", ... are the meters added, in order.
class SimEzUsbDriver : public EzUsbDriver {
 public:
  int AddMeter(std::shared_ptr<SimMeter> meter, const std::string& serial = "VX30-000777");
  std::unique_ptr<EzUsbDevice> Open(const std::string& name) override;
  UsbFunction& Function(size_t index) { return *functions_.at(index); }
  // How long a bulk read waits for the meter before the driver call fails.
  void SetReadTimeout(int ms) { readTimeoutMs_ = ms; }

 private:
  std::vector<std::shared_ptr<UsbFunction>> functions_;
  int readTimeoutMs_ = 200;
};

}  // namespace dravion::sim
