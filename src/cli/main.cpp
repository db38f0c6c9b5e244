// dravion-cli: the headless command-line tool.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "link/comm_vx40.h"
#include "link/ezusb_libusb_driver.h"
#ifdef DRAVION_CLI_PRINT
#include "print_commands.h"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  dravion::cli::CliOptions options;
  options.progress = ::isatty(STDERR_FILENO) != 0;
  // "Ezusb-N" reaches the meters on the USB bus.
  dravion::InstallSystemEzUsbDriver(dravion::CommVX40());
#ifdef DRAVION_CLI_PRINT
  dravion::cli::InstallPrintCommand();
#endif
  return dravion::cli::RunCli(args, std::cout, std::cerr, options);
}
