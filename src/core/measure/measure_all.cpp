/*
 * Tracks one measure-all run. Begin arms it at a transponder. Due decides at each cycle whether to
 * wait, save or end. Saved turns the table's answer into a step or an end, and each end is kept in
 * lastEnd_. A reading counts as fresh only when fresh_ equals tuning_, which ResultTaken sets only
 * for a measurement that started under the current tuning.
 */
#include "measure/measure_all.h"

namespace dravion {

void MeasureAllRun::Begin(int index, int count, int64_t nowMs) {
  active_ = true;
  position_ = index;
  maximum_ = count;
  lastStepMs_ = nowMs;
  // The record of the first transponder comes from a reading taken from now on.
  fresh_ = kNoTuning;
  lastEnd_ = MeasureAllEnd::kNone;
}

bool MeasureAllRun::End(MeasureAllEnd why) {
  if (!active_) return false;
  active_ = false;
  position_ = 0;
  lastEnd_ = why;
  return true;
}

MeasureAllRun::Action MeasureAllRun::Due(int64_t nowMs, const MeasureAllTable& table) {
  if (!active_ || nowMs - lastStepMs_ < pacingMs_) return Action::kWait;
  if (!table.present) {
    End(MeasureAllEnd::kNotSaved);
    return Action::kEnd;
  }
  if (table.full) {
    End(MeasureAllEnd::kReportFull);
    return Action::kEnd;
  }
  if (table.busy || !HasFreshReading()) return Action::kWait;
  return Action::kSave;
}

MeasureAllRun::Action MeasureAllRun::Saved(int64_t nowMs, bool added, bool fullNow) {
  if (!active_) return Action::kEnd;
  if (!added) {
    End(MeasureAllEnd::kNotSaved);
    return Action::kEnd;
  }
  // position_ counts from 0, so with maximum_ 5 the save at position 4 finishes the run. This
  // check comes before the full check, so a table that fills with the last record still ends as
  // kFinished.
  if (position_ >= maximum_ - 1) {
    End(MeasureAllEnd::kFinished);
    return Action::kEnd;
  }
  if (fullNow) {
    End(MeasureAllEnd::kReportFull);
    return Action::kEnd;
  }
  ++position_;
  lastStepMs_ = nowMs;
  return Action::kStep;
}

}  // namespace dravion
