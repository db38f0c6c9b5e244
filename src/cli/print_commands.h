// "dravion-cli print": the program's own print layouts (protocol, channel table,
// spectrum) written as PDF, headless. It lives in a library of its own because it needs
// the Qt window library; the program's main installs it.
#pragma once

namespace dravion::cli {

// Makes "print" available to RunCli in this process.
void InstallPrintCommand();

}  // namespace dravion::cli
