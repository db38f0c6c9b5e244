/*
 * Provides the compass dialog, its card widget and the thread that draws the card. TCompassForm's
 * timer blinks an indicator and, while the meter was found at opening, asks the CompassReader for
 * a sample. TakeReading averages samples, widens the calibration while calibrating, computes the
 * heading and fills the fields, then passes the heading to TCompassView. The view starts a
 * TCompassPaint worker only once the previous drawing has delivered its image, and the worker
 * hands its image back through the view's dispatcher. Open runs on a show of a form that is not
 * open, and Close on done or destruction, so the sensor is started and stopped around the timer's
 * life.
 */
#include "compass/compass_form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

#include "app/localize_qt.h"
#include "link/link_batch.h"
#include "localize/messages.h"
#include "settings/settings.h"
#include "spectrum/qt_dispatcher.h"

namespace dravion {

// ---- TCompassPaint ---------------------------------------------------------------------

TCompassPaint::TCompassPaint(Dispatcher* dispatcher, QSize size, QColor background, std::optional<double> heading,
                             std::function<void(QImage)> done)
    : WorkerThread(dispatcher, "compasspaint"),
      size_(size),
      background_(background),
      heading_(heading),
      done_(std::move(done)) {}

void TCompassPaint::Body() {
  // Draw is static and uses only the copied size, colour and heading, so it touches no widget from
  // the worker thread.
  QImage image = Draw(size_, background_, heading_);
  Interface().Invoke([this, &image] { done_(std::move(image)); });
}

QImage TCompassPaint::Draw(QSize size, QColor background, const std::optional<double>& heading) {
  // expandedTo keeps the image at least 1x1, so a zero-sized view still yields a valid image to
  // fill and paint.
  QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  image.fill(background);
  // The card's geometry (circle, letters, dots, heading dot and needle) comes from
  // ComputeCompassCard; this function only paints it.
  const CompassCardGeometry g = ComputeCompassCard(size.width(), size.height(), heading);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor dial = ColorFromRef(0x814618);
  p.setPen(QPen(dial, 4));
  p.setBrush(ColorFromRef(0xC0C0C0));
  p.drawEllipse(QPoint(g.centre.x, g.centre.y), g.radius, g.radius);
  // Letters are drawn twice: first in black at 37 pixels as a shadow, then at 36 pixels in colour
  // on top, with the N in one colour and the other letters in another.
  for (int pass = 0; pass < 2; ++pass) {
    QFont font("Tahoma");
    font.setBold(true);
    font.setPixelSize(pass == 0 ? 37 : 36);
    p.setFont(font);
    for (const CardLetter& l : g.letters) {
      p.setPen(pass == 0 ? QColor(Qt::black) : (std::string(l.text) == "N" ? ColorFromRef(255) : ColorFromRef(0xFF3030)));
      // Each letter is centred in a 60x50 box around its point, 30 pixels to either side and 25
      // above and below.
      const QRect box(l.centre.x - 30, l.centre.y - 25, 60, 50);
      p.drawText(box, Qt::AlignCenter, QString::fromLatin1(l.text));
    }
  }
  p.setPen(Qt::NoPen);
  p.setBrush(ColorFromRef(0x818618));
  for (const CardPoint& d : g.dots) p.drawEllipse(QPoint(d.x, d.y), 4, 4);
  // The heading dot is drawn only when the geometry gives one, and 1 pixel larger than the marker
  // dots.
  if (g.headingDot) p.drawEllipse(QPoint(g.headingDot->x, g.headingDot->y), 5, 5);
  if (!g.needle.empty()) {
    QPolygon line;
    for (const CardPoint& n : g.needle) line << QPoint(n.x, n.y);
    // The needle is stroked twice along the same polyline, a 4-pixel pen under a 2-pixel one in
    // the dial colour, which gives an outlined line.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ColorFromRef(0x808080), 4));
    p.drawPolyline(line);
    p.setPen(QPen(dial, 2));
    p.drawPolyline(line);
  }
  return image;
}

// ---- TCompassView ----------------------------------------------------------------------

TCompassView::TCompassView(QWidget* parent) : QWidget(parent), dispatcher_(std::make_unique<QtDispatcher>(this)) {
  setObjectName("CompassView");
  setFixedSize(320, 275);
  setAccessibleName(Tr(Message(191)));
}

TCompassView::~TCompassView() {
  // Cancelling first releases a worker that waits on the interface, so resetting paint_, whose
  // destructor stops and joins it, does not block the destruction.
  dispatcher_->Cancel();
  paint_.reset();
}

void TCompassView::SetHeading(const std::optional<double>& heading) {
  // The accessible description follows every heading, including those that arrive while a drawing
  // runs and are skipped below.
  setAccessibleDescription(Tr(Message(192)) + " " + QString::fromStdString(CompassHeadingLabel(heading)));
  // ready_ is false while a drawing is out. Headings arriving then are dropped, not queued; the
  // first heading after the image arrives starts the next drawing.
  if (!ready_) return;
  ready_ = false;
  paint_.reset();  // the previous drawing has finished: joined here
  // Called after the join, so the dispatcher is ready to deliver for the new worker.
  dispatcher_->Reset();
  // The drawing uses the view's size at this moment; the callback sets ready_ again, so the next
  // heading can start a new drawing.
  paint_ = std::make_unique<TCompassPaint>(dispatcher_.get(), size(), ColorFromRef(0xC0C0C0), heading,
                                           [this](QImage image) {
                                             picture_ = std::move(image);
                                             ready_ = true;
                                             update();
                                             emit Drawn();
                                           });
  paint_->Start();
}

void TCompassView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Until the first drawing arrives, the view shows only the card background colour.
  if (picture_.isNull())
    p.fillRect(rect(), ColorFromRef(0xC0C0C0));
  else
    p.drawImage(0, 0, picture_);
}

// A double click or a resize marks the view ready, so the next heading starts a drawing even if
// one is still out; the old worker is then joined by paint_.reset() in SetHeading.
void TCompassView::mouseDoubleClickEvent(QMouseEvent*) { ready_ = true; }
void TCompassView::resizeEvent(QResizeEvent*) { ready_ = true; }

// ---- TCompassForm ----------------------------------------------------------------------

TCompassForm::TCompassForm(TCommVX40& link, SettingsStore& settings, QWidget* parent)
    : QDialog(parent), link_(link), settings_(settings), dispatcher_(std::make_unique<QtDispatcher>(this)) {
  setObjectName("TCompassForm");
  setWindowTitle("Compass");
  auto* grid = new QGridLayout(this);
  view_ = new TCompassView(this);
  grid->addWidget(view_, 0, 0, 1, 4);
  auto edit = [this](const char* name, const QString& accessible) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setAccessibleName(accessible);
    return e;
  };
  auto label = [this](const char* name, const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(name);
    if (buddy) l->setBuddy(buddy);
    return l;
  };
  editX_ = edit("Edit1", Tr(Message(184)));
  editY_ = edit("Edit2", Tr(Message(185)));
  editZ_ = edit("Edit3", Tr(Message(186)));
  editAngle_ = edit("Edit4", Tr(Message(187)));
  heading_ = new QLabel("---", this);
  heading_->setObjectName("HeadingLabel");
  heading_->setAccessibleName(Tr(Message(188)));
  shape_ = new QLabel(this);
  shape_->setObjectName("Shape1");
  shape_->setFixedSize(12, 12);
  shape_->setAccessibleName(Tr(Message(189)));
  calibrate_ = new QPushButton(Tr(Message(169)), this);
  calibrate_->setObjectName("Button1");
  calibrate_->setAccessibleName(Tr(Message(169)));
  accuracy_ = new QSlider(Qt::Horizontal, this);
  accuracy_->setObjectName("TrackBar1");
  accuracy_->setRange(kCompassAccuracyMin, kCompassAccuracyMax);
  accuracy_->setPageStep(2);
  accuracy_->setSingleStep(2);
  accuracy_->setTickPosition(QSlider::TicksAbove);
  accuracy_->setValue(1);
  accuracy_->setAccessibleName(Tr(Message(190)));
  grid->addWidget(label("Label1", "X:", editX_), 1, 0);
  grid->addWidget(editX_, 1, 1);
  grid->addWidget(label("Label2", "Y:", editY_), 2, 0);
  grid->addWidget(editY_, 2, 1);
  grid->addWidget(label("Label3", "Z:", editZ_), 3, 0);
  grid->addWidget(editZ_, 3, 1);
  grid->addWidget(label("Label4", "Angle:", editAngle_), 4, 0);
  grid->addWidget(editAngle_, 4, 1);
  grid->addWidget(heading_, 4, 2);
  grid->addWidget(shape_, 1, 3);
  grid->addWidget(calibrate_, 2, 2, 1, 2);
  grid->addWidget(label("Label5", "Accuracy", accuracy_), 5, 0);
  grid->addWidget(label("Label6", "Min", nullptr), 5, 1, Qt::AlignLeft);
  grid->addWidget(label("Label7", "Max", nullptr), 5, 2, Qt::AlignRight);
  grid->addWidget(accuracy_, 6, 0, 1, 4);
  connect(calibrate_, &QPushButton::clicked, this, &TCompassForm::ToggleCalibration);
  connect(accuracy_, &QSlider::valueChanged, this,
          [this](int v) { accuracy_->setAccessibleDescription(QString::number(v)); });
  timer_.setInterval(kCompassTickMs);
  connect(&timer_, &QTimer::timeout, this, &TCompassForm::Tick);
  // The reader's callback passes each sample, which may be empty, to TakeReading.
  reader_ = std::make_unique<CompassReader>(dispatcher_.get(), link_,
                                            [this](std::optional<CompassVector> v) { TakeReading(v); });
}

TCompassForm::~TCompassForm() { Close(); }

void TCompassForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ApplyToForm(this);
  // Set after ApplyToForm so the button shows the text for the current calibration state.
  calibrate_->setText(calibrating_ ? Tr(Message(168)) : Tr(Message(169)));
  // After Close has cleared opened_, a later show opens the form again.
  if (!opened_) Open();
}

void TCompassForm::Open() {
  opened_ = true;
  // The interface never waits on another operation's batch: busy counts as not found.
  found_ = TryLinkOperation(link_, [this] {
             // The sensor is started only when the probe succeeds. found_ depends on the operation
             // ending as kDone, so a busy link leaves the meter not found and the timer stopped.
             return link_.ProbeDevice() && StartCompassSensor(link_);
           }, kInterfaceLinkWait) == LinkTry::kDone;
  if (!found_) return;
  // The calibration is cleared before the stored one is loaded; the slider keeps its value unless
  // the settings supply an accuracy.
  cal_.Reset();
  int accuracy = accuracy_->value();
  if (LoadCompassSettings(settings_, cal_, accuracy)) accuracy_->setValue(accuracy);
  // The timer starts only when the meter was found.
  timer_.start();
}

void TCompassForm::Close() {
  // Close is reached from both done and the destructor; opened_ makes the second call do nothing.
  if (!opened_) return;
  opened_ = false;
  timer_.stop();
  // A reading still out is dropped: the reader is released from its wait and joined (it
  // finishes at most the exchanges of one reading) before the link is touched here.
  dispatcher_->Cancel();
  reader_->Stop();
  // The sensor goes back to rest when the meter was found at opening; the link the
  // opening left open is closed.
  TryLinkOperation(link_, [this] {
    if (found_) StopCompassSensor(link_);
    if (link_.LinkIsOpen()) link_.LinkClose();
    return true;
  }, kInterfaceLinkWait);
  // Cleared so a Tick before the next Open requests nothing.
  found_ = false;
  // The accuracy is stored on every close of an open form, even when the meter was not found.
  StoreCompassAccuracy(settings_, accuracy_->value());
}

void TCompassForm::done(int result) {
  Close();
  QDialog::done(result);
}

void TCompassForm::Tick() {
  // The indicator blinks on every tick, whether or not the meter was found.
  lime_ = !lime_;
  shape_->setStyleSheet(QString("background:%1;border-radius:6px;").arg(lime_ ? "#00ff00" : "#008080"));
  if (opened_ && found_) reader_->Request();
}

void TCompassForm::TakeReading(const std::optional<CompassVector>& sample) {
  // A reading delivered after Close is ignored.
  if (!opened_) return;
  // The averager returns a mean only on some ticks, depending on the slider's accuracy; a sample
  // that is only summed leaves the fields unchanged and is reported as ReadingTaken(false).
  const std::optional<CompassReading> mean = averager_.Tick(sample, accuracy_->value());
  if (!mean) {
    emit ReadingTaken(false);
    return;
  }
  // While calibrating, each mean widens the stored X and Y range before the heading is worked out
  // from it.
  if (calibrating_) cal_.Extend(mean->x, mean->y);
  const CompassHeading h = ComputeHeading(mean->x, mean->y, cal_);
  // The X and Y texts take the calibrated range, so they change as calibration widens it.
  editX_->setText(QString::fromStdString(CompassAxisText(mean->x, cal_.minX, cal_.maxX)));
  editY_->setText(QString::fromStdString(CompassAxisText(mean->y, cal_.minY, cal_.maxY)));
  editZ_->setText(QString::fromStdString(CompassZText(mean->z)));
  editAngle_->setText(QString::fromStdString(CompassAngleText(h)));
  heading_->setText(QString::fromStdString(CompassHeadingLabel(h.heading)));
  // The view skips this heading if its previous drawing is still out.
  view_->SetHeading(h.heading);
  emit ReadingTaken(true);
}

void TCompassForm::ToggleCalibration() {
  // Starting clears the range so it is rebuilt from the readings that follow; stopping stores it
  // in the settings.
  if (!calibrating_) {
    calibrating_ = true;
    cal_.Reset();
    calibrate_->setText(Tr(Message(168)));
  } else {
    calibrating_ = false;
    StoreCompassCalibration(settings_, cal_);
    calibrate_->setText(Tr(Message(169)));
  }
  // The accessible name tracks the visible text after each toggle.
  calibrate_->setAccessibleName(calibrate_->text());
}

void TCompassForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FillFormGradient(this, p, ColorFromRef(0xF7EEE6), ColorFromRef(0xFEFDFC));
}

}  // namespace dravion
