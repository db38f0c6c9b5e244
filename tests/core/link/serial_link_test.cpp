// The link over a real pseudo-terminal with a scripted meter on the other side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/link/link_test_util.h"
#include "link/comm_vx40.h"
#include "settings/settings.h"

namespace dravion {
namespace {

using Clock = std::chrono::steady_clock;
using test::LineSettings;
using test::ResponseFrame;

const Bytes kInfo = {12, 2, 2, 6, 0xAB, 0xCD, 0xEF, 1, 4, 2, 0x11, 0x22, 0x33, 3, 0, 1};

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class SerialLink : public ::testing::Test {
 protected:
  void SetUp() override {
    link.SetPortName(peer.SlavePath());
    link.SetResponseTimeout(300);
    link.Timeouts().serialReadMultiplierMs = 5;
    link.Timeouts().serialWriteMultiplierMs = 5;
    link.Timeouts().probeTimeoutMs = 120;
    link.SetObserver(test::Unowned(sinks));
  }
  test::PtyPeer peer;
  TCommVX40 link;
  test::RecordingSinks sinks;
};

TEST_F(SerialLink, DeviceInfoRequestOnTheWireAndLineSettings) {
  LineSettings seen;
  peer.Start([&](const Bytes& req, const LineSettings& line) {
    seen = line;
    return req[4] == 0x99 ? ResponseFrame(0x28, 0x99, kInfo) : Bytes();
  });
  link.SetDeviceVariant(0);
  link.SetResponseTimeout(2000);
  const auto start = Clock::now();
  ASSERT_TRUE(link.ReadDeviceInfo());
  // Wire time only: nothing near the response time-out is spent on success.
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_EQ(link.ErrorMask(), 0);
  EXPECT_FALSE(link.LinkIsOpen());  // opened and closed around the command
  EXPECT_FALSE(link.ExchangeBusy());
  ASSERT_EQ(peer.Requests().size(), 1u);
  EXPECT_EQ(peer.Requests()[0], (Bytes{0x55, 0x01, 0x02, 0x00, 0x99, 0x9A}));
  const auto bytes = link.DeviceInfoBytes();
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), kInfo.begin()));
  EXPECT_EQ(seen.baud, 115200u);
  EXPECT_EQ(seen.stopBits, 1);
  // (A pseudo-terminal keeps no parity setting: the kernel clears it.)
  EXPECT_TRUE(seen.eightBits);
  EXPECT_TRUE(seen.raw);
  ASSERT_FALSE(sinks.statusTexts.empty());
  EXPECT_EQ(sinks.statusTexts.back(), "");
  EXPECT_EQ(sinks.counterTexts.back(), "TO=0, IO=0, CRC=0, F=0, CMD=0x99");

  // The variant chooses the line: VX-30 is 250000 baud, 2 stop bits.
  peer.Start([&](const Bytes&, const LineSettings& line) {
    seen = line;
    return ResponseFrame(0xC0, 0x99, kInfo);
  });
  link.SetDeviceVariant(3);
  ASSERT_TRUE(link.ReadDeviceInfo());
  EXPECT_EQ(seen.baud, 250000u);
  EXPECT_EQ(seen.stopBits, 2);
}

// Responses that must fail, with the code and counters each leaves.
TEST_F(SerialLink, RejectedResponses) {
  struct Case {
    const char* what;
    Bytes answer;
    int code;
    int minMs, maxMs;  // how long the failure takes
    std::vector<int> countersHit;  // of 2, 4, 8, 16
  };
  Bytes shortBody = ResponseFrame(0xC0, 0x99, Bytes(8, 1));  // LEN 10
  shortBody.resize(5 + 3);
  Bytes lenOne = {0x55, 0xC0, 0x01, 0x00, 0x99, 0x58};
  const std::vector<Case> cases = {
      {"wrong address", ResponseFrame(0x28, 0x99, kInfo), kErrWrongDevice, 0, 250, {}},
      {"bad check byte", ResponseFrame(0xC0, 0x99, kInfo, true), kErrCrc, 0, 250, {8}},
      {"short serial body", shortBody, kErrShortBody, 300, 2000, {2, 16}},
      {"LEN 2 does not complete", ResponseFrame(0xC0, 0x99, {}), kErrTimeout, 300, 2000, {2}},
      {"silence", {}, kErrTimeout, 300, 2000, {2}},
      {"LEN below 2", lenOne, kErrFormat, 0, 250, {16}},
      {"longer than the reply buffer", ResponseFrame(0xC0, 0x99, Bytes(100, 7)), kErrFormat, 0, 250, {16}},
  };
  link.SetDeviceVariant(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer.Start([&](const Bytes&, const LineSettings&) { return c.answer; });
    link.ResetErrorCounters();
    sinks.statusTexts.clear();
    const auto start = Clock::now();
    EXPECT_FALSE(link.ReadDeviceInfo());
    const auto ms = MsSince(start);
    EXPECT_EQ(link.ErrorMask(), c.code);
    EXPECT_FALSE(link.ExchangeBusy());
    EXPECT_GE(ms, c.minMs);
    EXPECT_LT(ms, c.maxMs);
    for (int counter : {2, 4, 8, 16}) {
      const bool hit = std::find(c.countersHit.begin(), c.countersHit.end(), counter) != c.countersHit.end();
      EXPECT_EQ(link.ErrorCounter(counter), hit ? 1 : 0) << counter;
    }
    ASSERT_FALSE(sinks.statusTexts.empty());
    EXPECT_EQ(sinks.statusTexts.back(), "Ошибка чтения информации о приборе!");
  }
}

// The meter answers a request with the request's own command code. A late answer to an
// earlier request that turns up while the link waits for this one is read out and thrown
// away, and the wait goes on, within the same time-out; a damaged frame or one from
// another address still fails the exchange.
TEST_F(SerialLink, LateAnswerToAnEarlierRequestIsNotThisOnesAnswer) {
  const Bytes stalePresets = ResponseFrame(0xC0, 0x60, Bytes{12, 3, 0, 0, 0, 0, 0});
  const Bytes staleLong = ResponseFrame(0xC0, 0x42, Bytes(500, 3));  // far beyond the 17 of the room
  const Bytes own = ResponseFrame(0xC0, 0x99, kInfo);
  auto cat = [](std::initializer_list<Bytes> frames) {
    Bytes all;
    for (const Bytes& f : frames) all.insert(all.end(), f.begin(), f.end());
    return all;
  };
  struct Case {
    const char* what;
    Bytes answer;
    int delayMs;  // before the answer leaves
    int code;     // 0: the own answer is taken
    int stale;    // late answers thrown away
    int minMs, maxMs;
  };
  const std::vector<Case> cases = {
      {"late answer, then the own one", cat({stalePresets, own}), 0, 0, 1, 0, 250},
      {"two late answers, then the own one", cat({stalePresets, staleLong, own}), 0, 0, 2, 0, 250},
      {"late answer longer than the reply room, then the own one", cat({staleLong, own}), 0, 0, 1, 0, 250},
      {"only a late answer: no answer", stalePresets, 0, kErrTimeout, 1, 300, 600},
      {"a late answer near the end does not stretch the wait", stalePresets, 200, kErrTimeout, 1, 300, 600},
      {"damaged frame of another command", cat({ResponseFrame(0xC0, 0x60, Bytes{1, 2}, true), own}), 0, kErrCrc, 0, 0,
       250},
      {"another command from another address", cat({ResponseFrame(0x28, 0x60, Bytes{1, 2}), own}), 0, kErrWrongDevice, 0,
       0, 250},
  };
  link.SetDeviceVariant(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer.Start([&](const Bytes&, const LineSettings&) {
      if (c.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
      return c.answer;
    });
    link.ResetErrorCounters();
    const int staleBefore = link.StaleAnswers();
    const int pendingBefore = link.PendingCount();
    const auto before = link.DeviceInfoBytes();
    const auto start = Clock::now();
    const bool ok = link.ReadDeviceInfo();
    const auto ms = MsSince(start);
    EXPECT_EQ(ok, c.code == 0);
    EXPECT_EQ(link.ErrorMask(), c.code);
    EXPECT_EQ(link.StaleAnswers() - staleBefore, c.stale);
    EXPECT_GE(ms, c.minMs);
    EXPECT_LT(ms, c.maxMs);
    EXPECT_FALSE(link.ExchangeBusy());
    EXPECT_EQ(link.PendingCount(), pendingBefore);  // one request, one response attempt
    const auto after = link.DeviceInfoBytes();
    if (ok) {
      EXPECT_TRUE(std::equal(after.begin(), after.end(), kInfo.begin()));
      EXPECT_EQ(link.ErrorCounter(2), 0);
    } else {
      EXPECT_EQ(after, before);
      if (c.code < 20) EXPECT_EQ(link.ErrorCounter(c.code), 1);  // code 32 has no counter
    }
    peer.Stop();
  }
}

// A header whose LEN asks for more than the reply can hold is refused at once, without
// waiting for a body nobody wants (a LEN of 0x7FFF used to wait 50 ms per byte with the
// link locked). The unread rest is thrown away before the next request, which then
// succeeds.
TEST_F(SerialLink, LengthBeyondTheReplyRoomFailsAtTheHeader) {
  struct Case {
    const char* what;
    Bytes answer;
  };
  Bytes partOfLen18 = ResponseFrame(0xC0, 0x99, Bytes(17, 5));  // one byte over the 17 of the room
  partOfLen18.resize(5 + 4);
  const std::vector<Case> cases = {
      {"LEN 0x7FFF, header only", {0x55, 0xC0, 0xFF, 0x7F, 0x99}},
      {"LEN 0x7FFF with stray frame bytes behind it", ResponseFrame(0xC0, 0x99, Bytes(40, 0x55), false, 0x7FFF)},
      {"LEN 0xFFFF, beyond the receive buffer", {0x55, 0xC0, 0xFF, 0xFF, 0x99, 0x01}},
      {"LEN 18, body cut short", partOfLen18},
  };
  link.SetDeviceVariant(3);
  // Slow bytes as on the real line: a body the link did wait for would cost seconds.
  link.Timeouts().serialReadMultiplierMs = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> requests{0};
    peer.Start([&](const Bytes&, const LineSettings&) {
      return requests++ == 0 ? c.answer : ResponseFrame(0xC0, 0x99, kInfo);
    });
    link.ResetErrorCounters();
    const auto start = Clock::now();
    EXPECT_FALSE(link.ReadDeviceInfo());
    EXPECT_LT(MsSince(start), link.ResponseTimeout());
    EXPECT_EQ(link.ErrorMask(), kErrFormat);
    EXPECT_EQ(link.ErrorCounter(16), 1);
    EXPECT_EQ(link.ErrorCounter(2), 0);
    EXPECT_EQ(link.PendingCount(), 0);
    EXPECT_FALSE(link.ExchangeBusy());
    EXPECT_EQ(sinks.statusTexts.back(), "Ошибка чтения информации о приборе!");

    ASSERT_TRUE(link.ReadDeviceInfo());
    EXPECT_EQ(link.ErrorMask(), 0);
    const auto bytes = link.DeviceInfoBytes();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), kInfo.begin()));
    EXPECT_EQ(requests.load(), 2);
    peer.Stop();
  }
}

// An answer without data bytes is no answer, also when it is the last thing the wait
// brings: the command fails as silence would (a sweep must not report 0 samples as a
// good piece).
TEST_F(SerialLink, EmptyAnswerAtTheEndOfTheWaitIsNoAnswer) {
  link.SetDeviceVariant(3);
  // The header read waits ResponseTimeout (300) plus 5 x 40 ms: an answer at 380 ms is read
  // by the first and only attempt, after the time-out has passed.
  link.Timeouts().serialReadMultiplierMs = 40;
  peer.Start([](const Bytes&, const LineSettings&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(380));
    return ResponseFrame(0xC0, 0x44, {});
  });
  struct Case {
    const char* what;
    int noAnswerCode;
    int code;
  };
  for (const Case& c : {Case{"own code for silence", 0, kErrTimeout}, Case{"silence is code 16", kErrFormat, kErrFormat}}) {
    SCOPED_TRACE(c.what);
    CommandSpec def;
    def.command = 0x44;
    def.noAnswerCode = c.noAnswerCode;
    int checked = 0;
    def.check = [&](const uint8_t*, int) {
      ++checked;
      return ReplyCheck::Accept;
    };
    Bytes reply{1, 2, 3};
    const int pendingBefore = link.PendingCount();
    const size_t requestsBefore = peer.Requests().size();
    EXPECT_FALSE(link.RunCommand(def, nullptr, 0, reply));
    EXPECT_EQ(link.ErrorMask(), c.code);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(checked, 0);
    EXPECT_FALSE(link.ExchangeBusy());
    EXPECT_EQ(link.PendingCount(), pendingBefore);
    EXPECT_EQ(peer.Requests().size(), requestsBefore + 1);
  }
}

TEST_F(SerialLink, WrongDataLengthFailsWithoutCodeOrMessage) {
  peer.Start([](const Bytes&, const LineSettings&) { return ResponseFrame(0x28, 0x99, Bytes(15, 3)); });
  link.SetDeviceVariant(0);
  EXPECT_FALSE(link.ReadDeviceInfo());
  EXPECT_EQ(link.ErrorMask(), 0);
  EXPECT_EQ(sinks.statusTexts.back(), "");
}

TEST_F(SerialLink, CounterLineAfterFailedDeviceInfo) {
  peer.Start([](const Bytes&, const LineSettings&) { return Bytes(); });
  link.SetDeviceVariant(0);
  EXPECT_FALSE(link.ReadDeviceInfo());
  ASSERT_FALSE(sinks.counterTexts.empty());
  EXPECT_EQ(sinks.counterTexts.back(), "TO=1, IO=0, CRC=0, F=0, CMD=0x99");
}

TEST_F(SerialLink, FrameTraceLevels) {
  peer.Start([](const Bytes&, const LineSettings&) { return ResponseFrame(0x28, 0x99, Bytes{0x41, 0x05}); });
  link.SetDeviceVariant(0);
  CommandSpec def;
  def.command = 0x99;
  Bytes reply;

  link.SetLogLevel(2);
  ASSERT_TRUE(link.RunCommand(def, nullptr, 0, reply));
  EXPECT_EQ(reply, (Bytes{0x41, 0x05}));
  const std::string full =
      "\t>>Command: 0x55(U) 0x1 0x2 0x0 0x99(\x99) 0x9A(\x9A) Total length=6\n\r"
      "\t>>Received Data Length(CMD+DATA+CRC)=4 MaxLength=65535 iStatus=0\n\r"
      "\t>>Received START+ADDR+LEN+CMD+DATA+CRC block here:0x55(U) 0x28(() 0x4 0x0 0x99(\x99) "
      "0x41(A) 0x5 0xF1(\xF1) \n\r";
  EXPECT_EQ(sinks.trace, full);

  sinks.trace.clear();
  link.SetLogLevel(1);
  ASSERT_TRUE(link.RunCommand(def, nullptr, 0, reply));
  EXPECT_EQ(sinks.trace,
            "\t>>Command: 0x55(U) 0x1 0x2 0x0 0x99(\x99) 0x9A(\x9A) Total length=6\n\r"
            "\t>>Received Data Length(CMD+DATA+CRC)=4 MaxLength=65535 iStatus=0\n\r");

  sinks.trace.clear();
  link.SetLogLevel(0);
  ASSERT_TRUE(link.RunCommand(def, nullptr, 0, reply));
  EXPECT_EQ(sinks.trace, "");
}

TEST_F(SerialLink, CommandTimeoutIsRestoredAndRetriesRunTwice) {
  int calls = 0;
  peer.Start([&](const Bytes& req, const LineSettings&) {
    ++calls;
    // The first try of each command goes unanswered.
    return calls % 2 == 1 ? Bytes() : ResponseFrame(0x28, req[4], Bytes{0});
  });
  link.SetDeviceVariant(0);
  CommandSpec def;
  def.command = 0x30;
  def.timeoutMs = 150;
  def.retried = true;
  def.progress = 79;  // "Запись справочника..."
  def.failure = 80;   // "Ошибка записи справочника!"
  def.check = [](const uint8_t* d, int n) { return n == 1 && d[0] == 0 ? ReplyCheck::Accept : ReplyCheck::Reject; };
  Bytes reply;
  const uint8_t data[] = {5, 0};
  ASSERT_TRUE(link.RunCommand(def, data, sizeof data, reply));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(link.ResponseTimeout(), 300);
  EXPECT_EQ(link.ErrorCounter(2), 1);  // the failed first run is counted
  // Progress before each run; no failure text after a later success.
  EXPECT_EQ(sinks.statusTexts,
            (std::vector<std::string>{"Запись справочника...", "Запись справочника...", ""}));
  EXPECT_EQ(peer.Requests()[1], (Bytes{0x55, 0x01, 0x04, 0x00, 0x30, 0x05, 0x00, 0x30}));

  // Unanswered twice: the failure text comes once, after the last try.
  peer.Start([](const Bytes&, const LineSettings&) { return Bytes(); });
  sinks.statusTexts.clear();
  EXPECT_FALSE(link.RunCommand(def, data, sizeof data, reply));
  EXPECT_EQ(sinks.statusTexts,
            (std::vector<std::string>{"Запись справочника...", "Запись справочника...", "Ошибка записи справочника!"}));

  // A command whose silence means a format error.
  def.retried = false;
  def.noAnswerCode = kErrFormat;
  EXPECT_FALSE(link.RunCommand(def, data, sizeof data, reply));
  EXPECT_EQ(link.ErrorMask(), kErrFormat);
}

TEST_F(SerialLink, TwoThreadsGetUnbrokenFrames) {
  // The meter echoes the request data, so each thread can tell its answers apart.
  peer.Start([](const Bytes& req, const LineSettings&) {
    Bytes data(req.begin() + 5, req.end() - 1);
    return ResponseFrame(0x28, req[4], data);
  });
  link.SetDeviceVariant(0);
  link.SetResponseTimeout(2000);
  std::atomic<int> failures{0};
  auto worker = [&](uint8_t command, uint8_t fill) {
    CommandSpec def;
    def.command = command;
    for (int i = 0; i < 15; ++i) {
      Bytes data(static_cast<size_t>(20 + i), fill);
      data[0] = static_cast<uint8_t>(i);
      Bytes reply;
      if (!link.RunCommand(def, data.data(), data.size(), reply) || reply != data) ++failures;
    }
  };
  std::thread a(worker, 0x44, 0xAA);
  std::thread b(worker, 0x65, 0xBB);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(peer.StrayBytes(), 0);
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 30u);
  for (const auto& r : requests) {
    const uint8_t fill = r[4] == 0x44 ? 0xAA : 0xBB;
    for (size_t k = 6; k + 1 < r.size(); ++k) ASSERT_EQ(r[k], fill);
  }
}

TEST_F(SerialLink, ProbeFindsTheVariantThatAnswers) {
  // A VX-20: 250000 baud, 2 stop bits, response address 0xA0.
  peer.Start([](const Bytes&, const LineSettings& line) {
    return line.baud == 250000 && line.stopBits == 2 ? ResponseFrame(0xA0, 0x99, kInfo) : Bytes();
  });
  link.SetResponseTimeout(2500);
  ASSERT_TRUE(link.ProbeDevice());
  EXPECT_EQ(link.DeviceVariant(), 1);
  EXPECT_EQ(peer.Requests().size(), 2u);  // found on the second counted try
  EXPECT_EQ(link.ResponseTimeout(), 2500);
  EXPECT_EQ(sinks.deviceStatus.load(), 5);
  EXPECT_GE(sinks.repaints, 1);
  ASSERT_GE(sinks.statusTexts.size(), 2u);
  EXPECT_EQ(sinks.statusTexts.front(), "Проверка прибора на " + peer.SlavePath() + " ...");
  EXPECT_EQ(sinks.statusTexts.back(), "");
  EXPECT_EQ(sinks.panelTexts.back(), "");

  // Found before: the same variant gets one uncounted extra try, then the four counted
  // ones go round to the variant that answers now (a VX-40).
  peer.Start([](const Bytes&, const LineSettings& line) {
    return line.baud == 115200 && line.stopBits == 1 ? ResponseFrame(0x28, 0x99, kInfo) : Bytes();
  });
  const size_t before = peer.Requests().size();
  ASSERT_TRUE(link.ProbeDevice());
  EXPECT_EQ(link.DeviceVariant(), 0);
  EXPECT_EQ(peer.Requests().size() - before, 5u);  // 1, 1 (uncounted), 2, 3, 0
}

TEST_F(SerialLink, ProbeGivesUpAfterFourCountedTries) {
  peer.Start([](const Bytes&, const LineSettings&) { return Bytes(); });
  EXPECT_FALSE(link.ProbeDevice());
  EXPECT_EQ(link.DeviceVariant(), -1);
  EXPECT_EQ(peer.Requests().size(), 4u);
  EXPECT_EQ(sinks.deviceStatus.load(), 4);
  EXPECT_EQ(sinks.statusTexts.back(), "Прибор не обнаружен.");
  EXPECT_EQ(link.ResponseTimeout(), 300);
}

TEST_F(SerialLink, OpenLinkReopensOnNewName) {
  test::PtyPeer other;
  link.SetDeviceVariant(0);
  ASSERT_TRUE(link.LinkOpen());
  EXPECT_EQ(link.Transport(), TransportKind::Serial);
  EXPECT_TRUE(link.LinkOpen());  // already open: nothing to do
  link.SetPortName(other.SlavePath());
  EXPECT_TRUE(link.LinkIsOpen());
  EXPECT_EQ(link.PortName(), other.SlavePath());
  // The reopened line carries the variant's settings.
  EXPECT_EQ(other.Line().baud, 115200u);
  link.LinkClose();
  link.LinkClose();  // not reference-counted
  EXPECT_FALSE(link.LinkIsOpen());
}

TEST_F(SerialLink, ApplySettingsSerialAndLibUsb) {
  MemorySettingsStore store;
  store.WriteSettingString("SerialPortName", "/dev/ttyUSB3");
  store.WriteSettingInt("NumDevice", 9);
  link.ApplyLinkSettings(store);
  EXPECT_EQ(link.PortName(), "/dev/ttyUSB3");
  EXPECT_EQ(link.UsbDeviceNumber(), 9);

  store.WriteSettingString("SerialPortName", "libusb");
  store.WriteSettingInt("NumDevice", 4);
  link.ApplyLinkSettings(store);
  EXPECT_EQ(link.PortName(), "libusb");
  EXPECT_EQ(link.UsbDeviceNumber(), 4);

  // An empty name keeps the last one; a missing number keeps the device number.
  MemorySettingsStore empty;
  link.ApplyLinkSettings(empty);
  EXPECT_EQ(link.PortName(), "libusb");
  EXPECT_EQ(link.UsbDeviceNumber(), 4);

  // Nothing changes while the link is open.
  link.SetPortName(peer.SlavePath());
  link.SetDeviceVariant(0);
  ASSERT_TRUE(link.LinkOpen());
  link.ApplyLinkSettings(store);
  EXPECT_EQ(link.PortName(), peer.SlavePath());
  link.LinkClose();
}

}  // namespace
}  // namespace dravion

namespace dravion {
namespace {

// A port that does not open says why, in the status line and through OpenFailureText;
// the error code stays that of a failed open. Only a port that opens and stays silent has
// "no meter". (The tests run as root, which opens any file mode: the refused permission
// comes from a sysfs file the kernel refuses writing to even then.)
TEST_F(SerialLink, PortThatDoesNotOpenSaysWhy) {
  peer.Start([](const Bytes&, const LineSettings&) { return Bytes(); });
  // Another program holds the meter's port (its lock taken by a second open).
  TCommVX40 holder;
  holder.SetPortName(peer.SlavePath());
  holder.SetDeviceVariant(0);
  ASSERT_TRUE(holder.LinkOpen());

  struct Case {
    std::string port;
    std::string expected;  // the start of the status text
  };
  std::vector<Case> cases = {
      {"/dev/ttyUSB-none-here", "Нет такого устройства: /dev/ttyUSB-none-here. Подключите прибор"},
      {"COM1", "Нет такого устройства: COM1."},
      {"/dev/null", "Это не последовательный порт: /dev/null"},
      {peer.SlavePath(), "Порт занят другой программой: " + peer.SlavePath()},
  };
  const int probe = ::open("/sys/kernel/notes", O_RDWR);
  if (probe >= 0) ::close(probe);
  if (probe < 0 && (errno == EACCES || errno == EPERM))
    cases.push_back({"/sys/kernel/notes", "Нет доступа к порту /sys/kernel/notes. Добавьте пользователя в группу dialout"});
  else
    ADD_FAILURE() << "no file refuses writing here: the permission case is not covered";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    link.SetPortName(c.port);
    EXPECT_FALSE(link.LinkOpen());
    EXPECT_EQ(link.ErrorMask(), kErrOpen);
    EXPECT_EQ(link.OpenFailureText().rfind(c.expected, 0), 0u) << link.OpenFailureText();
    sinks.statusTexts.clear();
    EXPECT_FALSE(link.ProbeDevice());
    ASSERT_FALSE(sinks.statusTexts.empty());
    EXPECT_EQ(sinks.statusTexts.back().rfind(c.expected, 0), 0u) << sinks.statusTexts.back();
    EXPECT_EQ(sinks.deviceStatus.load(), 4);
  }
  EXPECT_TRUE(peer.Requests().empty()) << "nothing was sent on a port that did not open";

  // Once free, the same port opens; silent, it is "no meter" and the reason is gone.
  holder.LinkClose();
  link.SetPortName(peer.SlavePath());
  sinks.statusTexts.clear();
  EXPECT_FALSE(link.ProbeDevice());
  EXPECT_EQ(link.OpenFailureText(), "");
  EXPECT_EQ(sinks.statusTexts.back(), "Прибор не обнаружен.");
}

}  // namespace
}  // namespace dravion
