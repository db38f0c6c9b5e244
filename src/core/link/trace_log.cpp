/*
 * Writes two kinds of trace file. FileTraceSink copies raw pieces into the file it opened when
 * constructed. TraceLog opens log.txt in a chosen or default folder and writes each line behind a
 * local-time stamp with milliseconds, ending it with CR LF. Both guard their file with their mutex
 * and flush after every write, and both drop text silently while no file is open.
 */
#include "link/trace_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "common/files.h"

namespace dravion {

namespace {

std::string DefaultFolder() {
  std::string dir = ExecutableDir();
  // The executable's folder is used only when it is writable. Otherwise a folder under HOME, or
  // under the current folder when HOME is unset or empty, is created one level at a time, and a
  // mkdir on a folder that already exists is ignored.
  if (!dir.empty() && ::access(dir.c_str(), W_OK) == 0) return dir;
  const char* home = std::getenv("HOME");
  std::string base = home && *home ? std::string(home) : std::string(".");
  std::string share = base + "/.local/share";
  ::mkdir((base + "/.local").c_str(), 0755);
  ::mkdir(share.c_str(), 0755);
  std::string own = share + "/Dravion/";
  ::mkdir(own.c_str(), 0755);
  return own;
}

}  // namespace

FileTraceSink::FileTraceSink(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {}

FileTraceSink::~FileTraceSink() {
  if (file_) std::fclose(file_);
}

void FileTraceSink::Trace(const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!file_) return;
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

TraceLog::~TraceLog() { CloseTraceLog(); }

bool TraceLog::OpenTraceLog(const std::string& folder) {
  std::lock_guard<std::mutex> guard(mutex_);
  // A file that is already open is closed first, so a second call switches to the new folder.
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::string dir = folder.empty() ? DefaultFolder() : folder;
  // The executable's folder may come without a final slash, while the default folder under HOME
  // already ends in one.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  path_ = dir + "log.txt";
  std::remove(path_.c_str());
  file_ = std::fopen(path_.c_str(), "wb");
  return file_ != nullptr;
}

std::string TraceLog::FormatStamp(int day, int month, int year, int hour, int minute, int second, int millisecond) {
  char buf[64];
  // The modulo keeps each field within its printed width, so out-of-range values cannot widen the
  // stamp; millisecond 1234 prints as 234.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d:%03d", day % 100, month % 100, year % 100, hour % 100,
                minute % 100, second % 100, millisecond % 1000);
  return buf;
}

void TraceLog::TraceLine(const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!file_) return;
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  // The milliseconds come from the same time point as the seconds, so the stamp stays consistent
  // within one call.
  int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tmv{};
  localtime_r(&t, &tmv);
  std::string line = FormatStamp(tmv.tm_mday, tmv.tm_mon + 1, tmv.tm_year + 1900, tmv.tm_hour, tmv.tm_min,
                                 tmv.tm_sec, ms) +
                     ": " + text + "\r\n";
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void TraceLog::CloseTraceLog() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

bool TraceLog::IsOpen() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return file_ != nullptr;
}

std::string TraceLog::Path() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return path_;
}

}  // namespace dravion
