// Runs dravion-cli for a test, with stdout, stderr and the exit status captured: in
// process through RunCli (with the test's link and settings), or any of the built programs
// (bin/dravion-cli, bin/dravion-sim, bin/dravion) as a child process, the way a user's
// shell or script would: no display, no locale and a home folder of the test's own.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "support/temp_dir.h"

namespace dravion::test {

struct CliResult {
  int code = -1;  // exit status; 128 + signal when killed
  std::string out;
  std::string err;
  nlohmann::json Json() const { return nlohmann::json::parse(out); }
  std::string FirstErrorLine() const { return err.substr(0, err.find('\n')); }
};

// One command line through RunCli, in this process.
inline CliResult RunCliCaptured(const std::vector<std::string>& args, const cli::CliOptions& options) {
  std::ostringstream out, err;
  CliResult r;
  r.code = cli::RunCli(args, out, err, options);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// dravion-cli run in process on `port` with the test's link and settings; `options` may
// carry more (progress, waits).
inline CliResult RunCliOn(const std::string& port, std::vector<std::string> args, TCommVX40& link,
                          SettingsStore& settings, cli::CliOptions options = {}) {
  args.insert(args.begin(), {"--port", port});
  options.link = &link;
  options.settings = &settings;
  return RunCliCaptured(args, options);
}

struct ProgramEnvironment {
  // Variables set in the child (after the defaults below, so they may override them).
  std::map<std::string, std::string> set;
};

inline std::string ReadWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs bin/`program` of the build tree with `args`. HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR point into a temporary folder (never the user's settings); DISPLAY,
// WAYLAND_DISPLAY, QT_QPA_PLATFORM and the locale variables (LC_ALL, LC_MESSAGES, LANG,
// LANGUAGE) are removed, so a test names the language it means.
inline CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const ProgramEnvironment& environment = {}) {
  const std::string exe = std::string(DRAVION_BINARY_DIR) + "/bin/" + program;
  TempDir io("dravion_program");
  const std::string outPath = io / "stdout", errPath = io / "stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
      ::unsetenv(name);
    ::setenv("HOME", io.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", io.Path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", io.Path().c_str(), 1);
    for (const auto& [name, value] : environment.set) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  CliResult r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadWholeFile(outPath);
  r.err = ReadWholeFile(errPath);
  return r;
}

}  // namespace dravion::test
