// The channel-table poller's requests and its end: a new reading asked for while an
// earlier one is under way is never lost, and a reading that never completes (a table
// longer than one answer fails every poll) ends after the read limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "measure/channel_table.h"
#include "measure/channel_table_poller.h"
#include "support/waitable_dispatcher.h"

using namespace dravion;
using namespace std::chrono_literals;

namespace {

using test::WaitableDispatcher;

ChannelEntry Entry(const char* name, uint8_t type) {
  ChannelEntry e;
  e.SetName(name);
  e.serviceType = type;
  return e;
}

bool WaitForCycles(const ChannelTablePoller& t, uint64_t n) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (t.Cycles() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// What the meter saw and what reached the window.
struct Record {
  std::mutex mutex;
  std::vector<int> parts;
  std::vector<std::string> firstNames;  // per OnTable call: the first entry's name, or ""
  int gaveUp = 0;
};

}  // namespace

// A second request arrives while the first reading is in its pauses around the start
// command, or while its first poll is on the wire. Either way the meter is asked to start
// again, the first reading's result never reaches the window, and the window gets the
// table of the second reading.
TEST(ChannelTablePollerRequests, RequestDuringAnEarlierReadingStartsAgain) {
  struct Case {
    const char* name;
    int askAgainAtPart;  // the request comes while this part of the first reading runs
    std::vector<int> parts;
  };
  const std::vector<Case> cases = {
      {"during the restart pauses", 1, {1, 1, 2}},
      {"during the first poll", 2, {1, 2, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitableDispatcher d;
    Record rec;
    int starts = 0;
    ChannelTablePoller* self = nullptr;
    ChannelTablePoller t(
        d,
        [&](int part, int& status, int& count, std::vector<ChannelEntry>& entries) {
          bool askAgain = false;
          {
            std::lock_guard lock(rec.mutex);
            rec.parts.push_back(part);
            if (part == 1) ++starts;
            askAgain = starts == 1 && part == c.askAgainAtPart &&
                       std::count(rec.parts.begin(), rec.parts.end(), part) == 1;
          }
          if (askAgain) self->StartReading();  // the tuning changed meanwhile
          if (part == 2) {
            // The table of the transponder tuned at the last start.
            entries = {Entry(starts == 1 ? "Old" : "New", 1)};
            status = 0;
            count = 1;
          }
          return true;
        },
        nullptr);
    self = &t;
    t.IdleSleep = 1ms;
    t.RestartSleep = 1ms;
    t.OnTable = [&](int, int count, const std::vector<ChannelEntry>& entries) {
      rec.firstNames.push_back(count > 0 && !entries.empty() ? entries[0].Name() : "");
    };
    t.Start();
    t.StartReading();
    ASSERT_TRUE(d.WaitUntil([&] { return !rec.firstNames.empty(); }));
    ASSERT_TRUE(WaitForCycles(t, t.Cycles() + 3));
    t.Stop();
    std::lock_guard lock(rec.mutex);
    EXPECT_EQ(rec.parts, c.parts);
    EXPECT_EQ(rec.firstNames, (std::vector<std::string>{"New"}));
    EXPECT_TRUE(t.Idle());
    EXPECT_FALSE(t.RestartPending());
  }
}

// A table the meter cannot hand over (more than 30 services: every poll's answer is too
// long and fails), or a meter that answers "still reading" for ever: the reading ends
// after the read limit, the window hears of it once, and the meter is not polled again.
TEST(ChannelTablePollerEnd, ReadingThatNeverCompletesEndsAfterTheLimit) {
  Bytes tooLong(1 + 31 * kChannelEntrySize, 0);
  tooLong[0] = 31;
  struct Case {
    const char* name;
    Bytes answer;
  };
  const std::vector<Case> cases = {
      {"31 services", tooLong},
      {"status 2 for ever", Bytes{2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitableDispatcher d;
    std::atomic<int> polls{0};
    int tables = 0;
    int gaveUp = 0;
    ChannelTablePoller t(
        d,
        [&](int part, int& status, int& count, std::vector<ChannelEntry>& entries) {
          if (part != 2) return true;
          ++polls;
          return DecodeChannelTableAnswer(c.answer.data(), c.answer.size(), status, count, entries);
        },
        nullptr);
    t.IdleSleep = 1ms;
    t.RestartSleep = 1ms;
    t.FailedPollSleep = 1ms;
    t.ReadLimit = 60ms;
    t.OnTable = [&](int status, int count, const std::vector<ChannelEntry>&) {
      ++tables;
      EXPECT_TRUE(status == 0 || status == 2);
      EXPECT_LE(count, 0);
    };
    t.OnGaveUp = [&] { ++gaveUp; };
    t.Start();
    t.StartReading();
    ASSERT_TRUE(d.WaitUntil([&] { return gaveUp == 1; }));
    const int pollsAtEnd = polls;
    EXPECT_GE(pollsAtEnd, 2);
    EXPECT_TRUE(t.Idle());
    // Idle from now on: many more cycles, no more polls.
    ASSERT_TRUE(WaitForCycles(t, t.Cycles() + 20));
    EXPECT_EQ(polls, pollsAtEnd);
    // A new request reads again.
    t.StartReading();
    ASSERT_TRUE(d.WaitUntil([&] { return gaveUp == 2; }));
    EXPECT_GT(polls, pollsAtEnd);
    t.Stop();
    std::lock_guard lock(d.mutex);
    EXPECT_EQ(tables, polls.load());
  }
}

// Time spent paused does not count towards the read limit: a window paused for longer
// than the limit still reads the table when it resumes.
TEST(ChannelTablePollerEnd, PausedTimeDoesNotCountTowardsTheLimit) {
  WaitableDispatcher d;
  std::atomic<bool> paused{false};
  std::atomic<int> polls{0};
  int gaveUp = 0;
  bool done = false;
  ChannelTablePoller t(
      d,
      [&](int part, int& status, int& count, std::vector<ChannelEntry>& entries) {
        if (part != 2) return true;
        if (++polls < 3) {
          status = 2;
          count = -1;
          // The measurement window pauses during the first poll.
          if (polls == 1) paused = true;
          return true;
        }
        entries = {Entry("A", 1)};
        status = 0;
        count = 1;
        return true;
      },
      &paused);
  t.IdleSleep = 1ms;
  t.RestartSleep = 1ms;
  t.ReadLimit = 200ms;
  t.OnTable = [&](int, int count, const std::vector<ChannelEntry>&) { done = done || count == 1; };
  t.OnGaveUp = [&] { ++gaveUp; };
  t.Start();
  t.StartReading();
  ASSERT_TRUE(d.WaitUntil([&] { return polls.load() == 1; }));
  // Paused for well over the limit (counted in idle cycles of 1 ms, not slept here).
  ASSERT_TRUE(WaitForCycles(t, t.Cycles() + 400));
  EXPECT_EQ(polls, 1);
  paused = false;
  t.Wake();
  ASSERT_TRUE(d.WaitUntil([&] { return done; }));
  t.Stop();
  EXPECT_EQ(gaveUp, 0);
  EXPECT_EQ(polls, 3);
}
