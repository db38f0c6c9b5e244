// How often the measurement vector is asked for: the measurement thread wired to the
// link sends one 0x65 per measurement, and a meter that stays silent gets the link's
// attempts count of requests before the thread reports the failure.
#include <gtest/gtest.h>

#include <chrono>

#include "link/comm_vx40.h"
#include "measure/meas_commands.h"
#include "measure/meas_thread.h"
#include "sim_test_util.h"
#include "support/waitable_dispatcher.h"

namespace dravion {
namespace {

using namespace std::chrono_literals;

TEST(MeasVectorRetry, ThreadAndLinkTogetherSendTheLinksAttemptsCount) {
  sim::test::SimMeterLink bench;
  ASSERT_TRUE(bench.ok);
  std::shared_ptr<sim::SimMeter> meter = bench.meter;
  TCommVX40& link = bench.link;
  link.Timeouts().measVectorMs = 200;
  ASSERT_EQ(link.Attempts(), 2);

  test::WaitableDispatcher d;
  TMeasThread thread(d, MakeMeasureHook(link));
  thread.PauseSleep = 1ms;
  int results = 0, failures = 0;
  int requestsAtResult = -1, requestsAtFailure = -1;
  thread.OnPrepare = [&](TMeasBlock& block, TMeasThread& t) {
    block.mode = 2;
    block.n = 16;
    t.Paused = failures > 0;
  };
  thread.OnResult = [&](const TMeasBlock&) {
    if (++results == 1) {
      requestsAtResult = meter->RequestCount(0x65);
      // From now on the meter stays silent on the measurement vector.
      meter->AddFault(*sim::ParseFaultRule("drop,cmd=0x65"));
    }
  };
  thread.OnFailure = [&] {
    if (++failures == 1) requestsAtFailure = meter->RequestCount(0x65);
  };
  thread.Start();
  ASSERT_TRUE(d.WaitUntil([&] { return failures >= 1; }, 20s));
  thread.Stop();

  EXPECT_EQ(results, 1);
  EXPECT_EQ(requestsAtResult, 1);  // one request per answered measurement
  // The silent cycle: the link's two attempts, not two thread attempts of two each.
  EXPECT_EQ(requestsAtFailure, 1 + link.Attempts());
  EXPECT_EQ(link.ErrorMask(), kErrFormat);  // no answer to the measurement vector
}

}  // namespace
}  // namespace dravion
