/*
 * Parses the command line, provides the help and version texts, holds the process-wide bootall
 * flag, and hands files over between instances. A second start connects to the local socket named
 * by InstanceServerName and sends a single fixed-size message: a 4-byte little-endian id followed
 * by a NUL-padded block holding one file name. The running instance's InstanceServer collects that
 * message per connection, decodes it and emits FileHandedOver; ConnectHandOver turns this into
 * raising the window and opening the file. RunGuarded and ShowStartupFailure report an exception
 * on stderr and, when possible, in a message box.
 */
#include "app/startup.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMessageBox>
#include <QWidget>
#include <QtEndian>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <unistd.h>

#include "dravion_version.h"

namespace dravion {

namespace {
// Reads and writes are atomic loads and stores, so any thread can query the flag.
std::atomic<bool> gBootAll{false};
// 4 bytes of id, then the name block.
constexpr int kHandOverMessageSize = 4 + kHandOverBlockSize;
}  // namespace

StartupOptions ParseArguments(const QStringList& args) {
  StartupOptions opt;
  // `args[0]` is the program itself.
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--demo") || a.startsWith(QLatin1String("--demo="))) {
      static const QStringList kModels = {"vx40", "vx30", "vx20", "vx21"};
      opt.demo = true;
      // `mid(7)` strips "--demo=": "--demo=VX30" gives "vx30".
      opt.demoModel = a == QLatin1String("--demo") ? QStringLiteral("vx40")
                                                   : a.mid(7).toLower();
      // "--demo vx30": the next word is the model when it names one (a file stays a file).
      if (a == QLatin1String("--demo") && i + 1 < args.size() && kModels.contains(args[i + 1].toLower())) {
        opt.demoModel = args[++i].toLower();
        continue;
      }
      if (!kModels.contains(opt.demoModel)) {
        // An unknown model only records the error; parsing goes on with the remaining words.
        opt.error = QStringLiteral("Unknown demo model \"%1\" (use vx40, vx30, vx20 or vx21)")
                        .arg(a.mid(7));
      }
      continue;
    }
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      opt.help = true;
      continue;
    }
    if (a == QLatin1String("--version")) {
      opt.version = true;
      continue;
    }
    // The exclusion is exact; the switches themselves are recognised in any letter case,
    // so "debug" or "BootAll" is both a switch and a file name.
    if (a != QLatin1String("DEBUG") && a != QLatin1String("bootall")) opt.files << a;
    // "bootall" sets the flag and is not a file; "BootAll" sets the flag and is also added to the
    // files.
    if (a.toLower() == QLatin1String("bootall")) opt.bootAll = true;
    if (a.toLower() == QLatin1String("debug")) opt.debug = true;
  }
  return opt;
}

QString StartupHelpText() {
  return QStringLiteral(
      "usage: dravion [FILE]... [DEBUG] [bootall] [--demo[=MODEL]]\n"
      "       dravion --help | --version\n"
      "\n"
      "Opens the satellite meter program. Files named on the command line are opened by\n"
      "their extension: satellite lists (.slf, .ini, satellites.xml lists .xml), transponder\n"
      "surveys (.trr), measurement protocols (.tmf) and channel tables (.chl). When the\n"
      "program is already running, it opens the first file instead and this start ends.\n"
      "\n"
      "  DEBUG           fault finding: the exchange counters in the status bar, a trace\n"
      "                  of the link into log_io.txt in the current folder and the\n"
      "                  measurement window's decoder log (\"debug\"\n"
      "                  in another letter case does so too, and is also opened as a file)\n"
      "  bootall         service use: USB meters of any maker are listed, and a firmware\n"
      "                  update skips the hardware version check (\"BootAll\" likewise)\n"
      "  --demo[=MODEL]  run against the built-in simulated meter: vx40 (the default),\n"
      "                  vx30, vx20 or vx21 (\"--demo vx30\" too); the user's settings are read\n"
      "                  but never written\n"
      "  -h, --help      print this text and end\n"
      "  --version       print the program version and end\n"
      "\n"
      "Environment: DRAVION_INSTANCE_NAME names the running instance that takes files over.\n");
}

QString StartupVersionText() { return QStringLiteral("dravion %1\n").arg(QLatin1String(kProgramVersion)); }

bool BootAll() { return gBootAll.load(); }
void SetBootAll(bool on) { gBootAll.store(on); }

QString InstanceServerName() {
  QByteArray env = qgetenv("DRAVION_INSTANCE_NAME");
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
  // Without the variable, the name contains the user id, so instances of different users do not
  // meet.
  return QStringLiteral("Dravion-%1").arg(::getuid());
}

std::optional<QByteArray> EncodeHandOver(const QString& fileName) {
  const QByteArray name = QFile::encodeName(fileName);
  // The name must be strictly shorter than the block, so at least one NUL follows it.
  if (name.size() >= kHandOverBlockSize) return std::nullopt;
  // The message is zero-filled, so the bytes after the name are the padding.
  QByteArray msg(kHandOverMessageSize, '\0');
  qToLittleEndian<quint32>(kHandOverId, msg.data());
  std::copy(name.begin(), name.end(), msg.begin() + 4);
  return msg;
}

QString DecodeHandOver(const QByteArray& message) {
  // A message too short for the id, or carrying another id, gives an empty path, which the
  // receiver ignores.
  if (message.size() < 4) return {};
  if (qFromLittleEndian<quint32>(message.constData()) != kHandOverId) return {};
  QByteArray block = message.mid(4, kHandOverBlockSize);
  int nul = block.indexOf('\0');
  // The name ends at the first NUL. A block without one, as in a message cut short, is taken
  // whole.
  if (nul >= 0) block.truncate(nul);
  return QFile::decodeName(block);
}

QString HandOverName(const QString& fileName) {
  if (fileName.isEmpty() || QFileInfo(fileName).isAbsolute()) return fileName;
  // The running instance resolves names against its own current folder, so relative names are made
  // absolute here. Empty names stay empty.
  return QFileInfo(fileName).absoluteFilePath();
}

bool HandOverToRunningInstance(const QString& serverName, const QStringList& files,
                               int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(serverName);
  // False means no instance answered, and the caller goes on to start a new one.
  if (!socket.waitForConnected(timeoutMs)) return false;
  // Only the first name is handed over; one that does not fit the block is not cut
  // (a cut name would open some other file) but dropped.
  if (!files.isEmpty()) {
    if (auto msg = EncodeHandOver(HandOverName(files.first()))) {
      socket.write(*msg);
      socket.waitForBytesWritten(timeoutMs);
    }
  }
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  // True means an instance is running, even when nothing was sent (no files, or a name that is too
  // long).
  return true;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {
  // Only the same user can connect to the socket.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::OnNewConnection);
}

bool InstanceServer::Listen(const QString& serverName) {
  if (server_.listen(serverName)) return true;
  // A socket file left behind by an instance that ended abnormally blocks the name;
  // nobody answers on it (the caller has already tried to hand over), so remove it.
  QLocalServer::removeServer(serverName);
  return server_.listen(serverName);
}

void InstanceServer::OnNewConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    // One message per connection; bytes beyond it are dropped.
    struct State {
      QByteArray message;
      bool done = false;
    };
    auto state = std::make_shared<State>();
    // Runs at most once per connection; an empty message delivers nothing.
    auto deliver = [this, state] {
      if (state->done || state->message.isEmpty()) return;
      state->done = true;
      QString path = DecodeHandOver(state->message);
      if (!path.isEmpty()) emit FileHandedOver(path);
    };
    auto read = [socket, state, deliver] {
      // Reads at most the part of the message still missing, then drains anything else.
      const qint64 want = kHandOverMessageSize - state->message.size();
      if (!state->done && want > 0) state->message.append(socket->read(want));
      socket->readAll();
      if (state->message.size() >= kHandOverMessageSize) deliver();
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    connect(socket, &QLocalSocket::disconnected, this, [socket, read, deliver] {
      // Bytes that arrived together with the disconnect are read, and a short message is still
      // delivered.
      read();
      deliver();
      socket->deleteLater();
    });
    // Data that came before the connections were made would otherwise wait for another
    // `readyRead`.
    if (socket->bytesAvailable() > 0) read();
    // A client that has already gone gets its message delivered and its socket freed here.
    if (socket->state() == QLocalSocket::UnconnectedState) {
      deliver();
      socket->deleteLater();
    }
  }
}

void ConnectHandOver(InstanceServer& server, QWidget& window,
                     std::function<void(const QString& path)> open) {
  // The window is the context object, so the connection ends when the window is destroyed.
  QObject::connect(&server, &InstanceServer::FileHandedOver, &window,
                   [&window, open = std::move(open)](const QString& path) {
                     BringToFront(window);
                     if (open) open(path);
                   });
}

void BringToFront(QWidget& window) {
  // Only the minimised bit is cleared; a maximised window stays maximised.
  window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  window.activateWindow();
}

int RunGuarded(const std::function<int()>& body) {
  QString failure;
  try {
    // Returns the body's own result; after any exception the result is 1.
    return body();
  } catch (const std::exception& e) {
    failure = QString::fromLocal8Bit(e.what());
    // An exception with an empty text still produces a message.
    if (failure.isEmpty()) failure = QStringLiteral("Unexpected error");
  } catch (...) {
    failure = QStringLiteral("Unexpected error");
  }
  ShowStartupFailure(failure);
  return 1;
}

void ShowStartupFailure(const QString& text) {
  // The line on stderr reaches the user even where no window can be shown.
  std::fprintf(stderr, "dravion: %s\n", qPrintable(text));
  std::fflush(stderr);
  // The box needs an application object; the failure may have come before there was one
  // or after it was gone.
  std::unique_ptr<QApplication> own;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    if (QCoreApplication::instance()) return;  // a console-only application: stderr it is
    // QApplication keeps references to `argc` and `argv`, so they must outlive it; being static
    // ensures that.
    static int argc = 1;
    static char name[] = "dravion";
    static char* argv[] = {name, nullptr};
    own = std::make_unique<QApplication>(argc, argv);
  }
  // A QApplication created here is destroyed when the function returns, after the box is closed.
  QMessageBox::critical(nullptr, kApplicationTitle, text);
}

}  // namespace dravion
