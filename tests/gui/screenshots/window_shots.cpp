// Pictures of every window for the user manual, taken from the program itself: the frame
// runs on the simulated meter with the demo scenario, each window is opened through the
// frame's menus and buttons, and once its data has arrived the frame (or the dialog) is
// saved as <name>_<language>.png, at most 1200 pixels wide.
// Usage: window_shots OUTDIR [LANGUAGE]   (LANGUAGE "en", or "ru", the built-in default;
// run under a display, e.g. xvfb-run). Ends with a message naming the window when one does
// not open or its data does not arrive in time.
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QIcon>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/config_form.h"
#include "app/integration.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "common/files.h"
#include "compass/compass_form.h"
#include "firmware/firmware_form.h"
#include "link/device_form.h"
#include "lnb/lnb_dict_form.h"
#include "localize/catalogue.h"
#include "measure/channel_window.h"
#include "measure/constellation_window.h"
#include "measure/meas_window.h"
#include "measure/report_window.h"
#include "satdir/sat_list_window.h"
#include "settings/settings.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"
#include "spectrum/analyser_window.h"
#include "spectrum/spectra_table_window.h"
#include "spectrum/spectrum_plot_widget.h"
#include "support/meter_frame.h"
#include "support/window_driver.h"

using namespace dravion;
using testing::DocumentFrame;
using testing::ModalOutcome;

namespace {

constexpr int kMaxWidth = 1200;
constexpr int kDataWait = 60000;  // ms a window's data may take to arrive

// A window that did not open or whose data did not arrive: the message names it.
struct Failure {
  QString text;
};

class Shooter {
 public:
  Shooter(QString folder, QString language) : folder_(std::move(folder)), language_(std::move(language)) {}

  // The picture scaled down to the manual's width and saved as <name>_<language>.png.
  void Save(const QString& name, QImage image) const {
    if (image.width() > kMaxWidth) image = image.scaledToWidth(kMaxWidth, Qt::SmoothTransformation);
    const QString path = QDir(folder_).filePath(name + "_" + language_ + ".png");
    if (!image.save(path, "PNG")) throw Failure{name + ": the picture could not be written to " + path};
    std::printf("%s\n", qPrintable(path));
  }

  // The frame as the user sees it: the main window with any panel floated over it.
  void SaveFrame(const QString& name, TMainWindow& frame) const {
    QApplication::processEvents();
    const QRect area = frame.geometry();
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(frame.palette().window().color());
    QPainter painter(&image);
    painter.drawPixmap(0, 0, frame.grab());
    for (QDockWidget* dock : frame.findChildren<QDockWidget*>()) {
      if (!dock->isVisible() || !dock->isFloating()) continue;
      painter.drawPixmap(dock->geometry().topLeft() - area.topLeft(), dock->grab());
    }
    painter.end();
    Save(name, image);
  }

  // A window of its own (a dialog, or one document's frame).
  void SaveWidget(const QString& name, QWidget* w) const {
    QApplication::processEvents();
    Save(name, w->grab().toImage());
  }

 private:
  QString folder_;
  QString language_;
};

void Expect(bool ok, const QString& what) {
  if (!ok) throw Failure{what};
}

// Waits up to kDataWait for `condition`; fails with `what` otherwise.
template <typename F>
void WaitFor(F condition, const QString& what) {
  Expect(QTest::qWaitFor(condition, kDataWait), what);
}

// A little more time for what the window draws after its data (pictures, layouts).
void Settle() { QTest::qWait(300); }

class WindowShots {
 public:
  WindowShots(TMainWindow& frame, const Shooter& shoot) : frame_(frame), shoot_(shoot) {}

  void Run() {
    Analyser();
    Measurement();
    ReportTable();
    SatelliteList();
    SpectraTable();
    Dialogs();
  }

 private:
  QWidget* Open(const char* action, WindowKind kind, const QString& window) {
    QAction* item = frame_.Action(action);
    Expect(item && item->isEnabled(), window + ": its menu item is not available");
    item->trigger();
    QWidget* w = testing::WaitForDocument(frame_, kind, kDataWait);
    Expect(w != nullptr, window + ": the window did not open");
    return w;
  }

  // The live analyser after a few sweeps, two markers set with the marker button.
  void Analyser() {
    auto* w = qobject_cast<TTRReviewForm*>(Open("mnuSpectrumAnalyzer", WindowKind::kSpectrum, "analyser"));
    Expect(w != nullptr, "analyser: not a spectrum window");
    WaitFor([&] { return w->Engine().CompletedSweeps() >= 2; }, "analyser: no sweep came from the meter");
    SpectrumPlotWidget* plot = w->View();
    auto* markerButton = frame_.findChild<QToolButton*>("MarkerButton");
    Expect(markerButton != nullptr, "analyser: the marker button is missing");
    for (double share : {0.36, 0.64}) {
      markerButton->click();
      QTest::mouseClick(plot, Qt::LeftButton, {}, QPoint(int(plot->width() * share), plot->height() / 3));
    }
    Expect(plot->MarkerCount() >= 2, "analyser: the markers were not set");
    const auto sweeps = w->Engine().CompletedSweeps();
    WaitFor([&] { return w->Engine().CompletedSweeps() >= sweeps + 3; }, "analyser: the sweep stopped");
    Settle();
    shoot_.SaveFrame("analyser", frame_);
    // The print preview of the spectrum page.
    frame_.FocusDocument(w);
    Modal("print_preview_spectrum", "mnuPrint", "QPrintPreviewDialog");
    Expect(testing::CloseDocumentWindow(w), "analyser: the window did not close");
  }

  // Measurement mode tuned to a transponder with services, then the constellation and the
  // channel table opened from the measurement window's buttons.
  void Measurement() {
    auto* w = qobject_cast<TTRMeas*>(Open("mnuMeasurement", WindowKind::kMeasurement, "measurement"));
    Expect(w != nullptr, "measurement: not a measurement window");
    WaitFor([&] { return w->ResultsShown() >= 1; }, "measurement: no measurement came from the meter");
    // Astra 11836 H: the transponder field takes its number in the satellite's list.
    const auto& transponders = w->Inputs()[0].transponders;
    int number = 0;
    for (size_t i = 0; i < transponders.size(); ++i)
      if (transponders[i].freqMHz == 11836 && transponders[i].polarisation == 1) number = int(i) + 1;
    Expect(number > 0, "measurement: the satellite has no transponder 11836 H");
    auto* field = frame_.findChild<QLineEdit*>("TransponderEdit");
    Expect(field != nullptr, "measurement: the transponder field is missing");
    field->setText(QString::number(number) + " ");
    QTest::keyClick(field, Qt::Key_Return);
    auto* rf = w->findChild<QLineEdit*>("RfEdit");
    auto* mer = w->findChild<QLineEdit*>("MerEdit");
    Expect(rf && mer, "measurement: the frequency or MER field is missing");
    WaitFor([&] { return w->Status().Locked() && rf->text().startsWith("11836") && !mer->text().isEmpty(); },
            "measurement: no lock on 11836 H");
    const int shown = w->ResultsShown();
    WaitFor([&] { return w->ResultsShown() >= shown + 8; }, "measurement: the measurements stopped");
    QWidget* report = testing::WaitForDocument(frame_, WindowKind::kReportTable, kDataWait);
    Expect(report != nullptr, "measurement: the report table beside it did not open");
    if (auto* table = qobject_cast<TPMForm*>(report))
      WaitFor([&] { return !table->Busy(); }, "measurement: the report table beside it was not read");
    Settle();
    shoot_.SaveFrame("measurement", frame_);

    auto* constellationButton = w->findChild<QPushButton*>("ConstellationButton");
    Expect(constellationButton != nullptr, "constellation: the button is missing");
    WaitFor([&] { return constellationButton->isEnabled(); }, "constellation: the button stays disabled");
    constellationButton->click();
    auto* sv = qobject_cast<TSVWindow*>(testing::WaitForDocument(frame_, WindowKind::kSatelliteView, kDataWait));
    Expect(sv != nullptr, "constellation: the window did not open");
    WaitFor([&] { return sv->View()->PicturesShown() >= 6; }, "constellation: no cloud was drawn");

    auto* dvbButton = w->findChild<QPushButton*>("DvbInfoButton");
    Expect(dvbButton != nullptr, "channel table: the button is missing");
    WaitFor([&] { return dvbButton->isEnabled(); }, "channel table: the button stays disabled");
    dvbButton->click();
    auto* channels = qobject_cast<TDVBInfo*>(testing::WaitForDocument(frame_, WindowKind::kChannelTable, kDataWait));
    Expect(channels != nullptr, "channel table: the window did not open");
    WaitFor([&] { return channels->Entries().size() >= 3 && channels->Table()->rowCount() >= 3; },
            "channel table: the services of 11836 H did not arrive");
    const int pictures = sv->View()->PicturesShown();
    WaitFor([&] { return sv->View()->PicturesShown() >= pictures + 4; }, "constellation: the picture stopped");
    // The constellation opens narrow; drawn larger, as a user drags its corner, the clouds
    // and the line beside the buttons read better.
    DocumentFrame(sv)->resize(420, 480);
    const int resized = sv->View()->PicturesShown();
    WaitFor([&] { return sv->View()->PicturesShown() >= resized + 3; }, "constellation: the picture stopped");
    Settle();
    shoot_.SaveWidget("constellation", DocumentFrame(sv));
    shoot_.SaveWidget("channels", DocumentFrame(channels));
    // The whole work area in measurement mode: the channel table is put under the report
    // table, as a user drags it, and the constellation beside the measurement window.
    QWidget* measFrame = DocumentFrame(w);
    const int viewHeight = frame_.MdiArea()->viewport()->height();
    DocumentFrame(channels)->setGeometry(0, viewHeight - 250, measFrame->x(), 250);
    DocumentFrame(sv)->move(std::max(0, measFrame->x() - DocumentFrame(sv)->width()), 0);
    DocumentFrame(sv)->raise();
    Settle();
    shoot_.SaveFrame("frame", frame_);

    Expect(testing::CloseDocumentWindow(channels), "channel table: the window did not close");
    Expect(testing::CloseDocumentWindow(sv), "constellation: the window did not close");
    Expect(testing::CloseDocumentWindow(w), "measurement: the window did not close");
    if (QWidget* r = frame_.FirstDocument({WindowKind::kReportTable}, true))
      Expect(testing::CloseDocumentWindow(r), "report table: the window did not close");
  }

  // The protocol read from the meter, and its print preview.
  void ReportTable() {
    auto* w = qobject_cast<TPMForm*>(Open("mnuReportTable", WindowKind::kReportTable, "report table"));
    Expect(w != nullptr, "report table: not a report window");
    WaitFor([&] { return !w->Busy() && w->Table()->rowCount() >= 3; }, "report table: the protocol was not read");
    Settle();
    shoot_.SaveFrame("report", frame_);
    frame_.FocusDocument(w);
    Modal("print_preview", "mnuPrint", "QPrintPreviewDialog");
    Expect(testing::CloseDocumentWindow(w), "report table: the window did not close");
  }

  // The meter's satellite directory, the first satellite selected.
  void SatelliteList() {
    auto* w = qobject_cast<TSatList*>(Open("mnuSatDirectory", WindowKind::kSatelliteList, "satellite list"));
    Expect(w != nullptr, "satellite list: not a satellite list window");
    WaitFor([&] { return !w->Reading() && w->RootItem() && w->RootItem()->childCount() >= 2; },
            "satellite list: the directory was not read");
    QTreeWidgetItem* first = w->RootItem()->child(0);
    w->Tree()->setCurrentItem(first);
    WaitFor([&] { return w->TransponderList()->topLevelItemCount() > 0; },
            "satellite list: the transponders of the first satellite are not shown");
    Settle();
    shoot_.SaveFrame("satlist", frame_);
    Expect(testing::CloseDocumentWindow(w), "satellite list: the window did not close");
  }

  // The spectra stored in the meter.
  void SpectraTable() {
    auto* w = qobject_cast<TTSPHForm*>(Open("mnuSpectraTable", WindowKind::kSpectraTable, "spectra table"));
    Expect(w != nullptr, "spectra table: not a spectra table window");
    WaitFor([&] { return !w->Reading(); }, "spectra table: the stored spectra were not read");
    Expect(w->ReadOk(), "spectra table: the meter's spectra could not be read");
    Settle();
    shoot_.SaveFrame("spectra_table", frame_);
    Expect(testing::CloseDocumentWindow(w), "spectra table: the window did not close");
  }

  void Dialogs() {
    Modal("lnbdict", "mnuLnbSettings", "dravion::TLNBDictForm", [](QWidget* d) {
      auto* lnb = qobject_cast<TLNBDictForm*>(d);
      return lnb && !lnb->Reading();
    });
    Modal("settings", "mnuSettings", "dravion::TConfigForm");
    Modal("deviceinfo", "mnuDeviceInfo", "dravion::TDeviceForm");
    Modal("compass", "mnuCompass", "dravion::TCompassForm", [](QWidget* d) {
      auto* compass = qobject_cast<TCompassForm*>(d);
      auto* x = d->findChild<QLineEdit*>("Edit1");
      return compass && compass->MeterFound() && compass->View()->Ready() && x && !x->text().isEmpty();
    });
    Modal("firmware", "tbFirmware", "dravion::TFirmwareForm");
  }

  // The dialog a menu item or button runs: saved once `ready` holds, then closed.
  void Modal(const QString& name, const char* action, const char* dialogClass,
             const std::function<bool(QWidget*)>& ready = {}) {
    // The compass item is kept hidden, which leaves it disabled in the menu; its command
    // still runs when the item is triggered.
    QAction* item = frame_.Action(action);
    Expect(item && (item->isEnabled() || !item->isVisible()), name + ": its menu item is not available");
    QString other;
    const ModalOutcome outcome = testing::RunModal(
        [&] { item->trigger(); },
        [&](QWidget* d) {
          if (QByteArray(d->metaObject()->className()) != dialogClass) {
            other = d->metaObject()->className() + QString(" \"") + d->windowTitle() + "\"";
            if (auto* box = qobject_cast<QMessageBox*>(d)) other += ": " + box->text();
            return;
          }
          Settle();
          shoot_.SaveWidget(name, d);
        },
        [&](QWidget* d) {
          return QByteArray(d->metaObject()->className()) != dialogClass || !ready || ready(d);
        },
        kDataWait);
    Expect(outcome != ModalOutcome::kNoDialog, name + ": the dialog did not open");
    Expect(outcome != ModalOutcome::kNotReady, name + ": the dialog's data did not arrive in time");
    Expect(other.isEmpty(), name + ": another window came up instead: " + other);
  }

  TMainWindow& frame_;
  const Shooter& shoot_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Named and dressed as the program itself is.
  QApplication::setApplicationName(kApplicationTitle);
  QApplication::setApplicationDisplayName(kApplicationTitle);
  QApplication::setWindowIcon(QIcon(QString::fromStdString(FindDataFile("icons/app/dravion.svg"))));
  QApplication::setFont(QFont("Liberation Sans", 9));
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_shots OUTDIR [en|ru]\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString language = argc > 2 ? QString::fromLocal8Bit(argv[2]).toLower() : QStringLiteral("ru");
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "window_shots: cannot create %s\n", qPrintable(out));
    return 2;
  }
  TranslateOnShow translator;
  app.installEventFilter(&translator);

  MemorySettingsStore settings;
  // Russian is built in (there is no ru.loc); any other language is read from its file.
  settings.WriteSettingString("LocalInterfaceName", language.toStdString());
  if (!Catalogue().LoadLanguage(settings) && language != QLatin1String("ru")) {
    std::fprintf(stderr, "window_shots: no language file for \"%s\"\n", qPrintable(language));
    return 2;
  }

  std::string error;
  auto meter = sim::MakeDemoMeter(kVariantVX40, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "window_shots: the demo scenario: %s\n", error.c_str());
    return 1;
  }
  sim::PtyServer server(meter);
  if (!server.Start(&error)) {
    std::fprintf(stderr, "window_shots: the simulated meter did not start: %s\n", error.c_str());
    return 1;
  }

  // Messages the windows would show in a box go to the terminal instead.
  auto note = [](const QString& text) { std::fprintf(stderr, "window_shots: message: %s\n", qPrintable(text)); };
  TTRMeas::MessageBoxHook() = [note](QWidget*, const QString&, const QString& text) { note(text); };
  TPMForm::MessageBoxHook() = [note](QWidget*, int, const QString&, const QString& text) { note(text); };
  TPMForm::CloseQuestionBox() = [](QWidget*, const QString&, const QString&) { return int(QMessageBox::No); };
  TTRReviewForm::CloseQuestionBox() = [](QWidget*, const QString&, const QString&) { return int(QMessageBox::No); };
  TTRReviewForm::ErrorMessageBox() = [note](QWidget*, const QString&, const QString& text) { note(text); };

  int rc = 0;
  {
    std::unique_ptr<TMainWindow> frame = testing::StartFrameOnMeter(server, settings, QSize(1500, 950));
    if (!frame) {
      std::fprintf(stderr, "window_shots: frame: it did not finish starting\n");
      server.Stop();
      return 1;
    }
    // The settings dialog, as the program makes it at start-up.
    auto* config = new TConfigForm(settings, frame->Link(), frame.get());
    frame->SetConfigForm(config);
    Shooter shoot(out, language);
    try {
      WindowShots(*frame, shoot).Run();
    } catch (const Failure& f) {
      std::fprintf(stderr, "window_shots: %s\n", qPrintable(f.text));
      rc = 1;
    }
  }
  server.Stop();
  return rc;
}
