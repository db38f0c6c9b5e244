// "log.txt": a time-stamped diagnostic log of USB control requests and firmware page
// writes. It exists only while open; lines written while it is closed are dropped.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>

#include "link/link_observer.h"

namespace dravion {

// An observer that writes the frame trace to a file ("log_io.txt" in the current folder
// with the DEBUG switch) and shows nothing else. Opening truncates the file.
class FileTraceSink : public LinkObserver {
 public:
  explicit FileTraceSink(const std::string& path = "log_io.txt");
  FileTraceSink(const FileTraceSink&) = delete;
  FileTraceSink& operator=(const FileTraceSink&) = delete;
  ~FileTraceSink() override;
  bool IsOpen() const { return file_ != nullptr; }
  void Trace(const std::string& text) override;

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

class TraceLog {
 public:
  TraceLog() = default;
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;
  ~TraceLog();

  // Deletes and re-creates "log.txt" in `folder` (with or without a trailing '/').
  // An empty folder means the program's folder when it is writable, else
  // ~/.local/share/Dravion/. Returns whether the file is open.
  bool OpenTraceLog(const std::string& folder = "");
  // Appends "dd/mm/yy hh:nn:ss:zzz: " + text + CR LF (local time).
  void TraceLine(const std::string& text);
  void CloseTraceLog();
  bool IsOpen() const;
  // Path of the file last opened ("" before the first open).
  std::string Path() const;

  // The time stamp format of a line, for the given moment.
  static std::string FormatStamp(int day, int month, int year, int hour, int minute, int second, int millisecond);

 private:
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::string path_;
};

}  // namespace dravion
