#pragma once
// What the update tests share: a fresh folder per test, release files made from a real program
// of this machine padded past the size floor, and the release answer of the service server.

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/digest.h"
#include "base/json.h"

namespace zv::test {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "zv-update-") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? std::string(made) : std::string();
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

// The bytes of a program file, padded with zeros to `size` (an ELF program keeps working with
// data after its end).
inline std::string paddedProgram(const std::string& programPath, size_t size) {
  std::string bytes = readBytes(programPath);
  if (bytes.size() < size) bytes.resize(size, '\0');
  return bytes;
}

// The service server's release answer for a release file of these bytes at downloadURL.
inline std::string releaseAnswer(const std::string& downloadURL, const std::string& bytes,
                                 const std::string& version = "9.9.9") {
  nlohmann::json a = {{"available", true},
                      {"version", version},
                      {"latest_version", version},
                      {"download_url", downloadURL},
                      {"sha256", sha256Hex(bytes)},
                      {"size_bytes", static_cast<int64_t>(bytes.size())},
                      {"changelog", "fixes"}};
  return json::toJSON(a);
}

}  // namespace zv::test
