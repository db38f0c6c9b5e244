/*
 * Records timed level and MER samples in a deque trimmed to the span behind the newest, alongside
 * running peaks that outlive the window.
 */
#include "measure/level_trend.h"

#include <cmath>

namespace dravion {

LevelTrend::LevelTrend(int64_t spanMs) : spanMs_(spanMs > 0 ? spanMs : kDefaultSpanMs) {}

void LevelTrend::Add(int64_t msecs, double level, std::optional<double> merDb) {
  // A figure that is not a number would poison the peak comparisons; it is not a reading.
  if (!std::isfinite(level)) return;
  if (merDb && !std::isfinite(*merDb)) merDb.reset();

  // The front-only trim needs samples in time order, so a backward time restarts the deque; the
  // peaks are left alone.
  if (!samples_.empty() && msecs < samples_.back().msecs) samples_.clear();
  samples_.push_back({msecs, level, merDb});
  while (!samples_.empty() && samples_.front().msecs < msecs - spanMs_) samples_.pop_front();

  // Strictly greater, so a tie keeps the earlier time.
  if (!peakLevel_ || level > *peakLevel_) {
    peakLevel_ = level;
    peakLevelMs_ = msecs;
  }
  if (merDb && (!peakMer_ || *merDb > *peakMer_)) {
    peakMer_ = merDb;
    peakMerMs_ = msecs;
  }
}

void LevelTrend::Clear() {
  samples_.clear();
  peakLevel_.reset();
  peakMer_.reset();
  peakLevelMs_ = peakMerMs_ = 0;
}

std::optional<TrendSample> LevelTrend::Latest() const {
  if (samples_.empty()) return std::nullopt;
  return samples_.back();
}

}  // namespace dravion
