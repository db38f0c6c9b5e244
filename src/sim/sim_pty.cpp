#include "sim/sim_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "sim/sim_protocol.h"

namespace dravion::sim {

PtyServer::PtyServer(std::shared_ptr<SimMeter> meter, PtyOptions options)
    : meter_(std::move(meter)), options_(std::move(options)) {}

PtyServer::~PtyServer() { Stop(); }

bool PtyServer::Start(std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    Stop();
    return false;
  };
  if (running_) return true;
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) return fail("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) return fail("grantpt/unlockpt");
  char name[128] = {};
  if (ptsname_r(master_, name, sizeof name) != 0) return fail("ptsname");
  slavePath_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY);
  if (slave_ < 0) return fail("open " + slavePath_);
  // Until a host configures the port it runs at a rate no meter uses.
  LineSettings idle;
  idle.baud = 9600;
  WriteLineSettings(slave_, idle);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (pipe(stopPipe_) != 0) return fail("pipe");
  closeWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (closeWatch_ < 0 || inotify_add_watch(closeWatch_, slavePath_.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
    return fail("inotify " + slavePath_);
  if (!options_.linkPath.empty()) {
    unlink(options_.linkPath.c_str());
    if (symlink(slavePath_.c_str(), options_.linkPath.c_str()) != 0) return fail("symlink " + options_.linkPath);
  }
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void PtyServer::Stop() {
  if (running_.exchange(false)) {
    if (stopPipe_[1] >= 0) {
      const char c = 'x';
      (void)!write(stopPipe_[1], &c, 1);
    }
  }
  if (thread_.joinable()) thread_.join();
  for (int* fd : {&stopPipe_[0], &stopPipe_[1], &closeWatch_, &slave_, &master_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (!options_.linkPath.empty()) {
    char target[256] = {};
    const ssize_t n = readlink(options_.linkPath.c_str(), target, sizeof target - 1);
    if (n > 0 && slavePath_ == std::string(target, static_cast<size_t>(n))) unlink(options_.linkPath.c_str());
  }
}

bool PtyServer::LineMatches() const {
  const auto s = ReadLineSettings(slave_);
  if (!s) return false;
  // A pseudo-terminal always reads back 8 data bits and clears the parity-enable flag
  // whatever the host asked for; the odd-parity flag survives, so that is what tells
  // odd parity apart here.
  return s->baud == meter_->BaudRate() && s->dataBits == 8 && s->oddParity && s->stopBits == meter_->StopBits();
}

bool PtyServer::WaitStop(int ms) {
  pollfd p{stopPipe_[0], POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

bool PtyServer::HostClosedPort() {
  bool closed = false;
  alignas(struct inotify_event) char events[1024];
  for (;;) {
    const ssize_t n = read(closeWatch_, events, sizeof events);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(events + at);
      if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) closed = true;
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
    }
  }
  return closed;
}

void PtyServer::Send(const Bytes& bytes) {
  size_t done = 0;
  // Closes before this answer started do not concern it.
  (void)HostClosedPort();
  const auto settings = ReadLineSettings(slave_);
  const double usPerByte = options_.pace && settings ? MeterLineMicros(*settings, 1) : 0.0;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(2);
  while (done < bytes.size() && running_) {
    size_t piece = bytes.size() - done;
    if (usPerByte > 0) {
      // Each piece leaves when its last byte would have arrived on the line. The time is
      // measured from the start of the answer, so the small overruns of every sleep do
      // not add up.
      piece = std::min<size_t>(piece, 16);
      const auto due = start + std::chrono::microseconds(static_cast<int64_t>(usPerByte * double(done + piece)));
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
      if (left.count() > 1 && WaitStop(static_cast<int>(left.count()) - 1)) return;
      std::this_thread::sleep_until(due);
    }
    // A port that the host closed while the answer was on the line has lost the rest of
    // it: a serial port takes longer to open again than the rest of an answer lasts. A
    // pseudo-terminal would keep it, and the host, quick to reopen, would take that tail
    // for the start of the next answer.
    if (done > 0 && HostClosedPort()) return;
    const ssize_t n = write(master_, bytes.data() + done, piece);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    if (std::chrono::steady_clock::now() > deadline + std::chrono::microseconds(static_cast<int64_t>(usPerByte * double(bytes.size()))))
      return;  // nobody reads the port
    pollfd p{master_, POLLOUT, 0};
    poll(&p, 1, 20);
  }
}

void PtyServer::Run() {
  RequestAssembler assembler;
  auto lastByte = std::chrono::steady_clock::now();
  uint8_t buf[4096];
  while (running_) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    const int r = poll(fds, 2, 50);
    if (r < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
    if (r <= 0 || !(fds[0].revents & POLLIN)) {
      if (assembler.HasPartial() &&
          std::chrono::steady_clock::now() - lastByte > std::chrono::milliseconds(options_.quietResetMs))
        assembler.Reset();
      if (fds[0].revents & (POLLHUP | POLLERR)) WaitStop(20);
      continue;
    }
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) continue;
    lastByte = std::chrono::steady_clock::now();
    if (!LineMatches()) {
      // At another rate or framing the meter's UART sees only noise.
      ignored_ += n;
      assembler.Reset();
      continue;
    }
    assembler.Feed(buf, static_cast<size_t>(n));
    Bytes frame;
    while (running_ && assembler.Next(frame)) {
      auto answer = meter_->OnRequestFrame(frame);
      if (!answer) continue;
      if (answer->delayMs > 0 && WaitStop(answer->delayMs)) return;
      Send(answer->bytes);
    }
  }
}

}  // namespace dravion::sim
