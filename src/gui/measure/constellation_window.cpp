#include "measure/constellation_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <algorithm>

#include "app/localize_qt.h"
#include "common/tables.h"
#include "measure/meas_figures.h"
#include "spectrum/qt_dispatcher.h"

namespace dravion {

namespace {

constexpr char kCaption[] = "Сигнальное созвездие";
constexpr char kResetCaption[] = "Сброс";
constexpr char kCloseCaption[] = "Закрыть";
constexpr char kViewHint[] = "Двойной щелчок очищает картинку";
// The window's place for the panel: left 5, top 25, 5 and 31 pixels less than the client.
constexpr int kPanelLeft = 5;
constexpr int kPanelTop = 25;
// The width the window is created with; the sizing rule widens it.
constexpr int kCreatedWidth = 76;
constexpr int kCreatedHeight = 136;
// The sizing rule alone would open the window at its least width (200), where the line
// beside the buttons is cut off and the clouds are hard to tell apart; it opens this wide.
constexpr int kOpenWidth = 400;
// The meter whose status layout the window reads: byte 3 carries the DVB-S2 modulation
// found (the other meters leave it 0, which reads as DVB-S QPSK).
constexpr int kDecodeVariant = kVariantVX30;

}  // namespace

// ---- TQPSKView ----------------------------------------------------------------------------

TQPSKView::TQPSKView(QWidget* parent) : QWidget(parent) {
  setObjectName("QPSKView");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(Tr(440));
  setToolTip(QString::fromUtf8(kViewHint));
  dispatcher_ = std::make_unique<QtDispatcher>(this);
  panel_ = std::make_unique<ConstellationPanel>(dispatcher_.get(),
                                                [this](ConstellationPicture&& picture) { Show(std::move(picture)); });
  panel_->SetSize(width(), height());
}

TQPSKView::~TQPSKView() {
  // The renderer is joined before the dispatcher and the kept picture go.
  panel_->Close();
}

void TQPSKView::AddSamples(const IqSample* samples, int count) {
  panel_->AddSamples(samples, std::clamp(count, 0, kMaxViewSamples));
}

void TQPSKView::Reset() {
  panel_->SetSize(width(), height());
  panel_->Reset();
}

void TQPSKView::Close() { panel_->Close(); }

void TQPSKView::Show(ConstellationPicture&& picture) {
  if (picture.width < 1 || picture.height < 1) {
    image_ = QImage();
  } else {
    // The picture's rows are 0xFFRRGGBB pixels: the layout of Format_RGB32.
    auto* pixels = new std::vector<uint32_t>(std::move(picture.pixels));
    image_ = QImage(reinterpret_cast<const uchar*>(pixels->data()), picture.width, picture.height,
                    picture.width * 4, QImage::Format_RGB32,
                    [](void* info) { delete static_cast<std::vector<uint32_t>*>(info); }, pixels);
  }
  setAccessibleDescription(QStringLiteral("%1: %2").arg(Tr(441)).arg(panel_->Histogram().LitCells()));
  update();
  emit PictureChanged();
}

void TQPSKView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (!image_.isNull()) p.drawImage(0, 0, image_);
}

void TQPSKView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  panel_->SetSize(width(), height());
}

void TQPSKView::mouseDoubleClickEvent(QMouseEvent* event) {
  Reset();
  event->accept();
}

// ---- TSVWindow ----------------------------------------------------------------------------

TSVWindow::TSVWindow(QWidget* parent) : QWidget(parent) {
  setObjectName("TSVWindow");
  setWindowTitle(QString::fromUtf8(kCaption));
  setAutoFillBackground(true);

  resetButton_ = new QPushButton(QString::fromUtf8(kResetCaption), this);
  resetButton_->setObjectName("Button1");
  resetButton_->setAccessibleName(QString::fromUtf8(kResetCaption));
  closeButton_ = new QPushButton(QString::fromUtf8(kCloseCaption), this);
  closeButton_->setObjectName("Button2");
  closeButton_->setAccessibleName(QString::fromUtf8(kCloseCaption));
  infoLabel_ = new QLabel(this);
  infoLabel_->setObjectName("InfoLabel");
  infoLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view_ = new TQPSKView(this);

  connect(resetButton_, &QPushButton::clicked, this, [this] { view_->Reset(); });
  connect(closeButton_, &QPushButton::clicked, this, [this] {
    // The frame holds the window in a sub-window: closing that closes both.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
    else close();
  });

  setMinimumWidth(200);
  lastSize_ = QSize(kCreatedWidth, kCreatedHeight);
  resize(sizeHint());
  lastSize_ = size();
  UpdateDescription();
  LayOut();
}

QSize TSVWindow::sizeHint() const {
  const ConstellationSize s = ConstellationWindowSize({kCreatedWidth, kCreatedHeight}, {kOpenWidth, kCreatedHeight});
  return {s.width, s.height};
}

TSVWindow::~TSVWindow() {
  view_->Close();
  if (!closedSent_) {
    closedSent_ = true;
    emit Closed();
  }
}

void TSVWindow::ResetView() { view_->Reset(); }

void TSVWindow::AddSamples(const TMeasBlock& block) {
  const int count = std::clamp(block.n, 0, std::min(TQPSKView::kMaxViewSamples, kMaxConstellationSamples));
  const MeasFigures f = DeriveMeasFigures(block.status, block.quality, block.ident, meterVariant_);
  haveMeasurement_ = true;
  lastLocked_ = f.locked;
  lastModulation_ = f.modulation;
  lastCount_ = count;
  view_->AddSamples(block.samples.data(), count);
  UpdateDescription();
}

void TSVWindow::SetMeterVariant(int variant) { meterVariant_ = variant < 0 ? kDecodeVariant : variant; }

QString TSVWindow::Description() const { return infoLabel_->text(); }

void TSVWindow::UpdateDescription() {
  QString text;
  if (!haveMeasurement_) {
    text = Tr(405);  // no data yet
  } else {
    const QString modulation =
        lastLocked_ && lastModulation_ >= 0 && lastModulation_ < static_cast<int>(kStandardModulationNames.size())
            ? QString::fromUtf8(kStandardModulationNames[lastModulation_])
            : Tr(404);  // not locked
    text = QStringLiteral("%1: %2, %3: %4").arg(Tr(442), modulation, Tr(443)).arg(lastCount_);
  }
  infoLabel_->setText(text);
  infoLabel_->setAccessibleName(text);
  setAccessibleDescription(text);
}

void TSVWindow::RefreshLanguage() {
  // The buttons are read out by their (translated) captions.
  resetButton_->setAccessibleName(resetButton_->text().remove(QLatin1Char('&')));
  closeButton_->setAccessibleName(closeButton_->text().remove(QLatin1Char('&')));
  view_->setAccessibleName(Tr(440));
  UpdateDescription();
}

void TSVWindow::LayOut() {
  resetButton_->setGeometry(5, 1, 75, 23);
  closeButton_->setGeometry(85, 1, 75, 23);
  infoLabel_->setGeometry(165, 1, std::max(0, width() - 170), 23);
  view_->setGeometry(kPanelLeft, kPanelTop, std::max(0, width() - kPanelLeft), std::max(0, height() - 31));
}

void TSVWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  LayOut();
  view_->Reset();
  RefreshLanguage();
}

void TSVWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!sizing_) {
    const ConstellationSize wanted =
        ConstellationWindowSize({lastSize_.width(), lastSize_.height()}, {width(), height()});
    if (wanted.width != width() || wanted.height != height()) {
      sizing_ = true;
      const QSize delta(wanted.width - width(), wanted.height - height());
      // Inside the frame the sub-window carries the size; it passes it on to this widget.
      if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->resize(sub->size() + delta);
      else resize(wanted.width, wanted.height);
      sizing_ = false;
    }
  }
  lastSize_ = size();
  LayOut();
  // A resize runs an update without samples: a decay step and, when no drawing runs, a
  // redraw at the new size.
  if (!sizing_) view_->AddSamples(nullptr, 0);
}

void TSVWindow::closeEvent(QCloseEvent* event) {
  view_->Close();
  QWidget::closeEvent(event);
  if (!closedSent_) {
    closedSent_ = true;
    emit Closed();
  }
}

}  // namespace dravion
