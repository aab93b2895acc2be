#include "platform/heap_setup.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace zv::platform {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePageTunable = "glibc.malloc.hugetlb";
// Set for the second start only: the value GLIBC_TUNABLES had before, after a one-character
// prefix ("=" when it was set, "-" when it was not).
constexpr const char* kSavedTunables = "ZERURIVU_SAVED_TUNABLES";

}  // namespace

std::optional<std::string> hugePageHeapTunables(const char* current) {
  const std::string_view now = current ? current : "";
  // Tunables are colon-separated name=value pairs; a setting made by whoever started us wins.
  size_t start = 0;
  while (start <= now.size()) {
    size_t end = now.find(':', start);
    if (end == std::string_view::npos) end = now.size();
    const std::string_view item = now.substr(start, end - start);
    if (item.substr(0, item.find('=')) == kHugePageTunable) return std::nullopt;
    start = end + 1;
  }
  std::string out(now);
  if (!out.empty()) out += ':';
  out += kHugePageTunable;
  out += "=1";
  return out;
}

void startWithHugePageHeap(char** argv) {
  if (const char* saved = std::getenv(kSavedTunables)) {
    // The second start: the C library has read the setting; give the environment back.
    const std::string before(saved);
    if (!before.empty() && before[0] == '=') {
      setenv(kTunables, before.c_str() + 1, 1);
    } else {
      unsetenv(kTunables);
    }
    unsetenv(kSavedTunables);
    return;
  }
  if (!argv || !argv[0]) return;
  const char* env = std::getenv(kTunables);
  const std::optional<std::string> current = env ? std::optional<std::string>(env) : std::nullopt;
  const std::optional<std::string> wanted = hugePageHeapTunables(env);
  if (!wanted) return;
  const std::string saved = current ? "=" + *current : std::string("-");
  setenv(kSavedTunables, saved.c_str(), 1);
  setenv(kTunables, wanted->c_str(), 1);
  execv("/proc/self/exe", argv);
  // Not started again: go on as we are, with the environment as it was.
  if (current) {
    setenv(kTunables, current->c_str(), 1);
  } else {
    unsetenv(kTunables);
  }
  unsetenv(kSavedTunables);
}

}  // namespace zv::platform
