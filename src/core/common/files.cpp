#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#ifndef DRAVION_DATA_DIR
#define DRAVION_DATA_DIR "/usr/local/share/dravion"
#endif

namespace dravion {

std::optional<Bytes> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // A folder opens but fails on the first read, which the stream library reports by
  // throwing from the iterator: that is a file that cannot be read, not a crash.
  try {
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
  } catch (const std::exception&) {
    if (errno == 0) errno = EIO;
    return std::nullopt;
  }
}

int ReadRestOfFile(int fd, std::string& data) {
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    data.append(buf, static_cast<size_t>(n));
  }
}

static bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool SaveFileAtomically(const std::string& path, const Bytes& data) {
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  // Keep the permissions of the file being replaced, or the usual ones for a new file.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    ::fchmod(fd, st.st_mode & 07777);
  else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  int error = 0;
  if (!WriteAll(fd, data.data(), data.size()) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(name.data(), path.c_str()) != 0) error = errno;
  if (error == 0) return true;
  ::unlink(name.data());
  errno = error;  // the reason of the step that failed, not of the clean-up
  return false;
}

bool SaveFileAtomically(const std::string& path, const std::string& data) {
  const Bytes bytes(data.begin(), data.end());
  return SaveFileAtomically(path, bytes);
}

std::string SystemErrorText(int error) {
  if (error == 0) return "Unknown error";
  char buf[256];
  // The GNU strerror_r returns the text (which may not be in buf).
  return ::strerror_r(error, buf, sizeof buf);
}

std::string ExecutableDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string p(buf, static_cast<size_t>(n));
  auto slash = p.rfind('/');
  return slash == std::string::npos ? "./" : p.substr(0, slash + 1);
}

std::string FindDataFile(const std::string& relative) {
  auto exists = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
  };
  std::string beside = ExecutableDir() + relative;
  if (exists(beside)) return beside;
  // An installed tree keeps its data in <prefix>/share/dravion beside <prefix>/bin, wherever
  // the prefix was moved to (a package, a "cmake --install --prefix" of one's own).
  std::string shared = ExecutableDir() + "../share/dravion/" + relative;
  if (exists(shared)) return shared;
#ifdef DRAVION_SOURCE_DATA_DIR
  std::string source = std::string(DRAVION_SOURCE_DATA_DIR) + "/" + relative;
  if (exists(source)) return source;
#endif
  std::string installed = std::string(DRAVION_DATA_DIR) + "/" + relative;
  if (exists(installed)) return installed;
  return beside;
}

}  // namespace dravion
