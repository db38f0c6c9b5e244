// The dravion program: start-up, single instance, splash, frame.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/about_form.h"
#include "app/config_form.h"
#include "app/device_monitor.h"
#include "app/integration.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "common/files.h"
#include "localize/catalogue.h"
#include "qt_settings_store.h"
#include "settings/settings.h"

using namespace dravion;

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const StartupOptions options = ParseArguments(args);
  if (!options.error.isEmpty()) {
    std::fprintf(stderr, "dravion: %s\n", qPrintable(options.error));
    return 2;
  }
  // Asked for the options or the version: printed, and no window starts.
  if (options.help || options.version) {
    std::fputs(qPrintable(options.help ? StartupHelpText() : StartupVersionText()), stdout);
    return 0;
  }
  SetBootAll(options.bootAll);

  // A running instance takes over the first file; this process then ends.
  const QString serverName = InstanceServerName();
  if (HandOverToRunningInstance(serverName, options.files)) return 0;

  // The application object outlives everything the run builds, so a failure escaping the
  // run can still be shown in a message box.
  QApplication app(argc, argv);
  QApplication::setApplicationName(kApplicationTitle);
  QApplication::setApplicationDisplayName(kApplicationTitle);
  // The desktop entry and icon installed with the program (the theme's, else the shipped one).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.quaren.Dravion"));
  QApplication::setWindowIcon(QIcon::fromTheme(
      QStringLiteral("dravion"), QIcon(QString::fromStdString(FindDataFile("icons/app/dravion.svg")))));
  QApplication::setFont(QFont("Liberation Sans", 9));
  TranslateOnShow translator;
  app.installEventFilter(&translator);

  return RunGuarded([&]() -> int {
    InstanceServer instance;
    instance.Listen(serverName);

    // A demo run keeps its settings in memory so the user's own stay untouched.
    std::unique_ptr<SettingsStore> settings;
    if (options.demo) {
      settings = std::make_unique<MemorySettingsStore>();
      // The demo speaks the user's language, starts in the user's folder and opens the
      // frame where the user keeps it; it only reads these from the user's settings, never
      // writes them back.
      const auto user = QtSettingsStore::ForThisRun();
      for (const char* name : {"LocalInterfaceName", "LastDir", "FrameGeometry", "FrameState"})
        if (user->SettingExists(name)) settings->WriteSettingString(name, user->ReadSettingString(name));
    } else {
      // The user's settings, or the file DRAVION_SETTINGS_FILE names (as for dravion-cli).
      settings = QtSettingsStore::ForThisRun();
    }
    Catalogue().LoadLanguage(*settings);

    ShellLink link;
    ConnectDeviceLink(link, *settings);
    if (options.demo) {
      QString error;
      if (!StartDemoMeter(options.demoModel, *settings, &error)) {
        QMessageBox::critical(nullptr, kApplicationTitle, error);
        return 1;
      }
    }

    TMainWindow frame(*settings);
    frame.SetLink(link);
    TAppTitleForm splash;
    frame.SetSplashFinished(false);
    QObject::connect(&splash, &TAppTitleForm::SplashFinished, &frame,
                     [&frame] { frame.SetSplashFinished(true); });
    TConfigForm config(*settings, link, &frame);
    frame.SetConfigForm(&config);
    // Meters and cables plugged in and out while the program runs.
    frame.SetDeviceEventSource(std::make_unique<UdevDeviceSource>());
    CreateStartupWindows(frame, *settings);
    RegisterDocumentKinds(frame, *settings);

    frame.SetCommandLineFiles(options.files);
    frame.SetDebugSwitch(options.debug);
    ConnectHandOver(instance, frame, [&frame](const QString& path) { frame.OpenDocuments({path}); });

    frame.show();
    splash.show();
    splash.raise();
    return app.exec();
  });
}
