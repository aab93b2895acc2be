/*
 * Renders a page by running an installed browser once and reading the DOM from its standard
 * output. Render looks up the executable, makes a temporary profile, builds the command line, runs
 * the child with bounded output buffers, and then sorts the outcome into an error or a page. The
 * order matters: the cleanup object takes over the profile folder as soon as it exists, so later
 * returns remove it, and the child's temporary folder is made inside it before the child starts.
 * The path lookup is repeated for each render, with nothing cached.
 */
#include "crawler/chromium_renderer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/utf8.h"
#include "platform/child_process.h"
#include "state/paths.h"
#include "state/text_utils.h"

namespace zv {

namespace {

namespace fs = std::filesystem;

// set tells a variable that is missing from one that is present but empty, as both give an empty
// string.
std::string envValue(const char* name, bool& set) {
  const char* v = std::getenv(name);
  set = v != nullptr;
  return v ? std::string(v) : std::string();
}

// The test for configured and standard install paths. It does not look at the execute permission,
// while the PATH search does through isExecutableFile.
bool isFileNotFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first absolute entry of PATH that holds an executable of that name.
std::string searchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string_view rest(path);
  while (true) {
    size_t colon = rest.find(':');
    // In the last entry colon is npos, and substr then takes all that is left.
    std::string_view dir = rest.substr(0, colon);
    // An empty or relative entry names the working folder or a folder below it: never searched.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = std::string(dir) + "/" + name;
      if (isExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return "";
}

// A fresh profile folder "zerurivu-render-*" in the system's temporary folder.
Result<std::string> makeProfileDir() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  std::string templ = (tmp / "zerurivu-render-XXXXXX").string();
  // mkdtemp replaces the X characters in place and creates the folder with access for the owner
  // only, so templ holds the real name afterwards.
  if (!::mkdtemp(templ.data())) return Error::New(std::string("mkdtemp: ") + std::strerror(errno));
  return templ;
}

// Removes the profile folder with all it holds when the run ends, whatever the way out.
class ProfileCleanup {
 public:
  explicit ProfileCleanup(std::string dir) : dir_(std::move(dir)) {}
  ~ProfileCleanup() {
    std::error_code ec;
    // The error_code form is used because a destructor must not throw. What cannot be removed
    // stays behind without a report.
    fs::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
};

}  // namespace

// Tries the configured path, then the standard install folders, then PATH. A configured path that
// does not name an existing file is no error: the search just moves on to the next candidate.
std::string findChromiumPath() {
  std::vector<std::string> candidates;
  bool set = false;
  std::string explicitPath = envValue("KESTRUM_CHROMIUM_PATH", set);
  // Added even when empty, since the loop over the candidates skips blank entries.
  candidates.push_back(explicitPath);
  struct Install {
    const char* var;
    const char* vendor;
    const char* product;
    const char* exe;
  };
  const Install installs[] = {
      {"ProgramFiles", "Microsoft", "Edge", "msedge.exe"},
      {"ProgramFiles(x86)", "Microsoft", "Edge", "msedge.exe"},
      {"ProgramFiles", "Google", "Chrome", "chrome.exe"},
      {"ProgramFiles(x86)", "Google", "Chrome", "chrome.exe"},
  };
  for (const Install& in : installs) {
    std::string root = utf8::trim(envValue(in.var, set));
    // Without its variable the path would be relative to the working folder: not a candidate.
    if (!set || root.empty()) continue;
    candidates.push_back((fs::path(root) / in.vendor / in.product / "Application" / in.exe).string());
  }
  for (const std::string& raw : candidates) {
    std::string c = utf8::trim(raw);
    if (c.empty()) continue;
    if (isFileNotFolder(c)) return c;
  }
  // The whole PATH is searched for one name before the next is tried, so the order of names
  // outweighs the order of folders: "msedge" in the last folder wins over "chromium" in the first.
  for (const char* name : {"msedge", "msedge.exe", "google-chrome", "chromium", "chromium-browser", "chrome",
                           "chrome.exe"}) {
    std::string found = searchPath(name);
    if (!found.empty()) return found;
  }
  return "";
}

std::vector<std::string> chromiumArguments(const std::string& profileDir, const std::string& screenshotPath,
                                           const std::string& pageURL) {
  // --dump-dom prints the DOM to standard output, which is where Render collects it.
  // --disable-dev-shm-usage moves shared memory into temporary files, which follow the TMPDIR that
  // Render sets.
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-dev-shm-usage",
                                   "--disable-extensions",
                                   "--disable-sync",
                                   "--hide-scrollbars",
                                   "--metrics-recording-only",
                                   "--no-default-browser-check",
                                   "--no-first-run",
                                   "--user-data-dir=" + profileDir,
                                   "--virtual-time-budget=6000",
                                   "--window-size=1365,900",
                                   "--dump-dom"};
  if (!screenshotPath.empty()) args.push_back("--screenshot=" + screenshotPath);
  args.push_back(pageURL);
  return args;
}

RenderedPage chromiumPageRenderer::Render(RenderContext& ctx, const std::string& pageURL, bool screenshot) {
  RenderedPage out;
  std::string browser = findChromiumPath();
  if (browser.empty()) {
    out.err = errBrowserNotFound();
    return out;
  }
  auto profile = makeProfileDir();
  if (profile.err) {
    out.err = Error::Wrapf("create Chromium profile", profile.err);
    return out;
  }
  // Declared before any further step that can fail, so each return below removes the folder.
  ProfileCleanup cleanup(profile.value);
  // The browser's own temporary files (sockets, shared memory) stay inside the profile.
  std::string childTmp = profile.value + "/tmp";
  if (::mkdir(childTmp.c_str(), 0700) != 0) {
    out.err = Error::Wrapf("create Chromium profile", Error::New(std::string("mkdir: ") + std::strerror(errno)));
    return out;
  }

  std::string shotPath;
  if (screenshot) {
    auto dir = auditArtifactDir("screenshots");
    if (dir.err) {
      out.err = Error::Wrapf("create screenshot directory", dir.err);
      return out;
    }
    // The name depends on the URL alone, so a new run for the same page replaces its older
    // picture. The old file is removed first, or it would pass for this run's result in the check
    // after the run.
    shotPath = dir.value + "/" + shortSHA256(pageURL) + ".png";
    ::unlink(shotPath.c_str());
  }

  platform::ChildCommand cmd;
  cmd.argv.push_back(browser);
  for (auto& a : chromiumArguments(profile.value, shotPath, pageURL)) cmd.argv.push_back(std::move(a));
  cmd.env = platform::environmentWith({{"TMPDIR", childTmp}});
  platform::boundedBuffer stdoutBuf(kMaxRenderedDOMBytes);
  platform::boundedBuffer stderrBuf(kMaxRenderStderrBytes);
  // The callback lets the child run be ended when the context is done, which then shows as
  // endedByCaller.
  platform::ChildOutcome run = platform::runChild(cmd, stdoutBuf, stderrBuf, [&ctx] { return ctx.done(); });

  // Checked before the exit status, so an oversized DOM is reported as such however the run ended,
  // and a cut document is never returned as a page.
  if (stdoutBuf.truncated()) {
    out.err = Error::New("rendered DOM exceeds " + std::to_string(kMaxRenderedDOMBytes) + " bytes");
    return out;
  }
  // Success needs all four: the child started, was not ended by the caller, exited by itself and
  // returned 0.
  bool failed = !run.started || run.endedByCaller || !run.exited || run.exitCode != 0;
  if (failed) {
    // The file can vanish between the lookup and the start. This is reported as a browser not
    // found, just like an empty lookup, with the start failure added to the text.
    if (!run.started && (run.startErrno == ENOENT || run.startErrno == ENOTDIR)) {
      const Error& nf = errBrowserNotFound();
      out.err = Error::Wrap(nf.text() + ": " + platform::describeChildFailure(run), nf);
      return out;
    }
    // ctx is asked again because the child may have failed by itself while a stop was already
    // requested. The stop is then the error to report, not the exit code.
    if (run.endedByCaller || ctx.done()) {
      out.err = ctx.err();
      if (!out.err) out.err = Error::New("render cancelled");
      return out;
    }
    Error failure = Error::New(platform::describeChildFailure(run));
    // What the browser wrote to standard error is added to the message when it is not blank.
    std::string errText = utf8::trim(stderrBuf.String());
    if (!errText.empty()) {
      out.err = Error::Wrap("Chromium render failed: " + failure.text() + ": " + errText, failure);
    } else {
      out.err = Error::Wrapf("Chromium render failed", failure);
    }
    return out;
  }
  if (screenshot) {
    struct stat st;
    // A missing or empty picture does not fail the render: the DOM is still returned, with an
    // empty screenshot path.
    if (::stat(shotPath.c_str(), &st) != 0 || st.st_size == 0) shotPath.clear();
  }
  out.dom = stdoutBuf.String();
  out.screenshot = shotPath;
  return out;
}

}  // namespace zv
