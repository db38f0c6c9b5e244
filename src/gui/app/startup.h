// Start-up: the command-line rules, the single running instance and the hand-over of
// a file name from a second start to the running one.
#pragma once
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "link/device_identity.h"

class QWidget;

namespace dravion {

// kProgramVersion (the project version, dravion_version.h) comes with the device identity,
// which builds the caption.
inline constexpr const char* kApplicationTitle = "Dravion";
// The hand-over message: this identifier (4 bytes, little-endian) and a block of this size.
inline constexpr quint32 kHandOverId = 0xABCD;
inline constexpr int kHandOverBlockSize = 1024;

struct StartupOptions {
  // Every argument that is not exactly "DEBUG" and not exactly "bootall", in order
  // (the program's own "--demo" switches excepted).
  QStringList files;
  // Some argument equals "bootall" in any letter case.
  bool bootAll = false;
  // Some argument equals "debug" in any letter case.
  bool debug = false;
  // "--demo" or "--demo=<model>": run against the built-in simulated meter.
  bool demo = false;
  QString demoModel;  // "vx40", "vx30", "vx20" or "vx21"
  // "--help"/"-h" or "--version": print the text and end without starting the window.
  bool help = false;
  bool version = false;
  // Set when an argument could not be used (an unknown demo model); the text says why.
  QString error;
};

// Applies the argument rules to arguments 1..N (args[0] is the program).
StartupOptions ParseArguments(const QStringList& args);
// The text "dravion --help" prints: the command line and its switches.
QString StartupHelpText();
// "dravion <version>", as "dravion --version" prints it.
QString StartupVersionText();

// The process-wide boot flag read by the device link and the firmware update.
bool BootAll();
void SetBootAll(bool on);

// The per-user name of the running instance's local server. The environment variable
// DRAVION_INSTANCE_NAME replaces it (tests run their own instance beside the user's).
QString InstanceServerName();

// The 1028-byte hand-over message for a file name, or nullopt when the name does not
// fit the block with its terminator (1024 bytes or more in the file-name encoding).
std::optional<QByteArray> EncodeHandOver(const QString& fileName);
// The file name carried by a message: the block's bytes up to the first NUL. Empty when
// the identifier is not the hand-over identifier or the message is too short.
QString DecodeHandOver(const QByteArray& message);

// The name handed over for a file argument: a relative name is resolved against this
// process's working folder (the running instance has a folder of its own); an absolute
// or empty name is kept.
QString HandOverName(const QString& fileName);

// When an instance already runs under `serverName`, hands it the first file of the list
// (if any fits, resolved by HandOverName) and returns true: the caller then ends.
// Returns false when none runs.
bool HandOverToRunningInstance(const QString& serverName, const QStringList& files,
                               int timeoutMs = 2000);

// The running instance's receiver: listens under the server name and reports every file
// name handed over by a later start.
class InstanceServer : public QObject {
  Q_OBJECT
 public:
  explicit InstanceServer(QObject* parent = nullptr);
  // Starts listening; removes a stale socket left by an instance that crashed.
  bool Listen(const QString& serverName);
  QString ServerName() const { return server_.serverName(); }

 signals:
  void FileHandedOver(const QString& path);

 private:
  void OnNewConnection();
  QLocalServer server_;
};

// Every file handed over to `server` brings `window` to the front and is then passed to
// `open` (so a message the opening shows appears over the raised window).
void ConnectHandOver(InstanceServer& server, QWidget& window,
                     std::function<void(const QString& path)> open);

// Shows `window` in front of the others: restored from minimised, raised and active.
void BringToFront(QWidget& window);

// Runs the program's start-up and event loop. An exception escaping `body` ends the run
// with a message box carrying its text (and the same line on stderr); the result is then
// 1. Otherwise the result is body's.
int RunGuarded(const std::function<int()>& body);

// The start-up failure box. Creates an application object for it when none exists.
void ShowStartupFailure(const QString& text);

}  // namespace dravion
