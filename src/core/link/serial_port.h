// A serial line as the link uses it: opened by device path, 8 data bits, odd parity,
// 1 or 2 stop bits at any rate (termios2), raw, no flow control, DTR and RTS off.
// Reads and writes are bounded the way the meter protocol expects: a read ends when
// all bytes came, when the total time (multiplier x count + constant) has passed, or
// when the line stays quiet for the interval time after the first byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace dravion {

struct SerialTimeouts {
  int readIntervalMs = 500;
  int readTotalMultiplierMs = 50;
  int readTotalConstantMs = 2500;
  int writeTotalMultiplierMs = 500;
  int writeTotalConstantMs = 2500;
};

// Why a serial port did not open.
enum class SerialOpenFailure {
  kNone,
  kNoDevice,    // no such device (ENOENT, ENODEV, ENXIO)
  kPermission,  // the user may not open it (EACCES, EPERM)
  kBusy,        // another program holds it (EBUSY, or its lock is taken)
  kNotSerial,   // it opened but is no terminal (a file, /dev/null)
  kOther,       // any other refusal; the error number tells
};

class SerialPort {
 public:
  SerialPort() = default;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  // Opens the device for reading and writing, not shared with other programs: it takes
  // the advisory lock (flock) and exclusive terminal use (TIOCEXCL). False when it cannot
  // be opened; LastFailure and LastErrno then tell why.
  bool Open(const std::string& path);
  SerialOpenFailure LastFailure() const { return failure_; }
  int LastErrno() const { return errno_; }
  // Sets the line: rate, 8 data bits, odd parity, stopBits (1 or 2), raw mode, no flow
  // control, DTR/RTS off. False when the settings are refused or the rate read back
  // differs from the one asked for.
  bool Configure(int baud, int stopBits);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  SerialTimeouts& Timeouts() { return timeouts_; }

  // Writes all n bytes within the write time-outs. Returns the count written, or -1
  // when the write call failed.
  int Write(const uint8_t* data, size_t n);
  // Reads up to n bytes within the read time-outs. Returns the count read (possibly
  // fewer than n after a time-out), or -1 when the read call failed.
  int Read(uint8_t* dest, size_t n);
  // Throws away whatever has arrived and not been read.
  void DiscardInput();

 private:
  bool Fail(SerialOpenFailure failure, int error);

  int fd_ = -1;
  SerialTimeouts timeouts_;
  SerialOpenFailure failure_ = SerialOpenFailure::kNone;
  int errno_ = 0;
};

}  // namespace dravion
