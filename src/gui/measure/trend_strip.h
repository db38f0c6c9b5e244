// The trend strip of the measurement window: level (and MER once locked) over the last
// two minutes, with the highest level and MER since the last reset marked, so the
// installer sees the maximum while turning the dish. Drawn widget; what it shows is also
// its accessible description (current and peak values as text).
#pragma once
#include <QString>
#include <QWidget>
#include <optional>

#include "measure/level_trend.h"
#include "measure/tone_pitch.h"

namespace dravion {

class TrendStrip : public QWidget {
  Q_OBJECT

 public:
  explicit TrendStrip(QWidget* parent = nullptr);

  void AddSample(qint64 msecs, double level, std::optional<double> merDb);
  // "Сброс": empty strip, no peaks.
  void Clear();
  // The level axis (the level bar's range) and its unit text ("дБмкВ", "dBm").
  void SetLevelRange(int minimum, int maximum, const QString& unitText);

  const LevelTrend& Trend() const { return trend_; }
  // The text assistive technology reads; also the accessible description.
  QString ValueText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void UpdateAccessibleText();

  LevelTrend trend_;
  int levelMin_ = 40;
  int levelMax_ = 120;
  QString unit_;
};

// The MER axis of the strip, in dB: the whole range the meter reports.
inline constexpr double kTrendMerMaxDb = kMerScaleMaxDb;

}  // namespace dravion
