/*
 * Puts a SimMeter behind PtyServer and talks to it through the pseudo-terminal's slave, as a host
 * serial port would. Port opens the slave, applies LineSettings with WriteLineSettings, and reads
 * with a deadline. The tests check that the meter answers only at its variant's baud rate, stop
 * bits and parity. They also cover the real time taken by pacing and delay faults, how
 * MeterLineMicros counts bits, the symlink's lifetime, and that reopening the port loses an unsent
 * tail.
 */
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "sim/sim_line.h"
#include "sim/sim_pty.h"
#include "sim_test_util.h"

namespace dravion::sim {
namespace {

using Clock = std::chrono::steady_clock;

// The host side of the pseudo-terminal: a serial port opened and configured like the link does.
class Port {
 public:
  // fd_ stays negative if open fails; the tests check fd() before use.
  explicit Port(const std::string& path) { fd_ = open(path.c_str(), O_RDWR | O_NOCTTY); }
  ~Port() {
    if (fd_ >= 0) close(fd_);
  }
  bool Configure(int baud, int stopBits, bool oddParity = true) {
    LineSettings s;
    s.baud = baud;
    s.stopBits = stopBits;
    // Parity is always on; only odd or even is chosen.
    s.parity = true;
    s.oddParity = oddParity;
    return WriteLineSettings(fd_, s);
  }
  // On a short write the ASSERT ends only Send, not the calling test.
  void Send(const Bytes& b) { ASSERT_EQ(write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
  // Reads until `want` bytes came or the time is up.
  Bytes Receive(size_t want, int timeoutMs) {
    Bytes out;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < want) {
      // The remaining time is taken again on each pass, so many partial reads together still wait
      // no longer than timeoutMs.
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) break;
      uint8_t buf[4096];
      // One read may take up to 4096 bytes, so the result can hold more than want.
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

TEST(SimPty, AnswersOnlyAtTheVariantsLineSettings) {
  struct Case {
    int variant;
    int baud, stopBits;
    bool odd;
    bool answers;
  } cases[] = {
      {kVariantVX40, 115200, 1, true, true},  {kVariantVX40, 250000, 2, true, false},
      {kVariantVX40, 115200, 2, true, false}, {kVariantVX40, 115200, 1, false, false},
      {kVariantVX30, 250000, 2, true, true},  {kVariantVX30, 115200, 1, true, false},
      {kVariantVX20, 250000, 2, true, true},  {kVariantVX21, 250000, 2, true, true},
      {kVariantVX21, 250000, 1, true, false},
  };
  for (const Case& c : cases) {
    auto meter = std::make_shared<SimMeter>(c.variant);
    PtyServer server(meter);
    ASSERT_TRUE(server.Start());
    Port port(server.SlavePath());
    ASSERT_GE(port.fd(), 0);
    ASSERT_TRUE(port.Configure(c.baud, c.stopBits, c.odd));
    port.Send(BuildRequestFrame({0x99}));
    // 22 bytes is a whole device-info answer; cases expected to stay silent wait only 300 ms.
    const Bytes got = port.Receive(22, c.answers ? 2000 : 300);
    if (!c.answers) {
      EXPECT_TRUE(got.empty()) << c.variant << " at " << c.baud;
      // Bytes that arrive under the wrong settings are counted and never reach the meter.
      EXPECT_GT(server.BytesIgnored(), 0);
      EXPECT_TRUE(meter->RequestLog().empty());
      continue;
    }
    auto r = test::ParseResponse(got);
    ASSERT_TRUE(r) << c.variant;
    EXPECT_EQ(r->address, kMeterVariants[c.variant].responseAddress);
    EXPECT_EQ(r->data.size(), 16u);
  }
}

TEST(SimPty, LinkPathPointsAtTheSlaveAndGoesAwayOnStop) {
  const std::string link = std::string(DRAVION_BINARY_DIR) + "/sim_pty_link_test";
  {
    PtyServer server(std::make_shared<SimMeter>(kVariantVX40), PtyOptions{link});
    ASSERT_TRUE(server.Start());
    char target[256] = {};
    // readlink does not end the text with a NUL; the zeroed buffer and the size less one keep it
    // ended.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(server.SlavePath(), target);
    Port port(link);
    ASSERT_TRUE(port.Configure(115200, 1));
    port.Send(BuildRequestFrame({0x60}));
    EXPECT_TRUE(test::ParseResponse(port.Receive(12, 2000)));
  }
  // Leaving the block destroys the server, which removes the link.
  EXPECT_NE(access(link.c_str(), F_OK), 0);
}

TEST(SimPty, DelayAndPacingTakeTimeOnTheLine) {
  auto meter = std::make_shared<SimMeter>(kVariantVX40);
  Satellite s;
  s.name = "Big";
  s.transponders.assign(150, Transponder{11000, 0, 0, 27500});
  meter->SetSatellite(0, EncodeSatellite(s, 0));
  PtyOptions options;
  options.pace = true;
  PtyServer server(meter, options);
  ASSERT_TRUE(server.Start());
  Port port(server.SlavePath());
  ASSERT_TRUE(port.Configure(115200, 1));

  // 1533 bytes at 115200 baud, 11 bits each: about 146 ms.
  auto t0 = Clock::now();
  port.Send(BuildRequestFrame({0x07, 0, 0}));
  // 150 transponders make 27 + 1500 data bytes; with command, check byte and four-byte header that
  // is 1533.
  const Bytes big = port.Receive(1533, 3000);
  const auto paced = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  ASSERT_TRUE(test::ParseResponse(big));
  // The bound sits below the computed 146 ms to leave some margin.
  EXPECT_GE(paced, 120);

  meter->AddFault(*ParseFaultRule("delay=300,cmd=0x99"));
  t0 = Clock::now();
  port.Send(BuildRequestFrame({0x99}));
  const Bytes late = port.Receive(22, 3000);
  EXPECT_TRUE(test::ParseResponse(late));
  // 300 ms was asked for; 10 ms of slack is allowed.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 290);
}

TEST(SimPty, MeterLineTimeCountsStartDataParityAndStopBits) {
  struct Case {
    int baud, stopBits;
    bool portParity;  // a pseudo-terminal reports the parity as off whatever was asked
    double usFor100Bytes;
  } cases[] = {
      {115200, 1, true, 100 * 11 * 1e6 / 115200},  {115200, 1, false, 100 * 11 * 1e6 / 115200},
      {250000, 2, false, 100 * 12 * 1e6 / 250000}, {250000, 2, true, 100 * 12 * 1e6 / 250000},
      {250000, 1, false, 100 * 11 * 1e6 / 250000}, {0, 2, false, 0.0},
  };
  for (const Case& c : cases) {
    LineSettings port;
    port.baud = c.baud;
    port.stopBits = c.stopBits;
    port.parity = c.portParity;
    // Start, 8 data, parity and stop bits all count even when parity is reported off: 11 bits with
    // one stop bit, 12 with two. 100 bytes at 115200 baud take about 9549 µs, and zero baud gives
    // zero.
    EXPECT_NEAR(MeterLineMicros(port, 100), c.usFor100Bytes, 1e-6) << c.baud << " baud, " << c.stopBits << " stop";
  }
}

TEST(SimPty, PacedAnswerTakesItsVariantsLineTime) {
  for (int variant : {kVariantVX40, kVariantVX21, kVariantVX30}) {
    auto meter = std::make_shared<SimMeter>(variant);
    Satellite s;
    s.name = "Big";
    s.transponders.assign(150, Transponder{11000, 0, 0, 27500});
    meter->SetSatellite(0, EncodeSatellite(s, 0));
    PtyOptions options;
    options.pace = true;
    PtyServer server(meter, options);
    ASSERT_TRUE(server.Start());
    Port port(server.SlavePath());
    const MeterVariant& v = kMeterVariants[variant];
    ASSERT_TRUE(port.Configure(v.baudRate, v.stopBits));

    const auto t0 = Clock::now();
    port.Send(BuildRequestFrame({0x07, 0, 0}));
    Bytes answer = port.Receive(4, 3000);
    ASSERT_GE(answer.size(), 4u) << variant;
    // LEN at offset 2 counts the bytes after the four-byte header.
    const size_t total = GetU16(answer.data() + 2) + 4u;
    const Bytes rest = port.Receive(total - answer.size(), 3000);
    answer.insert(answer.end(), rest.begin(), rest.end());
    const double us = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
    ASSERT_TRUE(test::ParseResponse(answer)) << variant;
    // 1 start, 8 data, 1 parity and the variant's stop bits per byte at its rate; a
    // byte one bit shorter would end more than 3 % early.
    const double line = 1e6 * (1 + 8 + 1 + v.stopBits) * static_cast<double>(total) / v.baudRate;
    EXPECT_GE(us, 0.97 * line) << variant;
    // The upper bound leaves half the line time plus 100 ms for scheduling.
    EXPECT_LE(us, 1.5 * line + 100000) << variant;
  }
}

TEST(SimPty, RestOfAnAnswerIsLostWhenTheHostClosesThePort) {
  // A VX-30 on its 250000-baud line; the host takes an answer's header, turns it down,
  // and asks again on a port opened anew, as the probe does with each variant.
  auto meter = std::make_shared<SimMeter>(kVariantVX30);
  Satellite s;
  s.name = "Big";
  // 200 transponders make a 2033-byte answer, about 98 ms at 250000 baud with 12 bits per byte.
  s.transponders.assign(200, Transponder{11000, 0, 0, 27500});
  meter->SetSatellite(0, EncodeSatellite(s, 0));
  PtyOptions options;
  options.pace = true;
  PtyServer server(meter, options);
  ASSERT_TRUE(server.Start());
  {
    Port port(server.SlavePath());
    ASSERT_TRUE(port.Configure(250000, 2));
    port.Send(BuildRequestFrame({0x07, 0, 0}));
    // Only the first five bytes are taken; the port then closes with the rest still under way.
    ASSERT_GE(port.Receive(5, 2000).size(), 5u);
  }
  Port again(server.SlavePath());
  ASSERT_TRUE(again.Configure(250000, 2));
  // Discards input already queued on the new descriptor, so whatever follows comes from the meter.
  ASSERT_EQ(tcflush(again.fd(), TCIFLUSH), 0);
  again.Send(BuildRequestFrame({0x99}));
  const Bytes got = again.Receive(22, 3000);
  const auto r = test::ParseResponse(got);
  ASSERT_TRUE(r) << "the new answer comes whole, with no tail of the old one before it (" << got.size() << " bytes)";
  EXPECT_EQ(r->command, 0x99);
  EXPECT_EQ(r->data.size(), 16u);
}

}  // namespace
}  // namespace dravion::sim
