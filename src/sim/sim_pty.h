// Serves a simulated meter on a pseudo-terminal, the way the meter sits behind a
// serial port: it listens only when the port's line settings are the ones its variant
// uses (baud rate, 8 data bits, odd parity, its stop bits) and stays silent otherwise.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "sim/sim_line.h"
#include "sim/sim_meter.h"

namespace dravion::sim {

struct PtyOptions {
  std::string linkPath;       // when set, a symbolic link to the slave is made here
  bool pace = false;          // answers take their time on the line at the port's rate
  int quietResetMs = 200;     // a partial request older than this is forgotten
};

class PtyServer {
 public:
  explicit PtyServer(std::shared_ptr<SimMeter> meter, PtyOptions options = {});
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Opens the pseudo-terminal and starts serving in a background thread.
  bool Start(std::string* error = nullptr);
  // Stops the thread, closes the terminal and removes the link. Safe to call twice.
  void Stop();

  // Path of the slave side (/dev/pts/N): the "serial port" a host opens.
  const std::string& SlavePath() const { return slavePath_; }
  // The link path when one was made, else the slave path.
  std::string PortPath() const { return options_.linkPath.empty() ? slavePath_ : options_.linkPath; }
  SimMeter& Meter() { return *meter_; }
  // Whether the port's current settings are the meter's.
  bool LineMatches() const;
  // Bytes that arrived while the line settings were wrong (the meter heard noise).
  long BytesIgnored() const { return ignored_.load(); }

 private:
  void Run();
  bool WaitStop(int ms);
  void Send(const Bytes& bytes);
  // Whether the host closed the port since the last call (the close notices are drained).
  bool HostClosedPort();

  std::shared_ptr<SimMeter> meter_;
  PtyOptions options_;
  int master_ = -1;
  int slave_ = -1;  // kept open: keeps the terminal alive and lets us read its settings
  int stopPipe_[2] = {-1, -1};
  int closeWatch_ = -1;  // inotify: tells when the host closes the slave side
  std::string slavePath_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<long> ignored_{0};
};

}  // namespace dravion::sim
