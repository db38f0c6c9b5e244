// Shows the frame with a chosen set of document windows (test doubles), so the control
// panels, status bar and spectra panel can be looked at:
//   panels_show_demo <language> <set>   language: a language file name ("en") or a
//   missing one for the built-in texts; set: stored | live | meas | report | all.
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include "app/frame_panels.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/spectra_panel.h"
#include "app/status_panel.h"
#include "localize/catalogue.h"
#include "panel_doubles.h"
#include "settings/settings.h"

using namespace dravion;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setFont(QFont("Liberation Sans", 9));
  const QString language = argc > 1 ? argv[1] : "en";
  const QString set = argc > 2 ? argv[2] : "all";
  MemorySettingsStore settings;
  settings.WriteSettingString("LocalInterfaceName", language.toStdString());
  Catalogue().LoadLanguage(settings);
  TranslateOnShow translator;
  app.installEventFilter(&translator);

  TMainWindow frame(settings);
  frame.Panels().SetMeterModelSource([] { return MeterModel{0, 6, true}; });
  frame.setGeometry(0, 0, 1580, 960);
  frame.show();
  QTimer::singleShot(300, &frame, [&] {
    auto add = [&](QWidget* w, const QString& title) {
      w->setWindowTitle(title);
      QMdiSubWindow* sub = frame.AddDocument(w);
      sub->resize(700, 420);
      sub->show();
      frame.MdiArea()->setActiveSubWindow(sub);
    };
    if (set == "stored" || set == "all") {
      auto* w = new doubles::TTRReviewForm(false);
      add(w, "stored.trr");
      frame.Panels().SpectraPanel()->AddSpectrumRow(true, {"1", "spc", "11778.000", "10600", "V", "500"});
      frame.Panels().SpectraPanel()->AddSpectrumRow(true, {"2", "Astra", "12012.500", "10600", "H", "200"});
      frame.Panels().SpectraPanel()->AddSpectrumRow(false, {"3", "Hot Bird", "11200.000", "9750", "L", "1200"});
      frame.Panels().SpectraPanel()->AddTransponderRow(true, {"1", "11727", "V", "27.500", "3/4    (QPSK(DVB-S))"});
    }
    if (set == "live" || set == "all") add(new doubles::TTRReviewForm(true), "live");
    if (set == "meas" || set == "all") add(new doubles::TTRMeas, "measurement");
    if (set == "report") add(new doubles::TPMForm, "report");
  });
  QTimer::singleShot(1200, &frame, [&] {
    frame.SetDeviceStatus(argc > 3 ? QString(argv[3]).toInt() : 5);
  });
  if (argc > 4) QTimer::singleShot(QString(argv[4]).toInt(), &app, &QApplication::quit);
  return app.exec();
}
