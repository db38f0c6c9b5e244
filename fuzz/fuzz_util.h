// Small helpers shared by the fuzz targets: a check that stops the run on a broken
// property, a per-process scratch file (or folder) for readers that only take a path,
// and a cursor that splits one fuzz input into a few choices and a payload.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/bytes.h"

namespace dravion::fuzz {

// Stops the run with a message when a property that must hold does not.
#define FUZZ_CHECK(cond)                                                                   \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond);    \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

// Where scratch files go: TMPDIR, else /dev/shm where saving with fsync costs nothing,
// else /tmp.
inline std::string ScratchDir() {
  const char* env = std::getenv("TMPDIR");
  return env && *env ? env : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
}

// Writes the input to a file of this process in ScratchDir() and returns its path; the
// same path is reused for every input of a run.
inline std::string ScratchFile(const uint8_t* data, size_t size, const char* suffix) {
  std::string path = ScratchDir() + "/dravion_fuzz_" + std::to_string(getpid()) + suffix;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

inline void RemoveScratchFile(const std::string& path) { std::remove(path.c_str()); }

// An empty folder of this process (beside the scratch files); the same path is reused,
// emptied, for every input of a run.
inline std::filesystem::path EmptyScratchFolder(const char* suffix) {
  const std::filesystem::path path = ScratchDir() + "/dravion_fuzz_" + std::to_string(getpid()) + suffix;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (!std::filesystem::create_directory(path, ec)) std::abort();
  return path;
}

inline void RemoveScratchFolder(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// Takes leading bytes off an input as small choices; the rest is the payload.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() {
    if (pos_ >= size_) return 0;
    return data_[pos_++];
  }
  uint16_t U16() {
    const uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }
  // Up to n bytes (fewer at the end of the input).
  Bytes Take(size_t n) {
    const size_t k = n < size_ - pos_ ? n : size_ - pos_;
    Bytes out(data_ + pos_, data_ + pos_ + k);
    pos_ += k;
    return out;
  }
  bool AtEnd() const { return pos_ >= size_; }
  const uint8_t* Rest() const { return data_ + pos_; }
  size_t RestSize() const { return size_ - pos_; }
  Bytes RestBytes() const { return Bytes(Rest(), Rest() + RestSize()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace dravion::fuzz
