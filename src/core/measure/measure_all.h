// The run that measures and saves every transponder from the current one: its pacing, the
// reading each record is made from, and every way it ends.
//
// A record is saved only from a reading the worker took after the meter was tuned to the
// transponder it is saved for: every change of the parameters (the step to the next
// transponder, an edit, a reload) makes earlier readings stale, and a measurement counts
// only when the meter held the parameters in force when it started.
#pragma once
#include <cstdint>

namespace dravion {

// Why a run ended.
enum class MeasureAllEnd {
  kNone,        // not ended (running, or never started)
  kFinished,    // the last transponder was saved
  kStopped,     // stop or pause, the run's button pressed again, the window closing
  kFailed,      // a measurement failed
  kReportFull,  // the report table holds all the records it can
  kNotSaved,    // no report table takes the record, or it refused it
};

// The report table as the run sees it when a save is due.
struct MeasureAllTable {
  bool present = false;  // a report table is attached to the measurement window
  bool busy = false;     // it is still reading the meter's list
  bool full = false;     // no free slot is left
};

class MeasureAllRun {
 public:
  bool Active() const { return active_; }
  // The progress position (the current transponder, from 0) and maximum (the count).
  int Position() const { return position_; }
  int Maximum() const { return maximum_; }
  MeasureAllEnd LastEnd() const { return lastEnd_; }

  // Starts at transponder `index` of `count` at `nowMs`. The reading of the transponder
  // already tuned counts once it is taken after this call.
  void Begin(int index, int count, int64_t nowMs);
  // Ends a running run; false when none ran (nothing to end).
  bool End(MeasureAllEnd why);

  // The parameters changed: readings taken before belong to another tuning.
  void Retuned() { ++tuning_; }
  // The worker starts a measurement; `paramsSent` tells whether the meter holds the
  // parameters now in force (no send pending).
  void MeasurementStarted(bool paramsSent) { measuring_ = paramsSent ? tuning_ : kNoTuning; }
  // That measurement gave a result.
  void ResultTaken() {
    if (measuring_ == tuning_) fresh_ = tuning_;
    measuring_ = kNoTuning;
  }
  // A reading of the tuning now in force has been taken.
  bool HasFreshReading() const { return fresh_ == tuning_; }

  enum class Action { kWait, kSave, kStep, kEnd };
  // At a cycle: save when the pacing has passed since the last step and a fresh reading is
  // there, and the table takes it; wait while the table still loads; end (LastEnd says
  // why) when there is no table or it is full.
  Action Due(int64_t nowMs, const MeasureAllTable& table);
  // After a due save: `added` whether the table took the record, `fullNow` whether it is
  // full afterwards. kStep: step to the next transponder and go on; kEnd: the
  // run ended (LastEnd says why: finished, full, or not saved).
  Action Saved(int64_t nowMs, bool added, bool fullNow);

  int64_t PacingMs() const { return pacingMs_; }
  void SetPacingMs(int64_t ms) { pacingMs_ = ms; }

 private:
  static constexpr int64_t kNoTuning = -1;
  bool active_ = false;
  int position_ = 0;
  int maximum_ = 0;
  int64_t lastStepMs_ = 0;
  int64_t pacingMs_ = 3000;
  int64_t tuning_ = 0;
  int64_t measuring_ = kNoTuning;
  int64_t fresh_ = kNoTuning;
  MeasureAllEnd lastEnd_ = MeasureAllEnd::kNone;
};

}  // namespace dravion
