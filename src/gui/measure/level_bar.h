// The level bar of the measurement window: the signal level as a horizontal colour bar
// on a scale, blue at the low end turning to pure red at full scale, with a black marker
// at the highest level seen since the last reset. The drawing is kept as an image and
// rebuilt only when a value, the range or the caption changes; paint requests copy it.
// The peak never decays by itself: ResetPeak (also a double click, and the window's
// "Сброс") puts it back to the minimum.
#pragma once
#include <QImage>
#include <QString>
#include <QWidget>

namespace dravion {

class TPBPeak : public QWidget {
  Q_OBJECT

 public:
  explicit TPBPeak(QWidget* parent = nullptr);

  // Stores the value and redraws. The drawing clamps it into the range, so Value()
  // afterwards answers the clamped value.
  void SetValue(int value);
  int Value() const { return value_; }
  int Peak() const { return peak_; }

  // Peak = minimum, redraw.
  void ResetPeak();

  // New scale; the value and the peak go to the new minimum (the owner sets the value
  // in the new unit next). A step of 0 (or less) counts as 1; a maximum not above the
  // minimum becomes minimum + 1.
  void SetRange(int minimum, int maximum, int step);
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  int Step() const { return step_; }

  // Optional text centred at the bottom (empty in the measurement window).
  void SetCaption(const QString& caption);
  QString Caption() const { return caption_; }

  // Unit shown in the accessible description ("дБмкВ", "dBm"); not drawn.
  void SetUnitText(const QString& unit);

  // The kept drawing.
  QImage Image() const { return image_; }

  // What assistive technology reads: "<value>, peak <peak>, range <min> to <max>".
  QString ValueText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // A double click reset the peak (the owner may want to reset its trend as well).
  void PeakReset();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Redraw();
  void UpdateAccessibleText();

  int minimum_ = 0;
  int maximum_ = 100;
  int step_ = 10;
  int value_ = 0;
  int peak_ = 0;
  QString caption_;
  QString unit_;
  QImage image_;
};

}  // namespace dravion
