// "--demo": the simulated meter served inside the program on a pseudo-terminal. The
// run's settings (kept in memory) point the link at the terminal, so the user's own
// settings are not touched. Linked into the dravion program only.
#include <memory>
#include <string>

#include "app/integration.h"
#include "settings/settings.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"

namespace {

std::unique_ptr<dravion::sim::PtyServer>& DemoServer() {
  static std::unique_ptr<dravion::sim::PtyServer> server;
  return server;
}

bool StartDemo(const QString& model, dravion::SettingsStore& runSettings, QString* error) {
  const std::string name = model.isEmpty() ? std::string("vx40") : model.toLower().toStdString();
  const int variant = dravion::sim::VariantFromName(name);
  if (variant < 0) {
    if (error) *error = QStringLiteral("Unknown demo meter: %1").arg(model);
    return false;
  }
  std::string why;
  auto meter = dravion::sim::MakeDemoMeter(variant, &why);
  // The demo meter answers at the speed of its real line, so the demo shows what a meter
  // shows (and costs what a meter costs) rather than a sweep that never waits.
  dravion::sim::PtyOptions options;
  options.pace = true;
  auto server = std::make_unique<dravion::sim::PtyServer>(meter, options);
  if (!server->Start(&why)) {
    if (error) *error = QString::fromStdString("The simulated meter could not start: " + why);
    return false;
  }
  runSettings.WriteSettingString("SerialPortName", server->SlavePath());
  DemoServer() = std::move(server);
  return true;
}

// Registers the starter before main runs.
const bool kRegistered = [] {
  dravion::SetDemoStarter(StartDemo);
  return true;
}();

}  // namespace
