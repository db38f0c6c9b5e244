/*
 * Builds the about dialog and the timed splash window. Both show the emblem that PaintEmblem draws
 * in a 100×100 box scaled to the rectangle it is given. The dialog names its labels so that
 * showEvent can find them again and refresh the version line and the help link for the current
 * language. The link runs the main window's help action when it can find one. The splash starts a
 * single-shot timer on its first show, and when the timer fires the splash closes itself and emits
 * SplashFinished.
 */
#include "app/about_form.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/localize_qt.h"
#include "app/startup.h"
#include "common/files.h"

namespace dravion {

namespace {

void CentreOnScreen(QWidget* w) {
  // Without a primary screen the window stays where it is; otherwise its centre goes to the centre
  // of the usable area, which excludes task bars.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
  }
}

// The emblem as a label picture.
class EmblemLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The emblem takes the largest square that fits, centred across and drawn from the top.
    const int side = std::min(width(), height());
    PaintEmblem(p, QRectF((width() - side) / 2.0, 0, side, side));
  }
};

}  // namespace

void PaintEmblem(QPainter& p, const QRectF& r) {
  // save and restore keep the caller's pen, brush and transform; the scale maps 100 units to each
  // side of the rectangle, so a non-square rectangle stretches the picture.
  p.save();
  p.translate(r.topLeft());
  p.scale(r.width() / 100.0, r.height() / 100.0);
  // Signal arcs from the satellite.
  p.setPen(QPen(QColor(38, 84, 125), 3, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 3; ++i) {
    const double s = 16 + i * 10;
    // Qt arc angles are in sixteenths of a degree: each arc runs 50° from 200°, with diameters 16,
    // 26 and 36 around the same centre (78, 18).
    p.drawArc(QRectF(78 - s / 2, 18 - s / 2, s, s), 200 * 16, 50 * 16);
  }
  // The satellite: body and two panels.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(38, 84, 125));
  p.drawRect(QRectF(74, 12, 9, 9));
  p.setBrush(QColor(80, 140, 200));
  p.drawRect(QRectF(62, 14, 10, 5));
  p.drawRect(QRectF(85, 14, 10, 5));
  // The dish on its mast.
  p.setBrush(QColor(200, 220, 238));
  p.setPen(QPen(QColor(38, 84, 125), 3));
  QPainterPath dish;
  dish.moveTo(14, 40);
  dish.quadTo(20, 82, 58, 86);
  // Closing the path joins the curve's end back to its start, which gives the filled bowl.
  dish.closeSubpath();
  p.drawPath(dish);
  p.drawLine(QPointF(36, 63), QPointF(52, 50));
  p.drawEllipse(QPointF(53, 49), 3, 3);
  p.drawLine(QPointF(30, 74), QPointF(26, 96));
  p.drawLine(QPointF(16, 96), QPointF(40, 96));
  p.restore();
}

// ---- TAboutForm ------------------------------------------------------------------------

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TAboutForm");
  setWindowTitle(QString::fromUtf8("О программе"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(231, 192);

  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setAutoFillBackground(true);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, Qt::white);
  panel->setPalette(pal);
  // The panel has the dialog's fixed 231×192 size, so its white background covers the whole
  // dialog.
  panel->setGeometry(0, 0, 231, 192);

  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(1);
  auto label = [&](const char* name, const QString& text) {
    auto* l = new QLabel(text, panel);
    // showEvent looks labels up by these names; renaming Label4 or LinkLabel1 stops their refresh.
    l->setObjectName(name);
    l->setAlignment(Qt::AlignHCenter);
    layout->addWidget(l);
    return l;
  };
  auto* image = new EmblemLabel(panel);
  image->setObjectName("Image1");
  image->setFixedHeight(40);
  layout->addWidget(image);
  label("Label1", QString::fromUtf8("Измеритель спутниковый"));
  QLabel* title = label("Label2", "Dravion");
  QFont titleFont("Liberation Serif", 20);
  titleFont.setItalic(true);
  titleFont.setBold(true);
  title->setFont(titleFont);
  label("Label3", QString::fromUtf8("Программное обеспечения для ПК"));
  label("Label4", Tr(153) + " " + kProgramVersion);
  // The link label opens the user manual in the browser: the frame's help command, which
  // picks the manual of the interface language; the English one without a frame.
  QLabel* link = label("LinkLabel1", QStringLiteral("<a href=\"manual\">Help</a>"));
  link->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // The href is not read: any activation runs the help action, or else opens the English manual
  // file as a local URL.
  connect(link, &QLabel::linkActivated, this, [this] {
    if (QAction* help = HelpAction()) {
      help->trigger();
      return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(
        QString::fromStdString(FindDataFile("help/Help_en.html"))));
  });
  auto* close = new QPushButton(QString::fromUtf8("Закрыть"), panel);
  close->setObjectName("Button1");
  close->setDefault(true);
  close->setAutoDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(close);
  row->addStretch();
  layout->addStretch();
  layout->addLayout(row);
}

QAction* TAboutForm::HelpAction() const {
  // Looks for the action named mnuHelp in the parent's top-level window; a dialog without a parent
  // never finds it.
  return parentWidget() ? parentWidget()->window()->findChild<QAction*>("mnuHelp") : nullptr;
}

void TAboutForm::showEvent(QShowEvent* event) {
  // The version line is built in code; refresh it for the current language.
  if (auto* l = findChild<QLabel*>("Label4")) l->setText(Tr(153) + " " + kProgramVersion);
  // The link says what the frame's help item says, in the same language.
  if (QAction* help = HelpAction()) {
    if (auto* l = findChild<QLabel*>("LinkLabel1")) {
      // Ampersands mark shortcut letters in action text, so they are removed, and the rest is
      // escaped before it goes into the link markup.
      const QString text = help->text().remove('&').toHtmlEscaped();
      l->setText(QStringLiteral("<a href=\"manual\">%1</a>").arg(text));
    }
  }
  QDialog::showEvent(event);
  // Centred after the base class has shown it, on every show.
  CentreOnScreen(this);
}

// ---- TAppTitleForm -----------------------------------------------------------------

TAppTitleForm::TAppTitleForm(int durationMs, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      timer_(new QTimer(this)) {
  setObjectName("TAppTitleForm");
  setFixedSize(479, 471);
  auto* version = new QLabel(Tr(153) + " " + kProgramVersion, this);
  version->setObjectName("Label1");
  QFont f("Liberation Sans");
  f.setPixelSize(19);
  f.setBold(true);
  version->setFont(f);
  version->setAutoFillBackground(true);
  QPalette pal = version->palette();
  pal.setColor(QPalette::Window, QColor(192, 192, 192));   // silver
  pal.setColor(QPalette::WindowText, ColorFromRef(8472088));  // dark blue
  version->setPalette(pal);
  version->adjustSize();
  // adjustSize first fits the label to its text, so this centres it across and puts it 24 pixels
  // above the bottom edge.
  version->move((width() - version->width()) / 2, height() - version->height() - 24);
  timer_->setSingleShot(true);
  timer_->setInterval(durationMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    // The flag is set before closing and the signal is emitted last, so receivers see the splash
    // already closed.
    finished_ = true;
    close();
    emit SplashFinished();
  });
}

void TAppTitleForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  CentreOnScreen(this);
  // The timer starts on the first show only; a show while it runs or after it fired does not
  // restart it.
  if (!timer_->isActive() && !finished_) timer_->start();
}

void TAppTitleForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  FillGradient(p, rect(), QColor(255, 255, 255), QColor(200, 220, 238));
  p.setPen(QPen(QColor(38, 84, 125), 2));
  // Inset so the 2-pixel pen stays inside the widget.
  p.drawRect(rect().adjusted(1, 1, -2, -2));
  // The emblem fills a 200×200 square at (140, 40), about centred across the 479-pixel width, with
  // the title at y 250 and the subtitle at y 320 below it.
  PaintEmblem(p, QRectF(140, 40, 200, 200));
  QFont title("Liberation Serif", 40);
  title.setItalic(true);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRect(0, 250, width(), 70), Qt::AlignCenter, "Dravion");
  QFont sub("Liberation Sans", 12);
  p.setFont(sub);
  p.drawText(QRect(0, 320, width(), 30), Qt::AlignCenter, Tr(36));
}

}  // namespace dravion
