// The level and MER of the last two minutes, for the trend strip of the measurement
// window: samples (time in ms, level, MER when the receiver has locked) are kept while
// they are no older than the window behind the newest one, and the highest level and MER
// seen since the last Clear are kept apart from them, so the peak stays known after its
// sample has left the window. Pure logic, no clock of its own: the caller passes times.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>

namespace dravion {

struct TrendSample {
  int64_t msecs = 0;
  double level = 0;
  std::optional<double> merDb;  // empty while the receiver has not locked
};

class LevelTrend {
 public:
  static constexpr int64_t kDefaultSpanMs = 120000;

  explicit LevelTrend(int64_t spanMs = kDefaultSpanMs);

  // Adds a sample and drops those older than span before it. A time earlier than the
  // newest kept sample (a clock step back) starts the trend afresh; peaks are kept.
  void Add(int64_t msecs, double level, std::optional<double> merDb);
  // "Сброс": no samples, no peaks.
  void Clear();

  const std::deque<TrendSample>& Samples() const { return samples_; }
  bool Empty() const { return samples_.empty(); }
  int64_t SpanMs() const { return spanMs_; }

  std::optional<TrendSample> Latest() const;
  // Highest level since Clear and when it was seen.
  std::optional<double> PeakLevel() const { return peakLevel_; }
  int64_t PeakLevelMsecs() const { return peakLevelMs_; }
  // Highest MER since Clear and when it was seen.
  std::optional<double> PeakMer() const { return peakMer_; }
  int64_t PeakMerMsecs() const { return peakMerMs_; }

 private:
  int64_t spanMs_;
  std::deque<TrendSample> samples_;
  std::optional<double> peakLevel_;
  int64_t peakLevelMs_ = 0;
  std::optional<double> peakMer_;
  int64_t peakMerMs_ = 0;
};

}  // namespace dravion
