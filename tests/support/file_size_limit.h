// Runs a save with a small file-size limit, so that its write fails half-way (EFBIG, even
// for root) after the first bytes reached the disk; SIGXFSZ is ignored meanwhile. The
// limit and the signal are restored afterwards.
#pragma once
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <functional>

namespace dravion::test {

struct LimitedSave {
  bool limited = false;  // the limit could be set (otherwise the save did not run)
  bool saved = false;    // what the save returned
  int error = 0;         // errno as the save left it
};

inline LimitedSave SaveUnderFileSizeLimit(rlim_t limit, const std::function<bool()>& save) {
  LimitedSave result;
  struct rlimit previous {};
  if (::getrlimit(RLIMIT_FSIZE, &previous) != 0) return result;
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = previous;
  tiny.rlim_cur = limit;
  if (::setrlimit(RLIMIT_FSIZE, &tiny) == 0) {
    result.limited = true;
    errno = 0;
    result.saved = save();
    result.error = errno;
    ::setrlimit(RLIMIT_FSIZE, &previous);
  }
  std::signal(SIGXFSZ, oldHandler);
  return result;
}

}  // namespace dravion::test
