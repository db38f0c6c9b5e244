// The compass window's reader thread against a scripted meter: one reading per request
// and never two out at once, a busy link gives a failed reading without a byte sent, and
// stopping releases a reader whose result the interface thread never takes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "compass/compass_reader.h"
#include "link/link_batch.h"
#include "support/command_fixture.h"

namespace dravion {
namespace {

using namespace std::chrono_literals;
using test::LineSettings;
using test::ResponseFrame;

class CompassReaderTest : public test::CommandFixture {
 protected:
  // Register values of the sensor; the meter holds its answer while `hold` is set.
  void StartMeter() {
    peer.Start([this](const Bytes& req, const LineSettings&) {
      std::unique_lock<std::mutex> g(m);
      meterCv.wait(g, [this] { return !hold; });
      const uint8_t reg = req[6];
      return ResponseFrame(test::kVx40Address, req[4], Bytes{registers[reg], 0});
    });
  }
  void SetHold(bool h) {
    std::lock_guard<std::mutex> g(m);
    hold = h;
    meterCv.notify_all();
  }
  void OnReading(std::optional<CompassVector> v) {
    std::lock_guard<std::mutex> g(m);
    readings.push_back(v);
    readingCv.notify_all();
  }
  bool WaitReadings(size_t n) {
    std::unique_lock<std::mutex> g(m);
    return readingCv.wait_for(g, 5s, [&] { return readings.size() >= n; });
  }

  std::mutex m;
  std::condition_variable meterCv, readingCv;
  bool hold = false;
  std::map<int, uint8_t> registers = {{3, 0x01}, {4, 0x02}, {5, 0xFF}, {6, 0xFE}, {7, 0x00}, {8, 0x10}, {9, 0}, {2, 0}};
  std::vector<std::optional<CompassVector>> readings;
  DirectDispatcher direct;
};

TEST_F(CompassReaderTest, OneReadingPerRequestAndNeverTwoOutAtOnce) {
  StartMeter();
  CompassReader reader(&direct, link, [this](std::optional<CompassVector> v) { OnReading(v); });
  EXPECT_FALSE(reader.Started());  // nothing runs before the first tick
  SetHold(true);
  ASSERT_TRUE(reader.Request());
  EXPECT_TRUE(reader.InFlight());
  // The meter has not answered: the next ticks ask for nothing.
  EXPECT_FALSE(reader.Request());
  EXPECT_FALSE(reader.Request());
  SetHold(false);
  ASSERT_TRUE(WaitReadings(1));
  ASSERT_TRUE(readings[0].has_value());
  EXPECT_EQ(*readings[0], (CompassVector{258, -2, 16}));
  EXPECT_EQ(peer.Requests().size(), 8u);

  // The result is handed over with the reader free again: the next request is taken.
  for (int i = 0; i < 50 && reader.InFlight(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(reader.InFlight());
  ASSERT_TRUE(reader.Request());
  ASSERT_TRUE(WaitReadings(2));
  EXPECT_EQ(reader.Reads(), 2);
  EXPECT_EQ(peer.Requests().size(), 16u);
  reader.Stop();
  EXPECT_EQ(readings.size(), 2u);
  peer.Stop();
}

TEST_F(CompassReaderTest, ALinkMarkedBusyGivesAFailedReadingAndSendsNothing) {
  StartMeter();
  CompassReader reader(&direct, link, [this](std::optional<CompassVector> v) { OnReading(v); });
  {
    OperationBusyMark busy(link);
    ASSERT_TRUE(reader.Request());
    ASSERT_TRUE(WaitReadings(1));
  }
  EXPECT_FALSE(readings[0].has_value());
  EXPECT_TRUE(peer.Requests().empty());
  // A register the chip refuses: a failed reading too.
  peer.Stop();
  peer.Start([](const Bytes& req, const LineSettings&) {
    const bool refuse = req[6] == 6;
    return ResponseFrame(test::kVx40Address, req[4], Bytes{0x10, static_cast<uint8_t>(refuse ? 1 : 0)});
  });
  for (int i = 0; i < 50 && reader.InFlight(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(reader.Request());
  ASSERT_TRUE(WaitReadings(2));
  EXPECT_FALSE(readings[1].has_value());
  reader.Stop();
  peer.Stop();
}

// An interface thread that never gets round to the queued call (it is closing the window).
class StalledDispatcher : public Dispatcher {
 public:
  void Invoke(const std::function<void()>&) override {}
  void Post(std::function<void()> fn) override {
    std::lock_guard<std::mutex> g(mutex);
    queued.push_back(std::move(fn));
  }
  std::mutex mutex;
  std::deque<std::function<void()>> queued;
};

TEST_F(CompassReaderTest, StoppingReleasesAReaderWaitingForTheInterfaceAndDropsItsResult) {
  StartMeter();
  StalledDispatcher stalled;
  bool taken = false;
  auto reader = std::make_unique<CompassReader>(&stalled, link, [&](std::optional<CompassVector>) { taken = true; });
  ASSERT_TRUE(reader->Request());
  // Wait until the reading is done and its result queued for the interface.
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard<std::mutex> g(stalled.mutex);
      if (!stalled.queued.empty()) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(reader->Reads(), 1);
  reader->Stop();  // returns although the interface never ran the call
  EXPECT_FALSE(reader->InFlight());
  // The call the interface runs late does nothing.
  std::deque<std::function<void()>> late;
  {
    std::lock_guard<std::mutex> g(stalled.mutex);
    late.swap(stalled.queued);
  }
  for (auto& fn : late) fn();
  EXPECT_FALSE(taken);
  reader.reset();
  peer.Stop();
}

}  // namespace
}  // namespace dravion
