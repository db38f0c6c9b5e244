// The meter on a serial line (a COM name or a device path): 8 data bits, odd parity,
// the variant's rate and stop bits. The answer is read as a 5-byte header and then
// exactly the LEN - 1 bytes that follow it.
#pragma once
#include <string>

#include "link/serial_port.h"
#include "link/transport.h"

namespace dravion {

class SerialTransport : public Transport {
 public:
  SerialTransport(std::string path, int baud, int stopBits, const LinkTimeouts& timeouts, int responseTimeoutMs);

  TransportKind Kind() const override { return TransportKind::Serial; }
  bool Open(int& errorCode) override;
  void Close() override { port_.Close(); }
  std::string OpenFailureText() const override { return failureText_; }
  void BeginExchange(int responseTimeoutMs) override;
  int Write(const uint8_t* buffer, size_t n, size_t bufferSize) override;
  HeaderRead ReadHeader(uint8_t* dest, int responseTimeoutMs) override;
  int ReadRest(uint8_t* buffer, size_t bufferSize, size_t len, size_t got) override;
  // The input is discarded before every request.
  bool LeavesRefusedBodyUnread() const override { return true; }

 private:
  std::string path_;
  int baud_;
  int stopBits_;
  const LinkTimeouts& timeouts_;
  int responseTimeoutMs_;
  SerialPort port_;
  std::string failureText_;
};

// The user's words for a serial port that did not open (`path` names it).
std::string SerialOpenFailureText(SerialOpenFailure failure, int error, const std::string& path);

}  // namespace dravion
