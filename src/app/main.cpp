// ZerurIVU: the desktop program. One window whose page reaches the back end only through the
// in-process route table; a second launch ends at once.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "api/api.h"
#include "api/guards.h"
#include "api/program_start.h"
#include "platform/single_instance.h"
#include "platform/window.h"
#include "state/open.h"
#include "state/version.h"

namespace {

constexpr const char* kInstanceLockID = "kestrum-seo-auditor-vordalin-space";
constexpr const char* kAppScheme = "zerurivu";
constexpr const char* kAppHost = "app";

}  // namespace

int main(int, char**) {
  std::string lockErr;
  switch (zv::acquireInstanceLock(kInstanceLockID, lockErr)) {
    case zv::InstanceLock::Acquired:
      break;
    case zv::InstanceLock::HeldElsewhere:
      return 0;  // the running instance keeps its window
    case zv::InstanceLock::Unavailable:
      std::fprintf(stderr, "single-instance lock unavailable: %s\n", lockErr.c_str());
      break;
  }

  zv::startProgram();

  zv::WindowOptions options;
  options.title = zv::kAppDisplayName;
  options.width = 1280;
  options.height = 820;
  options.minWidth = 1100;
  options.minHeight = 700;
  options.background[0] = 8;
  options.background[1] = 8;
  options.background[2] = 14;
  options.background[3] = 255;
  options.scheme = kAppScheme;
  options.host = kAppHost;
  // openBrowser waits a moment before it opens: keep that off the window's thread.
  options.openExternal = [](const std::string& url) {
    std::thread([url] { zv::openBrowser(url); }).detach();
  };
  options.handler = zv::requireOwnOrigin(zv::buildDesktopHandler(),
                                         std::string(kAppScheme) + "://" + kAppHost);
  // Test hook for the window smoke test: run a script in the page, trace every request, and
  // print the addresses the page asks to open instead of opening them.
  if (const char* script = std::getenv("ZERURIVU_TEST_SCRIPT")) {
    options.testScript = script;
    options.traceRequests = true;
    options.openExternal = [](const std::string& url) {
      std::printf("open-external: %s\n", url.c_str());
      std::fflush(stdout);
    };
  }

  std::string err = zv::runWindow(options);
  if (!err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  // The window is closed: end now, without tearing down state that a crawl or an export job may
  // still be using on its own thread.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}
