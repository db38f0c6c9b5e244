// Shows the live analyser against the simulated meter and writes what it looks like:
// analyser_<lang>.png (the frame after a few sweeps) and analyser_<lang>.pdf (the print
// layout). Usage: analyser_show_demo OUTDIR [LANGUAGE] (run under a display or offscreen).
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QtTest>

#include "app/integration.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "link/comm_vx40.h"
#include "localize/catalogue.h"
#include "settings/settings.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"
#include "spectrum/analyser_mode.h"
#include "spectrum/analyser_window.h"
#include "spectrum/spectrum_plot_widget.h"

using namespace dravion;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setFont(QFont("Liberation Sans", 9));
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  const QString language = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  TranslateOnShow translator;
  app.installEventFilter(&translator);

  auto meter = sim::MakeDemoMeter(kVariantVX40);
  sim::PtyOptions options;
  options.pace = true;
  sim::PtyServer server(meter, options);
  if (!server.Start()) return 1;
  MemorySettingsStore settings;
  settings.WriteSettingString("SerialPortName", server.SlavePath());
  if (!language.isEmpty()) settings.WriteSettingString("LocalInterfaceName", language.toStdString());
  Catalogue().LoadLanguage(settings);

  TMainWindow frame(settings);
  ShellLink link;
  ConnectDeviceLink(link, settings);
  frame.SetLink(link);
  frame.resize(1500, 950);
  frame.show();
  QTest::qWait(300);
  TTRReviewForm* w = EnterAnalyserMode(frame, settings);
  if (!w) return 2;
  w->View()->AddMarker();
  if (!QTest::qWaitFor([&] { return w->Engine().CompletedSweeps() >= 4; }, 30000)) return 3;
  // Two markers on the strongest points.
  QTest::qWait(200);
  const QString tag = language.isEmpty() ? "ru" : language;
  frame.grab().save(out + "/analyser_" + tag + ".png");
  w->PrintToPdf(out + "/analyser_" + tag + ".pdf");
  w->parentWidget()->close();
  return 0;
}
