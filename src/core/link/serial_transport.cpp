/*
 * Reaches the meter through a SerialPort owned by the transport. Open checks the path, opens and
 * configures the line, and then loads the port's time-outs from the shared LinkTimeouts and the
 * response time-out. Each exchange runs BeginExchange, Write and ReadHeader for the first five
 * bytes, then ReadRest, which places the rest of the frame right after the header in the same
 * buffer.
 */
#include "link/serial_transport.h"

#include "link/frame.h"

#include <cerrno>
#include <cstring>

#include "localize/messages.h"

namespace dravion {

// timeouts is kept as a reference, so the LinkTimeouts object must outlive the transport, and
// later changes to it reach the next Open.
SerialTransport::SerialTransport(std::string path, int baud, int stopBits, const LinkTimeouts& timeouts,
                                 int responseTimeoutMs)
    : path_(std::move(path)),
      baud_(baud),
      stopBits_(stopBits),
      timeouts_(timeouts),
      responseTimeoutMs_(responseTimeoutMs) {}

std::string SerialOpenFailureText(SerialOpenFailure failure, int error, const std::string& path) {
  switch (failure) {
    case SerialOpenFailure::kNone:
      return std::string();
    case SerialOpenFailure::kNoDevice:
      return Text(320) + ": " + path + ". " +
             Text(321);
    case SerialOpenFailure::kPermission:
      return Text(322) + " " + path + ". " +
             Text(323);
    case SerialOpenFailure::kBusy:
      return Text(324) + ": " + path;
    case SerialOpenFailure::kNotSerial:
      return Text(325) + ": " + path;
    case SerialOpenFailure::kOther:
      // kOther leaves the switch so that the generic text below adds the system's description of
      // the error.
      break;
  }
  return Text(326) + " " + path + ": " + std::strerror(error);
}

bool SerialTransport::Open(int& errorCode) {
  errorCode = 0;
  failureText_.clear();
  // A name that is no path ("COM1", the link's name before any setting) is no device
  // here, never a file of the current folder.
  const bool opened = !path_.empty() && path_[0] == '/' && port_.Open(path_);
  if (!opened) {
    failureText_ = path_.empty() || path_[0] != '/'
                       ? SerialOpenFailureText(SerialOpenFailure::kNoDevice, ENOENT, path_)
                       : SerialOpenFailureText(port_.LastFailure(), port_.LastErrno(), path_);
    errorCode = kErrOpen;
    return false;
  }
  // Configure can fail after a successful open; closing the port again means a failed Open never
  // leaves the device held.
  if (!port_.Configure(baud_, stopBits_)) {
    // errno is read before Close, whose calls could overwrite it.
    const int e = errno;
    port_.Close();
    failureText_ = Text(327) + ": " + path_ + " (" + std::strerror(e) + ")";
    errorCode = kErrOpen;
    return false;
  }
  SerialTimeouts& t = port_.Timeouts();
  t.readIntervalMs = timeouts_.serialReadIntervalMs;
  t.readTotalMultiplierMs = timeouts_.serialReadMultiplierMs;
  // Both total constants start at the response time-out; BeginExchange and ReadHeader replace the
  // read constant for each exchange.
  t.readTotalConstantMs = responseTimeoutMs_;
  t.writeTotalMultiplierMs = timeouts_.serialWriteMultiplierMs;
  t.writeTotalConstantMs = responseTimeoutMs_;
  return true;
}

void SerialTransport::BeginExchange(int responseTimeoutMs) {
  port_.Timeouts().readTotalConstantMs = responseTimeoutMs;
  // A late answer to an earlier request must not be taken for this one's answer.
  port_.DiscardInput();
}

int SerialTransport::Write(const uint8_t* buffer, size_t n, size_t /*bufferSize*/) { return port_.Write(buffer, n); }

HeaderRead SerialTransport::ReadHeader(uint8_t* dest, int responseTimeoutMs) {
  port_.Timeouts().readTotalConstantMs = responseTimeoutMs;
  const int r = port_.Read(dest, 5);
  return HeaderRead{r < 0 ? 0 : r, r < 0};
}

int SerialTransport::ReadRest(uint8_t* buffer, size_t bufferSize, size_t len, size_t /*got*/) {
  // A frame fills len + 4 bytes: the five header bytes and len - 1 after them. With len 10 that is
  // 14, so a 13-byte buffer is refused as a format error before anything is read.
  if (len + 4 > bufferSize) return kErrFormat;
  const int r = port_.Read(buffer + 5, len - 1);
  if (r < 0) return kErrIo;
  if (r != static_cast<int>(len) - 1) return kErrShortBody;
  return 0;
}

}  // namespace dravion
