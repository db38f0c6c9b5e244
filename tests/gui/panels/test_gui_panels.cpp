// The frame's control panels, status bar and spectra panel, with test doubles for the
// measurement and spectrum windows.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>
#include <thread>
#include <type_traits>

#include "app/frame_panels.h"
#include "app/main_window.h"
#include "app/spectra_panel.h"
#include "app/status_panel.h"
#include "common/cp1251.h"
#include "localize/catalogue.h"
#include "panel_doubles.h"
#include "settings/settings.h"

using namespace dravion;

namespace {

// Collects a combo box's item texts in order, so a whole list can be compared in one QCOMPARE.
QStringList Items(QComboBox* box) {
  QStringList r;
  for (int i = 0; i < box->count(); ++i) r << box->itemText(i);
  return r;
}

// The frame's panel widgets, found by the object names the language files know them by.
struct PanelWidgets {
  QComboBox* units;
  QToolButton *zoomSelect, *zoomIn, *zoomOut, *autoLevel;
  QLineEdit *markerEdit, *titleEdit;
  QToolButton *start, *stop;
  QLineEdit* lnbName;
  QComboBox* lnbList;
  QLineEdit *satelliteName, *transponder;
  TUpDown* transponderArrows;
  QToolButton* measureAll;
  QComboBox *loList, *polarisation, *attenuator;
  QLineEdit* rfCentre;
  TUpDown* rfArrows;
  QLineEdit* ifCentre;
  TUpDown* ifArrows;
  QComboBox* span;
  QCheckBox *maxResolution, *maxHold;
  QToolButton *addMarker, *clearMarkers;
  QLabel* counterLabel;
  QProgressBar* progress;
  TSpectraPanel* spectraPanel;
  QTreeWidget *spectraList, *transponderList;
  QComboBox* filter;

  // Looks each widget up by object name with the pointer's own type. A missing or mistyped name
  // stops the run with qFatal instead of failing later on a null pointer. The last five are taken
  // from accessors rather than by name.
  explicit PanelWidgets(TMainWindow& frame) {
    auto find = [&frame](auto*& w, const char* name) {
      // remove_reference_t of decltype(*w) yields the pointee class, for example QComboBox for a
      // QComboBox*&, so findChild checks the type as well as the name.
      w = frame.findChild<std::remove_reference_t<decltype(*w)>*>(name);
      if (!w) qFatal("no panel widget %s", name);
    };
    find(units, "UnitsBox");
    find(zoomSelect, "ZoomSelectButton");
    find(zoomIn, "ZoomInButton");
    find(zoomOut, "ZoomOutButton");
    find(autoLevel, "AutoLevelButton");
    find(markerEdit, "MarkerEdit");
    find(titleEdit, "TitleEdit");
    find(start, "StartButton");
    find(stop, "StopButton");
    find(lnbName, "LnbProfileEdit");
    find(lnbList, "LnbBox");
    find(satelliteName, "SatelliteEdit");
    find(transponder, "TransponderEdit");
    find(transponderArrows, "TransponderUpDown");
    find(measureAll, "MeasureAllButton");
    find(loList, "LoBox");
    find(polarisation, "PolBox");
    find(attenuator, "AttBox");
    find(rfCentre, "CentreEdit");
    find(rfArrows, "CentreUpDown");
    find(ifCentre, "IfEdit");
    find(ifArrows, "IfUpDown");
    find(span, "SpanBox");
    find(maxResolution, "MaxResCheck");
    find(maxHold, "MaxHoldCheck");
    find(addMarker, "MarkerButton");
    find(clearMarkers, "ClearMarkersButton");
    find(counterLabel, "CounterLabel");
    progress = frame.Panels().StatusBar()->Progress();
    spectraPanel = frame.Panels().SpectraPanel();
    spectraList = spectraPanel->SpectraList();
    transponderList = spectraPanel->TransponderList();
    filter = spectraPanel->Filter();
  }
};

// A frame with a settable meter model.
struct Frame {
  // Declared before frame so it is constructed first; members initialise in declaration order, and
  // frame takes settings in its initializer.
  MemorySettingsStore settings;
  TMainWindow frame{settings};
  // Fields are variant, hardwareRevision and newFirmware. The lambda returns a copy of this member
  // on each call, so a test assigns meter and then calls UpdateFramePanels to let the panels see
  // the new model.
  MeterModel meter{0, 6, true};
  Frame() {
    // The lambda captures this, so a Frame must stay where it was built; none is copied or moved
    // here.
    frame.Panels().SetMeterModelSource([this] { return meter; });
    frame.resize(1500, 800);
    frame.show();
  }
  TFramePanels& P() { return frame.Panels(); }
  // Built on first use, after the frame exists and its panels are created, and then reused.
  const PanelWidgets& C() {
    if (!widgets) widgets = std::make_unique<PanelWidgets>(frame);
    return *widgets;
  }
  std::unique_ptr<PanelWidgets> widgets;
  // AddDocument wraps w in an MDI subwindow, which becomes w's parent. That subwindow is made
  // active and the panels are recomputed, so the test sees the new state immediately.
  template <typename W>
  W* Add(W* w) {
    frame.AddDocument(w)->show();
    frame.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    frame.UpdateFramePanels();
    return w;
  }
  // Tests isHidden rather than isVisible, so the answer reflects the panel's own decision.
  bool Shown(const char* band) { return !P().Band(band)->isHidden(); }
};

}  // namespace

class PanelsTest : public QObject {
  Q_OBJECT

 private slots:
  // The catalogue is global; clearing it after every test keeps languageRefresh's texts out of the
  // other tests.
  void cleanup() { Catalogue().Clear(); }

  void visibilityAndEnabledFollowTheWindows() {
    Frame f;
    // With no document window, every band listed here starts hidden.
    QVERIFY(!f.Shown("UnitsPanel") && !f.Shown("DevicePanel") && !f.Shown("LnbPanel") &&
            !f.Shown("SpectrumPanel") && !f.Shown("SpectrumTools") && !f.Shown("StartStopPanel"));

    auto* stored = f.Add(new doubles::TTRReviewForm(false));
    QVERIFY(f.Shown("UnitsPanel") && f.Shown("DevicePanel") && f.Shown("LnbPanel") && f.Shown("SpectrumPanel") &&
            f.Shown("SpectrumTools"));
    QVERIFY(!f.Shown("StartStopPanel"));
    // With only a stored spectrum window the LNB band is expected at this width; the measurement
    // window widens it further below.
    QCOMPARE(f.P().Band("LnbPanel")->width(), 320);
    QVERIFY(f.C().satelliteName->isHidden() && f.C().transponder->isHidden());
    for (QWidget* w : {static_cast<QWidget*>(f.C().loList), static_cast<QWidget*>(f.C().polarisation),
                       static_cast<QWidget*>(f.C().attenuator), static_cast<QWidget*>(f.C().rfCentre),
                       static_cast<QWidget*>(f.C().ifCentre), static_cast<QWidget*>(f.C().span),
                       static_cast<QWidget*>(f.C().maxResolution)})
      QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    QVERIFY(f.frame.Action("mnuExport")->isEnabled());
    QVERIFY(f.C().autoLevel->isChecked());
    // Side by side the device panel would stand right of the LNB panel: it goes below.
    QCOMPARE(f.P().Band("DevicePanel")->x(), 0);
    QCOMPARE(f.P().Band("DevicePanel")->y(),
             f.P().Band("LnbPanel")->y() + f.P().Band("LnbPanel")->height() + 10);

    auto* live = f.Add(new doubles::TTRReviewForm(true));
    QVERIFY(f.Shown("StartStopPanel"));
    QVERIFY(f.C().loList->isEnabled() && f.C().attenuator->isEnabled() && f.C().rfCentre->isEnabled() &&
            f.C().span->isEnabled());
    // Each meter change here takes effect only through the UpdateFramePanels call that follows it.
    f.meter = {3, 6, true};
    f.frame.UpdateFramePanels();
    QVERIFY(!f.C().attenuator->isEnabled());  // never for a VX-30
    f.meter = {1, 0, true};
    f.frame.UpdateFramePanels();
    QVERIFY(!f.C().span->isEnabled() && !f.C().maxResolution->isEnabled());

    auto* meas = f.Add(new doubles::TTRMeas);
    QCOMPARE(f.P().Band("LnbPanel")->width(), 689);
    QVERIFY(!f.C().satelliteName->isHidden() && !f.C().measureAll->isHidden());
    QVERIFY(!f.frame.Action("mnuExport")->isEnabled());
    // A stored window on top of the measurement window decides the enabled states.
    f.meter = {0, 6, true};
    // Only the activation happens here, with no UpdateFramePanels call; the check relies on the
    // frame reacting to the activation itself.
    f.frame.MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(stored->parentWidget()));
    QVERIFY(!f.C().loList->isEnabled());
    // A closing window no longer counts.
    stored->closing = true;
    live->closing = true;
    // Both spectrum windows now report IsClosing, so only the measurement window is left to decide
    // the bands and enabled states.
    f.frame.UpdateFramePanels();
    QVERIFY(!f.Shown("SpectrumPanel") && !f.Shown("UnitsPanel"));
    QVERIFY(f.C().loList->isEnabled());
    Q_UNUSED(meas);
  }

  void spanListByModelAndFirmware() {
    Frame f;
    f.Add(new doubles::TTRReviewForm(true));
    // Selected before any meter is set, so each row starts from "1200".
    f.C().span->setCurrentIndex(5);  // "1200"
    // Each row gives a meter model, the span entries expected for it, the entry expected to stay
    // selected, and whether the box is enabled.
    struct Row {
      MeterModel meter;
      QStringList entries;
      QString selected;
      bool enabled;
    } rows[] = {
        {{3, 6, true}, {"100", "200", "500", "1200", "1750"}, "1200", true},
        {{3, 6, false}, {"500", "1200"}, "1200", true},
        {{3, 4, true}, {"500", "1200", "1750"}, "1200", true},
        {{3, 4, false}, {"1200"}, "1200", false},
        {{0, 4, false}, {"50", "100", "200", "500", "1000", "1200"}, "1200", true},
    };
    // The rows run in order on the same frame, so each row inherits the previous selection; "1200"
    // stays selected because every expected list contains it.
    for (const Row& r : rows) {
      f.meter = r.meter;
      f.frame.UpdateFramePanels();
      QCOMPARE(Items(f.C().span), r.entries);
      QCOMPARE(f.C().span->currentText(), r.selected);
      QCOMPARE(f.C().span->isEnabled(), r.enabled);
    }
    f.C().span->setCurrentIndex(0);  // "50" is not offered by the VX-30: the last entry
    f.meter = {3, 6, false};
    f.frame.UpdateFramePanels();
    QCOMPARE(f.C().span->currentText(), QString("1200"));
    QVERIFY(!f.C().maxResolution->isEnabled());
  }

  // A window that changed asks the frame to refresh; the frame writes its state and the
  // one decision of span and "Макс. разр." (no second rule in the window overrides it).
  void windowRefreshShowsTheStateAndTheOneSpanDecision() {
    Frame f;
    auto* w = f.Add(new doubles::TTRReviewForm(true));
    w->state.fillsSpectrumPanel = true;
    w->state.polarisation = 1;
    w->state.rfCentre = "11700.000";
    w->state.ifCentre = "1100.000";
    w->state.lnbName = "Universal";
    w->state.units = 1;
    w->state.maxResolutionChecked = true;
    struct Row {
      MeterModel meter;
      int spanMHz;
      bool spanEnabled;
      bool maxResEnabled;
    } rows[] = {
        {{3, 5, true}, 500, true, false},
        {{3, 6, true}, 500, true, true},
        {{3, 7, true}, 500, true, true},
        {{3, 6, true}, 100, true, false},
        {{3, 7, false}, 500, true, false},
        {{3, 5, false}, 1200, false, false},
        {{0, 5, false}, 1000, true, true},
    };
    for (const Row& r : rows) {
      // The frame update runs first, then the window reports its span through WindowChanged.
      // Checking again after another update shows that both paths reach the same enabled states.
      f.meter = r.meter;
      f.frame.UpdateFramePanels();
      w->state.spanMHz = r.spanMHz;
      w->state.attenuator = r.meter.variant == 3 ? 1 : -1;
      f.P().WindowChanged(w, kPartSpectrumFields);
      // Names the row's meter and span in any failure message.
      const QString where = QString("%1/%2/%3/%4").arg(r.meter.variant).arg(r.meter.hardwareRevision)
                                .arg(r.meter.newFirmware).arg(r.spanMHz);
      QVERIFY2(f.C().span->isEnabled() == r.spanEnabled, qPrintable(where));
      QVERIFY2(f.C().maxResolution->isEnabled() == r.maxResEnabled, qPrintable(where));
      QCOMPARE(f.C().span->currentText(), QString::number(r.spanMHz));
      // A later panel update decides the same.
      f.frame.UpdateFramePanels();
      QVERIFY2(f.C().span->isEnabled() == r.spanEnabled, qPrintable(where));
      QVERIFY2(f.C().maxResolution->isEnabled() == r.maxResEnabled, qPrintable(where));
    }
    QCOMPARE(f.C().polarisation->currentIndex(), 1);
    QCOMPARE(f.C().rfCentre->text(), QString("11700.000"));
    QCOMPARE(f.C().ifCentre->text(), QString("1100.000"));
    QCOMPARE(f.C().lnbName->text(), QString("Universal"));
    QCOMPARE(f.C().units->currentIndex(), 1);
    QVERIFY(f.C().maxResolution->isChecked());

    // Selectors: the LO list refilled, an LNB that cannot switch polarisation shows the
    // fifth entry, disabled; running state on the start and stop buttons.
    f.meter = {0, 6, true};
    w->state.loEntries = {"9750 ", "10600 "};
    w->state.loSelection = 1;
    w->state.polarisationSelectable = false;
    w->state.running = true;
    // Parts are bit flags, so one call refreshes both the selectors and the running state.
    f.P().WindowChanged(w, kPartSelectors | kPartRunning);
    QCOMPARE(Items(f.C().loList), (QStringList{"9750 ", "10600 "}));
    QCOMPARE(f.C().loList->currentIndex(), 1);
    // Index 4 is the fifth polarisation entry.
    QCOMPARE(f.C().polarisation->currentIndex(), 4);
    QVERIFY(!f.C().polarisation->isEnabled());
    QVERIFY(!f.C().start->isEnabled() && f.C().stop->isEnabled());
    f.frame.UpdateFramePanels();
    QVERIFY(!f.C().polarisation->isEnabled());  // the panel update keeps it

    // Lists and closing.
    w->state.spectrumRows = {{true, {"1", "A", "11700.000", "10600", "H", "500"}}};
    w->state.transponderRows = {{false, {"1", "11720", "H", "27.500", "3/4"}}};
    f.P().WindowChanged(w, kPartLists);
    QCOMPARE(f.C().spectraList->topLevelItemCount(), 1);
    QCOMPARE(f.C().transponderList->topLevelItemCount(), 1);
    // A closed report empties both lists.
    f.P().WindowChanged(w, kPartClosed);
    QCOMPARE(f.C().spectraList->topLevelItemCount(), 0);
    QCOMPARE(f.C().transponderList->topLevelItemCount(), 0);

    // What the window reads back is what the panels hold.
    f.C().rfCentre->setText("12000.500");
    f.C().attenuator->setCurrentIndex(2);
    // Values reads back the widgets the test just edited, and spanEntries has as many entries as
    // the span box.
    const PanelValues v = f.P().Values();
    QCOMPARE(v.rfCentre, std::string("12000.500"));
    QCOMPARE(v.attenuator, 2);
    QCOMPARE(v.band, 1);
    QCOMPARE(static_cast<int>(v.spanEntries.size()), f.C().span->count());
  }

  void attenuatorAndLnbLists() {
    Frame f;
    f.meter = {-1, 0, false};
    f.P().RefreshLnbAndAttenuatorLists();
    QCOMPARE(f.C().attenuator->count(), 4);  // no meter: untouched
    // Entry 3 is chosen here so the refill below removes the chosen entry.
    f.C().attenuator->setCurrentIndex(3);
    f.meter = {1, 0, false};  // VX-20
    f.P().RefreshLnbAndAttenuatorLists();
    QCOMPARE(Items(f.C().attenuator), (QStringList{"Авто", "  0 дБ", "-20 дБ"}));
    QCOMPARE(f.C().attenuator->currentIndex(), 0);  // the removed entry was chosen: "Авто"
    f.meter = {0, 0, false};
    f.P().RefreshLnbAndAttenuatorLists();
    QCOMPARE(f.C().attenuator->itemText(3), QString("40 дБ"));

    // The test expects converterCount 1 and 7 both to give two entries and 0 to give one, and it
    // expects the chosen index to be kept whenever that entry still exists.
    f.P().State().lnbProfile.converterCount = 1;
    f.C().lnbList->setCurrentIndex(0);
    f.P().RefreshLnbAndAttenuatorLists();
    QCOMPARE(Items(f.C().lnbList), (QStringList{"LNB1", "LNB2"}));
    QCOMPARE(f.C().lnbList->currentIndex(), 0);
    f.C().lnbList->setCurrentIndex(1);
    f.P().State().lnbProfile.converterCount = 7;  // never more than two inputs
    f.P().RefreshLnbAndAttenuatorLists();
    QCOMPARE(Items(f.C().lnbList), (QStringList{"LNB1", "LNB2"}));
    QCOMPARE(f.C().lnbList->currentIndex(), 1);
    f.P().State().lnbProfile.converterCount = 0;
    f.P().RefreshLnbAndAttenuatorLists();
    QCOMPARE(Items(f.C().lnbList), (QStringList{"LNB1"}));
  }

  void measurementRouting() {
    Frame f;
    f.P().RoutePanelChange(PanelControl::kLoList);  // no mode window: nothing
    auto* m = f.Add(new doubles::TTRMeas);
    // Index 3 of the five on input 0, so one up-step reaches the last transponder.
    m->index[0] = 3;
    f.C().transponderArrows->UpButton()->click();
    QCOMPARE(m->index[0], 4);
    // Each of the two clicks refreshes, rebuilds and redraws once, even the one that changes
    // nothing, which gives counts of 2. stepRequest stays 0 because nothing goes to a spectrum
    // window.
    f.C().transponderArrows->UpButton()->click();  // at the last one: unchanged
    QCOMPARE(m->index[0], 4);
    QCOMPARE(f.P().State().stepRequest, 0);
    QCOMPARE(m->refreshPanels, 2);
    QCOMPARE(m->rebuilds, 2);
    QCOMPARE(m->views, 2);

    // "0" and "6" fall outside 1..5, while "x" and "2.5" are not whole numbers; each leaves index
    // 4 untouched.
    for (const char* typed : {"0", "6", "x", "2.5"}) {
      f.C().transponder->setText(typed);
      f.P().RoutePanelChange(PanelControl::kTransponderField);
      QCOMPARE(m->index[0], 4);
    }
    // The field is one-based: typing "2" and pressing Return selects index 1.
    f.C().transponder->setText("2");
    f.P().TransponderKey(Qt::Key_Return);
    QCOMPARE(m->index[0], 1);
    // Down lowers the index and stops at 0.
    f.P().TransponderKey(Qt::Key_Down);
    QCOMPARE(m->index[0], 0);
    f.P().TransponderKey(Qt::Key_Down);
    QCOMPARE(m->index[0], 0);

    // The attenuator keeps the transponder and does not refill the lists; the LO list
    // drops the transponder.
    const int refreshes = m->refreshPanels;
    f.P().RoutePanelChange(PanelControl::kAttenuatorList);
    QCOMPARE(m->index[0], 0);
    QCOMPARE(m->refreshPanels, refreshes);
    f.P().RoutePanelChange(PanelControl::kLoList);
    QCOMPARE(m->index[0], -1);
    QCOMPARE(m->refreshPanels, refreshes + 1);
    // With input 1 active the arrows act only on index[1], moving it from -1 to 0, and input 0
    // keeps -1.
    m->lnb = 1;
    f.C().transponderArrows->UpButton()->click();
    QCOMPARE(m->index[1], 0);
    QCOMPARE(m->index[0], -1);

    // A unit change the window missed: range, value and peak follow.
    f.C().units->setCurrentIndex(1);
    // With the channel table open, each polarisation change rereads it once, giving counts of 1
    // and then 2.
    m->channelTable = true;
    f.P().RoutePanelChange(PanelControl::kPolarisationList);
    QCOMPARE(m->unit, 1);
    QCOMPARE(m->bar, (LevelBarState{-70, 10, -28, -13}));
    QCOMPARE(m->channelReads, 1);
    f.P().RoutePanelChange(PanelControl::kPolarisationList);
    QCOMPARE(m->bar, (LevelBarState{-70, 10, -28, -13}));  // no second shift
    QCOMPARE(m->channelReads, 2);

    // The units list's event goes to the measurement window.
    f.C().units->activated(0);
    QCOMPARE(m->unitEvents, std::vector<int>{0});

    // Measure all from a field that is not a number starts at 1.
    f.C().transponder->setText("abc");
    f.C().measureAll->click();
    QCOMPARE(f.C().transponder->text(), QString("1"));
    QCOMPARE(f.C().progress->value(), 0);
    QCOMPARE(f.C().progress->maximum(), 3);
    QCOMPARE(m->measureAll, 1);
    // Undoes the override cursor the measure-all step leaves set, so it does not stay on for the
    // rest of the test.
    QApplication::restoreOverrideCursor();

    // Start from the button applies the transponder field.
    f.C().transponder->setText("3");
    f.C().start->click();
    QCOMPARE(m->starts, 1);
    QCOMPARE(m->index[1], 2);
  }

  // The satellite list's pending notice reloads the measurement window once; the second update
  // finds nothing pending and reloads nothing.
  void notifyPendingReloadsTheMeasurementWindow() {
    Frame f;
    auto* m = f.Add(new doubles::TTRMeas);
    auto* list = f.Add(new doubles::TSatList);
    list->pending = true;
    f.frame.UpdateFramePanels();
    QCOMPARE(m->reloads, 1);
    QVERIFY(!list->pending);
    f.frame.UpdateFramePanels();
    QCOMPARE(m->reloads, 1);
  }

  void spectrumRoutingAndCentreFields() {
    Frame f;
    auto* w = f.Add(new doubles::TTRReviewForm(true));
    // An attenuator change on a spectrum window applies the front end first and then refreshes the
    // selectors, in that order.
    f.P().RoutePanelChange(PanelControl::kAttenuatorList);
    QCOMPARE(w->calls, (std::vector<std::string>{"front", "selectors"}));
    w->calls.clear();

    // The IF is the RF centre minus lo, split into MHz and kHz: 11850.5 − 10600 = 1250.5 gives
    // {1250, 500}. 3900 with lo 5150 still gives {1250, 0}, while 9000 with lo 10600 is ignored.
    struct Case {
      int lo;
      const char* rf;
      std::vector<std::pair<int, int>> expected;
    } cases[] = {
        {10600, "11850.5", {{1250, 500}}},
        {5150, "3900", {{1250, 0}}},
        {0, "1250.5", {{1250, 500}}},
        {0, "950.001", {{950, 1}}},
        {10600, "9000", {}},     // negative IF: ignored
        {10600, "12ab", {}},     // not a number: ignored, text kept
    };
    // In every case the RF field keeps the typed text, whether or not a centre was sent.
    for (const Case& c : cases) {
      w->centres.clear();
      w->lo = c.lo;
      f.C().rfCentre->setText(c.rf);
      QTest::keyClick(f.C().rfCentre, Qt::Key_Return);
      QCOMPARE(w->centres, c.expected);
      QCOMPARE(f.C().rfCentre->text(), QString(c.rf));
    }
    w->centres.clear();
    // The minus sign is dropped, so -1550.25 arrives as {1550, 250}; Enter acts like Return.
    f.C().ifCentre->setText("-1550.25");
    QTest::keyClick(f.C().ifCentre, Qt::Key_Enter);
    QCOMPARE(w->centres, (std::vector<std::pair<int, int>>{{1550, 250}}));
    // The expected call list has Escape on the IF field giving "step0if", followed by the RF
    // up-arrow and the IF down-arrow, in that order.
    QTest::keyClick(f.C().ifCentre, Qt::Key_Escape);
    f.C().rfArrows->UpButton()->click();
    f.C().ifArrows->DownButton()->click();
    QCOMPARE(w->calls, (std::vector<std::string>{"step0if", "step1rf", "step2if"}));
    w->calls.clear();
    // activated is emitted directly as a user pick would; the span pick and the max-hold click
    // each call ApplyPanelChange once.
    f.C().span->activated(2);
    f.C().maxHold->click();
    QCOMPARE(w->calls, (std::vector<std::string>{"panel", "panel"}));

    // Tools.
    w->calls.clear();
    // The click switches the window's auto level off, and the button then shows the window's new
    // value.
    f.C().autoLevel->click();
    QVERIFY(!w->autoLevel);
    QVERIFY(!f.C().autoLevel->isChecked());
    f.C().zoomIn->click();
    f.C().zoomSelect->click();
    QTest::keyClick(f.C().markerEdit, Qt::Key_Return);
    QTest::keyClick(f.C().titleEdit, Qt::Key_Escape);
    QCOMPARE(w->calls, (std::vector<std::string>{"zoom1", "zoomselect", "commitmarker", "reverttitle"}));
    // The test expects the add-marker button enabled at 9 markers and disabled once the tenth is
    // added.
    w->markers = 9;
    f.frame.UpdateFramePanels();
    QVERIFY(f.C().addMarker->isEnabled());
    f.C().addMarker->click();
    QCOMPARE(w->markers, 10);
    QVERIFY(!f.C().addMarker->isEnabled());

    // Start and stop act on the live window only while enabled.
    f.C().start->click();
    QCOMPARE(w->starts, 1);
    // The stop button stays disabled until something enables it, so this click reaches nothing.
    f.C().stop->click();  // disabled until the window enables it
    QCOMPARE(w->stops, 0);
    f.C().stop->setEnabled(true);
    f.C().stop->click();
    QCOMPARE(w->stops, 1);
  }

  void statusBarAnimationAndLinkText() {
    Frame f;
    TFrameStatusBar* bar = f.P().StatusBar();
    QCOMPARE(bar->height(), 22);
    QVERIFY(bar->Image()->ImagesLoaded());
    QCOMPARE(bar->Image()->geometry(), QRect(3, 3, 34, 18));
    QCOMPARE(bar->HintLabel()->geometry(), QRect(40, 2, 259, 20));
    QCOMPARE(bar->LinkStatusLabel()->geometry(), QRect(301, 2, 225, 20));
    QCOMPARE(bar->Progress()->geometry().left(), 528);
    QCOMPARE(bar->Progress()->geometry().right(), bar->width() - 3);

    // SetDeviceStatus shows its image at once. A plain write to State().deviceStatus is taken only
    // at the next Tick, which resets it to -1, so a second Tick changes nothing.
    f.frame.SetDeviceStatus(3);
    QCOMPARE(bar->Image()->ImageIndex(), 7);
    f.P().State().deviceStatus = 4;
    f.P().State().deviceStatus = 4;
    QCOMPARE(bar->Image()->ImageIndex(), 7);  // taken at the next tick, not before
    bar->Tick();
    QCOMPARE(bar->Image()->ImageIndex(), 13);
    QCOMPARE(f.P().State().deviceStatus.load(), -1);
    bar->Tick();
    QCOMPARE(bar->Image()->ImageIndex(), 13);

    // "Таблица спектров" at each tick: only for the VX-40 or without a meter.
    f.frame.SetCommand("mnuSpectraTable", [] {});
    // The menu item's enabled state is recomputed from the meter model at every Tick.
    f.meter = {3, 0, false};
    bar->Tick();
    QVERIFY(!f.frame.Action("mnuSpectraTable")->isEnabled());
    f.meter = {-1, 0, false};
    bar->Tick();
    QVERIFY(f.frame.Action("mnuSpectraTable")->isEnabled());

    // The link writes from its own thread; the label changes on the GUI thread.
    const auto observer = FrameLinkObserver(*bar, f.P().State().deviceStatus, f.C().counterLabel, &f.frame);
    std::thread writer([&] { observer->StatusText("Прибор не обнаружен."); });
    writer.join();
    QTRY_COMPARE(bar->LinkStatusLabel()->text(), QString("Прибор не обнаружен."));
    bool counterShown = false;
    std::thread counter([&] { counterShown = observer->Counters("TO=1, IO=0, CRC=0, F=0, CMD=0x44"); });
    counter.join();
    QVERIFY(counterShown);
    QTRY_COMPARE(f.C().counterLabel->text(), QString("TO=1, IO=0, CRC=0, F=0, CMD=0x44"));

    // The hint of the last command, up to its first line break.
    bar->SetHintText("Выход из программы\nвторая строка");
    QCOMPARE(bar->HintLabel()->text(), QString("Выход из программы"));
    // Triggering an action puts its status tip in the hint label.
    f.frame.Action("mnuPrintSetup")->setStatusTip("Параметры");
    f.frame.Action("mnuPrintSetup")->trigger();
    QCOMPARE(bar->HintLabel()->text(), QString("Параметры"));
  }

  void spectraPanelListsDeleteAndFilter() {
    Frame f;
    auto* w = f.Add(new doubles::TTRReviewForm(true));
    TSpectraPanel* panel = f.P().SpectraPanel();
    // Spectrum polarisations 0, 1, 1, 0 and mark polarisations 0, 1, 2, 1; these are what the
    // filter below matches.
    w->spectra = {{0, true, 0}, {1, true, 1}, {1, true, 2}, {0, true, 3}};
    w->marks = {{0, true}, {1, true}, {2, true}, {1, true}};
    for (int i = 0; i < 4; ++i) {
      panel->AddSpectrumRow(true, {QString::number(i + 1), "spc"});
      panel->AddTransponderRow(true, {QString::number(i + 1)});
    }
    QCOMPARE(panel->SpectraList()->columnCount(), 7);
    QCOMPARE(panel->TransponderList()->columnCount(), 6);
    QCOMPARE(panel->SpectraList()->columnWidth(0), 35);
    QCOMPARE(panel->TransponderList()->columnWidth(0), 20);

    // Deleting spectra 0 and 2 of a live analyser removes only 2.
    panel->SetActivePage(TSpectraPanel::kSpectraPage);
    panel->SpectraList()->topLevelItem(0)->setSelected(true);
    panel->SpectraList()->topLevelItem(2)->setSelected(true);
    // Only index 2 is removed from the window, and its list row goes with it.
    panel->DeleteSelected();
    QCOMPARE(w->removedSpectra, std::vector<int>{2});
    QCOMPARE(w->spectra.size(), size_t(3));
    QCOMPARE(w->spectra[2].id, 3);
    QCOMPARE(panel->SpectraList()->topLevelItemCount(), 3);
    // Column 1 of the third row now reads "4", because the last spectrum's row moved up.
    QCOMPARE(panel->SpectraList()->topLevelItem(2)->text(1), QString("4"));

    // The filter on the transponder page checks only the horizontal marks.
    panel->SetActivePage(TSpectraPanel::kTransponderPage);
    // Only marks with polarisation 1 stay shown: {0, 1, 2, 1} becomes {false, true, false, true},
    // and the check boxes follow.
    panel->Filter()->setCurrentIndex(2);
    panel->FilterChosen(2);
    std::vector<bool> shown;
    for (const auto& m : w->marks) shown.push_back(m.shown);
    QCOMPARE(shown, (std::vector<bool>{false, true, false, true}));
    QCOMPARE(panel->TransponderList()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    QCOMPARE(panel->TransponderList()->topLevelItem(1)->checkState(0), Qt::Checked);
    // The choice is passed on per page; page 1 is the transponder page.
    QCOMPARE(w->filter[1], 2);
    // The spectra page keeps its own choice.
    panel->SetActivePage(TSpectraPanel::kSpectraPage);
    QCOMPARE(panel->Filter()->currentIndex(), 0);
    for (const auto& s : w->spectra) QVERIFY(s.shown);
    panel->SetActivePage(TSpectraPanel::kTransponderPage);
    QCOMPARE(panel->Filter()->currentIndex(), 2);

    // A click on a check box hides that spectrum; the space bar inverts the selected rows.
    panel->SpectraList()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    QVERIFY(!w->spectra[1].shown);
    panel->SetActivePage(TSpectraPanel::kSpectraPage);
    panel->SpectraList()->clearSelection();
    panel->SpectraList()->topLevelItem(0)->setSelected(true);
    panel->SpectraList()->topLevelItem(1)->setSelected(true);
    QTest::keyClick(panel->SpectraList(), Qt::Key_Space);
    QVERIFY(!w->spectra[0].shown);
    QVERIFY(w->spectra[1].shown);
    // Delete removes transponder marks of the active page, highest first.
    panel->SetActivePage(TSpectraPanel::kTransponderPage);
    panel->TransponderList()->topLevelItem(1)->setSelected(true);
    panel->TransponderList()->topLevelItem(3)->setSelected(true);
    panel->TransponderList()->setFocus();
    QTest::keyClick(panel->TransponderList(), Qt::Key_Delete);
    // Marks are removed from the highest index down, so removing 3 first leaves index 1 pointing
    // at the same mark.
    QCOMPARE(w->removedMarks, (std::vector<int>{3, 1}));
    QCOMPARE(panel->TransponderList()->topLevelItemCount(), 2);
  }

  void spectraPanelShowWish() {
    Frame f;
    TSpectraPanel* panel = f.P().SpectraPanel();
    QAction* item = f.P().SpectraPanelItem();
    QVERIFY(panel->isHidden());
    QVERIFY(!item->isEnabled());
    auto* w = f.Add(new doubles::TTRReviewForm(false));
    QVERIFY(panel->isVisible());
    QVERIFY(item->isEnabled() && item->isChecked());
    // Hiding the panel by hand is remembered: a panel update keeps it hidden, and the first
    // popup-menu action shows it unchecked.
    item->trigger();  // the user hides it
    QVERIFY(panel->isHidden());
    f.frame.UpdateFramePanels();
    QVERIFY(panel->isHidden());
    QVERIFY(!f.frame.createPopupMenu()->actions().first()->isChecked());
    // The window is registered as the analyser cell; deleting its subwindow later clears the cell
    // and disables the item, which QTRY_VERIFY waits for.
    f.P().SetAnalyserCell(w);
    delete w->parentWidget();  // the last spectrum window closes
    QTRY_VERIFY(!item->isEnabled());
    QVERIFY(!f.P().AnalyserCell());
    f.Add(new doubles::TTRReviewForm(false));
    QVERIFY(panel->isVisible());  // shown again although hidden before
  }

  // Unit picks go to the report table while it is active. Once an analyser is active they go to
  // the analyser instead, and the report receives nothing more.
  void unitsListFollowsTheReportTable() {
    Frame f;
    auto* report = f.Add(new doubles::TPMForm);
    QVERIFY(f.Shown("UnitsPanel"));
    QCOMPARE(f.C().units->currentIndex(), 1);
    f.C().units->activated(0);
    QCOMPARE(report->applied, std::vector<int>{0});
    auto* analyser = f.Add(new doubles::TTRReviewForm(false));
    f.C().units->activated(1);
    QCOMPARE(analyser->unitEvents, std::vector<int>{1});
    QCOMPARE(report->applied.size(), size_t(1));
  }

  void languageRefresh() {
    QTemporaryDir dir;
    QFile file(dir.filePath("t.loc"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The language file is written in cp1251, as key = value lines.
    file.write(QByteArray::fromStdString(Utf8ToCp1251(
        "Test\n"
        "FORM.TMainWindow.CentreLabel.CAPTION = \"RF centre, MHz:\"\n"
        "FORM.TMainWindow.DeleteButton.CAPTION = \"Delete item\"\n"
        "CONST.TEXT.POLValues.ARRAYVALUE = \"V\", \"H\", \"L\", \"R\", \"(n/a)\"\n"
        "CONST.TEXT.ATTValues.ARRAYVALUE = \"Auto\", \"0 dB\", \"-20 dB\", \"-40 dB\"\n"
        "CONST.TEXT.SPTR2.ARRAYVALUE = \" \", \"No\", \"Freq\", \"Pol\", \"SR\", \"FEC\"\n"
        "CONST.TEXT.MSG112.VALUE = \"All\"\n"
        "CONST.TEXT.MSG058.VALUE = \"dBuV\"\n")));
    file.close();
    QVERIFY(Catalogue().LoadFile(file.fileName().toStdString()));
    Frame f;
    // This model gets three attenuator entries, so the fourth translated text appears only after
    // the switch to variant 0.
    f.meter = {1, 0, false};
    f.P().RefreshLnbAndAttenuatorLists();
    f.C().polarisation->setCurrentIndex(2);
    f.frame.LanguageRefresh();
    QCOMPARE(f.frame.findChild<QLabel*>("CentreLabel")->text(), QString("RF centre, MHz:"));
    QCOMPARE(f.P().SpectraPanel()->findChild<QPushButton*>("DeleteButton")->text(), QString("Delete item"));
    QCOMPARE(Items(f.C().polarisation), (QStringList{"V", "H", "L", "R", "(n/a)"}));
    // Translating the list keeps its chosen index.
    QCOMPARE(f.C().polarisation->currentIndex(), 2);
    QCOMPARE(Items(f.C().attenuator), (QStringList{"Auto", "0 dB", "-20 dB"}));
    // The filter list is MSG112 followed by the polarisation texts without the last one.
    QCOMPARE(Items(f.P().SpectraPanel()->Filter()), (QStringList{"All", "V", "H", "L", "R"}));
    QCOMPARE(f.P().SpectraPanel()->TransponderList()->headerItem()->text(2), QString("Freq"));
    QCOMPARE(f.P().SpectraPanel()->SpectraList()->headerItem()->text(2), QString("Имя"));  // no SPTR1
    QCOMPARE(f.C().units->itemText(0), QString("dBuV"));
    f.meter = {0, 0, false};
    f.P().RefreshLnbAndAttenuatorLists();
    QCOMPARE(f.C().attenuator->itemText(3), QString("-40 dB"));
    // Back to the built-in texts.
    Catalogue().Clear();
    f.frame.LanguageRefresh();
    QCOMPARE(f.C().polarisation->itemText(0), QString("Вертикальная"));
    QCOMPARE(f.C().units->itemText(0), QString("дБмкВ"));
  }
};

QTEST_MAIN(PanelsTest)
#include "test_gui_panels.moc"
