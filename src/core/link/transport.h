// One way of carrying the meter's frames: the serial line, libusb or the EZ-USB driver.
// The link owns one transport while it is open and runs every exchange through it:
// BeginExchange, Write, then ReadHeader and ReadRest for the answer. The framing, the
// checks and the trace are the link's; a transport only moves bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace dravion {

enum class TransportKind : uint8_t { None = 0, Serial = 1, EzUsb = 2, LibUsb = 3 };

// Meter USB identity and bulk endpoints.
inline constexpr uint16_t kMeterVendorId = 0x2226;
inline constexpr uint16_t kMeterProductId = 0x000B;
inline constexpr int kUsbEndpointOut = 0x02;
inline constexpr int kUsbEndpointIn = 0x82;

// Time-outs of the link other than ResponseTimeout (all milliseconds). Tests shorten them.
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

// What the first read of an answer brought.
struct HeaderRead {
  int got = 0;          // bytes in the buffer (0 when nothing came in time)
  bool failed = false;  // the read call itself failed (error code IO)
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual TransportKind Kind() const = 0;

  // Opens the device. On failure `errorCode` holds the link error code (it may stay 0
  // when there is nothing to open, e.g. no USB device number configured).
  virtual bool Open(int& errorCode) = 0;
  virtual void Close() = 0;
  // After a failed Open: why, in words for the user ("" when the transport cannot tell;
  // the caller then says that no meter was found).
  virtual std::string OpenFailureText() const { return std::string(); }

  // Before a request goes out: what is still in the input belongs to an earlier
  // exchange and is thrown away. `responseTimeoutMs` is the current answer time-out.
  virtual void BeginExchange(int responseTimeoutMs) = 0;
  // Writes the n bytes of a request frame; `buffer` holds `bufferSize` bytes (the frame
  // followed by zeros: whole 64-byte packets for the EZ-USB driver). Returns the count
  // written or -1.
  virtual int Write(const uint8_t* buffer, size_t n, size_t bufferSize) = 0;

  // The first piece of an answer into `dest` (room for kHeaderRoom bytes): 5 bytes on the
  // serial line, one 64-byte packet over USB.
  static constexpr size_t kHeaderRoom = 64;
  virtual HeaderRead ReadHeader(uint8_t* dest, int responseTimeoutMs) = 0;
  // The rest of a frame of length field `len` (frame size len + 4) after the header read
  // brought `got` bytes; `buffer` holds `bufferSize` bytes and already starts with those.
  // Returns 0 or the link error code.
  virtual int ReadRest(uint8_t* buffer, size_t bufferSize, size_t len, size_t got) = 0;
  // Whether the body of a frame refused at its header (a LEN beyond the caller's room) is
  // left unread: true where the next exchange throws the stale input away before it
  // sends, so that a wrong LEN cannot keep the link waiting for bytes nobody wants.
  // Otherwise the body is read out as usual (bounded by the transport's own time-outs)
  // and then refused.
  virtual bool LeavesRefusedBodyUnread() const = 0;

  // A USB string descriptor of the open device. Returns whether the descriptor is a
  // string; `text` gets what the device list and dialogs show ("" or the transport's own
  // placeholder when it is not).
  virtual bool UsbString(int /*index*/, std::string& text) {
    text.clear();
    return false;
  }
};

}  // namespace dravion
