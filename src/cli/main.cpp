// dravion-cli: the headless command-line tool.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_language.h"
#include "qt_settings_store.h"
#include "link/comm_vx40.h"
#include "link/ezusb_libusb_driver.h"
#ifdef DRAVION_CLI_PRINT
#include "print_commands.h"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The messages speak the user's language, chosen before anything can fail.
  {
    const auto settings = dravion::QtSettingsStore::ForThisRun();
    dravion::cli::LoadCliLanguage(*settings);
  }
  dravion::cli::CliOptions options;
  options.progress = ::isatty(STDERR_FILENO) != 0;
  // "Ezusb-N" reaches the meters on the USB bus.
  dravion::InstallSystemEzUsbDriver(dravion::CommVX40());
#ifdef DRAVION_CLI_PRINT
  dravion::cli::InstallPrintCommand();
#endif
  return dravion::cli::RunCli(args, std::cout, std::cerr, options);
}
