// TCompassForm: the meter's compass. A 300 ms timer reads the sensor, averages, calibrates
// and works out the heading; TCompassView shows the compass card that one-shot
// TCompassPaint threads draw off screen. Calibration (EC1..EC4) and the accuracy (EACC)
// are kept in the settings.
#pragma once
#include <QDialog>
#include <QImage>
#include <QTimer>
#include <memory>
#include <optional>

#include "common/worker_thread.h"
#include "compass/compass_logic.h"
#include "compass/compass_reader.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace dravion {

class SettingsStore;
class QtDispatcher;

// Draws the compass card for one heading into an image, on its own thread.
class TCompassPaint : public WorkerThread {
 public:
  TCompassPaint(Dispatcher* dispatcher, QSize size, QColor background, std::optional<double> heading,
                std::function<void(QImage)> done);
  ~TCompassPaint() override { Stop(); }
  // The drawing itself (also used directly by tests).
  static QImage Draw(QSize size, QColor background, const std::optional<double>& heading);

 protected:
  void Body() override;

 private:
  QSize size_;
  QColor background_;
  std::optional<double> heading_;
  std::function<void(QImage)> done_;
};

class TCompassView : public QWidget {
  Q_OBJECT
 public:
  explicit TCompassView(QWidget* parent = nullptr);
  ~TCompassView() override;
  // Takes a redraw only while no drawing is in progress.
  void SetHeading(const std::optional<double>& heading);
  bool Ready() const { return ready_; }
  const QImage& Picture() const { return picture_; }

 signals:
  void Drawn();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage picture_;
  bool ready_ = true;
  std::unique_ptr<QtDispatcher> dispatcher_;
  std::unique_ptr<TCompassPaint> paint_;
};

class TCompassForm : public QDialog {
  Q_OBJECT
 public:
  TCompassForm(TCommVX40& link, SettingsStore& settings, QWidget* parent = nullptr);
  ~TCompassForm() override;

  // One timer tick (the timer calls it; tests call it directly): blinks and asks the
  // reader for a reading unless one is still out. The reading is shown when it arrives.
  void Tick();
  // "Калибровка".
  void ToggleCalibration();
  bool MeterFound() const { return found_; }
  bool Calibrating() const { return calibrating_; }
  const CompassCalibration& Calibration() const { return cal_; }
  TCompassView* View() const { return view_; }
  QTimer& Timer() { return timer_; }
  CompassReader* Reader() const { return reader_.get(); }
  // Closing: the reader stopped, the sensor put to rest, the accuracy stored.
  void done(int result) override;

 signals:
  // A reading reached the window (shown or summed for the mean); `shown` when the fields
  // changed.
  void ReadingTaken(bool shown);

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Open();
  void Close();
  void TakeReading(const std::optional<CompassVector>& sample);

  TCommVX40& link_;
  SettingsStore& settings_;
  QLineEdit* editX_;
  QLineEdit* editY_;
  QLineEdit* editZ_;
  QLineEdit* editAngle_;
  QLabel* heading_;
  QLabel* shape_;
  QPushButton* calibrate_;
  QSlider* accuracy_;
  TCompassView* view_;
  QTimer timer_;
  std::unique_ptr<QtDispatcher> dispatcher_;
  std::unique_ptr<CompassReader> reader_;
  CompassCalibration cal_;
  CompassAverager averager_;
  bool calibrating_ = false;
  bool found_ = false;
  bool opened_ = false;
  bool lime_ = false;
};

}  // namespace dravion
