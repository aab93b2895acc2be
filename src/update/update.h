#pragma once
// Self-update in place: the release check again, the verified download of the new program beside
// the running one, the updater script that swaps the two files once the program has ended and
// starts it again, and the delayed end of the process.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace zv {

// The answer of the "update/apply" route.
struct UpdateApplyResult {
  bool ok = false;       // the update has been started and the program is about to end
  std::string message;   // Russian text for the user
  std::string path;      // the new executable; only on success (left out when empty)
  std::string version;   // the latest version; only on success (left out when empty)
};

namespace json {
void write(Writer& w, const UpdateApplyResult& r);
}

// Announced and downloaded size of a release, both ends allowed.
inline constexpr int64_t kMinReleaseBytes = 5 * 1024 * 1024;
inline constexpr int64_t kMaxReleaseBytes = 250 * 1024 * 1024;

// The rule every download address and every redirect target must pass: https, no user
// information, the service server's host (any letter case) and port text, a path other than
// "" and "/".
Error validateReleaseDownloadURL(const std::string& address);

// Checks a downloaded release: the expected digest (hexadecimal, any letter case, blanks around
// it allowed), at least 5 MiB, the expected size when above 0, an ELF header of the running
// program's class and machine, and the SHA-256 of the whole file.
Error verifyDownloadedUpdate(const std::string& path, const std::string& expectedSHA256, int64_t expectedSize);

// What an update needs of the process around it; tests and benchmarks put in their own.
struct UpdateEnvironment {
  // The running program's file; empty: found from the running process.
  std::string executablePath;
  // Ends the process once the answer has been given; empty: a task of its own waits 500 ms and
  // ends the process with status 0 without any clean-up (a crawl or an export still running is
  // dropped).
  std::function<void()> endProcess;
};

// One update at a time: a request while another runs, or after one has started the updater,
// is refused with "Обновление уже выполняется.".
class SelfUpdate {
 public:
  explicit SelfUpdate(UpdateEnvironment env = {});
  UpdateApplyResult apply();

 private:
  UpdateApplyResult run();

  UpdateEnvironment env_;
  std::mutex mu_;
  bool busy_ = false;     // an update is running, or has started the updater
};

// The process's update, as the "update/apply" route runs it.
UpdateApplyResult applyAppUpdate();
// Puts a fresh update with another environment in place of the process's own (tests, benchmarks).
void replaceProcessUpdate(UpdateEnvironment env);

}  // namespace zv
