#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "measure/measure_all.h"

using namespace dravion;

namespace {

using Action = MeasureAllRun::Action;

// Plays a script on a run: B begin, T retuned, S a measurement starts with the parameters
// sent, s one starts while a send is pending, R its result.
void Play(MeasureAllRun& run, const std::string& script) {
  for (char c : script) {
    switch (c) {
      case 'B': run.Begin(0, 5, 0); break;
      case 'T': run.Retuned(); break;
      case 'S': run.MeasurementStarted(true); break;
      case 's': run.MeasurementStarted(false); break;
      case 'R': run.ResultTaken(); break;
      default: FAIL() << "unknown step " << c;
    }
  }
}

}  // namespace

// Only a reading started after the meter took the parameters now in force counts.
TEST(MeasureAll, ReadingBelongsToTheTuningInForce) {
  struct Case {
    const char* what;
    const char* script;
    bool fresh;
  };
  const Case cases[] = {
      {"measured after the step", "BTSR", true},
      {"measured before the step, result after it", "BSTR", false},
      {"measured while the send was pending", "BTsR", false},
      {"send pending, then sent and measured", "BTsRSR", true},
      {"started but no result yet", "BTS", false},
      {"a reading, then a retune", "BTSRT", false},
      {"a reading before the run started", "TSRB", false},
      {"a measurement under way when the run started", "TSBR", true},
  };
  for (const Case& c : cases) {
    MeasureAllRun run;
    Play(run, c.script);
    EXPECT_EQ(run.HasFreshReading(), c.fresh) << c.what;
  }
}

// When a save is due: the pacing from the last step, a fresh reading, and a table that
// takes the record; a missing or full table ends the run.
TEST(MeasureAll, SaveDueOnlyWithPacingReadingAndTable) {
  struct Case {
    const char* what;
    int64_t now;
    bool fresh;
    MeasureAllTable table;
    Action action;
    MeasureAllEnd end;
  };
  const MeasureAllTable ok{true, false, false};
  const Case cases[] = {
      {"before the pacing", 2999, true, ok, Action::kWait, MeasureAllEnd::kNone},
      {"pacing passed, fresh reading", 3000, true, ok, Action::kSave, MeasureAllEnd::kNone},
      {"pacing passed, no reading of this transponder", 9000, false, ok, Action::kWait, MeasureAllEnd::kNone},
      {"table still loading", 3000, true, {true, true, false}, Action::kWait, MeasureAllEnd::kNone},
      {"table full", 3000, true, {true, false, true}, Action::kEnd, MeasureAllEnd::kReportFull},
      {"table full, no reading yet", 3000, false, {true, false, true}, Action::kEnd, MeasureAllEnd::kReportFull},
      {"no table", 3000, true, {false, false, false}, Action::kEnd, MeasureAllEnd::kNotSaved},
  };
  for (const Case& c : cases) {
    MeasureAllRun run;
    run.Begin(0, 5, 0);
    if (c.fresh) Play(run, "SR");
    EXPECT_EQ(run.Due(c.now, c.table), c.action) << c.what;
    EXPECT_EQ(run.LastEnd(), c.end) << c.what;
    EXPECT_EQ(run.Active(), c.action != Action::kEnd) << c.what;
  }
  MeasureAllRun idle;
  EXPECT_EQ(idle.Due(100000, ok), Action::kWait);
}

// After each save: step on, or end at the last transponder, at a full table (only when
// transponders remain) or at a refused record.
TEST(MeasureAll, AfterASave) {
  struct Case {
    const char* what;
    int index, count;
    bool added, fullNow;
    Action action;
    MeasureAllEnd end;
  };
  const Case cases[] = {
      {"more to go", 2, 5, true, false, Action::kStep, MeasureAllEnd::kNone},
      {"the last one", 4, 5, true, false, Action::kEnd, MeasureAllEnd::kFinished},
      {"table full with more to go", 0, 5, true, true, Action::kEnd, MeasureAllEnd::kReportFull},
      {"table full at the last one", 4, 5, true, true, Action::kEnd, MeasureAllEnd::kFinished},
      {"record refused", 2, 5, false, false, Action::kEnd, MeasureAllEnd::kNotSaved},
  };
  for (const Case& c : cases) {
    MeasureAllRun run;
    run.Begin(c.index, c.count, 0);
    EXPECT_EQ(run.Saved(3000, c.added, c.fullNow), c.action) << c.what;
    EXPECT_EQ(run.LastEnd(), c.end) << c.what;
    EXPECT_EQ(run.Active(), c.action == Action::kStep) << c.what;
  }
}

// A run from the third of five transponders saves 3, 4 and 5, each from its own reading
// and 3 s after the step; a stop ends it once and nothing is due afterwards.
TEST(MeasureAll, WholeRunAndStop) {
  const MeasureAllTable ok{true, false, false};
  MeasureAllRun run;
  run.Begin(2, 5, 0);
  std::vector<int> saved;
  int64_t now = 0;
  while (run.Active() && now < 60000) {
    now += 500;
    const Action a = run.Due(now, ok);
    if (a == Action::kWait) {
      run.MeasurementStarted(true);  // the worker measures the transponder tuned
      run.ResultTaken();
      continue;
    }
    ASSERT_EQ(a, Action::kSave);
    saved.push_back(run.Position() + 1);
    if (run.Saved(now, true, false) == Action::kStep) run.Retuned();
  }
  EXPECT_EQ(saved, (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(run.LastEnd(), MeasureAllEnd::kFinished);
  EXPECT_EQ(run.Position(), 0);

  run.Begin(0, 5, 0);
  Play(run, "SR");
  EXPECT_TRUE(run.End(MeasureAllEnd::kStopped));
  EXPECT_FALSE(run.End(MeasureAllEnd::kFailed));  // said once: the first end stays
  EXPECT_EQ(run.LastEnd(), MeasureAllEnd::kStopped);
  EXPECT_EQ(run.Due(10000, ok), Action::kWait);
}
