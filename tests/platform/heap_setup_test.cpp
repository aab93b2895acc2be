#include "platform/heap_setup.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using zv::platform::hugePageHeapTunables;
using zv::platform::startWithHugePageHeap;

constexpr const char* kProbe = "ZV_HEAP_SETUP_PROBE";

TEST(HeapSetup, TunablesKeepWhatWasSetAndAddTheHugePageHeap) {
  struct Case {
    const char* current;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.top_pad=131072", "glibc.malloc.top_pad=131072:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlbx=1", "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb=0", std::nullopt},
      {"glibc.malloc.top_pad=1:glibc.malloc.hugetlb=2", std::nullopt},
      {"glibc.malloc.hugetlb", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hugePageHeapTunables(c.current), c.want) << (c.current ? c.current : "(unset)");
  }
}

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string environmentLine() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const char* saved = std::getenv("ZERURIVU_SAVED_TUNABLES");
  return std::string(tunables ? tunables : "(unset)") + " | " + (saved ? saved : "(unset)") + "\n";
}

// Runs only inside the child that the next test starts: writes down the environment, calls the
// setup the way main does (the first start does not come back from it), then writes down the
// environment it leaves.
TEST(HeapSetup, ProbeChild) {
  const char* out = std::getenv(kProbe);
  if (!out) GTEST_SKIP() << "runs only when started by StartsAgainWithTheSetting";
  std::ofstream(out, std::ios::app) << environmentLine();
  const std::string cmdline = readAll("/proc/self/cmdline");
  std::vector<std::string> args;
  std::istringstream in(cmdline);
  for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  startWithHugePageHeap(argv.data());
  std::ofstream(out, std::ios::app) << environmentLine();
}

std::vector<std::string> runProbe(const char* tunables) {
  const std::string out = std::filesystem::temp_directory_path() / ("zv_heap_probe_" + std::to_string(getpid()));
  std::filesystem::remove(out);
  pid_t pid = fork();
  if (pid == 0) {
    setenv(kProbe, out.c_str(), 1);
    if (tunables) {
      setenv("GLIBC_TUNABLES", tunables, 1);
    } else {
      unsetenv("GLIBC_TUNABLES");
    }
    const char* argv[] = {"heap_setup_test", "--gtest_filter=HeapSetup.ProbeChild", nullptr};
    execv("/proc/self/exe", const_cast<char**>(argv));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> lines;
  std::istringstream in(readAll(out));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::filesystem::remove(out);
  return lines;
}

TEST(HeapSetup, StartsAgainWithTheSettingAndGivesTheEnvironmentBack) {
  // Lines: the first start, the second start (with the setting and the saved value), and what
  // the second start leaves. Other tunables are kept and the environment is given back.
  EXPECT_EQ(runProbe("glibc.malloc.top_pad=131072"),
            (std::vector<std::string>{"glibc.malloc.top_pad=131072 | (unset)",
                                      "glibc.malloc.top_pad=131072:glibc.malloc.hugetlb=1 | =glibc.malloc.top_pad=131072",
                                      "glibc.malloc.top_pad=131072 | (unset)"}));
  EXPECT_EQ(runProbe(nullptr), (std::vector<std::string>{"(unset) | (unset)", "glibc.malloc.hugetlb=1 | -",
                                                         "(unset) | (unset)"}));
  // Whoever started us decided already: no second start, nothing changed.
  EXPECT_EQ(runProbe("glibc.malloc.hugetlb=0"),
            (std::vector<std::string>{"glibc.malloc.hugetlb=0 | (unset)", "glibc.malloc.hugetlb=0 | (unset)"}));
}

}  // namespace
