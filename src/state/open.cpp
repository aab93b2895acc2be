#include "state/open.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/url.h"
#include "base/utf8.h"
#include "platform/process.h"
#include "state/paths.h"

namespace zv {

namespace fs = std::filesystem;

void openBrowser(std::string_view address) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  url::URL u;
  if (!url::parseInto(utf8::trimSpace(address), u)) return;
  if (u.Scheme != "http" && u.Scheme != "https") return;
  if (u.hostname().empty()) return;
  // The written-back form is what was checked; it goes to the opener as one argument.
  platform::systemOpen(u.str());
}

void openFilePath(std::string_view path) {
  if (path.empty()) return;
  std::error_code ec;
  fs::path p(path);
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path real = fs::canonical(abs, ec);
  if (ec) return;
  struct stat st;
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  fs::path audits = fs::canonical(auditsDir(), ec);
  if (ec) return;
  // Inside the audits folder: the folder's real path is a proper prefix, component-wise.
  auto [folderEnd, fileIt] = std::mismatch(audits.begin(), audits.end(), real.begin(), real.end());
  if (folderEnd != audits.end() || fileIt == real.end()) return;
  platform::systemOpen(real.string());
}

}  // namespace zv
