// TAboutForm (the About box) and TAppTitleForm (the start-up splash).
#pragma once
#include <QDialog>
#include <QWidget>
#include <functional>

class QAction;
class QTimer;

namespace dravion {

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The frame's "Помощь" item, when the box belongs to a frame.
  QAction* HelpAction() const;
};

class TAppTitleForm : public QWidget {
  Q_OBJECT
 public:
  // Closes itself `durationMs` after it is shown (3000 ms at start-up).
  explicit TAppTitleForm(int durationMs = 3000, QWidget* parent = nullptr);
  bool Finished() const { return finished_; }

 signals:
  void SplashFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer* timer_;
  bool finished_ = false;
};

// Draws the program's emblem (a dish aimed at a satellite) into the rectangle.
void PaintEmblem(class QPainter& painter, const QRectF& rect);

}  // namespace dravion
