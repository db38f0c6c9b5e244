// dravion-sim: a simulated meter on a pseudo-terminal, for trying the program, the
// command-line tool and scripts without an instrument.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "dravion_version.h"
#include "sim/sim_faults.h"
#include "sim/sim_pty.h"
#include "sim/sim_scenario.h"

namespace {

// The usage text: on stdout when asked for (--help), on stderr after a wrong command line.
void Usage(std::FILE* to = stderr) {
  std::fprintf(to,
               "usage: dravion-sim --variant vx40|vx30|vx20|vx21 [--scenario FILE.json] [--link PATH]\n"
               "                   [--pace] [--fault RULE]... [--old-firmware] [--seed N]\n"
               "       dravion-sim --help | --version\n"
               "Prints the serial port path on its first line and serves until interrupted.\n"
               "Fault rules: ACTION[=VALUE][,cmd=0xNN][,frame=N][,nth=N][,count=N] with ACTION one of\n"
               "drop, corrupt, address[=A], truncate[=N], delay=MS, garbage[=N], status=S.\n");
}

}  // namespace

// Parses the options, merges in any scenario, builds the simulated meter with its faults, and
// serves it on a pseudo-terminal until SIGINT or SIGTERM. The exit code is 2 for a wrong command
// line, 1 for a failed load or start, and 0 otherwise.
int main(int argc, char** argv) {
  using namespace dravion::sim;
  int variant = -1;
  std::string scenarioPath, linkPath;
  bool pace = false, oldFirmware = false, seedGiven = false;
  uint64_t seed = 1;
  std::vector<FaultRule> faults;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and advances i past it. If the option is last
    // on the line, it prints an error and exits with 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "dravion-sim: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--variant") {
      variant = VariantFromName(value());
      if (variant < 0) {
        // argv[i] is the value here, because value() has already advanced i.
        std::fprintf(stderr, "dravion-sim: unknown variant \"%s\"\n", argv[i]);
        return 2;
      }
    } else if (a == "--scenario") {
      scenarioPath = value();
    } else if (a == "--link") {
      linkPath = value();
    } else if (a == "--pace") {
      pace = true;
    } else if (a == "--old-firmware") {
      oldFirmware = true;
    } else if (a == "--seed") {
      // Base 0 accepts decimal, 0x-prefixed hex or 0-prefixed octal. Text that does not parse
      // yields 0 without an error.
      seed = std::strtoull(value().c_str(), nullptr, 0);
      seedGiven = true;
    } else if (a == "--fault") {
      std::string why;
      auto rule = ParseFaultRule(value(), &why);
      if (!rule) {
        std::fprintf(stderr, "dravion-sim: %s\n", why.c_str());
        return 2;
      }
      faults.push_back(*rule);
    } else if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("dravion-sim %s\n", dravion::kProgramVersion);
      return 0;
    } else {
      std::fprintf(stderr, "dravion-sim: unknown option %s\n", a.c_str());
      Usage();
      return 2;
    }
  }

  std::optional<Scenario> scenario;
  if (!scenarioPath.empty()) {
    std::string why;
    scenario = LoadScenarioFile(scenarioPath, &why);
    if (!scenario) {
      std::fprintf(stderr, "dravion-sim: %s\n", why.c_str());
      return 1;
    }
    // The command line wins for variant and seed; old firmware is on if either the command line or
    // the scenario asks for it.
    if (variant < 0) variant = scenario->variant;
    oldFirmware = oldFirmware || scenario->oldFirmware;
    if (!seedGiven) seed = scenario->seed;
  }
  // Without --variant, a scenario must supply one, or the usage text is printed.
  if (variant < 0) {
    Usage();
    return 2;
  }

  auto meter = std::make_shared<SimMeter>(variant, oldFirmware, seed);
  if (scenario) {
    std::string why;
    if (!ApplyScenario(*scenario, *meter, &why)) {
      std::fprintf(stderr, "dravion-sim: %s: %s\n", scenarioPath.c_str(), why.c_str());
      return 1;
    }
  }
  // Command-line faults are added only after the scenario has been applied to the meter.
  for (const auto& f : faults) meter->AddFault(f);

  // Block the stop signals in every thread; the main thread waits for them. A shell
  // may have started us with SIGINT ignored, which would throw it away unseen.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The mask is set before the server starts, so any threads it creates inherit the block and the
  // signals reach only the sigwait below.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  PtyOptions options;
  options.linkPath = linkPath;
  options.pace = pace;
  PtyServer server(meter, options);
  std::string why;
  if (!server.Start(&why)) {
    std::fprintf(stderr, "dravion-sim: %s\n", why.c_str());
    return 1;
  }
  // The path goes out first and is flushed at once, because stdout to a pipe is block-buffered and
  // a script reading this first line would otherwise wait.
  std::printf("%s\n", server.SlavePath().c_str());
  std::fflush(stdout);

  int sig = 0;
  // Returns when SIGINT or SIGTERM arrives, because both are blocked and pending; the server is
  // then stopped before a normal exit.
  sigwait(&stopSignals, &sig);
  server.Stop();
  return 0;
}
