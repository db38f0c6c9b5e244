// The EZ-USB general-purpose driver as the link sees it: devices addressed by the names
// "Ezusb-0" ... "Ezusb-9", each opened like a file and driven by five device I/O
// control requests. A backend supplies the devices (the meters on the USB bus, or a
// simulated meter in tests and the demo).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace dravion {

// Driver request codes.
inline constexpr uint32_t kEzUsbGetDeviceDescriptor = 0x222004;  // out: 18-byte device descriptor
inline constexpr uint32_t kEzUsbGetStringDescriptor = 0x222044;  // in: 1 byte index; out: 64 bytes
inline constexpr uint32_t kEzUsbBulkRead = 0x22204E;             // in: 4 bytes pipe 0; out: data read
inline constexpr uint32_t kEzUsbBulkWrite = 0x222051;            // in: 4 bytes pipe 1; out buffer: data to write
inline constexpr uint32_t kEzUsbVendorRequest = 0x222059;        // in: 10-byte control record; out: data stage

class EzUsbDevice {
 public:
  virtual ~EzUsbDevice() = default;
  // One device I/O control request. Returns false when the driver refuses it;
  // `returned` receives the number of bytes transferred.
  virtual bool IoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                         uint32_t& returned) = 0;
};

class EzUsbDriver {
 public:
  virtual ~EzUsbDriver() = default;
  // Opens the device of that name ("Ezusb-0" ...); nullptr when there is none.
  virtual std::unique_ptr<EzUsbDevice> Open(const std::string& name) = 0;
};

}  // namespace dravion
