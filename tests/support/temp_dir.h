// A fresh directory of its own under the system's temporary directory for a test, removed
// with everything in it when the object goes.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace dravion::test {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "dravion_test") {
    std::string templ = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (::mkdtemp(templ.data())) path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Whether the directory could be made.
  bool Made() const { return !path_.empty(); }
  const std::filesystem::path& Path() const { return path_; }
  // The path of `name` inside the directory.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace dravion::test
