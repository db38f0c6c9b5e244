#include "app/main_window.h"

#include "app/last_dir.h"
#include "app/region_keys.h"
#include "app/spectra_panel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/about_form.h"
#include "app/config_form.h"
#include "app/device_monitor.h"
#include "app/document.h"
#include "app/document_placement.h"
#include "app/file_filter.h"
#include "app/frame_panels.h"
#include "app/status_panel.h"
#include "app/localize_qt.h"
#include "app/mode_window.h"
#include "app/startup.h"
#include "common/files.h"
#include "link/comm_vx40.h"
#include "localize/catalogue.h"
#include "settings/settings.h"

namespace dravion {

namespace {
using enum WindowKind;
const QList<WindowKind> kTopDocumentKinds = {kMeasurement, kSatelliteList, kReportTable, kSpectrum};
const QList<WindowKind> kFileDocumentKinds = {kSatelliteList, kReportTable, kSpectrum, kChannelTable};
const QList<WindowKind> kSaveKinds = {kMeasurement, kSatelliteList, kReportTable, kSpectrum, kChannelTable};
// Longest dropped path taken; longer ones are refused rather than cut.
constexpr int kMaxDroppedPath = 1023;

TDocumentWindow* Doc(QWidget* w) { return dynamic_cast<TDocumentWindow*>(w); }
WindowKind KindOfDocument(const QWidget* w) { return TMainWindow::KindOf(w); }
}  // namespace

QString TMainWindow::BaseCaption() { return QStringLiteral("Dravion v") + kProgramVersion; }

TMainWindow::TMainWindow(SettingsStore& settings, QWidget* parent)
    : QMainWindow(parent), settings_(settings) {
  setObjectName("TMainWindow");
  setWindowTitle(BaseCaption());
  mdi_ = new QMdiArea(this);
  mdi_->setObjectName("MdiArea");
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  placer_ = new TDocumentPlacer(*mdi_, this);
  BuildMenus();
  panels_ = new TFramePanels(*this);
  // F6 / Shift+F6 between the active document, the control bar and the spectra panel.
  new RegionKeys(this, {[this]() -> QWidget* { return mdi_->activeSubWindow(); },
                        [this]() -> QWidget* { return panels_->ControlBar(); },
                        [this]() -> QWidget* { return panels_->SpectraPanel(); }});
  stopMode_ = [this] { return StopRunningMode(); };
  startMode_ = [this] { RestartStoppedMode(); };
  RestoreFrameLayout();
}

namespace {
// Bumped whenever the frame's tool bars or docked panels change, so an older stored
// layout is not applied to a different set of them.
constexpr int kFrameLayoutVersion = 2;  // 2: the spectra panel docked, no longer floated at start
constexpr const char* kFrameGeometrySetting = "FrameGeometry";
constexpr const char* kFrameStateSetting = "FrameState";
constexpr QSize kSmallestRestoredFrame(320, 240);

QByteArray StoredBytes(SettingsStore& settings, const char* name) {
  return QByteArray::fromBase64(QByteArray::fromStdString(settings.ReadSettingString(name)));
}
}  // namespace

QRect TMainWindow::DefaultFrameRect(const QRect& available) {
  // Four fifths of the screen, at least 1024 x 720 where the screen has room for it,
  // never more than the screen; centred.
  const QSize wanted(std::max(available.width() * 4 / 5, 1024), std::max(available.height() * 4 / 5, 720));
  const QSize size = wanted.boundedTo(available.size());
  QRect r(QPoint(0, 0), size);
  r.moveCenter(available.center());
  return r;
}

void TMainWindow::RestoreFrameLayout() {
  const QByteArray geometry = StoredBytes(settings_, kFrameGeometrySetting);
  // A cut-off value can still "restore" to a frame of a pixel or two: that is not taken.
  const bool restored = !geometry.isEmpty() && restoreGeometry(geometry) &&
                        width() >= kSmallestRestoredFrame.width() &&
                        height() >= kSmallestRestoredFrame.height();
  if (!restored) {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect available = s ? s->availableGeometry() : QRect(0, 0, 1024, 720);
    const QRect r = DefaultFrameRect(available);
    resize(r.size());
    move(r.topLeft());
  }
  const QByteArray state = StoredBytes(settings_, kFrameStateSetting);
  if (!state.isEmpty()) restoreState(state, kFrameLayoutVersion);
}

void TMainWindow::SaveFrameLayout() {
  settings_.WriteSettingString(kFrameGeometrySetting, saveGeometry().toBase64().toStdString());
  settings_.WriteSettingString(kFrameStateSetting, saveState(kFrameLayoutVersion).toBase64().toStdString());
}

TMainWindow::~TMainWindow() {
  // The children are destroyed after this object's members; the MDI area must not call
  // back into the frame while it closes its sub-windows.
  disconnect(mdi_, nullptr, this, nullptr);
  disconnect(mdi_, nullptr, panels_, nullptr);
  // No device event may reach the frame's reactions any more.
  delete deviceWatcher_;
  delete deviceEvents_;
  // The link outlives the frame: it must not write into the frame's fields any more.
  if (firstShowDone_ && link_.setObserver) link_.setObserver(nullptr);
}

void TMainWindow::UpdateFramePanels() { panels_->UpdateFramePanels(); }

void TMainWindow::SetDeviceStatus(int state) { panels_->StatusBar()->SetDeviceStatus(state); }

QMenu* TMainWindow::createPopupMenu() {
  // The caller owns and deletes what it gets: a new menu each time, holding the panels'
  // own item (which stays with the panels' persistent menu).
  QMenu* persistent = panels_->ContextMenu();
  auto* menu = new QMenu(this);
  menu->setObjectName("FramePopupMenu");
  menu->addActions(persistent->actions());
  return menu;
}

QAction* TMainWindow::AddAction(QMenu* menu, const char* name, const char* caption,
                                const char* hint) {
  auto* a = new QAction(QString::fromUtf8(caption), this);
  a->setObjectName(name);
  if (hint) {
    a->setToolTip(QString::fromUtf8(hint));
    a->setStatusTip(QString::fromUtf8(hint));
  }
  if (menu) menu->addAction(a);
  actions_.insert(name, a);
  return a;
}

void TMainWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu");
  // Top-level items: a vertical gradient from white to the bar colour, dark blue with the
  // highlighted-text colour while selected.
  bar->setStyleSheet(
      "QMenuBar { background: rgb(200,220,238); }"
      "QMenuBar::item { padding: 3px 10px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
      " stop:0 white, stop:1 rgb(200,220,238)); }"
      "QMenuBar::item:selected, QMenuBar::item:pressed { background: qlineargradient("
      "x1:0, y1:0, x2:0, y2:1, stop:0 white, stop:1 rgb(38,84,125)); color: palette(highlighted-text); }");

  auto addMenu = [&](const char* name, const char* title, const char* hint) {
    QMenu* m = bar->addMenu(QString::fromUtf8(title));
    m->setObjectName(name);
    m->setToolTipsVisible(true);
    if (hint) {
      m->menuAction()->setStatusTip(QString::fromUtf8(hint));
      m->menuAction()->setToolTip(QString::fromUtf8(hint));
    }
    menus_.insert(name, m);
    return m;
  };

  QMenu* file = addMenu("mnuFile", "&Файл", "Работа с файлами");
  QMenu* fileNew = file->addMenu(QString::fromUtf8("&Новый..."));
  fileNew->setObjectName("mnuNew");
  menus_.insert("mnuNew", fileNew);
  AddAction(fileNew, "mnuNewSatList", "...&справочник спутников");
  AddAction(file, "mnuOpen", "&Открыть...", "Открывает существующий документ");
  AddAction(file, "mnuSave", "&Сохранить");
  AddAction(file, "mnuSaveAs", "Со&хранить как...");
  AddAction(file, "mnuExport", "&Экспортировать в...");
  file->addSeparator();
  AddAction(file, "mnuPrint", "&Печать...");
  AddAction(file, "mnuPrintSetup", "Пара&метры печати");
  file->addSeparator();
  AddAction(file, "mnuExit", "В&ыход", "Выход из программы");

  QMenu* meter = addMenu("mnuMeter", "&Измеритель", "Проведение измерений и справочники");
  AddAction(meter, "mnuSpectrumAnalyzer", "&Анализатор спектра")->setCheckable(true);
  AddAction(meter, "mnuMeasurement", "Режим &измерения")->setCheckable(true);
  meter->addSeparator();
  AddAction(meter, "mnuSpectraTable", "Таблица &спектров")->setCheckable(true);
  AddAction(meter, "mnuSatDirectory", "Справочник с&путников");
  AddAction(meter, "mnuLnbSettings", "Настройки &LNB");
  AddAction(meter, "mnuReportTable", "Таблица &отчетов");
  AddAction(meter, "mnuDeviceInfo", "Ин&формация о приборе");
  AddAction(meter, "mnuCompass", "Compass")->setVisible(false);  // never made visible
  meter->addSeparator();
  AddAction(meter, "mnuSettings", "&Настройки");

  QMenu* window = addMenu("mnuWindow", "&Окно", "Работа с окнами");
  AddAction(window, "mnuTile", "&Выстроить");
  AddAction(window, "mnuCascade", "&Каскадом");
  AddAction(window, "mnuArrange", "&Упорядочить");
  connect(window, &QMenu::aboutToShow, this, &TMainWindow::RebuildWindowMenu);

  QMenu* help = addMenu("mnuHelpMenu", "&?", nullptr);
  QAction* helpItem = AddAction(help, "mnuHelp", "&Помощь");
  helpItem->setShortcut(Qt::Key_F1);
  help->addSeparator();
  AddAction(help, "mnuAbout", "&О программе");

  QToolBar* tools = addToolBar(QString::fromUtf8("Панель инструментов"));
  tools->setObjectName("ToolBar1");
  tools->setMovable(false);
  tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QAction* tbOpen = AddAction(nullptr, "tbOpen", "&Открыть...", "Открывает существующий документ");
  tbOpen->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  QAction* tbSave = AddAction(nullptr, "tbSave", "&Сохранить");
  tbSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  QAction* tbPrint = AddAction(nullptr, "tbPrint", "&Печать...");
  tbPrint->setIcon(QIcon::fromTheme("document-print", style()->standardIcon(QStyle::SP_FileIcon)));
  tools->addAction(tbOpen);
  tools->addAction(tbSave);
  tools->addAction(tbPrint);
  // The firmware button; the control panels put it on the tool bar.
  QAction* tbFirmware = AddAction(nullptr, "tbFirmware", "Микропрограмма", "Обновление микропрограммы VX-30");
  tbFirmware->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));

  connect(actions_["mnuOpen"], &QAction::triggered, this, &TMainWindow::OnOpen);
  connect(tbOpen, &QAction::triggered, this, &TMainWindow::OnOpen);
  connect(actions_["mnuSave"], &QAction::triggered, this, &TMainWindow::OnSave);
  // The tool button runs the menu's command: whatever the menu item saves, it saves.
  connect(tbSave, &QAction::triggered, this, &TMainWindow::OnSave);
  connect(actions_["mnuSaveAs"], &QAction::triggered, this, &TMainWindow::OnSaveAs);
  connect(actions_["mnuExport"], &QAction::triggered, this, &TMainWindow::OnExport);
  connect(actions_["mnuPrint"], &QAction::triggered, this, &TMainWindow::OnPrint);
  connect(tbPrint, &QAction::triggered, this, &TMainWindow::OnPrint);
  connect(actions_["mnuPrintSetup"], &QAction::triggered, this, &TMainWindow::OnPrintSetup);
  connect(actions_["mnuExit"], &QAction::triggered, this, &QWidget::close);
  connect(actions_["mnuTile"], &QAction::triggered, mdi_, &QMdiArea::tileSubWindows);
  connect(actions_["mnuCascade"], &QAction::triggered, this, &TMainWindow::CascadeDocuments);
  connect(actions_["mnuArrange"], &QAction::triggered, this, [this] {
    // Line the minimized children's icons up along the bottom edge.
    int x = 0;
    const int y = mdi_->viewport()->height();
    for (QMdiSubWindow* sub : mdi_->subWindowList()) {
      if (!sub->isMinimized()) continue;
      sub->move(x, y - sub->height());
      x += sub->width();
    }
  });
  connect(actions_["mnuHelp"], &QAction::triggered, this, &TMainWindow::OnHelp);
  connect(actions_["mnuAbout"], &QAction::triggered, this, &TMainWindow::OnAbout);
  connect(actions_["mnuSettings"], &QAction::triggered, this, &TMainWindow::RunSettings);
  // Export is available only while a spectrum window is the active child.
  QAction* exportItem = actions_["mnuExport"];
  connect(mdi_, &QMdiArea::subWindowActivated, this, [exportItem](QMdiSubWindow* sub) {
    exportItem->setEnabled(sub && KindOfDocument(sub->widget()) == WindowKind::kSpectrum);
  });
  actions_["mnuExport"]->setEnabled(false);

  // Commands provided by other parts of the program stay disabled until connected.
  for (const char* name : {"mnuNewSatList", "mnuSpectrumAnalyzer", "mnuMeasurement",
                           "mnuSpectraTable", "mnuSatDirectory", "mnuLnbSettings",
                           "mnuReportTable", "mnuDeviceInfo", "mnuCompass", "tbFirmware"})
    actions_[name]->setEnabled(false);
}

void TMainWindow::RebuildWindowMenu() {
  QMenu* window = menus_["mnuWindow"];
  for (QAction* a : windowListActions_) {
    window->removeAction(a);
    a->deleteLater();
  }
  windowListActions_.clear();
  const auto subs = mdi_->subWindowList();
  if (subs.isEmpty()) return;
  windowListActions_ << window->addSeparator();
  int n = 1;
  for (QMdiSubWindow* sub : subs) {
    QAction* a = window->addAction(QStringLiteral("&%1 %2").arg(n++).arg(sub->windowTitle()));
    a->setCheckable(true);
    a->setChecked(sub == mdi_->activeSubWindow());
    connect(a, &QAction::triggered, this, [this, sub] { mdi_->setActiveSubWindow(sub); });
    windowListActions_ << a;
  }
}

QAction* TMainWindow::Action(const QString& name) const { return actions_.value(name); }
QMenu* TMainWindow::Menu(const QString& name) const { return menus_.value(name); }

void TMainWindow::SetCommand(const QString& actionName, std::function<void()> command) {
  QAction* a = actions_.value(actionName);
  if (!a) return;
  // A click on a checkable item flips its check mark before the command runs; the mark
  // belongs to the program's state (a mode runs, a table is open), so the flip is undone
  // and the command sees the mark as it was and sets it itself.
  connect(a, &QAction::triggered, this, [a, command = std::move(command)](bool checked) {
    if (a->isCheckable()) a->setChecked(!checked);
    command();
  });
  a->setEnabled(true);
  commanded_.insert(actionName);
}

// ---- Documents -----------------------------------------------------------------------

void TMainWindow::RegisterDocumentType(const QStringList& extensions, DocumentOpener opener) {
  for (const QString& ext : extensions) openers_.insert(ext.toUpper(), opener);
}

void TMainWindow::OpenDocuments(const QStringList& paths) {
  if (paths.isEmpty()) return;
  const QString ext = QFileInfo(paths.first()).suffix().toUpper();
  auto it = openers_.constFind(ext);
  if (it == openers_.constEnd()) return;
  (*it)(*this, paths);
}

QMdiSubWindow* TMainWindow::AddDocument(QWidget* document) {
  // The language files key on the name the window set; a trailing instance number of an
  // earlier AddDocument is not part of it.
  QString cls = document->objectName();
  if (cls.isEmpty()) cls = QString::fromLatin1(document->metaObject()->className()).section("::", -1);
  QStringList used;
  for (QMdiSubWindow* sub : mdi_->subWindowList())
    if (sub->widget()) used << sub->widget()->objectName();
  QString name = cls;
  for (int n = 1; used.contains(name); ++n) name = QStringLiteral("%1_%2").arg(cls).arg(n);
  document->setObjectName(name);
  QMdiSubWindow* sub = mdi_->addSubWindow(document);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  placer_->Watch(sub);
  // The panels follow the windows that are left once this one is gone.
  connect(sub, &QObject::destroyed, panels_, [panels = panels_] {
    QTimer::singleShot(0, panels, [panels] { panels->UpdateFramePanels(); });
  });
  return sub;
}

void TMainWindow::CascadeDocuments() { placer_->Cascade(); }

QList<QWidget*> TMainWindow::Documents() const {
  QList<QWidget*> docs;
  QMdiSubWindow* active = mdi_->activeSubWindow();
  if (active && active->widget()) docs << active->widget();
  const auto order = mdi_->subWindowList(QMdiArea::StackingOrder);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (*it != active && (*it)->widget()) docs << (*it)->widget();
  }
  return docs;
}

WindowKind TMainWindow::KindOf(const QWidget* document) {
  const auto* d = dynamic_cast<const TDocumentWindow*>(document);
  return d ? d->Kind() : WindowKind::kOther;
}

QWidget* TMainWindow::FirstDocument(const QList<WindowKind>& kinds, bool skipClosing) const {
  for (QWidget* w : Documents()) {
    if (!kinds.contains(KindOf(w))) continue;
    if (skipClosing) {
      if (TDocumentWindow* d = Doc(w); d && d->IsClosing()) continue;
    }
    return w;
  }
  return nullptr;
}

QWidget* TMainWindow::TopDocument() const { return FirstDocument(kTopDocumentKinds); }
QWidget* TMainWindow::TopFileDocument() const { return FirstDocument(kFileDocumentKinds); }

QWidget* TMainWindow::FindDocumentByPath(WindowKind kind, const QString& path) const {
  for (QWidget* w : Documents()) {
    if (KindOf(w) != kind) continue;
    TDocumentWindow* d = Doc(w);
    if (d && !d->FilePath().isEmpty() && d->FilePath().compare(path, Qt::CaseInsensitive) == 0)
      return w;
  }
  return nullptr;
}

void TMainWindow::FocusDocument(QWidget* document) {
  for (QMdiSubWindow* sub : mdi_->subWindowList()) {
    if (sub->widget() == document) {
      mdi_->setActiveSubWindow(sub);
      document->setFocus();
      return;
    }
  }
}

// ---- File commands -------------------------------------------------------------------

void TMainWindow::OnOpen() {
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  const QString lastDir = ReadLastDir(&settings_);
  if (!lastDir.isEmpty()) dialog.setDirectory(lastDir);
  dialog.setNameFilters(FileFilterWithAllSupported(Tr(26), Tr(580)));
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList paths = dialog.selectedFiles();
  if (paths.isEmpty()) return;
  // The folder is remembered only once a document came of the choice: a new window, or
  // one that already held a chosen file. A file that failed to open leaves it as it was.
  QSet<QWidget*> before;
  for (QWidget* w : Documents()) before.insert(w);
  OpenDocuments(paths);
  bool opened = false;
  for (QWidget* w : Documents()) opened = opened || !before.contains(w);
  for (const QString& path : paths) {
    for (WindowKind kind : kFileDocumentKinds) opened = opened || FindDocumentByPath(kind, path);
  }
  if (opened) StoreLastDir(&settings_, paths.first());
}

void TMainWindow::OnSave() {
  QWidget* w = FirstDocument(kSaveKinds);
  if (!w || KindOf(w) == WindowKind::kMeasurement) return;  // the measurement window has nothing to save
  if (TDocumentWindow* d = Doc(w)) d->SaveDocument();
}

void TMainWindow::OnSaveAs() {
  QWidget* w = TopFileDocument();
  if (!w) return;
  const WindowKind kind = KindOf(w);
  // A protocol is saved under another name as well: the one document with a file that
  // would otherwise have no way to get a second copy.
  if (kind != WindowKind::kSatelliteList && kind != WindowKind::kSpectrum && kind != WindowKind::kChannelTable &&
      kind != WindowKind::kReportTable)
    return;
  if (TDocumentWindow* d = Doc(w)) d->SaveDocumentAs();
}

void TMainWindow::OnExport() {
  QWidget* w = TopFileDocument();
  if (!w || KindOf(w) != WindowKind::kSpectrum) return;
  if (TDocumentWindow* d = Doc(w)) d->ExportDocument();
}

void TMainWindow::OnPrint() {
  QWidget* w = TopFileDocument();
  if (!w || KindOf(w) == WindowKind::kSatelliteList) return;
  if (TDocumentWindow* d = Doc(w)) d->PrintDocument();
}

void TMainWindow::OnPrintSetup() {
  QWidget* w = TopFileDocument();
  if (!w) return;
  const WindowKind kind = KindOf(w);
  if (kind != WindowKind::kReportTable && kind != WindowKind::kSpectrum) return;
  if (TDocumentWindow* d = Doc(w)) d->PrintSetup();
}

void TMainWindow::OnHelp() {
  std::string language = settings_.ReadSettingString("LocalInterfaceName");
  if (language.empty()) language = "en";
  std::string path = FindDataFile("help/Help_" + language + ".html");
  // A language without its own manual gets the English one.
  if (!QFileInfo::exists(QString::fromStdString(path))) path = FindDataFile("help/Help_en.html");
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void TMainWindow::OnAbout() {
  auto* about = new TAboutForm(this);
  about->setAttribute(Qt::WA_DeleteOnClose);
  about->exec();
}

// ---- Start-up, language, settings ---------------------------------------------------

void TMainWindow::SetSplashFinished(bool finished) {
  splashFinished_ = finished;
  if (finished && shown_ && !firstShowDone_) QTimer::singleShot(0, this, &TMainWindow::FirstShow);
}

void TMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (splashFinished_) QTimer::singleShot(0, this, &TMainWindow::FirstShow);
}

void TMainWindow::FirstShow() {
  if (firstShowDone_) return;
  firstShowDone_ = true;
  if (link_.loadUsbLibrary && !link_.loadUsbLibrary()) {
    QMessageBox::warning(this, kApplicationTitle, Tr(164));
  }
  SetDeviceStatus(0);
  // First run: the meter's cable is the first USB-serial port, when there is one; else the
  // link stays offline and its status says to choose the port in "Настройки".
  if (configForm_) configForm_->ChooseFirstRunPort();
  if (link_.applyLinkSettings && !(link_.isLinkOpen && link_.isLinkOpen())) link_.applyLinkSettings();
  setAcceptDrops(true);
  TFrameStatusBar* status = panels_->StatusBar();
  status->LayOut();
  status->StartAnimation();
  observer_ = FrameLinkObserver(*status, panels_->State().deviceStatus, panels_->CounterLabel(), this);
  if (link_.setObserver) link_.setObserver(observer_);
  // The error counters are shown only with the "DEBUG" switch.
  panels_->ShowCounters(debug_);
  if (debug_) {
    // The frame trace goes to log_io.txt in the current folder.
    if (!std::freopen("log_io.txt", "w", stdout)) {
      QMessageBox::warning(this, kApplicationTitle, "log_io.txt: " + QString::fromLocal8Bit(std::strerror(errno)));
    }
  }
  if (link_.setTraceLevel) link_.setTraceLevel(debug_);
  LanguageRefresh();
  panels_->FirstShow();
  if (!commandLineFiles_.isEmpty()) OpenDocuments(commandLineFiles_);
  if (link_.identifyMeter) IdentifyMeter();
  if (deviceEvents_) deviceEvents_->Start();
  emit FirstShown();
}

void TMainWindow::SetDeviceEventSource(std::unique_ptr<DeviceEventSource> source) {
  delete deviceWatcher_;
  delete deviceEvents_;
  deviceWatcher_ = nullptr;
  deviceEvents_ = source.release();
  if (!deviceEvents_) return;
  deviceEvents_->setParent(this);
  DeviceChangeWatcher::Hooks hooks;
  hooks.configuredPort = [this] { return settings_.ReadSettingString("SerialPortName"); };
  hooks.meterLost = [this] { OnMeterUnplugged(); };
  hooks.meterArrived = [this] { OnMeterPluggedIn(); };
  hooks.devicesChanged = [this] { OnDevicesChanged(); };
  deviceWatcher_ = new DeviceChangeWatcher(*deviceEvents_, std::move(hooks), this);
  if (firstShowDone_) deviceEvents_->Start();
}

void TMainWindow::OnMeterUnplugged() {
  if (!firstShowDone_) return;
  // Told through the link's own observer, as a failed exchange would tell it, and at once:
  // the link itself notices only at its next exchange.
  if (observer_) {
    observer_->StatusText(Text(328));
    observer_->DeviceStatus(4);
    observer_->Repaint();
  }
  setWindowTitle(BaseCaption() + " offline");
}

void TMainWindow::OnMeterPluggedIn() {
  if (!firstShowDone_ || !link_.identifyMeter) return;
  // The settings dialog identifies the meter itself once the user applies it; a long
  // operation that holds the link reports its own end (an unasked busy warning would only
  // puzzle the user).
  if (configForm_ && configForm_->isVisible()) return;
  if (link_.linkIdle && !link_.linkIdle()) return;
  // The running mode stops while the link is set up again on the new device, as it does
  // for "Настройки", and starts again afterwards.
  HoldMode();
  if (link_.isLinkOpen && link_.closeLink && link_.isLinkOpen()) link_.closeLink();
  // A USB meter plugged in again may have got another device number: the settings
  // dialog finds it again by its text, as a mode start does.
  const std::string port = settings_.ReadSettingString("SerialPortName");
  if (configForm_ && !port.empty() && !TCommVX40::IsSerialPortName(port))
    configForm_->RefreshAndApply();
  if (link_.applyLinkSettings && !(link_.isLinkOpen && link_.isLinkOpen())) link_.applyLinkSettings();
  IdentifyMeter();
  ReleaseMode();
}

void TMainWindow::OnDevicesChanged() {
  // The open settings dialog offers what is there now; never while the link is in use.
  if (!configForm_ || !configForm_->isVisible()) return;
  if (link_.isLinkOpen && link_.isLinkOpen()) return;
  configForm_->RefreshDeviceList();
}

void TMainWindow::LanguageRefresh() {
  ApplyToForm(this);
  for (auto& refresh : languageRefresh_) refresh();
}

bool TMainWindow::IdentifyMeter() {
  if (!link_.identifyMeter) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const MeterIdentity id = link_.identifyMeter();
  QApplication::restoreOverrideCursor();
  if (id.busy) return false;  // refused: another operation holds the link
  if (!id.known) {
    setWindowTitle(BaseCaption() + " offline");
    return false;
  }
  setWindowTitle(BaseCaption() + " " + id.model + " HW: " + id.hardware + " S/N: " + id.serial +
                 " SW: " + id.firmware);
  return true;
}

void TMainWindow::SetConfigForm(TConfigForm* form) {
  configForm_ = form;
  if (form) form->SetModeHold([this] { HoldMode(); }, [this] { ReleaseMode(); });
}

void TMainWindow::HoldMode() {
  if (modeHolds_++ > 0) return;
  heldModeRan_ = stopMode_ && stopMode_();
}

void TMainWindow::ReleaseMode() {
  if (modeHolds_ == 0 || --modeHolds_ > 0) return;
  const bool ran = heldModeRan_;
  heldModeRan_ = false;
  if (ran && startMode_) startMode_();
}

bool TMainWindow::StopRunningMode() {
  // The stop button is enabled exactly while a mode runs.
  const auto* stop = findChild<QToolButton*>("StopButton");
  if (!stop || !stop->isEnabled()) return false;
  for (QWidget* w : Documents()) {
    if (TDocumentWindow* d = Doc(w); d && d->IsClosing()) continue;
    auto* mode = dynamic_cast<IModeWindow*>(w);
    if (!mode || !mode->IsLiveWindow()) continue;
    mode->StopMode();
    stoppedMode_ = w;
    return true;
  }
  return false;
}

void TMainWindow::RestartStoppedMode() {
  QWidget* w = stoppedMode_;
  stoppedMode_ = nullptr;
  if (!w) return;  // closed meanwhile
  if (TDocumentWindow* d = Doc(w); d && d->IsClosing()) return;
  if (auto* mode = dynamic_cast<IModeWindow*>(w); mode && mode->IsLiveWindow()) mode->StartMode(false);
}

void TMainWindow::RunSettings() {
  if (!configForm_) return;
  // The mode stays stopped while the dialog rebuilds its device list (which closes the
  // link) and the link is set up again.
  HoldMode();
  ApplyToForm(configForm_);
  if (configForm_->Show() == QDialog::Accepted) {
    Catalogue().LoadLanguage(settings_);
    LanguageRefresh();
    for (QWidget* w : Documents()) {
      ApplyToForm(w);
      if (TDocumentWindow* d = Doc(w)) d->RefreshLanguage();
    }
    if (link_.applyLinkSettings && !(link_.isLinkOpen && link_.isLinkOpen())) link_.applyLinkSettings();
    if (link_.identifyMeter) IdentifyMeter();
  }
  ReleaseMode();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  // Every question comes before any window closes: the close query of each child runs in
  // stacking order, and one that refuses (Cancel, a save that did not happen, a load still
  // running) keeps the frame and every window open.
  const QList<QWidget*> docs = Documents();
  for (QWidget* w : docs) {
    TDocumentWindow* d = Doc(w);
    if (d && !d->IsClosing() && !d->QueryClose()) {
      event->ignore();
      return;
    }
  }
  // All agreed: the windows close without asking again (a running read or measurement is
  // stopped by the window's own close only now).
  QList<QPointer<QWidget>> agreed;
  for (QWidget* w : docs) {
    if (TDocumentWindow* d = Doc(w)) {
      d->SetCloseAgreed(true);
      agreed << w;
    }
  }
  QList<QPointer<QMdiSubWindow>> order;
  for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::StackingOrder)) order << sub;
  for (const QPointer<QMdiSubWindow>& sub : order) {
    // Closed meanwhile by its owner (the measurement window closes its tables).
    if (!sub || !sub->widget() || sub->isHidden()) continue;
    if (TDocumentWindow* d = Doc(sub->widget()); d && d->IsClosing()) continue;
    if (!sub->close()) {
      for (const QPointer<QWidget>& w : agreed)
        if (TDocumentWindow* d = w ? Doc(w) : nullptr) d->SetCloseAgreed(false);
      event->ignore();
      return;
    }
  }
  SaveFrameLayout();
  event->accept();
}

void TMainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainWindow::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  OpenDroppedFiles(*event->mimeData());
}

void TMainWindow::OpenDroppedFiles(const QMimeData& data) {
  QStringList paths;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (path.isEmpty() || path.size() > kMaxDroppedPath) continue;
    paths << path;
  }
  OpenDocuments(paths);
}

}  // namespace dravion
