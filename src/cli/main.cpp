// dravion-cli: the headless command-line tool.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  dravion::cli::CliOptions options;
  options.progress = ::isatty(STDERR_FILENO) != 0;
  return dravion::cli::RunCli(args, std::cout, std::cerr, options);
}
