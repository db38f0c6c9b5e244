/*
 * Unit tests for the link layer: request frame layout and send buffer size, trace and counter
 * texts, how TCommVX40 counts errors, reports them to its observer and guards its port with
 * LinkLock, port-name handling, defaults, the wait on a busy exchange, the file trace sinks and
 * the loader for the system USB library. Most tests drive a TCommVX40 with no transport open, so
 * sends and opens fail in known ways, and RecordingSinks collects the texts the link reports.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <cstdio>
#include <thread>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/link/link_test_util.h"
#include "link/comm_vx40.h"
#include "link/frame.h"
#include "link/trace_log.h"
#include "link/usb_library_loader.h"

namespace dravion {
namespace {

// The check byte is the XOR of every byte between the leading 0x55 and itself: 0x01 ^ 0x02 ^ 0x00
// ^ 0x99 = 0x9A. In the 300-byte case the zero bytes drop out, leaving the second byte, both LEN
// bytes, 0x06 and 0x7E.
TEST(LinkFrame, RequestFrameLayoutAndCheckByte) {
  const uint8_t info[] = {0x99};
  EXPECT_EQ(BuildRequestFrame(info, 1), (Bytes{0x55, 0x01, 0x02, 0x00, 0x99, 0x9A}));

  // LEN is little-endian and counts command, data and check byte.
  Bytes payload(300, 0);
  payload[0] = 0x06;
  payload[299] = 0x7E;
  const Bytes f = BuildRequestFrame(payload.data(), payload.size());
  ASSERT_EQ(f.size(), 305u);
  EXPECT_EQ(f[2], 0x2D);  // 301 = 0x012D
  EXPECT_EQ(f[3], 0x01);
  EXPECT_EQ(f[4], 0x06);
  EXPECT_EQ(f[304], static_cast<uint8_t>(0x01 ^ 0x2D ^ 0x01 ^ 0x06 ^ 0x7E));
}

// A frame is n + 5 bytes, rounded up to whole 64-byte packets, plus one: 59 gives 64 and so 65, 60
// gives 65 and so 128 + 1 = 129, and 293 gives 298 and so 320 + 1 = 321.
TEST(LinkFrame, SendBufferIsWholePacketsPlusOne) {
  struct Case {
    size_t n, size;
  } cases[] = {{1, 65}, {59, 65}, {60, 129}, {123, 129}, {124, 193}, {293, 321}};
  for (const auto& c : cases) EXPECT_EQ(SendBufferSize(c.n), c.size) << c.n;
}

// Hex is uppercase, unpadded and followed by a space; 0x55 also shows its character while 0x01 and
// 0x1F do not. CMD keeps two digits, as 0x07 shows.
TEST(LinkFrame, TraceByteAndCounterLine) {
  EXPECT_EQ(TraceByte(0x01), "0x1 ");
  EXPECT_EQ(TraceByte(0x1F), "0x1F ");
  EXPECT_EQ(TraceByte(0x55), "0x55(U) ");
  EXPECT_EQ(CounterLineText(3, 0, 12, 1, 0x99), "TO=3, IO=0, CRC=12, F=1, CMD=0x99");
  EXPECT_EQ(CounterLineText(0, 0, 0, 0, 0x07), "TO=0, IO=0, CRC=0, F=0, CMD=0x07");
}

// Counter i goes up when i shares a bit with the mask, not when bit i is set: with 0x12, i = 3
// counts through bit 1, i = 16 through bit 4, and i = 5 counts nothing.
TEST(LinkCounters, EveryCounterSharingABitWithTheCodeCounts) {
  TCommVX40 link;
  test::RecordingSinks sinks;
  link.SetObserver(test::Unowned(sinks));
  link.SetErrorMask(kErrShortBody);  // 0x12: TO and F
  link.SetLastCommand(0x99);
  link.UpdateCounters();
  const auto c = link.ErrorCounters();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(c[static_cast<size_t>(i)], (i & 0x12) ? 1 : 0) << i;
  ASSERT_EQ(sinks.counterTexts.size(), 1u);
  EXPECT_EQ(sinks.counterTexts[0], "TO=1, IO=0, CRC=0, F=1, CMD=0x99");
  EXPECT_EQ(link.LastCommand(), 0);  // reset by the label update

  link.SetErrorMask(0);
  link.UpdateCounters();
  EXPECT_EQ(link.ErrorCounters(), c);  // a clean operation counts nothing
}

// The last command stays in the counter line until an observer has shown it; a link
// nobody watches, or one whose observer was taken away, keeps it.
TEST(LinkObserver, OnlyAShownCounterLineClearsTheLastCommand) {
  // Returning false reports the line as not shown, so the last command has to survive it.
  struct Quiet : LinkObserver {
    int lines = 0;
    bool Counters(const std::string&) override {
      ++lines;
      return false;
    }
  };
  TCommVX40 link;
  test::RecordingSinks shown;
  Quiet quiet;
  // The cases run in order on one link, so the last one checks that removing the observer after a
  // shown line brings back the keeping behaviour.
  struct Case {
    const char* what;
    std::shared_ptr<LinkObserver> observer;
    uint8_t lastAfter;
  } cases[] = {{"no observer", nullptr, 0x44},
               {"a line that is not shown", test::Unowned(quiet), 0x44},
               {"a shown line", test::Unowned(shown), 0},
               {"observer taken away again", nullptr, 0x44}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    link.SetObserver(c.observer);
    link.SetLastCommand(0x44);
    link.UpdateCounters();
    EXPECT_EQ(link.LastCommand(), c.lastAfter);
    // Even after SetObserver(nullptr) the link reports a non-null observer.
    EXPECT_NE(link.Observer(), nullptr);
  }
  // Each observer got exactly one line; once replaced it is no longer called.
  EXPECT_EQ(quiet.lines, 1);
  ASSERT_EQ(shown.counterTexts.size(), 1u);
  EXPECT_EQ(shown.counterTexts[0], "TO=0, IO=0, CRC=0, F=0, CMD=0x44");
}

// Opening, closing and changing the port wait for the operation that holds LinkLock: a
// port is never closed or swapped under an exchange of another thread.
TEST(LinkLockRule, OpenCloseAndPortChangesWaitForTheLock) {
  struct Case {
    const char* what;
    std::function<void(TCommVX40&)> run;
  };
  const Case cases[] = {
      {"LinkOpen", [](TCommVX40& l) { l.LinkOpen(); }},
      {"LinkClose", [](TCommVX40& l) { l.LinkClose(); }},
      {"SetPortName", [](TCommVX40& l) { l.SetPortName("/dev/nonexistent-dravion-b"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TCommVX40 link;
    link.SetPortName("/dev/nonexistent-dravion-a");
    // The test thread holds the recursive LinkLock, so the call made on the other thread must
    // block; 50 ms later it is still pending and the port name is unchanged.
    std::unique_lock<std::recursive_mutex> held(link.LinkLock());
    std::atomic<bool> done{false};
    std::thread other([&] {
      c.run(link);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(link.PortName(), "/dev/nonexistent-dravion-a");
    held.unlock();
    other.join();
    EXPECT_TRUE(done.load());
  }
}

// libusb matches in any case, an Ezusb- prefix picks EzUsb, and both COM names and device paths
// give Serial.
TEST(LinkNames, TransportChosenByName) {
  struct Case {
    const char* name;
    TransportKind kind;
  } cases[] = {{"COM1", TransportKind::Serial},       {"com12", TransportKind::Serial},
               {"/dev/ttyUSB0", TransportKind::Serial}, {"/dev/pts/7", TransportKind::Serial},
               {"libusb", TransportKind::LibUsb},     {"LibUSB", TransportKind::LibUsb},
               {"Ezusb-0", TransportKind::EzUsb},     {"Ezusb-9", TransportKind::EzUsb}};
  for (const auto& c : cases) EXPECT_EQ(TCommVX40::TransportForName(c.name), c.kind) << c.name;
}

// "COM" and the empty name are both refused, so COM1 stays; a long path is stored unchanged.
TEST(LinkNames, ShortNamesAreIgnoredLongOnesKeptWhole) {
  TCommVX40 link;
  EXPECT_EQ(link.PortName(), "COM1");
  link.SetPortName("COM");
  link.SetPortName("");
  EXPECT_EQ(link.PortName(), "COM1");
  link.SetPortName("/dev/serial/by-id/usb-meter-if00-port0");
  EXPECT_EQ(link.PortName(), "/dev/serial/by-id/usb-meter-if00-port0");
}

TEST(LinkDefaults, InitialState) {
  TCommVX40 link;
  EXPECT_EQ(link.DeviceVariant(), -1);
  EXPECT_EQ(link.UsbDeviceNumber(), -1);
  EXPECT_EQ(link.ResponseTimeout(), 2500);
  EXPECT_EQ(link.Attempts(), 2);
  // The band starts at the limits that BandLimitsFor(true) gives in the identity tests, before any
  // record is read.
  EXPECT_EQ(link.BandLow(), 900);
  EXPECT_EQ(link.BandHigh(), 2650);
  EXPECT_FALSE(link.LinkIsOpen());
  EXPECT_FALSE(link.ExchangeBusy());
  EXPECT_TRUE(link.OperationIdle());
  EXPECT_FALSE(link.BootAll());
  EXPECT_EQ(link.LogLevel(), 2);
  EXPECT_EQ(link.Timeouts().probeTimeoutMs, 200);
  EXPECT_EQ(link.Timeouts().bulkWriteMs, 500);
}

TEST(LinkExchange, SendWaitsForABusyExchangeThenGivesUp) {
  TCommVX40 link;
  link.SetResponseTimeout(60);
  link.SetExchangeBusy(true);
  const uint8_t cmd[] = {0x99};
  const auto start = std::chrono::steady_clock::now();
  // With the exchange marked busy, SendFrame waits out the 60 ms response time-out, records
  // kErrTimeout and clears the busy flag itself.
  link.SendFrame(cmd, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_EQ(link.ErrorMask(), kErrTimeout);
  EXPECT_FALSE(link.ExchangeBusy());  // a failed wait clears it
  EXPECT_EQ(link.PendingCount(), 1);

  // Cleared by another thread in time: the send goes on (and fails only for want of a
  // transport).
  link.SetResponseTimeout(2000);
  // Here the flag is cleared after 20 ms, well inside the 2000 ms wait, so the send gets past the
  // wait and fails at the missing transport with kErrIo rather than kErrTimeout.
  link.SetExchangeBusy(true);
  std::thread clearer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    link.SetExchangeBusy(false);
  });
  link.SendFrame(cmd, 1);
  clearer.join();
  EXPECT_EQ(link.ErrorMask(), kErrIo);
  EXPECT_FALSE(link.ExchangeBusy());

  // A response attempt without an open transport fails at once.
  uint8_t buf[17];
  EXPECT_EQ(link.ReceiveFrame(buf, sizeof buf), -1);
  EXPECT_EQ(link.ErrorMask(), kErrIo);
  // PendingCount stays at 1 through the failed send and receive.
  EXPECT_EQ(link.PendingCount(), 1);
}

// The sink adds nothing between calls, so two Trace texts come back joined byte for byte; the
// inner block ends the sink before the file is read.
TEST(FrameTraceFile, WritesTheTraceText) {
  const std::string path = ::testing::TempDir() + "dravion_log_io.txt";
  {
    FileTraceSink sink(path);
    ASSERT_TRUE(sink.IsOpen());
    sink.Trace("\t>>Command: 0x55(U) ");
    sink.Trace("Total length=6\n\r");
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "\t>>Command: 0x55(U) Total length=6\n\r");
}

TEST(LinkGuard, BusyOperationIsRefusedWithWarning) {
  TCommVX40 link;
  test::RecordingSinks sinks;
  link.SetObserver(test::Unowned(sinks));
  EXPECT_TRUE(link.CheckOperationIdle());
  link.SetOperationIdle(false);
  EXPECT_FALSE(link.CheckOperationIdle());
  link.SetOperationIdle(true);
  EXPECT_TRUE(link.CheckOperationIdle());
  // Only the refused call reports anything; the two idle checks add nothing.
  ASSERT_EQ(sinks.refusals.size(), 1u);
  EXPECT_EQ(sinks.refusals[0], "Предупреждение|Предыдущая операция не завершена. Идет обмен данными....");
}

TEST(LinkOpenFailure, MissingSerialPortIsCodeOne) {
  TCommVX40 link;
  link.SetPortName("/dev/nonexistent-dravion-port");
  // The open failure sets kErrOpen alone; ReadDeviceInfo then fails on the closed link and its
  // status text reaches the observer.
  EXPECT_FALSE(link.LinkOpen());
  EXPECT_EQ(link.ErrorMask(), kErrOpen);
  EXPECT_FALSE(link.LinkIsOpen());

  // A command on it fails with its message and counts nothing in TO/IO/CRC/F.
  test::RecordingSinks sinks;
  link.SetObserver(test::Unowned(sinks));
  link.SetDeviceVariant(0);
  EXPECT_FALSE(link.ReadDeviceInfo());
  ASSERT_FALSE(sinks.statusTexts.empty());
  EXPECT_EQ(sinks.statusTexts.back(), "Ошибка чтения информации о приборе!");
}

TEST(TraceLogFile, LinesAreStampedAndReopenStartsAfresh) {
  const std::string dir = ::testing::TempDir() + "dravion_tracelog/";
  std::string cmd = "mkdir -p '" + dir + "'";
  // The directory is created through the shell before the log opens in it.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  TraceLog log;
  // Lines traced before OpenTraceLog or after CloseTraceLog are dropped; each kept line gets a
  // stamp, ": " and CRLF.
  log.TraceLine("dropped while closed");
  ASSERT_TRUE(log.OpenTraceLog(dir));
  log.TraceLine("first");
  log.TraceLine("i_usb_control_msg result: 4");
  log.CloseTraceLog();
  log.TraceLine("dropped again");

  std::ifstream in(dir + "log.txt", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  const std::regex line(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d:\d\d\d: first\r\n)"
                        R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d:\d\d\d: i_usb_control_msg result: 4\r\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;

  // Opening again truncates log.txt, so it reads back empty.
  ASSERT_TRUE(log.OpenTraceLog(dir));
  log.CloseTraceLog();
  std::ifstream again(dir + "log.txt", std::ios::binary);
  std::stringstream s2;
  s2 << again.rdbuf();
  EXPECT_EQ(s2.str(), "");
  // The first two fields and the time are padded to two digits, the year keeps its last two digits
  // and the milliseconds three: 2024 gives 24, 42 gives 042.
  EXPECT_EQ(TraceLog::FormatStamp(5, 3, 2024, 7, 8, 9, 42), "05/03/24 07:08:09:042");
}

TEST(UsbLoader, NamesInOrderAndMissingLibrary) {
  EXPECT_STREQ(kUsbFunctionNames[0], "usb_open");
  EXPECT_STREQ(kUsbFunctionNames[14], "usb_set_altinterface");
  EXPECT_STREQ(kUsbFunctionNames[16], "usb_set_altinterface");
  EXPECT_STREQ(kUsbFunctionNames[24], "usb_get_busses");

  // A missing library fails Load and resolves nothing.
  UsbLibraryLoader missing("libdravion-no-such-usb.so.0");
  EXPECT_FALSE(missing.Load());
  EXPECT_FALSE(missing.IsLoaded());
  EXPECT_EQ(missing.ResolvedCount(), 0);

  // A library without the USB names stops at the first one.
  UsbLibraryLoader wrong("libm.so.6");
  EXPECT_FALSE(wrong.Load());
  EXPECT_EQ(wrong.ResolvedCount(), 0);
}

TEST(UsbLoader, LoadsTheSystemLibraryWhenPresent) {
  UsbLibraryLoader loader;
  // Skipped where the library is absent; when present, all 25 names resolve, and a second Load
  // returns true.
  if (!loader.Load()) GTEST_SKIP() << "libusb-0.1.so.4 is not installed";
  EXPECT_EQ(loader.ResolvedCount(), 25);
  EXPECT_NE(loader.Api().usb_init, nullptr);
  EXPECT_NE(loader.Api().usb_get_busses, nullptr);
  EXPECT_NE(loader.Api().usb_set_altinterface, nullptr);
  EXPECT_TRUE(loader.Load());  // already loaded
}

}  // namespace
}  // namespace dravion
