/*
 * Builds the frame's control bar, status bar and spectra dock, and connects their controls to the
 * first open measurement or spectrum document. The constructor takes the central widget and sets a
 * TControlBar of TBand panels above the MDI area. UpdateFramePanels recomputes band visibility and
 * enabled states from the open documents through ComputePanelStates; it runs at construction, on
 * every sub-window activation and after marker commands. Windows push their state back through
 * WindowChanged with a bit set of parts. User input goes the other way through RoutePanelChange,
 * UnitChosen, the event filter on the edit fields and the spectrum-window calls.
 */
#include "app/frame_panels.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/document.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/spectra_panel.h"
#include "app/status_panel.h"
#include "localize/catalogue.h"
#include "measure/meas_view.h"

namespace dravion {

namespace {

// These are the bar's background colour and the bottom colour of each band's gradient; kBandTop is
// the gradient's top.
const QColor kBarColour(200, 220, 238);
const QColor kBandTop(238, 243, 249);
// The gap in pixels between bands in a row and between rows.
constexpr int kBandGap = 2;
constexpr int kStackGap = 10;  // LNB and device panels one below the other

// The UTF-8 literals in the source, such as the Russian captions and hints, become QStrings here.
QString U(const char* s) { return QString::fromUtf8(s); }

// NameBarControls and the other lookups find controls by the object names these helpers set, so
// renaming one breaks its lookup.
QLabel* AddLabel(QBoxLayout* l, QWidget* parent, const char* name, const char* caption) {
  auto* label = new QLabel(U(caption), parent);
  label->setObjectName(name);
  l->addWidget(label);
  return label;
}

QComboBox* AddCombo(QBoxLayout* l, QWidget* parent, const char* name, int width) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setMinimumWidth(width);
  // AdjustToContents lets the box grow to its longest item, while the minimum width keeps a short
  // list from shrinking below `width`.
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  l->addWidget(box);
  return box;
}

QLineEdit* AddEdit(QBoxLayout* l, QWidget* parent, const char* name, int width, bool readOnly = false) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setFixedWidth(width);
  edit->setReadOnly(readOnly);
  l->addWidget(edit);
  return edit;
}

QToolButton* AddButton(QBoxLayout* l, QWidget* parent, const char* name, const QString& text, const char* hint,
                       const QIcon& icon = {}) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  if (!icon.isNull()) {
    b->setIcon(icon);
    // An icon-only button keeps its text, but NameBarControls names it from its hint.
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }
  // A null hint leaves no tooltip. NameBarControls then skips the button in its tooltip loop and
  // names the "..." buttons after their menu actions.
  if (hint) {
    b->setToolTip(U(hint));
    b->setStatusTip(U(hint));
  }
  b->setAutoRaise(true);
  l->addWidget(b);
  return b;
}

// A small drawn icon for the tool buttons that have no standard picture.
QIcon DrawnIcon(const std::function<void(QPainter&)>& draw) {
  // A 16x16 transparent pixmap. The drawing lambdas use its pixels as coordinates.
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  return QIcon(pm);
}

QIcon MagnifierIcon(const char* sign) {
  const QString s = QString::fromLatin1(sign);
  return DrawnIcon([s](QPainter& p) {
    p.setPen(QPen(QColor(30, 60, 110), 1.6));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
    // "+" adds the vertical stroke. Any non-empty sign draws the horizontal one, so "-" gives a
    // minus and "" a plain magnifier.
    if (s.contains('+')) p.drawLine(QPointF(6, 3.5), QPointF(6, 8.5));
    if (!s.isEmpty()) p.drawLine(QPointF(3.5, 6), QPointF(8.5, 6));
  });
}

// What assistive technology reads for the bar's controls, in the chosen language: a field
// or list is named by the label before it, an icon button by its hint, the arrow buttons
// by their field and direction.
void NameBarControls(QWidget* bar, TMainWindow& frame) {
  // The lookup searches the whole bar subtree by object name. It returns null for a name not
  // built, and each loop below then skips that pair.
  auto find = [bar](const char* name) { return bar->findChild<QWidget*>(QString::fromLatin1(name)); };
  auto caption = [](const QLabel* label) {
    // Mnemonic ampersands and trailing colons are removed, so a caption like "&Единицы:" reads
    // "Единицы".
    QString t = label->text().remove('&').trimmed();
    while (t.endsWith(':')) t.chop(1);
    return t.trimmed();
  };
  const std::pair<const char*, const char*> labelled[] = {
      {"UnitsLabel", "UnitsBox"},          {"LnbProfileLabel", "LnbProfileEdit"}, {"LnbActiveLabel", "LnbBox"},
      {"SatelliteLabel", "SatelliteEdit"}, {"TransponderLabel", "TransponderEdit"}, {"LoLabel", "LoBox"},
      {"PolLabel", "PolBox"},              {"AttLabel", "AttBox"},                 {"CentreLabel", "CentreEdit"},
      {"IfLabel", "IfEdit"},               {"SpanLabel", "SpanBox"}};
  for (const auto& [labelName, controlName] : labelled) {
    auto* label = qobject_cast<QLabel*>(find(labelName));
    QWidget* control = find(controlName);
    if (!label || !control) continue;
    // The buddy makes the label's mnemonic move focus to the control.
    label->setBuddy(control);
    control->setAccessibleName(caption(label));
  }
  const std::pair<const char*, const char*> arrows[] = {
      {"CentreUpDown", "CentreEdit"}, {"IfUpDown", "IfEdit"}, {"TransponderUpDown", "TransponderEdit"}};
  for (const auto& [arrowsName, fieldName] : arrows) {
    // Arrow buttons take their field's accessible name plus a direction text. This relies on the
    // labelled loop above having named the field already.
    auto* upDown = qobject_cast<TUpDown*>(find(arrowsName));
    QWidget* field = find(fieldName);
    if (!upDown || !field) continue;
    upDown->UpButton()->setAccessibleName(field->accessibleName() + ", " + Tr(470));
    upDown->DownButton()->setAccessibleName(field->accessibleName() + ", " + Tr(471));
  }
  if (QWidget* title = find("TitleEdit")) title->setAccessibleName(Tr(472));
  if (QWidget* marker = find("MarkerEdit")) marker->setAccessibleName(Tr(473));
  // The "..." buttons run a menu command: they read as that command.
  const std::pair<const char*, const char*> commands[] = {{"LnbProfileButton", "mnuLnbSettings"},
                                                          {"SatelliteButton", "mnuSatDirectory"}};
  for (const auto& [buttonName, actionName] : commands) {
    QWidget* button = find(buttonName);
    QAction* action = frame.Action(QString::fromLatin1(actionName));
    // The name is read from the action's text at this call, so it follows the language active at
    // the time.
    if (button && action) button->setAccessibleName(action->text().remove('&').trimmed());
  }
  for (QToolButton* b : bar->findChildren<QToolButton*>()) {
    // Buttons driven by a QAction, such as the marker button, are skipped. So are buttons without
    // a tooltip, like the "..." ones, which were named above.
    if (b->defaultAction() || b->toolTip().isEmpty()) continue;
    // A button that shows only an icon, or one character such as "+" or "Z", is read as its
    // tooltip.
    if (b->toolButtonStyle() == Qt::ToolButtonIconOnly || b->text().trimmed().size() <= 1)
      b->setAccessibleName(b->toolTip());
  }
}

}  // namespace

// ---- TUpDown ----------------------------------------------------------------------------

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  up_ = new QToolButton(this);
  up_->setObjectName("UpButton");
  up_->setArrowType(Qt::UpArrow);
  down_ = new QToolButton(this);
  down_->setObjectName("DownButton");
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    // Two 16x11 buttons stacked make a 22-pixel column beside the edit.
    b->setFixedSize(16, 11);
    // NoFocus keeps the focus in the edit when an arrow is clicked, so the edit's focus-out
    // handling in eventFilter does not run on each click.
    b->setFocusPolicy(Qt::NoFocus);
    l->addWidget(b);
  }
  // Clicks are re-emitted as the Up and Down signals that the panels connect to.
  connect(up_, &QToolButton::clicked, this, &TUpDown::Up);
  connect(down_, &QToolButton::clicked, this, &TUpDown::Down);
}

// ---- TBand / TControlBar ----------------------------------------------------------------

TBand::TBand(const char* name, QWidget* parent) : QFrame(parent) {
  setObjectName(name);
  setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
}

void TBand::paintEvent(QPaintEvent* e) {
  {
    QPainter p(this);
    FillGradient(p, rect(), kBandTop, kBarColour);
  }
  QFrame::paintEvent(e);
}

TControlBar::TControlBar(QWidget* parent) : QWidget(parent) { setObjectName("ControlBar"); }

void TControlBar::SetBands(std::vector<TBand*> leading, TBand* lnb, TBand* device, std::vector<TBand*> trailing) {
  // The bands are only stored here; LayOut places them. Leading and trailing bands flow in rows,
  // and the LNB and device bands are handled as a pair.
  leading_ = std::move(leading);
  lnb_ = lnb;
  device_ = device;
  trailing_ = std::move(trailing);
}

void TControlBar::LayOut() {
  // The width has a floor of 200, so a bar not yet sized still gets a usable layout.
  const int width = std::max(this->width(), 200);
  int x = 0, y = 0, rowH = 0, bottom = 0;
  auto place = [&](QWidget* band) {
    const QSize s = band->sizeHint().expandedTo(band->minimumSize());
    // A band with a bounded maximum width, such as the LNB band after setFixedWidth, takes that
    // width. The others take their size hint.
    const int w = band->maximumWidth() < QWIDGETSIZE_MAX ? band->maximumWidth() : s.width();
    // The band wraps to a new row when it would pass the right edge. The first band of a row is
    // placed even when it is wider than the bar.
    if (x > 0 && x + w > width) {
      y += rowH + kBandGap;
      x = 0;
      rowH = 0;
    }
    band->setGeometry(x, y, w, s.height());
    x += w + kBandGap;
    rowH = std::max(rowH, s.height());
    bottom = std::max(bottom, y + s.height());
  };
  for (TBand* b : leading_)
    if (!b->isHidden()) place(b);
  // The stacked layout is used only when both bands exist and both are visible. With only one of
  // them, it flows like the others.
  const bool both = lnb_ && device_ && !lnb_->isHidden() && !device_->isHidden();
  if (both) {
    // Side by side the two panels would be one row; the right one goes below the other
    // and both start at the left edge.
    if (x > 0) {
      y += rowH + kBandGap;
      x = 0;
      rowH = 0;
    }
    // The LNB band takes its fixed width as place() would, while the device band takes only its
    // hint.
    const QSize ls(lnb_->maximumWidth() < QWIDGETSIZE_MAX ? lnb_->maximumWidth() : lnb_->sizeHint().width(),
                   lnb_->sizeHint().height());
    const QSize ds = device_->sizeHint();
    lnb_->setGeometry(0, y, ls.width(), ls.height());
    // The device band sits kStackGap below the LNB band, and both start at x 0.
    device_->setGeometry(0, y + ls.height() + kStackGap, ds.width(), ds.height());
    // The trailing bands go right of the wider of the two, in a row as tall as the stack. With an
    // LNB band of 600x30 and a device band of 400x28, x becomes 602 and rowH 68.
    x = std::max(ls.width(), ds.width()) + kBandGap;
    rowH = ls.height() + kStackGap + ds.height();
    bottom = std::max(bottom, y + rowH);
  } else {
    if (lnb_ && !lnb_->isHidden()) place(lnb_);
    if (device_ && !device_->isHidden()) place(device_);
  }
  for (TBand* b : trailing_)
    if (!b->isHidden()) place(b);
  // The bar is two pixels taller than its lowest band. With every band hidden, it collapses to
  // height 0.
  setFixedHeight(bottom > 0 ? bottom + 2 : 0);
}

void TControlBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kBarColour);
}

void TControlBar::contextMenuEvent(QContextMenuEvent* e) {
  // The provider is asked at each right click, so ContextMenu can bring the check mark up to date
  // before the menu opens.
  if (!menu_) return;
  if (QMenu* m = menu_()) m->exec(e->globalPos());
}

// ---- TFramePanels -----------------------------------------------------------------------

TFramePanels::TFramePanels(TMainWindow& frame) : QObject(&frame), frame_(frame) {
  // The panels are a QObject child of the frame, so the frame deletes them.
  setObjectName("FramePanels");
  // The control bar stands above the documents.
  QWidget* mdi = frame_.takeCentralWidget();
  // The MDI area is taken out and put back as the second, stretched child of a column under the
  // control bar. TDocumentPlacer's deferred fit later activates this column's layout.
  auto* centre = new QWidget(&frame_);
  centre->setObjectName("FrameClient");
  auto* column = new QVBoxLayout(centre);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bar_ = new TControlBar(centre);
  column->addWidget(bar_);
  column->addWidget(mdi, 1);
  frame_.setCentralWidget(centre);

  // The status bar is built before BuildBands, and the progress bar taken from it at the end is
  // driven through controls_.
  status_ = new TFrameStatusBar(state_.deviceStatus, &frame_);
  frame_.setStatusBar(status_);

  spectra_ = new TSpectraPanel(&frame_);
  frame_.addDockWidget(Qt::RightDockWidgetArea, spectra_);
  // The dock starts hidden; ApplySpectraPanelRules shows it once a spectrum window exists.
  spectra_->hide();
  // Both callbacks look things up when they are called, so they follow whichever spectrum window
  // is first at that moment.
  spectra_->SetWindowFinder([this] { return FirstSpectrum(); });
  spectra_->SetExportCommand([this] {
    if (QAction* a = frame_.Action("mnuExport")) a->trigger();
  });

  menu_ = new QMenu(&frame_);
  menu_->setObjectName("ControlBarMenu");
  spectraItem_ = menu_->addAction(U("Спектры и транспондеры"));
  spectraItem_->setObjectName("mnuSpectraPanel");
  spectraItem_->setCheckable(true);
  connect(spectraItem_, &QAction::triggered, this, [this](bool checked) {
    // A manual toggle stores the choice in showWish_. A true wish is used up by the next
    // ApplySpectraPanelRules, and a false one stops the panel from being reshown there.
    showWish_ = checked;
    spectra_->setVisible(checked);
    UpdateFramePanels();
  });
  bar_->SetContextMenuProvider([this] { return ContextMenu(); });

  BuildBands();
  controls_.progress = status_->Progress();

  // The firmware button of the tool bar.
  if (QToolBar* tools = frame_.findChild<QToolBar*>("ToolBar1")) {
    // Without a tool bar of this name, the firmware action is not added and no style is set.
    if (QAction* fw = frame_.Action("tbFirmware")) tools->addAction(fw);
    // The tool bar gets the same gradient colours as the bands: kBandTop at the top, kBarColour at
    // the bottom.
    tools->setStyleSheet("QToolBar#ToolBar1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                         " stop:0 rgb(238,243,249), stop:1 rgb(200,220,238)); border: 0; }");
  }
  // The hint of the last command executed goes into the status bar.
  for (QAction* a : frame_.findChildren<QAction*>()) {
    // Every action that exists at this point is connected, including the marker action made in
    // BuildBands. Actions created after the constructor get no status-bar hint.
    connect(a, &QAction::triggered, status_, [this, a] { status_->SetHintText(a->statusTip()); });
  }
  status_->SetAfterTick([this] {
    // "Таблица спектров" only for the VX-40 or while no meter is identified.
    QAction* table = frame_.Action("mnuSpectraTable");
    // The action must exist and the frame must offer the command; otherwise its state is left
    // alone.
    if (table && frame_.HasCommand("mnuSpectraTable")) {
      const int v = Meter().variant;
      // The table is enabled for variant 0 or any negative variant, which means no meter
      // identified; every other variant disables it.
      table->setEnabled(v == 0 || v < 0);
    }
  });
  // Every sub-window activation reruns the whole panel update.
  connect(frame_.MdiArea(), &QMdiArea::subWindowActivated, this, [this] { UpdateFramePanels(); });
  frame_.AddLanguageRefresh([this] { RefreshLanguage(); });
  UpdateFramePanels();
}

TFramePanels::~TFramePanels() = default;

MeterModel TFramePanels::Meter() const {
  // A meter callback set on the panels takes precedence over the link's. With neither, a default
  // MeterModel is returned.
  if (meter_) return meter_();
  if (frame_.Link().meterModel) return frame_.Link().meterModel();
  return MeterModel{};
}

TBand* TFramePanels::Band(const QString& name) const {
  // A linear search by object name, giving null for an unknown name. The Band(...)->setVisible
  // calls in UpdateFramePanels rely on all six bands being built.
  for (TBand* b : bands_)
    if (b->objectName() == name) return b;
  return nullptr;
}

void TFramePanels::BuildBands() {
  BuildUnitsBand();
  BuildToolsBand();
  BuildStartStopBand();
  BuildLnbBand();
  BuildDeviceBand();
  BuildSpectrumBand();
  // The leading bands flow in this order: units, tools, start/stop. Then comes the LNB/device
  // pair, then the spectrum band.
  bar_->SetBands({Band("UnitsPanel"), Band("SpectrumTools"), Band("StartStopPanel")}, Band("LnbPanel"),
                 Band("DevicePanel"), {Band("SpectrumPanel")});
  // Key presses and focus-out on these five edits go to eventFilter. All five are created by the
  // Build functions above.
  for (QWidget* w : {static_cast<QWidget*>(controls_.transponder), static_cast<QWidget*>(controls_.rfCentre),
                     static_cast<QWidget*>(controls_.ifCentre), static_cast<QWidget*>(controls_.markerEdit),
                     static_cast<QWidget*>(controls_.titleEdit)})
    w->installEventFilter(this);
}

void TFramePanels::BuildUnitsBand() {
  auto* band = new TBand("UnitsPanel", bar_);
  bands_.push_back(band);
  auto* l = new QHBoxLayout(band);
  l->setContentsMargins(6, 4, 6, 4);
  AddLabel(l, band, "UnitsLabel", "&Единицы:");
  controls_.units = AddCombo(l, band, "UnitsBox", 70);
  // Index 0 and 1 are the two units. UpdateFramePanels maps a report's kUnitDbm to index 1.
  controls_.units->addItems({Tr(58), Tr(57)});
  controls_.units->setCurrentIndex(0);
  // activated fires only on a user's choice and not on setCurrentIndex, so setting the list from
  // code sends no unit change.
  connect(controls_.units, &QComboBox::activated, this, &TFramePanels::UnitChosen);
}

void TFramePanels::BuildToolsBand() {
  auto* band = new TBand("SpectrumTools", bar_);
  bands_.push_back(band);
  auto* l = new QHBoxLayout(band);
  l->setContentsMargins(4, 4, 6, 4);
  l->setSpacing(3);
  controls_.zoomSelect = AddButton(l, band, "ZoomSelectButton", "Z", "Выделить область", MagnifierIcon(""));
  controls_.zoomSelect->setCheckable(true);
  controls_.zoomIn = AddButton(l, band, "ZoomInButton", "+", "Увеличить", MagnifierIcon("+"));
  controls_.zoomOut = AddButton(l, band, "ZoomOutButton", "-", "Уменьшить", MagnifierIcon("-"));
  controls_.autoLevel = AddButton(l, band, "AutoLevelButton", "A", "Автоматический уровень",
                                  DrawnIcon([](QPainter& p) {
                                    p.setPen(QPen(QColor(30, 60, 110), 1.6));
                                    p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
                                    p.drawLine(QPointF(8, 1.5), QPointF(5, 5));
                                    p.drawLine(QPointF(8, 1.5), QPointF(11, 5));
                                    p.drawLine(QPointF(8, 14.5), QPointF(5, 11));
                                    p.drawLine(QPointF(8, 14.5), QPointF(11, 11));
                                  }));
  controls_.autoLevel->setCheckable(true);
  AddLabel(l, band, "MarkerLabel", "М:");
  controls_.markerEdit = AddEdit(l, band, "MarkerEdit", 70);
  AddLabel(l, band, "MarkerUnitLabel", "МГц");
  controls_.titleEdit = AddEdit(l, band, "TitleEdit", 150);

  connect(controls_.zoomSelect, &QToolButton::clicked, this, [this] {
    // Zoom select acts only while a spectrum window is the active child. Otherwise the check state
    // the click just toggled is undone.
    ISpectrumWindow* w = FirstSpectrum();
    if (w && ActiveChildIsSpectrum()) {
      w->ToggleZoomSelect();
    } else {
      controls_.zoomSelect->setChecked(false);
    }
  });
  connect(controls_.zoomIn, &QToolButton::clicked, this, [this] {
    // Zoom in and out act on the first spectrum window whether or not it is active.
    if (ISpectrumWindow* w = FirstSpectrum()) w->ZoomBy(1);
  });
  connect(controls_.zoomOut, &QToolButton::clicked, this, [this] {
    if (ISpectrumWindow* w = FirstSpectrum()) w->ZoomBy(-1);
  });
  connect(controls_.autoLevel, &QToolButton::clicked, this, [this] {
    ISpectrumWindow* w = FirstSpectrum();
    if (!w) return;
    // The window's auto level is flipped and redrawn, then read back, so the button shows what the
    // window actually took.
    w->SetAutoLevel(!w->AutoLevel());
    w->Redraw();
    controls_.autoLevel->setChecked(w->AutoLevel());
  });
}

void TFramePanels::BuildStartStopBand() {
  auto* band = new TBand("StartStopPanel", bar_);
  bands_.push_back(band);
  auto* l = new QHBoxLayout(band);
  l->setContentsMargins(4, 4, 4, 4);
  QStyle* st = frame_.style();
  controls_.start = AddButton(l, band, "StartButton", U("Пуск"), "Пуск", st->standardIcon(QStyle::SP_MediaPlay));
  controls_.stop = AddButton(l, band, "StopButton", U("Стоп"), "Стоп", st->standardIcon(QStyle::SP_MediaStop));
  // Stop starts disabled. ApplyMeasurementState and ApplyWindowState then swap the two buttons by
  // the running flag.
  controls_.stop->setEnabled(false);
  connect(controls_.start, &QToolButton::clicked, this, &TFramePanels::Start);
  connect(controls_.stop, &QToolButton::clicked, this, &TFramePanels::Stop);
}

void TFramePanels::BuildLnbBand() {
  auto* band = new TBand("LnbPanel", bar_);
  bands_.push_back(band);
  auto* l = new QHBoxLayout(band);
  l->setContentsMargins(6, 4, 6, 4);
  l->setSpacing(4);
  AddLabel(l, band, "LnbProfileLabel", "&Профиль LNB:");
  controls_.lnbName = AddEdit(l, band, "LnbProfileEdit", 110, true);
  // The narrow panel (profile and LNB list only) has a fixed width: let the profile field
  // give way so that the labels beside it are never cut.
  controls_.lnbName->setMinimumWidth(64);
  controls_.lnbName->setMaximumWidth(110);
  // A Preferred horizontal policy lets the field shrink between 64 and 110 within the band's fixed
  // width.
  controls_.lnbName->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  QToolButton* lnbButton = AddButton(l, band, "LnbProfileButton", "...", nullptr);
  // The "..." buttons are the only ones here drawn with a frame, since auto-raise is off.
  lnbButton->setAutoRaise(false);
  AddLabel(l, band, "LnbActiveLabel", "&Активный:");
  controls_.lnbList = AddCombo(l, band, "LnbBox", 60);
  controls_.lnbList->addItem(QStringLiteral("LNB1"));
  controls_.lnbList->setCurrentIndex(0);
  QLabel* satLabel = AddLabel(l, band, "SatelliteLabel", "&Спутник:");
  controls_.satelliteName = AddEdit(l, band, "SatelliteEdit", 120, true);
  QToolButton* satButton = AddButton(l, band, "SatelliteButton", "...", nullptr);
  satButton->setAutoRaise(false);
  // This button stays disabled until SetSatelliteCommand supplies a command.
  satButton->setEnabled(false);
  QLabel* trLabel = AddLabel(l, band, "TransponderLabel", "&Транспондер:");
  controls_.transponder = AddEdit(l, band, "TransponderEdit", 48);
  controls_.transponderArrows = new TUpDown(band);
  controls_.transponderArrows->setObjectName("TransponderUpDown");
  l->addWidget(controls_.transponderArrows);
  controls_.measureAll = AddButton(l, band, "MeasureAllButton", "", "Измерить и сохранить все транспондеры начиная с текущего",
                                   frame_.style()->standardIcon(QStyle::SP_MediaSeekForward));
  l->addStretch(1);
  // These are the controls hidden while the LNB panel is narrow; SetLnbNarrow toggles them
  // together.
  lnbWideOnly_ = {satLabel, controls_.satelliteName, satButton, trLabel, controls_.transponder,
                  controls_.transponderArrows, controls_.measureAll};
  // This is the starting width. UpdateFramePanels later sets the width from PanelStates on every
  // update.
  band->setFixedWidth(kLnbPanelWidth);

  connect(lnbButton, &QToolButton::clicked, this, [this] {
    QAction* a = frame_.Action("mnuLnbSettings");
    // The command runs only while the action is enabled.
    if (a && a->isEnabled()) a->trigger();
  });
  // The button is usable exactly when "Настройки LNB" is.
  if (QAction* a = frame_.Action("mnuLnbSettings")) {
    lnbButton->setEnabled(a->isEnabled());
    // The lambda is owned by lnbButton, so it goes away with the button.
    connect(a, &QAction::changed, lnbButton, [lnbButton, a] { lnbButton->setEnabled(a->isEnabled()); });
  }
  connect(satButton, &QToolButton::clicked, this, [this] {
    if (satelliteCommand_) satelliteCommand_();
  });
  connect(controls_.lnbList, &QComboBox::activated, this, [this] { ListChosen(PanelControl::kLnbList); });
  connect(controls_.transponderArrows, &TUpDown::Up, this, [this] {
    // The step request is set before routing. RoutePanelChange passes it to StepTransponderIndex
    // and then resets it to kStepNone.
    state_.stepRequest = kStepNext;
    RoutePanelChange(PanelControl::kTransponderArrows);
  });
  connect(controls_.transponderArrows, &TUpDown::Down, this, [this] {
    state_.stepRequest = kStepPrevious;
    RoutePanelChange(PanelControl::kTransponderArrows);
  });
  connect(controls_.measureAll, &QToolButton::clicked, this, &TFramePanels::MeasureAll);
}

void TFramePanels::SetSatelliteCommand(std::function<void()> f) {
  satelliteCommand_ = std::move(f);
  // The button is enabled exactly when the function is non-empty, so passing an empty one disables
  // it again.
  if (auto* b = bar_->findChild<QToolButton*>("SatelliteButton")) b->setEnabled(static_cast<bool>(satelliteCommand_));
}

void TFramePanels::BuildDeviceBand() {
  auto* band = new TBand("DevicePanel", bar_);
  bands_.push_back(band);
  auto* l = new QHBoxLayout(band);
  l->setContentsMargins(6, 4, 6, 4);
  l->setSpacing(4);
  AddLabel(l, band, "LoLabel", "&Гетеродин, МГц:");
  controls_.loList = AddCombo(l, band, "LoBox", 90);
  AddLabel(l, band, "PolLabel", "Поля&ризация:");
  controls_.polarisation = AddCombo(l, band, "PolBox", 130);
  controls_.polarisation->addItems({U("Вертикальная"), U("Горизонтальная"), U("Левое вращение"),
                                    U("Правое вращение"), U("(недоступно)")});
  // "(недоступно)" is the state of an LNB that cannot switch, shown there by the mode
  // windows; it is never offered as a choice.
  if (auto* model = qobject_cast<QStandardItemModel*>(controls_.polarisation->model()))
    if (QStandardItem* item = model->item(4)) item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
  // The list starts on item 0.
  controls_.polarisation->setCurrentIndex(0);
  AddLabel(l, band, "AttLabel", "Аттен&юатор:");
  controls_.attenuator = AddCombo(l, band, "AttBox", 80);
  controls_.attenuator->addItems({U("Авто"), U("  0 дБ"), U("-20 дБ"), U("-40 дБ")});
  controls_.attenuator->setCurrentIndex(0);
  // A spare fourth attenuator text is kept here. RefreshLnbAndAttenuatorLists appends it when a
  // meter needs four entries, and RefreshLanguage replaces it.
  attenuatorFourth_ = U("40 дБ");
  connect(controls_.loList, &QComboBox::activated, this, [this] { ListChosen(PanelControl::kLoList); });
  connect(controls_.polarisation, &QComboBox::activated, this,
          [this] { ListChosen(PanelControl::kPolarisationList); });
  connect(controls_.attenuator, &QComboBox::activated, this, [this] { ListChosen(PanelControl::kAttenuatorList); });
}

void TFramePanels::BuildSpectrumBand() {
  auto* band = new TBand("SpectrumPanel", bar_);
  bands_.push_back(band);
  auto* rows = new QVBoxLayout(band);
  rows->setContentsMargins(6, 3, 6, 3);
  rows->setSpacing(2);
  auto* r1 = new QHBoxLayout;
  auto* r2 = new QHBoxLayout;
  r1->setSpacing(4);
  r2->setSpacing(4);
  rows->addLayout(r1);
  rows->addLayout(r2);
  AddLabel(r1, band, "CentreLabel", "&Центральная частота, МГц:");
  controls_.rfCentre = AddEdit(r1, band, "CentreEdit", 80);
  controls_.rfArrows = new TUpDown(band);
  controls_.rfArrows->setObjectName("CentreUpDown");
  r1->addWidget(controls_.rfArrows);
  AddLabel(r1, band, "IfLabel", "П&Ч, МГц:");
  controls_.ifCentre = AddEdit(r1, band, "IfEdit", 70);
  controls_.ifArrows = new TUpDown(band);
  controls_.ifArrows->setObjectName("IfUpDown");
  r1->addWidget(controls_.ifArrows);
  AddLabel(r1, band, "SpanLabel", "По&лоса, МГц:");
  controls_.span = AddCombo(r1, band, "SpanBox", 60);
  r1->addStretch(1);
  controls_.maxResolution = new QCheckBox(U("Макс. разр."), band);
  controls_.maxResolution->setObjectName("MaxResCheck");
  r2->addWidget(controls_.maxResolution);
  controls_.maxHold = new QCheckBox(U("Макс. спектр"), band);
  controls_.maxHold->setObjectName("MaxHoldCheck");
  r2->addWidget(controls_.maxHold);
  // The marker button runs the "Добавить маркер" action (F10).
  auto* addMarker = new QAction(U("Добавить маркер"), &frame_);
  addMarker->setObjectName("actAddMarker");
  addMarker->setShortcut(Qt::Key_F10);
  addMarker->setToolTip(U("Добавить маркер"));
  addMarker->setStatusTip(U("Добавить маркер"));
  addMarker->setIcon(DrawnIcon([](QPainter& p) {
    p.setPen(QPen(QColor(200, 30, 30), 1.6));
    p.drawLine(QPointF(8, 2), QPointF(8, 15));
    p.setBrush(QColor(200, 30, 30));
    p.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(12, 2), QPointF(8, 7)}));
  }));
  frame_.addAction(addMarker);
  controls_.addMarker = new QToolButton(band);
  controls_.addMarker->setObjectName("MarkerButton");
  controls_.addMarker->setDefaultAction(addMarker);
  controls_.addMarker->setAutoRaise(true);
  r2->addWidget(controls_.addMarker);
  controls_.clearMarkers = AddButton(r2, band, "ClearMarkersButton", "", "Удалить все маркеры",
                                     DrawnIcon([](QPainter& p) {
                                       p.setPen(QPen(QColor(200, 30, 30), 1.6));
                                       p.drawLine(QPointF(8, 2), QPointF(8, 15));
                                       p.setPen(QPen(QColor(40, 40, 40), 2));
                                       p.drawLine(QPointF(3, 4), QPointF(13, 14));
                                       p.drawLine(QPointF(13, 4), QPointF(3, 14));
                                     }));
  controls_.counterLabel = AddLabel(r2, band, "CounterLabel", "Ошибок нет.");
  controls_.counterLabel->setVisible(false);
  r2->addStretch(1);
  // The span list is first filled for a default MeterModel, with its last entry selected.
  // UpdateFramePanels refills it by the meter.
  for (const std::string& s : SpanListFor(MeterModel{}).entries) controls_.span->addItem(QString::fromStdString(s));
  controls_.span->setCurrentIndex(controls_.span->count() - 1);

  // Direction codes go to the window unchanged: 1 for Up and 2 for Down. Escape in eventFilter
  // sends 0.
  connect(controls_.rfArrows, &TUpDown::Up, this, [this] { StepCentre(1, CentreEdit::kRf); });
  connect(controls_.rfArrows, &TUpDown::Down, this, [this] { StepCentre(2, CentreEdit::kRf); });
  connect(controls_.ifArrows, &TUpDown::Up, this, [this] { StepCentre(1, CentreEdit::kIf); });
  connect(controls_.ifArrows, &TUpDown::Down, this, [this] { StepCentre(2, CentreEdit::kIf); });
  auto takeParams = [this] {
    // The span and the two check boxes are not passed along; the window reads the panel's values
    // itself when told to take them.
    if (ISpectrumWindow* w = FirstSpectrum()) w->ApplyPanelChange();
  };
  connect(controls_.span, &QComboBox::activated, this, takeParams);
  connect(controls_.maxResolution, &QCheckBox::clicked, this, takeParams);
  connect(controls_.maxHold, &QCheckBox::clicked, this, takeParams);
  connect(addMarker, &QAction::triggered, this, [this] {
    if (!ActiveChildIsSpectrum()) return;
    ISpectrumWindow* w = FirstSpectrum();
    // A window holds at most ten markers. UpdateFramePanels also disables the action at ten.
    if (w && w->MarkerCount() < 10) w->AddMarker();
    // The panels are updated after the command, so the marker action's enabled state follows the
    // new count.
    UpdateFramePanels();
  });
  connect(controls_.clearMarkers, &QToolButton::clicked, this, [this] {
    if (!ActiveChildIsSpectrum()) return;
    if (ISpectrumWindow* w = FirstSpectrum()) w->ClearMarkers();
    UpdateFramePanels();
  });
}

void TFramePanels::SetLnbNarrow(bool narrow) {
  // A narrow panel hides them and a wide one shows them.
  for (QWidget* w : lnbWideOnly_) w->setVisible(!narrow);
}

// ---- Finders ----------------------------------------------------------------------------

QWidget* TFramePanels::FirstMeasurementWindow() const { return frame_.FirstDocument({WindowKind::kMeasurement}, true); }
// Each finder returns the first document of its kind, or null when none is open.
QWidget* TFramePanels::FirstSpectrumWindow() const { return frame_.FirstDocument({WindowKind::kSpectrum}, true); }
ISpectrumWindow* TFramePanels::FirstSpectrum() const {
  // The result is null when no spectrum window is open or when it does not implement
  // ISpectrumWindow.
  return dynamic_cast<ISpectrumWindow*>(FirstSpectrumWindow());
}
IMeasurementWindow* TFramePanels::FirstMeasurement() const {
  return dynamic_cast<IMeasurementWindow*>(FirstMeasurementWindow());
}
bool TFramePanels::ActiveChildIsSpectrum() const {
  QMdiSubWindow* sub = frame_.MdiArea()->activeSubWindow();
  // Only the active sub-window is checked here, while FirstSpectrum finds the first spectrum
  // window whether it is active or not.
  return sub && TMainWindow::KindOf(sub->widget()) == WindowKind::kSpectrum;
}

// ---- UpdateFramePanels ------------------------------------------------------------------

PanelInputs TFramePanels::CurrentInputs() const {
  // These inputs describe the open documents; ComputePanelStates turns them into the panel states.
  QWidget* meas = FirstMeasurementWindow();
  QWidget* analyser = FirstSpectrumWindow();
  auto* specWindow = dynamic_cast<ISpectrumWindow*>(analyser);
  QWidget* first = frame_.FirstDocument({WindowKind::kMeasurement, WindowKind::kSpectrum}, true);
  PanelInputs in;
  in.reportTable = frame_.FirstDocument({WindowKind::kReportTable}, true) != nullptr;
  in.measurementWindow = meas != nullptr;
  in.spectrumWindow = analyser != nullptr;
  in.spectrumLive = specWindow && specWindow->IsLiveWindow();
  // When the first mode window is the measurement window it wins. Otherwise the first spectrum
  // window counts as live only when it is itself a live window.
  if (first && first == meas) {
    in.first = FirstModeWindow::kMeasurement;
  } else if (first) {
    in.first = in.spectrumLive && first == analyser ? FirstModeWindow::kLiveSpectrum : FirstModeWindow::kStoredSpectrum;
  }
  in.activeIsSpectrum = ActiveChildIsSpectrum();
  in.meter = Meter();
  // The spectrum part stays empty without a spectrum window that implements the interface.
  if (specWindow) in.spectrum = specWindow->PanelState();
  return in;
}

void TFramePanels::ApplyEnabledStates(const PanelStates& s) {
  // The LO list, both centre fields and their arrows share one flag, frontEndEnabled.
  for (QWidget* w : {static_cast<QWidget*>(controls_.loList), static_cast<QWidget*>(controls_.rfCentre),
                     static_cast<QWidget*>(controls_.rfArrows), static_cast<QWidget*>(controls_.ifCentre),
                     static_cast<QWidget*>(controls_.ifArrows)})
    w->setEnabled(s.frontEndEnabled);
  controls_.polarisation->setEnabled(s.polarisationEnabled);
  controls_.attenuator->setEnabled(s.attenuatorEnabled);
  controls_.span->setEnabled(s.spanEnabled);
  controls_.maxResolution->setEnabled(s.maxResolutionEnabled);
}

void TFramePanels::UpdateFramePanels() {
  QWidget* report = frame_.FirstDocument({WindowKind::kReportTable}, true);
  QWidget* meas = FirstMeasurementWindow();
  QWidget* analyser = FirstSpectrumWindow();
  auto* specWindow = dynamic_cast<ISpectrumWindow*>(analyser);
  auto* measWindow = dynamic_cast<IMeasurementWindow*>(meas);
  const bool activeSpectrum = ActiveChildIsSpectrum();

  // The units list's event: report table, then measurement window, then the spectrum
  // window while it is the active child; each later one replaces the earlier.
  unitTargetKind_ = UnitTarget::kNone;
  // The target is reset on each update, so a closed window never stays the units target.
  unitTarget_ = nullptr;
  if (auto* r = dynamic_cast<IReportWindow*>(report)) {
    unitTargetKind_ = UnitTarget::kReport;
    unitTarget_ = report;
    const int unit = r->Unit();
    // The report's own unit is shown: kUnitDbm selects index 1 and anything else index 0. The
    // later targets do not write the list here.
    controls_.units->setCurrentIndex(unit == kUnitDbm ? 1 : 0);
  }
  if (measWindow) {
    unitTargetKind_ = UnitTarget::kMeasurement;
    unitTarget_ = meas;
  }
  // The spectrum window takes the units list only while it is the active child. Otherwise the
  // measurement or report target stays.
  if (specWindow && activeSpectrum) {
    unitTargetKind_ = UnitTarget::kSpectrum;
    unitTarget_ = analyser;
  }

  const PanelInputs in = CurrentInputs();
  // Bands, spans, enabled states and export all come from this one PanelStates value.
  const PanelStates s = ComputePanelStates(in);

  Band("UnitsPanel")->setVisible(s.unitsVisible);
  Band("DevicePanel")->setVisible(s.devicePanelVisible);
  Band("LnbPanel")->setVisible(s.lnbPanelVisible);
  // The width set here is what TControlBar::LayOut reads for the LNB band.
  Band("LnbPanel")->setFixedWidth(s.lnbPanelWidth);
  SetLnbNarrow(s.lnbPanelNarrow);
  Band("SpectrumPanel")->setVisible(s.spectrumPanelVisible);
  Band("SpectrumTools")->setVisible(s.spectrumToolsVisible);
  Band("StartStopPanel")->setVisible(s.startStopVisible);
  // The measure-all button is shown only with a measurement window and a wide LNB panel.
  controls_.measureAll->setVisible(meas != nullptr && !s.lnbPanelNarrow);

  // Span list contents by model; the selection stays when its text is still offered.
  QStringList entries;
  for (const std::string& e : s.spans.entries) entries << QString::fromStdString(e);
  QStringList current;
  for (int i = 0; i < controls_.span->count(); ++i) current << controls_.span->itemText(i);
  // The list is refilled only when its texts differ, so an unchanged list keeps its selection
  // untouched. clear and addItems emit no activated, so no window hears of the refill.
  if (current != entries) {
    const std::string previous = controls_.span->currentText().toStdString();
    controls_.span->clear();
    controls_.span->addItems(entries);
    controls_.span->setCurrentIndex(SpanSelectionAfterRefill(s.spans.entries, previous));
  }
  ApplyEnabledStates(s);

  // The button is unchecked when no spectrum window state is available.
  controls_.autoLevel->setChecked(in.spectrum && in.spectrum->autoLevel);
  if (QAction* marker = controls_.addMarker->defaultAction())
    marker->setEnabled(activeSpectrum && in.spectrum && in.spectrum->markerCount < 10);
  if (QAction* exportItem = frame_.Action("mnuExport")) exportItem->setEnabled(s.exportEnabled);

  // A device-mode satellite list that changed the directory: the measurement window
  // reloads its LNB, satellite and transponder data.
  for (QWidget* w : frame_.Documents()) {
    if (TMainWindow::KindOf(w) != WindowKind::kSatelliteList) continue;
    auto* list = dynamic_cast<ISatListWindow*>(w);
    // The pending flag is taken before measWindow is tested. A notice that arrives with no
    // measurement window open is used up without a reload.
    if (list && list->DeviceMode() && list->TakeNotifyPending() && measWindow) measWindow->ReloadLnbData();
  }

  // The bar is laid out last, after every band's visibility and width has been set.
  bar_->LayOut();
  ApplySpectraPanelRules(analyser != nullptr);
}

void TFramePanels::ApplySpectraPanelRules(bool spectrumWindowExists) {
  // A floating, hidden panel is placed both before the show decision and again after it. The first
  // placement puts a panel about to be shown at the right spot. The second places one that has
  // just been hidden.
  if (spectra_->isFloating() && spectra_->isHidden()) PlaceSpectraPanel();
  if (!spectrumWindowExists) {
    // Without a spectrum window the wish is reset to true, so the next spectrum window opens with
    // the panel shown. The menu item is disabled meanwhile.
    showWish_ = true;
    spectraItem_->setEnabled(false);
    spectra_->hide();
    analyserCell_ = nullptr;
  } else {
    spectraItem_->setEnabled(true);
    if (showWish_) {
      // The wish is used once. After it has been cleared, a later hide by the user is not undone
      // by the next update.
      spectra_->show();
      spectraItem_->setChecked(true);
      showWish_ = false;
    }
    // Docked at its least width the panel would cut its buttons: the first time it is
    // shown docked it gets room for them (at most two fifths of the frame).
    if (!spectraWidened_ && spectra_->isVisible() && !spectra_->isFloating()) {
      // The panel is widened only once, the first time it is visible and docked.
      spectraWidened_ = true;
      // Example: a row width of 700 in a frame 1200 wide gives min(700, 480) = 480.
      const int wanted = std::min(spectra_->RowWidth(), frame_.width() * 2 / 5);
      if (spectra_->width() < wanted) frame_.resizeDocks({spectra_}, {wanted}, Qt::Horizontal);
    }
  }
  if (spectra_->isFloating() && spectra_->isHidden()) PlaceSpectraPanel();
}

void TFramePanels::PlaceSpectraPanel() {
  // At the right edge of the frame's client area, just below the control bar.
  QWidget* client = frame_.centralWidget();
  if (!client) return;
  // This is a global point at the client's right edge, bar_->height() below its top, which is the
  // top right of the MDI area.
  const QPoint topRight = client->mapToGlobal(QPoint(client->width(), bar_->height()));
  // The panel's right edge goes to that point.
  spectra_->move(topRight.x() - spectra_->width(), topRight.y());
}

QMenu* TFramePanels::ContextMenu() {
  // The check follows the panel's actual visibility, which the dock's own close button may have
  // changed.
  spectraItem_->setChecked(spectra_->isVisible());
  return menu_;
}

void TFramePanels::FirstShow() {
  // The spectra panel stays docked beside the documents (a stored frame state may have
  // floated it by the user's choice).
  bar_->LayOut();
  // The first update runs once the frame is about to be shown.
  UpdateFramePanels();
}

// ---- Values and refresh requests of the windows --------------------------------------

PanelValues TFramePanels::Values() const {
  // A copy of every control's current value for the windows to read; nothing is applied here.
  PanelValues v;
  v.polarisation = controls_.polarisation->currentIndex();
  v.polarisationCount = controls_.polarisation->count();
  v.band = controls_.loList->currentIndex();
  v.lnb = controls_.lnbList->currentIndex();
  v.lnbCount = controls_.lnbList->count();
  v.attenuator = controls_.attenuator->currentIndex();
  v.units = controls_.units->currentIndex();
  v.spanText = controls_.span->currentText().toStdString();
  v.spanPosition = controls_.span->currentIndex();
  // The full span list is copied, so a window can find a span by text or by position.
  for (int i = 0; i < controls_.span->count(); ++i) v.spanEntries.push_back(controls_.span->itemText(i).toStdString());
  v.maxResolutionEnabled = controls_.maxResolution->isEnabled();
  v.maxResolutionChecked = controls_.maxResolution->isChecked();
  v.maxHold = controls_.maxHold->isChecked();
  v.rfCentre = controls_.rfCentre->text().toStdString();
  v.ifCentre = controls_.ifCentre->text().toStdString();
  v.rfCaret = controls_.rfCentre->cursorPosition();
  v.ifCaret = controls_.ifCentre->cursorPosition();
  v.rfFocused = controls_.rfCentre->hasFocus();
  v.ifFocused = controls_.ifCentre->hasFocus();
  v.markerText = controls_.markerEdit->text().toStdString();
  v.titleText = controls_.titleEdit->text().toStdString();
  return v;
}

void TFramePanels::WindowChanged(QWidget* window, unsigned parts) {
  // A measurement window is handled first. A widget that implements neither interface is ignored.
  if (auto* m = dynamic_cast<IMeasurementWindow*>(window)) {
    ApplyMeasurementState(m->PanelState(), parts);
    return;
  }
  auto* w = dynamic_cast<ISpectrumWindow*>(window);
  if (!w) return;
  ApplyWindowState(w->PanelState(), parts);
}

void TFramePanels::ApplyMeasurementState(const MeasurementPanelState& st, unsigned parts) {
  auto select = [](QComboBox* box, int index) {
    const QSignalBlocker b(box);
    // An out-of-range index selects -1, which shows nothing. The blocker keeps the change signals
    // quiet.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
  };
  if (parts & kPartSelectors) {
    // A negative LNB selection leaves the list as it is.
    if (st.lnbSelection >= 0) select(controls_.lnbList, st.lnbSelection);
    if (!st.loEntries.empty()) {
      const QSignalBlocker b(controls_.loList);
      controls_.loList->clear();
      for (const std::string& e : st.loEntries) controls_.loList->addItem(Q(e));
      // The selection is clamped into the rebuilt list, so loSelection 5 with 3 entries selects
      // index 2.
      controls_.loList->setCurrentIndex(std::clamp(st.loSelection, 0, controls_.loList->count() - 1));
    }
    controls_.polarisation->setEnabled(st.polarisationSelectable);
    // Index 4 is the placeholder item. It is selected only while the list has it.
    if (!st.polarisationSelectable && controls_.polarisation->count() > 4) select(controls_.polarisation, 4);
  }
  if (parts & kPartMeasurement) {
    controls_.lnbName->setText(Q(st.lnbName));
    // Polarisation is written only while the list is enabled, so a placeholder set under
    // kPartSelectors stays when both parts arrive together.
    if (st.polarisation >= 0 && controls_.polarisation->isEnabled()) select(controls_.polarisation, st.polarisation);
    if (st.attenuator >= 0) select(controls_.attenuator, st.attenuator);
    // The attenuator can only be disabled here. Enabling comes from UpdateFramePanels'
    // ApplyEnabledStates.
    if (!st.attenuatorEnabled) controls_.attenuator->setEnabled(false);
    controls_.satelliteName->setEnabled(st.satelliteEnabled);
    controls_.satelliteName->setText(Q(st.satelliteName));
    controls_.transponder->setEnabled(st.satelliteEnabled);
    controls_.transponderArrows->setEnabled(st.satelliteEnabled);
    controls_.transponder->setText(Q(st.transponderText));
  }
  if (parts & kPartRunning) {
    controls_.start->setEnabled(!st.running);
    controls_.stop->setEnabled(st.running);
  }
  if (parts & kPartProgress) {
    // The maximum has a floor of 1 and the value is clamped into 0..maximum. Hiding the bar also
    // resets it.
    controls_.progress->setMaximum(std::max(1, st.progressMaximum));
    controls_.progress->setValue(std::clamp(st.progressValue, 0, controls_.progress->maximum()));
    controls_.progress->setVisible(st.progressVisible);
    if (!st.progressVisible) controls_.progress->reset();
  }
}

void TFramePanels::ApplyWindowState(const WindowPanelState& st, unsigned parts) {
  auto select = [](QComboBox* box, int index) {
    const QSignalBlocker b(box);
    box->setCurrentIndex(index);
  };
  // A span choice is written only when it lies inside the current list.
  if (parts & kPartSpanChoice && st.spanChoice >= 0 && st.spanChoice < controls_.span->count())
    select(controls_.span, st.spanChoice);
  if (parts & kPartSelectors) {
    // A stored spectrum shows its own polarisation and attenuator; a live one shows only its LNB
    // selection.
    if (!st.live) {
      select(controls_.polarisation, st.polarisation);
      // The stored attenuator is capped at the last entry, so 3 on a three-entry list selects 2.
      select(controls_.attenuator, std::min(st.storedAttenuator, controls_.attenuator->count() - 1));
    } else if (st.lnbSelection >= 0) {
      select(controls_.lnbList, st.lnbSelection);
    }
    if (!st.loEntries.empty()) {
      const QSignalBlocker b(controls_.loList);
      controls_.loList->clear();
      for (const std::string& e : st.loEntries) controls_.loList->addItem(Q(e));
      controls_.loList->setCurrentIndex(st.loSelection);
    }
    // The placeholder at index 4 is used only for a live window whose LNB cannot switch
    // polarisation.
    if (st.live && !st.polarisationSelectable && controls_.polarisation->count() > 4)
      select(controls_.polarisation, 4);
    const QSignalBlocker b(controls_.maxHold);
    controls_.maxHold->setChecked(st.maxHold);
  }
  // The enabled states follow the window's new state before its values are written.
  if (parts & (kPartSelectors | kPartSpectrumFields)) ApplyEnabledStates(ComputePanelStates(CurrentInputs()));
  if (parts & kPartSpectrumFields) {
    if (st.polarisation >= 0 && controls_.polarisation->isEnabled()) select(controls_.polarisation, st.polarisation);
    // A field the user is editing is not overwritten here; kPartStepField below does overwrite it.
    if (!controls_.rfCentre->hasFocus()) controls_.rfCentre->setText(Q(st.rfCentre));
    if (!controls_.ifCentre->hasFocus()) controls_.ifCentre->setText(Q(st.ifCentre));
    controls_.lnbName->setText(Q(st.lnbName));
    if (st.attenuator >= 0) select(controls_.attenuator, st.attenuator);
    // The span is found by its MHz number as text. When it is not found, the last entry is
    // selected.
    int index = controls_.span->findText(QString::number(st.spanMHz));
    if (index < 0) index = controls_.span->count() - 1;
    select(controls_.span, index);
    // An out-of-range unit falls back to index 0.
    select(controls_.units, st.units >= 0 && st.units < controls_.units->count() ? st.units : 0);
    const QSignalBlocker b(controls_.maxResolution);
    controls_.maxResolution->setChecked(st.maxResolutionChecked);
  }
  if (parts & kPartStepField) {
    // A steppedField of 0 means the RF field and any other value the IF field. The caret goes back
    // to where the step left it.
    QLineEdit* field = st.steppedField == 0 ? controls_.rfCentre : controls_.ifCentre;
    // Written even while the field has the focus: the step changed it.
    field->setText(Q(st.steppedField == 0 ? st.rfCentre : st.ifCentre));
    field->setCursorPosition(st.steppedCaret);
  }
  if (parts & kPartReadouts) {
    if (!controls_.markerEdit->hasFocus()) controls_.markerEdit->setText(Q(st.markerText));
    if (!controls_.titleEdit->hasFocus()) controls_.titleEdit->setText(Q(st.titleText));
  }
  // These two parts write their edits even while the edit has the focus, unlike kPartReadouts.
  if (parts & kPartMarkerEdit) controls_.markerEdit->setText(Q(st.markerText));
  if (parts & kPartTitleEdit) controls_.titleEdit->setText(Q(st.titleText));
  if (parts & kPartZoom) controls_.zoomSelect->setChecked(st.zoomSelect);
  if (parts & kPartMarkers) controls_.addMarker->setEnabled(st.markerCount < 10);
  if (parts & kPartRunning) {
    controls_.start->setEnabled(!st.running);
    controls_.stop->setEnabled(st.running);
  }
  if (parts & kPartLists) {
    QTreeWidget* spectraList = spectra_->List(TSpectraPanel::kSpectraPage);
    if (spectraList->topLevelItemCount() == static_cast<int>(st.spectrumRows.size())) {
      // The same rows with new figures (a centre or span changed): written in place, so
      // that the user's selection stays.
      for (int i = 0; i < spectraList->topLevelItemCount(); ++i) {
        // Row i of the state goes to tree row i; the counts were compared above.
        const WindowPanelState::Row& row = st.spectrumRows[static_cast<size_t>(i)];
        QStringList sub;
        for (const std::string& t : row.texts) sub << Q(t);
        spectra_->UpdateSpectrumRow(i, row.shown, sub);
      }
    } else {
      // A different row count rebuilds the page, and the selection is lost.
      spectra_->ClearRows(TSpectraPanel::kSpectraPage);
      for (const WindowPanelState::Row& row : st.spectrumRows) {
        QStringList sub;
        for (const std::string& t : row.texts) sub << Q(t);
        spectra_->AddSpectrumRow(row.shown, sub);
      }
    }
    // The transponder page is always rebuilt, whatever its row count.
    spectra_->ClearRows(TSpectraPanel::kTransponderPage);
    for (const WindowPanelState::Row& row : st.transponderRows) {
      QStringList sub;
      for (const std::string& t : row.texts) sub << Q(t);
      spectra_->AddTransponderRow(row.shown, sub);
    }
    QComboBox* filter = spectra_->Filter();
    const QSignalBlocker block(filter);
    // The choice is clamped into the filter's entries. An empty filter gets index 0.
    filter->setCurrentIndex(std::clamp(st.filterChoice, 0, std::max(filter->count() - 1, 0)));
  }
  if (parts & kPartClosed) {
    // A closed window leaves the progress bar reset and both pages empty.
    controls_.progress->reset();
    spectra_->ClearRows(TSpectraPanel::kSpectraPage);
    spectra_->ClearRows(TSpectraPanel::kTransponderPage);
  }
}

void TFramePanels::ShowCounters(bool on) { controls_.counterLabel->setVisible(on); }

void TFramePanels::SetAttenuatorChoice(int index) {
  // The call is ignored while the list has one item or none.
  if (controls_.attenuator->count() > 1) controls_.attenuator->setCurrentIndex(index);
}

void TFramePanels::HideMeasureAll() { controls_.measureAll->hide(); }

// ---- Units ------------------------------------------------------------------------------

void TFramePanels::UnitChosen(int index) {
  // This is the target chosen by the last UpdateFramePanels; it is null when none was chosen or
  // the window has gone.
  if (!unitTarget_) return;
  switch (unitTargetKind_) {
    case UnitTarget::kReport:
      if (auto* r = dynamic_cast<IReportWindow*>(unitTarget_.data())) r->ApplyUnit(index);
      break;
    case UnitTarget::kMeasurement:
      if (auto* m = dynamic_cast<IMeasurementWindow*>(unitTarget_.data())) m->UnitChanged(index);
      break;
    case UnitTarget::kSpectrum:
      if (auto* w = dynamic_cast<ISpectrumWindow*>(unitTarget_.data())) w->UnitChanged(index);
      break;
    case UnitTarget::kNone:
      break;
  }
}

// ---- RoutePanelChange ------------------------------------------------------------------

void TFramePanels::ListChosen(PanelControl control) {
  // The lists are refreshed before routing, so the window reads the LNB and attenuator lists at
  // their new lengths.
  RefreshLnbAndAttenuatorLists();
  RoutePanelChange(control);
}

void TFramePanels::RoutePanelChange(PanelControl control) {
  // The change goes to the first mode window of either kind; the measurement interface is tried
  // first.
  QWidget* target = frame_.FirstDocument({WindowKind::kMeasurement, WindowKind::kSpectrum}, true);
  if (auto* m = dynamic_cast<IMeasurementWindow*>(target)) {
    const int lnb = m->ActiveLnb();
    const int count = m->TransponderCount(lnb);
    int index = m->TransponderIndex(lnb);
    // An LO or polarisation change passes -1 to StepTransponderIndex instead of the current index.
    if (control == PanelControl::kLoList || control == PanelControl::kPolarisationList) index = -1;
    index = StepTransponderIndex(index, count, state_.stepRequest);
    // For the typed field and for Start, the field's text decides the index, and the stepped index
    // is its fallback.
    if (control == PanelControl::kTransponderField || control == PanelControl::kStartButton)
      index = TransponderIndexFromField(controls_.transponder->text().toStdString(), count, index);
    m->SetTransponderIndex(lnb, index);
    // Only LNB, LO and transponder changes reload the window's panels; polarisation and attenuator
    // go straight to the parameters.
    if (control == PanelControl::kLnbList || control == PanelControl::kLoList ||
        control == PanelControl::kTransponderArrows || control == PanelControl::kTransponderField)
      m->RefreshPanels();
    // The parameters are rebuilt before the view is redrawn from them.
    m->RebuildParams();
    m->RefreshView();
    // A unit change the window missed while the spectrum window held the units list.
    int unit = controls_.units->currentIndex();
    // An out-of-range units index counts as 0.
    if (unit < 0 || unit >= controls_.units->count()) unit = 0;
    if (unit != m->Unit()) {
      // The level bar is converted from the old unit to the new one before the unit is set,
      // because LevelBarForUnit needs both.
      m->SetLevelBar(LevelBarForUnit(m->LevelBar(), m->Unit(), unit));
      m->SetUnit(unit);
    }
    if (m->ChannelTableOpen()) m->ShowChannelTable();
  } else if (auto* w = dynamic_cast<ISpectrumWindow*>(target)) {
    w->ApplyFrontEndChange();
    w->RefreshSelectors();
  }
  // The request is always reset, so each step applies to exactly one routing.
  state_.stepRequest = kStepNone;
}

void TFramePanels::RefreshLnbAndAttenuatorLists() {
  QComboBox* lnb = controls_.lnbList;
  // The LNB list's length comes from the profile's converter count.
  const int want = LnbListCount(state_.lnbProfile.converterCount);
  if (lnb->count() != want) {
    const int keep = lnb->currentIndex();
    lnb->clear();
    for (int i = 1; i <= want; ++i) lnb->addItem(QStringLiteral("LNB%1").arg(i));
    // The old selection is kept when it is still in range, otherwise the last item is taken. With
    // LNB3 selected and the list shrinking to two, LNB2 is selected.
    lnb->setCurrentIndex(keep >= 0 && keep < want ? keep : want - 1);
  }
  const std::optional<int> attCount = AttenuatorListCount(Meter().variant);
  if (!attCount) return;  // no meter identified: the list stays as it is
  QComboBox* att = controls_.attenuator;
  // Only changes between three and four entries are handled; any other pair of counts leaves the
  // list as it is.
  if (*attCount == 4 && att->count() == 3) {
    att->addItem(attenuatorFourth_);
  } else if (*attCount == 3 && att->count() == 4) {
    const int previous = att->currentIndex();
    att->removeItem(3);
    att->setCurrentIndex(AttenuatorSelectionAfterRefill(previous, 3));
  }
}

// ---- Spectrum fields ------------------------------------------------------------------

void TFramePanels::ApplyRfCentre() {
  ISpectrumWindow* w = FirstSpectrum();
  // Typed centres go only to a live spectrum window.
  if (!w || !w->IsLiveWindow()) return;
  w->SetRfCentre(controls_.rfCentre->text().toStdString());
}

void TFramePanels::ApplyIfCentre() {
  ISpectrumWindow* w = FirstSpectrum();
  if (!w || !w->IsLiveWindow()) return;
  const auto centre = IfFromIfText(controls_.ifCentre->text().toStdString());
  // IF text that does not parse is not applied, and the field keeps what was typed.
  if (centre) w->SetIfCentre(centre->mhz, centre->khz);
}

void TFramePanels::StepCentre(int direction, CentreEdit edit) {
  ISpectrumWindow* w = FirstSpectrum();
  if (w && w->IsLiveWindow()) w->StepCentre(direction, edit);
}

// ---- Start, stop, measure all ------------------------------------------------------

namespace {
// The documents are searched in Documents() order, skipping windows that have agreed to close. The
// first live window of the three mode kinds is returned, and the same object goes out through
// `widget` when one is asked for.
IModeWindow* FirstLiveWindow(const TMainWindow& frame, QWidget** widget) {
  for (QWidget* w : frame.Documents()) {
    const WindowKind kind = TMainWindow::KindOf(w);
    if (kind != WindowKind::kMeasurement && kind != WindowKind::kSatelliteList && kind != WindowKind::kSpectrum)
      continue;
    if (auto* d = dynamic_cast<TDocumentWindow*>(w); d && d->IsClosing()) continue;
    auto* mode = dynamic_cast<IModeWindow*>(w);
    if (mode && mode->IsLiveWindow()) {
      if (widget) *widget = w;
      return mode;
    }
  }
  return nullptr;
}
}  // namespace

void TFramePanels::Start() {
  // A call while the button is disabled does nothing.
  if (!controls_.start->isEnabled()) return;
  QWidget* widget = nullptr;
  IModeWindow* mode = FirstLiveWindow(frame_, &widget);
  if (!mode) return;
  mode->StartMode(true);
  // After a measurement window starts, the transponder field is applied as it is on Enter.
  if (dynamic_cast<IMeasurementWindow*>(widget)) RoutePanelChange(PanelControl::kStartButton);
}

void TFramePanels::Stop() {
  if (!controls_.stop->isEnabled()) return;
  if (IModeWindow* mode = FirstLiveWindow(frame_, nullptr)) mode->StopMode();
}

void TFramePanels::MeasureAll() {
  IMeasurementWindow* m = FirstMeasurement();
  if (!m) return;
  // A field that does not hold a whole number starts the run at the first transponder;
  // the field is set before it is applied, and the run starts from the index applied.
  if (!TransponderFieldIsInteger(controls_.transponder->text().toStdString()))
    controls_.transponder->setText(QStringLiteral("1"));
  // This routing applies the field, so the index read below is the one the run starts from.
  RoutePanelChange(PanelControl::kTransponderField);
  const int lnb = m->ActiveLnb();
  const int count = m->TransponderCount(lnb);
  const int index = m->TransponderIndex(lnb);
  // The wait cursor and the progress bar are set only when the run is allowed for this count and
  // index.
  if (MeasureAllAllowed(count, index)) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QProgressBar* bar = controls_.progress;
    // With 40 transponders and index 12, the bar starts at 12 of 40.
    bar->setMaximum(count);
    bar->setValue(index);
    bar->setVisible(true);
  }
  // The window refuses a run without a satellite or a current transponder and says so;
  // otherwise it restores the cursor, resets the bar and enables itself after the last one.
  m->BeginMeasureAll();
}

void TFramePanels::TransponderKey(int key) {
  switch (key) {
    case Qt::Key_Up:
      state_.stepRequest = kStepNext;
      RoutePanelChange(PanelControl::kTransponderArrows);
      break;
    case Qt::Key_Down:
      state_.stepRequest = kStepPrevious;
      RoutePanelChange(PanelControl::kTransponderArrows);
      break;
    // Return and Enter apply the field and select its text for the next entry.
    case Qt::Key_Return:
    case Qt::Key_Enter:
      RoutePanelChange(PanelControl::kTransponderField);
      controls_.transponder->selectAll();
      break;
    case Qt::Key_Escape:
      // Re-applied without a change: the window writes its own number back.
      state_.stepRequest = kStepNone;
      RoutePanelChange(PanelControl::kTransponderArrows);
      controls_.transponder->selectAll();
      break;
    default:
      break;
  }
}

bool TFramePanels::eventFilter(QObject* watched, QEvent* event) {
  const bool key = event->type() == QEvent::KeyPress;
  const bool left = event->type() == QEvent::FocusOut;
  // Only key presses and focus-out are handled; every other event passes on.
  if (!key && !left) return QObject::eventFilter(watched, event);
  const int k = key ? static_cast<QKeyEvent*>(event)->key() : 0;
  const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
  const bool esc = k == Qt::Key_Escape;

  if (watched == controls_.transponder) {
    if (left) {
      RoutePanelChange(PanelControl::kTransponderField);
    } else if (enter || esc || k == Qt::Key_Up || k == Qt::Key_Down) {
      TransponderKey(k);
      return true;
    }
  } else if (watched == controls_.rfCentre || watched == controls_.ifCentre) {
    const bool rf = watched == controls_.rfCentre;
    // Focus-out and Enter both apply the centre; only Enter is consumed.
    if (left || enter) {
      rf ? ApplyRfCentre() : ApplyIfCentre();
      if (enter) return true;
    } else if (esc) {
      StepCentre(0, rf ? CentreEdit::kRf : CentreEdit::kIf);
      return true;
    }
  } else if (watched == controls_.markerEdit && left) {
    // Leaving the marker edit commits it with false, while Enter commits with true.
    if (ISpectrumWindow* w = FirstSpectrum()) w->CommitMarkerEdit(false);
  } else if (watched == controls_.markerEdit && key && (enter || esc)) {
    if (ISpectrumWindow* w = FirstSpectrum()) {
      enter ? w->CommitMarkerEdit(true) : w->RevertMarkerEdit();
      controls_.markerEdit->selectAll();
      // After Enter, the focus moves to the spectrum window, but only when it is the active child.
      if (enter && ActiveChildIsSpectrum()) FirstSpectrumWindow()->setFocus();
    }
    return true;
  } else if (watched == controls_.titleEdit && key && (enter || esc)) {
    // Enter and Escape are consumed even with no spectrum window open.
    if (ISpectrumWindow* w = FirstSpectrum()) {
      enter ? w->CommitTitleEdit() : w->RevertTitleEdit();
      controls_.titleEdit->selectAll();
    }
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// ---- Language ---------------------------------------------------------------------------

void TFramePanels::RefreshLanguage() {
  // The panel's entries are taken from the frame's form, keyed by object name.
  ApplyFormEntries(spectra_, frame_.objectName());
  // The floating panel is a window of its own: its caption entry is taken here, and
  // without one the built-in caption stands.
  spectra_->setWindowTitle(U("Спектры и транспондеры"));
  // Only caption entries whose component matches the panel's object name, ignoring case, change
  // its title.
  const int form = Catalogue().FindForm(frame_.objectName().toStdString());
  if (form >= 0) {
    for (const ComponentEntry& c : Catalogue().ComponentsOf(form))
      if (c.kind == kKindCaption && QString::fromStdString(c.component).compare(spectra_->objectName(), Qt::CaseInsensitive) == 0)
        spectra_->setWindowTitle(QString::fromStdString(c.text));
  }
  // Selections stay as they were.
  // Without a language array the built-in texts come back (a switch back to Russian).
  const QStringList pol = ArrayOr("POLValues", {U("Вертикальная"), U("Горизонтальная"), U("Левое вращение"),
                                                U("Правое вращение"), U("(недоступно)")});
  // Only as many items as both the array and the list have are renamed; the rest keep their text.
  for (int i = 0; i < pol.size() && i < controls_.polarisation->count(); ++i)
    controls_.polarisation->setItemText(i, pol[i]);
  std::vector<std::string> att = Catalogue().ArrayByName("ATTValues");
  const QStringList builtInAtt = {U("Авто"), U("  0 дБ"), U("-20 дБ"), U("-40 дБ")};
  // The array replaces the texts only when it has at least as many entries as the list has items.
  // A shorter or missing array brings back the built-in texts.
  const bool takeAtt = att.size() >= static_cast<size_t>(controls_.attenuator->count());
  for (int i = 0; i < controls_.attenuator->count(); ++i)
    controls_.attenuator->setItemText(i, takeAtt ? QString::fromStdString(att[static_cast<size_t>(i)]) : builtInAtt[i]);
  // The spare fourth text is updated too, so that a later refill in RefreshLnbAndAttenuatorLists
  // shows the new language.
  attenuatorFourth_ = att.size() == 4 ? QString::fromStdString(att[3]) : U("40 дБ");
  // The unit texts are taken again from their messages, with the selection left as it was.
  controls_.units->setItemText(0, Tr(58));
  controls_.units->setItemText(1, Tr(57));
  spectra_->RefreshLanguage();
  // Accessible names are rebuilt after the texts they copy from have changed.
  NameBarControls(bar_, frame_);
  // New texts change the band widths, so the bar is laid out again.
  bar_->LayOut();
}

}  // namespace dravion
