// Every window of the program, with English chosen, walked the way assistive technology
// walks it: through QAccessible, from the window's interface down through its children.
// Each control a user can act on or move the focus to has a name, and no name,
// description, value, title, tool tip, menu text, header or cell shows Russian text.
// The frame runs on the simulated meter; the windows are opened through the frame's own
// menus and buttons, dialogs included (each is walked while it is up, then closed).
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest>
#include <functional>

#include "app/config_form.h"
#include "app/frame_panels.h"
#include "app/integration.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "lnb/lnb_dict_form.h"
#include "localize/catalogue.h"
#include "measure/meas_window.h"
#include "measure/report_window.h"
#include "satdir/sat_list_window.h"
#include "settings/settings.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"
#include "spectrum/analyser_window.h"
#include "support/meter_frame.h"
#include "support/window_driver.h"

using namespace dravion;

namespace {

// The settings dialog's language list.
bool IsLanguageList(const QObject* obj) {
  for (; obj; obj = obj->parent())
    if (obj->objectName() == "ComboBox1" && obj->parent() && obj->parent()->objectName() == "TConfigForm") return true;
  return false;
}

bool HasCyrillic(const QString& text) {
  for (QChar c : text)
    if (c.unicode() >= 0x0400 && c.unicode() <= 0x052F) return true;
  return false;
}

// Where a finding is: the window and the chain of object names down to the control.
QString PathOf(const QObject* obj) {
  QStringList names;
  for (const QObject* o = obj; o; o = o->parent()) {
    names.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                            : o->objectName());
    if (auto* w = qobject_cast<const QWidget*>(o); w && w->isWindow()) break;
  }
  return names.join('/');
}

// Roles of controls a user acts on: each needs a name.
bool IsInteractiveRole(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::List:
    case QAccessible::PageTabList:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::MenuItem:
      return true;
    default:
      return false;
  }
}

// Parts of a composite control that the control's own name covers: the editor of a spin
// box or combo box, a combo box's pop-up list, the scroll bars and headers of a view.
bool IsPartOfComposite(const QObject* obj) {
  if (qobject_cast<const QScrollBar*>(obj) || qobject_cast<const QHeaderView*>(obj)) return true;
  for (const QObject* p = obj->parent(); p; p = p->parent()) {
    if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)) return true;
    // The combo box's pop-up container is a window of its own whose parent is the combo.
    if (QByteArray(p->metaObject()->className()) == "QComboBoxPrivateContainer") return true;
    if (auto* w = qobject_cast<const QWidget*>(p); w && w->isWindow()) break;
  }
  return false;
}

class Walker {
 public:
  QStringList findings;
  int controlsNamed = 0;

  // The whole window: the accessibility tree and every text its widgets and actions carry.
  void WalkWindow(QWidget* window, const QString& label) {
    QVERIFY(window);
    label_ = label;
    visited_.clear();
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window)) Walk(iface, 0);
    CheckTexts(window);
    // The window's own widgets: dialogs it owns and floating panels are walked as windows.
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.removeIf([window](QWidget* w) {
      return w->window() != window && QByteArray(w->window()->metaObject()->className()) != "QComboBoxPrivateContainer";
    });
    for (QWidget* w : widgets) CheckTexts(w);
    QList<QAction*> actions = window->findChildren<QAction*>();
    for (QWidget* w : widgets) actions += w->actions();
    for (QAction* a : actions) CheckAction(a);
  }

  QString Report() const { return findings.join("\n"); }

 private:
  void Note(const QObject* obj, const QString& what) {
    const QString line = label_ + ": " + (obj ? PathOf(obj) : QString("?")) + ": " + what;
    if (!findings.contains(line)) findings << line;
  }
  void Text(const QObject* obj, const char* what, const QString& text) {
    // A language is offered under its own name, whatever the interface language (the
    // language list's entries reach the walk without an object of their own).
    if (text == QString::fromUtf8("Русский") && (!obj || IsLanguageList(obj))) return;
    if (HasCyrillic(text)) Note(obj, QString("%1 in Russian \"%2\"").arg(what, text.left(80)));
  }

  void Walk(QAccessibleInterface* iface, int depth) {
    if (!iface || !iface->isValid() || depth > 40) return;
    QObject* obj = iface->object();
    const QAccessible::Role role = iface->role();
    // Interfaces of items (cells, list and menu items) share their view's object.
    const bool item = obj && visited_.contains(obj) && role != QAccessible::Window;
    const QObject* where = obj ? obj : nullptr;
    const QString name = iface->text(QAccessible::Name);
    Text(where, "accessible name", name);
    Text(where, "accessible description", iface->text(QAccessible::Description));
    Text(where, "accessible value", iface->text(QAccessible::Value));
    Text(where, "help text", iface->text(QAccessible::Help));
    auto* widget = qobject_cast<QWidget*>(obj);
    if (!item && widget) {
      visited_.insert(obj);
      const bool shown = widget->isVisibleTo(widget->window()) && widget->isVisible();
      const bool interactive = IsInteractiveRole(role) || widget->focusPolicy() != Qt::NoFocus;
      if (shown && interactive && !IsPartOfComposite(widget) && !iface->state().invisible) {
        if (name.trimmed().isEmpty())
          Note(widget, QString("no accessible name (role %1, %2)")
                           .arg(int(role)).arg(widget->metaObject()->className()));
        else
          ++controlsNamed;
      }
    } else if (item && role == QAccessible::MenuItem && name.trimmed().isEmpty() &&
               !iface->state().invisible) {
      // A menu item without text (separators have the Separator role).
      Note(obj, "menu item without a name");
    }
    // Views: the first rows are enough to see the headers and the texts the cells show.
    const int count = iface->childCount();
    const int limit = (role == QAccessible::Table || role == QAccessible::Tree || role == QAccessible::List)
                          ? std::min(count, 400)
                          : count;
    for (int i = 0; i < limit; ++i) Walk(iface->child(i), depth + 1);
  }

  void CheckTexts(QWidget* w) {
    if (w->isWindow() || qobject_cast<QMdiSubWindow*>(w) || qobject_cast<QDockWidget*>(w) ||
        qobject_cast<QToolBar*>(w))
      Text(w, "title", w->windowTitle());
    Text(w, "tool tip", w->toolTip());
    Text(w, "status tip", w->statusTip());
    Text(w, "what's this", w->whatsThis());
    Text(w, "accessible name", w->accessibleName());
    Text(w, "accessible description", w->accessibleDescription());
    if (auto* l = qobject_cast<QLabel*>(w)) Text(w, "label", l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) Text(w, "button text", b->text());
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      Text(w, "field text", e->text());
      Text(w, "placeholder", e->placeholderText());
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) Text(w, "group title", g->title());
    if (auto* m = qobject_cast<QMenu*>(w)) Text(w, "menu title", m->title());
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < c->count(); ++i) Text(w, "list entry", c->itemText(i));
    }
    if (auto* t = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < t->count(); ++i) {
        Text(w, "tab", t->tabText(i));
        Text(w, "tab tool tip", t->tabToolTip(i));
      }
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
      if (QAbstractItemModel* model = view->model()) {
        for (int c = 0; c < model->columnCount(); ++c) {
          Text(w, "column header", model->headerData(c, Qt::Horizontal).toString());
          Text(w, "column header tip", model->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString());
        }
        CheckRows(w, model, QModelIndex(), 0);
      }
    }
  }

  void CheckRows(QWidget* w, QAbstractItemModel* model, const QModelIndex& parent, int depth) {
    const int rows = std::min(model->rowCount(parent), 300);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < model->columnCount(parent); ++c) {
        const QModelIndex index = model->index(r, c, parent);
        Text(w, "cell", index.data(Qt::DisplayRole).toString());
        Text(w, "cell tip", index.data(Qt::ToolTipRole).toString());
        Text(w, "cell name", index.data(Qt::AccessibleTextRole).toString());
      }
      if (depth < 2) CheckRows(w, model, model->index(r, 0, parent), depth + 1);
    }
  }

  void CheckAction(QAction* a) {
    // A widget action's widget is checked on its own.
    if (a->isSeparator() || qobject_cast<QWidgetAction*>(a)) return;
    Text(a, "action text", a->text());
    Text(a, "action tool tip", a->toolTip());
    Text(a, "action status tip", a->statusTip());
    Text(a, "action icon text", a->iconText());
    if (a->isVisible() && a->text().isEmpty() && a->iconText().isEmpty() && !a->menu())
      Note(a, "action without a name");
  }

  QString label_;
  QSet<QObject*> visited_;
};

}  // namespace

class TestGuiAccessibility : public QObject {
  Q_OBJECT

 private:
  std::shared_ptr<sim::SimMeter> meter_;
  std::unique_ptr<sim::PtyServer> server_;
  MemorySettingsStore settings_;
  std::unique_ptr<TMainWindow> frame_;
  TranslateOnShow translator_;
  TConfigForm* config_ = nullptr;  // a child of the frame
  QStringList messages_;

  // Runs `open`, which shows a modal dialog and returns when it closes; the dialog is
  // walked while it is up (once `ready` says it has settled) and then closed.
  void WalkModal(const QString& label, const std::function<void()>& open, Walker& walker,
                 const std::function<bool(QWidget*)>& ready = {}) {
    const testing::ModalOutcome outcome = testing::RunModal(
        open, [&](QWidget* modal) { walker.WalkWindow(modal, label + " (" + modal->objectName() + ")"); }, ready);
    QVERIFY2(outcome != testing::ModalOutcome::kNoDialog, qPrintable(label + ": no dialog came up"));
    QVERIFY2(outcome == testing::ModalOutcome::kHandled, qPrintable(label + ": the dialog did not settle"));
  }

  QWidget* Document(WindowKind kind) { return frame_->FirstDocument({kind}, true); }

  // The document a menu item opens, once it is open; null when it did not come.
  QWidget* OpenFromMenu(const char* action, WindowKind kind) {
    frame_->Action(action)->trigger();
    return testing::WaitForDocument(*frame_, kind, 10000);
  }

  // The frame with its tool bar and control bar, its panels (a floating one is a window of
  // its own) and every menu of its menu bar and control bar.
  void WalkFrame(const QString& label, Walker& walker) {
    walker.WalkWindow(frame_.get(), label);
    for (QDockWidget* dock : frame_->findChildren<QDockWidget*>())
      if (dock->isVisible()) walker.WalkWindow(dock, label + ", panel " + dock->objectName());
    for (QMenu* menu : frame_->findChildren<QMenu*>())
      if (menu->menuAction()->isVisible()) walker.WalkWindow(menu, label + ", menu " + menu->objectName());
    std::unique_ptr<QMenu> popup(frame_->createPopupMenu());
    if (popup) walker.WalkWindow(popup.get(), label + ", control bar menu");
  }

  void WalkDocument(QWidget* document, const QString& label, Walker& walker) {
    QVERIFY2(document, qPrintable(label + ": window not open"));
    walker.WalkWindow(testing::DocumentFrame(document), label);
  }

  void CloseDocument(QWidget* document) { QVERIFY(testing::CloseDocumentWindow(document)); }

  // Every finding on a line of its own (a failure message alone would be cut short).
  static void Verify(const Walker& walker) {
    for (const QString& line : walker.findings) qWarning().noquote() << line;
    QVERIFY2(walker.findings.isEmpty(),
             qPrintable(QString::number(walker.findings.size()) + " findings, listed above"));
  }

 private slots:
  void initTestCase() {
    qApp->installEventFilter(&translator_);
    settings_.WriteSettingString("LocalInterfaceName", "en");
    QVERIFY(Catalogue().LoadFile(DRAVION_SOURCE_DIR "/data/loc_interface/en.loc"));
    std::string error;
    meter_ = sim::MakeDemoMeter(kVariantVX40, &error);
    QVERIFY2(meter_ && error.empty(), error.c_str());
    server_ = std::make_unique<sim::PtyServer>(meter_);
    QVERIFY(server_->Start());
    frame_ = testing::StartFrameOnMeter(*server_, settings_, QSize(1400, 900));
    QVERIFY(frame_);
    // The settings dialog, as the program makes it at start-up.
    config_ = new TConfigForm(settings_, frame_->Link(), frame_.get());
    frame_->SetConfigForm(config_);
    TTRMeas::MessageBoxHook() = [this](QWidget*, const QString&, const QString& text) { messages_ << text; };
    TPMForm::MessageBoxHook() = [this](QWidget*, int, const QString&, const QString& text) { messages_ << text; };
    TPMForm::CloseQuestionBox() = [](QWidget*, const QString&, const QString&) { return int(QMessageBox::No); };
    TTRReviewForm::CloseQuestionBox() = [](QWidget*, const QString&, const QString&) { return int(QMessageBox::No); };
    TTRReviewForm::ErrorMessageBox() = [this](QWidget*, const QString&, const QString& text) { messages_ << text; };
  }
  void cleanupTestCase() {
    frame_.reset();
    if (server_) server_->Stop();
    qApp->removeEventFilter(&translator_);
  }

  // The frame as it starts in English: menus (each one popped up, as a screen reader
  // meets them), tool bar, control panels, the spectra panel and the status bar.
  void frameMenusToolBarAndPanels() {
    Walker walker;
    WalkFrame("frame", walker);
    // The spectra panel, hidden until a spectrum window opens, is already in English.
    auto* spectra = frame_->findChild<QDockWidget*>("SpectraPanel");
    QVERIFY(spectra);
    walker.WalkWindow(spectra, "spectra panel before it is shown");
    QVERIFY(walker.controlsNamed > 3);
    Verify(walker);
  }

  // The live analyser, entered from the menu; its window and the frame's spectrum panel.
  void analyser() {
    QAction* item = frame_->Action("mnuSpectrumAnalyzer");
    QVERIFY(item && item->isEnabled());
    item->trigger();
    QWidget* w = testing::WaitForDocument(*frame_, WindowKind::kSpectrum, 10000);
    QVERIFY(w);
    Walker walker;
    WalkDocument(w, "analyser", walker);
    WalkFrame("frame in analyser mode", walker);
    // The print preview of the spectrum layout.
    frame_->FocusDocument(w);
    WalkModal("print preview", [&] { frame_->Action("mnuPrint")->trigger(); }, walker);
    CloseDocument(w);
    Verify(walker);
  }

  // Measurement mode: the measurement window with its report table, then the
  // constellation and the DVB channel table opened from its buttons.
  void measurementConstellationAndChannels() {
    QAction* item = frame_->Action("mnuMeasurement");
    QVERIFY(item && item->isEnabled());
    item->trigger();
    auto* w = qobject_cast<TTRMeas*>(Document(WindowKind::kMeasurement));
    QVERIFY(w);
    QVERIFY(QTest::qWaitFor([&] { return w->ResultsShown() >= 2; }, 15000));
    auto* constellation = w->findChild<QPushButton*>("ConstellationButton");
    QVERIFY(constellation);
    QVERIFY(QTest::qWaitFor([&] { return constellation->isEnabled(); }, 10000));
    constellation->click();
    QVERIFY(testing::WaitForDocument(*frame_, WindowKind::kSatelliteView, 10000));
    auto* dvb = w->findChild<QPushButton*>("DvbInfoButton");
    QVERIFY(dvb);
    QVERIFY(QTest::qWaitFor([&] { return dvb->isEnabled(); }, 10000));
    dvb->click();
    QVERIFY(testing::WaitForDocument(*frame_, WindowKind::kChannelTable, 10000));
    QVERIFY(QTest::qWaitFor([&] { return w->ResultsShown() >= 4; }, 15000));

    Walker walker;
    WalkDocument(w, "measurement", walker);
    WalkDocument(Document(WindowKind::kReportTable), "report table beside the measurement", walker);
    WalkDocument(Document(WindowKind::kSatelliteView), "constellation", walker);
    WalkDocument(Document(WindowKind::kChannelTable), "channel table", walker);
    WalkFrame("frame in measurement mode", walker);
    CloseDocument(Document(WindowKind::kChannelTable));
    CloseDocument(Document(WindowKind::kSatelliteView));
    CloseDocument(w);
    CloseDocument(Document(WindowKind::kReportTable));
    Verify(walker);
  }

  // The report table read from the meter, and its print preview.
  void reportTable() {
    QWidget* w = OpenFromMenu("mnuReportTable", WindowKind::kReportTable);
    QVERIFY(w);
    auto* report = qobject_cast<TPMForm*>(w);
    QVERIFY(report);
    QVERIFY(QTest::qWaitFor([&] { return !report->Busy(); }, 15000));
    Walker walker;
    WalkDocument(w, "report table", walker);
    frame_->FocusDocument(w);
    WalkModal("protocol print preview", [&] { frame_->Action("mnuPrint")->trigger(); }, walker);
    CloseDocument(w);
    Verify(walker);
  }

  // The satellite list editor on the meter's directory.
  void satelliteListEditor() {
    QWidget* w = OpenFromMenu("mnuSatDirectory", WindowKind::kSatelliteList);
    QVERIFY(w);
    auto* list = qobject_cast<TSatList*>(w);
    QVERIFY(list);
    QVERIFY(QTest::qWaitFor([&] { return !list->Reading(); }, 30000));
    Walker walker;
    WalkDocument(w, "satellite list", walker);
    CloseDocument(w);
    Verify(walker);
  }

  // The spectra stored in the meter.
  void spectraTable() {
    QWidget* w = OpenFromMenu("mnuSpectraTable", WindowKind::kSpectraTable);
    QVERIFY(w);
    Walker walker;
    WalkDocument(w, "spectra table", walker);
    CloseDocument(w);
    Verify(walker);
  }

  // The dialogs: LNB dictionary, settings, device information, firmware update, compass,
  // about.
  void dialogs_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("LNB dictionary") << "mnuLnbSettings";
    QTest::newRow("settings") << "mnuSettings";
    QTest::newRow("device information") << "mnuDeviceInfo";
    QTest::newRow("firmware update") << "tbFirmware";
    QTest::newRow("compass") << "mnuCompass";
    QTest::newRow("about") << "mnuAbout";
  }
  void dialogs() {
    QFETCH(QString, action);
    QAction* a = frame_->Action(action);
    QVERIFY2(a, qPrintable(action));
    Walker walker;
    WalkModal(QTest::currentDataTag(), [&] { a->trigger(); }, walker, [](QWidget* d) {
      // The LNB dictionary has settled when its read of the meter's profiles is over.
      auto* lnb = qobject_cast<TLNBDictForm*>(d);
      return !lnb || !lnb->Reading();
    });
    Verify(walker);
  }

  // A name that repeats a caption follows the caption both ways: a field named by its
  // label, a button named by its text, a tool bar named by its title; switching back to
  // the built-in language puts the built-in names back.
  void namesFollowTheirCaptions() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("xx.loc"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Test\n"
               "FORM.TNameForm.CAPTION = \"Names\"\n"
               "FORM.TNameForm.FreqLabel.CAPTION = \"Frequency, MHz:\"\n"
               "FORM.TNameForm.OkButton.CAPTION = \"&Apply\"\n"
               "FORM.TNameForm.Tools.CAPTION = \"Tools\"\n");
    file.close();
    QWidget form;
    form.setObjectName("TNameForm");
    auto* label = new QLabel(QString::fromUtf8("Частота, МГц:"), &form);
    label->setObjectName("FreqLabel");
    auto* edit = new QLineEdit(&form);
    edit->setAccessibleName(label->text());
    label->setBuddy(edit);
    auto* own = new QLineEdit(&form);  // a name of its own stays
    own->setAccessibleName(QString::fromUtf8("Своё имя"));
    auto* labelled = new QLabel(QString::fromUtf8("Частота, МГц:"), &form);
    labelled->setBuddy(own);
    labelled->setObjectName("OtherLabel");
    auto* button = new QPushButton(QString::fromUtf8("&Применить"), &form);
    button->setObjectName("OkButton");
    button->setAccessibleName(QString::fromUtf8("Применить"));
    auto* tools = new QToolBar(QString::fromUtf8("Инструменты"), &form);
    tools->setObjectName("Tools");
    // Qt makes the bar's interface while the bar is built, with the title of that moment.
    QCOMPARE(QAccessible::queryAccessibleInterface(tools)->text(QAccessible::Name), QString::fromUtf8("Инструменты"));

    LanguageCatalogue xx;
    QVERIFY(xx.LoadFile(dir.filePath("xx.loc").toStdString()));
    ApplyToForm(&form, xx);
    QCOMPARE(form.windowTitle(), QString("Names"));
    QCOMPARE(edit->accessibleName(), QString("Frequency, MHz:"));
    QCOMPARE(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name), QString("Frequency, MHz:"));
    QCOMPARE(own->accessibleName(), QString::fromUtf8("Своё имя"));
    QCOMPARE(button->text(), QString("&Apply"));
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), QString("Apply"));
    QCOMPARE(QAccessible::queryAccessibleInterface(tools)->text(QAccessible::Name), QString("Tools"));

    LanguageCatalogue builtIn;  // no language file: the built-in texts and names come back
    ApplyToForm(&form, builtIn);
    QCOMPARE(label->text(), QString::fromUtf8("Частота, МГц:"));
    QCOMPARE(edit->accessibleName(), QString::fromUtf8("Частота, МГц:"));
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), QString::fromUtf8("Применить"));
    QCOMPARE(QAccessible::queryAccessibleInterface(tools)->text(QAccessible::Name), QString::fromUtf8("Инструменты"));
  }

  // The frame switched to the built-in language and back, as "Настройки" does: the
  // control bar's names, the tool bar and the spectra panel follow each time.
  void frameNamesFollowALanguageSwitch() {
    auto name = [this](const char* object) {
      auto* w = frame_->findChild<QWidget*>(object);
      return w ? QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name) : QString("(missing)");
    };
    auto* spectra = frame_->findChild<QDockWidget*>("SpectraPanel");
    QVERIFY(spectra);
    Catalogue().Clear();
    frame_->LanguageRefresh();
    QCOMPARE(name("ToolBar1"), QString::fromUtf8("Панель инструментов"));
    QCOMPARE(name("CentreEdit"), QString::fromUtf8("Центральная частота, МГц"));
    QCOMPARE(name("LnbProfileButton"), QString::fromUtf8("Настройки LNB"));
    QCOMPARE(spectra->windowTitle(), QString::fromUtf8("Спектры и транспондеры"));
    auto* arrows = frame_->findChild<TUpDown*>("CentreUpDown");
    QVERIFY(arrows);
    QCOMPARE(arrows->UpButton()->accessibleName(), QString::fromUtf8("Центральная частота, МГц, вверх"));

    QVERIFY(Catalogue().LoadFile(DRAVION_SOURCE_DIR "/data/loc_interface/en.loc"));
    frame_->LanguageRefresh();
    QCOMPARE(name("ToolBar1"), QString("Tool bar"));
    QCOMPARE(name("CentreEdit"), QString("Centre frequency, MHz"));
    QCOMPARE(name("LnbProfileButton"), QString("LNB settings"));
    QCOMPARE(name("ClearMarkersButton"), QString("Delete all markers"));
    QCOMPARE(arrows->DownButton()->accessibleName(), QString("Centre frequency, MHz, down"));
    QCOMPARE(spectra->windowTitle(), QString("Spectra and transponders"));
    Walker walker;
    WalkFrame("frame after switching back to English", walker);
    Verify(walker);
  }

  // Messages shown on the way were English too.
  void messagesShownOnTheWay() {
    for (const QString& m : messages_) QVERIFY2(!HasCyrillic(m), qPrintable(m));
  }
};

QTEST_MAIN(TestGuiAccessibility)
#include "test_gui_accessibility.moc"
