/*
 * Creates a temporary directory for as long as a TestFolder lives and hands out paths inside it,
 * which tests pass to free functions that read, write, restamp or inspect files. A file that
 * cannot be opened reads as an empty string.
 */
#pragma once
// A fresh folder per test, removed with its content afterwards, and small file helpers.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zv::testing_support {

class TestFolder {
 public:
  TestFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zv-storage-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it needs a writable buffer; on failure path_ stays
    // empty.
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? std::string(made) : std::string();
  }
  ~TestFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the folder while the other object still uses it.
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sets a file's modification time to the given seconds since the epoch.
inline void setModTime(const std::string& path, long seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = seconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline unsigned permissionBits(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  // Keeps the nine rwx bits and drops the file type.
  return st.st_mode & 0777;
}

}  // namespace zv::testing_support
