// The dravion program: start-up, single instance, splash, frame.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <memory>

#include "app/about_form.h"
#include "app/config_form.h"
#include "app/integration.h"
#include "app/localize_qt.h"
#include "app/main_window.h"
#include "app/startup.h"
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
  SetBootAll(options.bootAll);

  // A running instance takes over the first file; this process then ends.
  const QString serverName = InstanceServerName();
  if (HandOverToRunningInstance(serverName, options.files)) return 0;

  try {
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
    QApplication::setApplicationDisplayName(kApplicationTitle);
    QApplication::setFont(QFont("Liberation Sans", 9));
    TranslateOnShow translator;
    app.installEventFilter(&translator);

    InstanceServer instance;
    instance.Listen(serverName);

    // A demo run keeps its settings in memory so the user's own stay untouched.
    std::unique_ptr<SettingsStore> settings;
    if (options.demo) {
      settings = std::make_unique<MemorySettingsStore>();
    } else {
      settings = std::make_unique<QtSettingsStore>();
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
    CreateStartupWindows(frame, *settings);
    RegisterDocumentKinds(frame, *settings);

    frame.SetCommandLineFiles(options.files);
    frame.SetDebugSwitch(options.debug);
    QObject::connect(&instance, &InstanceServer::FileHandedOver, &frame, [&frame](const QString& path) {
      frame.OpenDocuments({path});
    });

    frame.show();
    splash.show();
    splash.raise();
    app.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, kApplicationTitle, QString::fromLocal8Bit(e.what()));
  }
  return 0;
}
