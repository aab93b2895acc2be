// Renders with the installed browser (through tests/fixtures/chromium) against a fixture site on
// 127.0.0.1 whose pages build their content with script.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "crawler/chromium_renderer.h"
#include "crawler/crawl_services.h"
#include "crawler/crawler.h"
#include "crawler/render_controller.h"
#include "state/paths.h"
#include "state/state.h"
#include "state/text_utils.h"
#include "support/loopback_server.h"

using namespace std::chrono_literals;
using namespace zv;
using zv::test::LoopbackServer;

namespace {

namespace fs = std::filesystem;

std::string fixtureDir() { return std::string(ZV_SOURCE_DIR) + "/tests/fixtures/chromium"; }

// A file that cannot be opened gives an empty string, so a process that ends between the listing
// of /proc and this read is simply passed over by commandLines.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The command lines of every process, by pid.
std::map<int, std::string> commandLines() {
  std::map<int, std::string> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    // atoi gives 0 for entries that are not numbers, such as "self", so the test below drops them.
    int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::string cmd = readFile("/proc/" + std::string(e->d_name) + "/cmdline");
    // The kernel separates the arguments with NUL bytes; as spaces they let a search find where
    // one argument ends.
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    if (!cmd.empty()) out[pid] = cmd;
  }
  ::closedir(d);
  return out;
}

// Live processes (zombies have no command line) of the browser runs under the folder.
int browserProcesses(const std::string& tmp) {
  // Counts processes, not browsers: one browser run usually has several that name its profile
  // folder. The test's own process is left out.
  int n = 0;
  for (const auto& [pid, cmd] : commandLines())
    if (cmd.find(tmp + "/zerurivu-render-") != std::string::npos && pid != ::getpid()) ++n;
  return n;
}

// The site: a shell home page whose script adds two links, their pages, a 404 shell and a page
// whose image never arrives.
class ScriptSite {
 public:
  // The static home page has no heading and links just to itself, so a heading or a link to /js-a
  // or /js-b in a result can come only from running /app.js.
  ScriptSite() {
    s_.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><head><title>Shell</title></head><body><a href=\"/\">home</a><div id=\"root\"></div>"
                      "<script src=\"/app.js\"></script></body></html>",
                      "text/html; charset=utf-8");
    });
    s_.server.Get("/app.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("document.getElementById('root').innerHTML = "
                      "'<h1>Built by script</h1><a href=\"/js-a\">A</a> <a href=\"/js-b\">B</a>';",
                      "application/javascript");
    });
    for (const char* p : {"/js-a", "/js-b"}) {
      s_.server.Get(p, [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<html><body><h1>" + req.path + "</h1><a href=\"/\">home</a></body></html>", "text/html");
      });
    }
    s_.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html><body><div id=\"app\"></div><script>document.getElementById('app').textContent="
                      "'Not here';</script></body></html>",
                      "text/html");
    });
    s_.server.Get("/hang", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body><div id=\"root\"></div><img src=\"/never.png\"></body></html>", "text/html");
    });
    s_.server.Get("/never.png", [this](const httplib::Request&, httplib::Response& res) {
      // Up to 400 waits of 50 ms hold the image back for 20 s, longer than the 12 s render
      // deadline, while closing_ lets the handler go early.
      for (int i = 0; i < 400 && !closing_; ++i) std::this_thread::sleep_for(50ms);
      res.status = 204;
    });
    // Each pending /never.png request occupies a pool thread, so the pool needs enough of them to
    // keep answering the other requests. The server takes ownership of the queue.
    s_.server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    s_.start();
  }
  ~ScriptSite() {
    // Raised before the stop so that a handler asleep in /never.png ends within about 50 ms and
    // does not hold up the shutdown.
    closing_ = true;
    s_.stop();
  }
  std::string url(const std::string& path) const { return s_.url(path); }

 private:
  LoopbackServer s_;
  // Written by the test's thread and read by the server's threads, hence atomic.
  std::atomic<bool> closing_{false};
};

// Every test runs with a temporary folder of its own and the wrapper as the browser; at the end
// nothing of any browser run may be left: no file, no process naming its profile, no zombie.
class ChromiumRender : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* t = std::getenv("TMPDIR");
    // An unset variable is kept apart from an empty one, so TearDown can restore either state
    // exactly.
    oldTmp_ = t ? std::optional<std::string>(t) : std::nullopt;
    std::string dir = (fs::temp_directory_path() / "zv-chromium-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer,
    // and tmp_ is taken from it afterwards.
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    tmp_ = dir;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    useWrapper("chromium-wrapper.sh");
    // Start from a clean renderer setting and controller, since the tests below expect exact
    // outcome counts such as 1 or 4.
    setPageRendererSetting(nullptr);
    resetRenderController();
  }
  void TearDown() override {
    if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    ::unsetenv("KESTRUM_CHROMIUM_PATH");
    // With an error code the removal reports a failure instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }
  void useWrapper(const std::string& name) {
    ::setenv("KESTRUM_CHROMIUM_PATH", (fixtureDir() + "/" + name).c_str(), 1);
  }

  // Call this after the render has returned and while tmp_ still exists. It checks files first,
  // then processes, then unreaped children. The front() calls on lists that may be empty are
  // reached only when the expectation before them fails, that is, when there is an element.
  void expectNothingLeft() {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(tmp_)) left.push_back(e.path().string());
    EXPECT_TRUE(left.empty()) << left.front();
    // Processes may take a moment to disappear after SIGKILL.
    std::vector<std::string> procs;
    // Polls for at most 100 times 20 ms, about 2 s, and stops at the first look that finds no
    // process.
    for (int i = 0; i < 100; ++i) {
      procs.clear();
      for (const auto& [pid, cmd] : commandLines())
        if (cmd.find(tmp_ + "/zerurivu-render-") != std::string::npos && pid != ::getpid())
          procs.push_back(std::to_string(pid) + ": " + cmd.substr(0, 200));
      if (procs.empty()) break;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(procs.empty()) << procs.front();
    // Zeroed because with WNOHANG waitid also returns 0 when children exist but none has exited,
    // and si_pid then stays 0. Without children it returns -1. WNOWAIT leaves a found zombie in
    // place, so the check does not reap it.
    siginfo_t info{};
    EXPECT_FALSE(::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
        << "unreaped child " << info.si_pid;
  }

  // Renders on a fresh controller with an optional stop.
  ControlledRender renderOnce(const std::string& url, bool shot, const StopView& stop = nullptr) {
    renderController c(std::make_shared<chromiumPageRenderer>());
    return c.render(stop, url, shot, false);
  }

  // Both the folder the browser's files go to and the text by which its processes are recognised
  // on their command lines.
  std::string tmp_;
  std::optional<std::string> oldTmp_;
};

// Reads width and height from the PNG header: 8 bytes of signature, 4 of chunk length and 4 of
// chunk type put them at offsets 16 and 20, big-endian. Bytes 00 00 05 55 give 5 * 256 + 85 =
// 1365. Input that is too short or not a PNG gives {0, 0}.
std::pair<uint32_t, uint32_t> pngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    // Each byte goes through uint8_t first, because a signed char would spread its sign bit: the
    // 0x84 in 900 (0x0384) would become 0xFFFFFF84.
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
  };
  return {be32(16), be32(20)};
}

}  // namespace

TEST_F(ChromiumRender, ACrawlRendersTheShellHomePageAndFollowsItsScriptLinks) {
  ScriptSite site;
  installRenderServices();
  CrawlParams p;
  p.URL = site.url("/");
  p.Workers = 2;
  p.TimeoutSec = 10;
  p.RenderShots = true;
  p.StoreHTML = true;
  // The claim has to succeed before runClaimedCrawl, which runs a crawl already claimed.
  ASSERT_TRUE(claimCrawlStart());
  runClaimedCrawl(p);

  std::map<std::string, PageResult> rows;
  for (auto& r : appState().snapInternal()) rows[r.URL] = r;
  ASSERT_TRUE(rows.count(site.url("/")));
  // A reference into a std::map stays valid when the lookups below insert further keys.
  const PageResult& home = rows[site.url("/")];
  EXPECT_NE(home.RenderedHTML.find("Built by script"), std::string::npos) << home.RenderedHTML;
  EXPECT_EQ(home.Title, "Shell");  // the static HTML's fields stay
  EXPECT_EQ(home.H1, "");
  // The link to "/" is in the static HTML too, so it does not count as script-only.
  EXPECT_EQ(home.JSOnlyLinks, (std::vector<std::string>{site.url("/js-a"), site.url("/js-b")}));
  EXPECT_TRUE(rows.count(site.url("/js-a")));
  EXPECT_TRUE(rows.count(site.url("/js-b")));
  EXPECT_EQ(rows[site.url("/js-a")].H1, "/js-a");
  int rendered = 0;
  for (const auto& l : appState().snapLinks()) {
    if (l.Type != "rendered-js") continue;
    ++rendered;
    EXPECT_TRUE(l.FromJS);
    EXPECT_EQ(l.Source, site.url("/"));
  }
  EXPECT_EQ(rendered, 2);

  // The screenshot is the artifact of the page URL, of the window's size.
  std::string shot = auditsDir() + "/artifacts/screenshots/" + shortSHA256(site.url("/")) + ".png";
  EXPECT_EQ(home.Screenshot, shot);
  // 1365 by 900 is the size of the browser window.
  EXPECT_EQ(pngSize(readFile(shot)), std::make_pair(1365u, 900u));
  EXPECT_FALSE(home.RenderedPath.empty());
  EXPECT_NE(readFile(home.RenderedPath).find("Built by script"), std::string::npos);

  // Only the shell was rendered, automatically, and counted in the site information.
  auto outcomes = renderOutcomeSnapshot();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].Reason, "success");
  EXPECT_TRUE(outcomes[0].Automatic);
  EXPECT_EQ(outcomes[0].Attempt, 1);
  SiteInfo info = appState().read([](const AppState::Fields& f) { return f.siteInfo; });
  EXPECT_EQ(info.RenderFallbackAttempts, 1);
  EXPECT_EQ(info.RenderFallbackSuccesses, 1);
  expectNothingLeft();
  // These two files lie outside tmp_, as the check above passes while they exist, so TearDown
  // would not remove them.
  std::error_code ec;
  fs::remove(shot, ec);
  fs::remove(home.RenderedPath, ec);
}

TEST_F(ChromiumRender, RenderJSRendersA404ShellAsAManualRequest) {
  ScriptSite site;
  CrawlParams p;
  p.URL = site.url("/missing");
  p.Workers = 1;
  p.TimeoutSec = 10;
  p.RenderJS = true;
  installRenderServices();
  ASSERT_TRUE(claimCrawlStart());
  runClaimedCrawl(p);
  auto outcomes = renderOutcomeSnapshot();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].Reason, "success");
  EXPECT_FALSE(outcomes[0].Automatic);
  auto rows = appState().snapInternal();
  ASSERT_EQ(rows.size(), 1u);
  // Rendering adds the built HTML but leaves the status of the original answer.
  EXPECT_EQ(rows[0].Status, 404);
  EXPECT_NE(rows[0].RenderedHTML.find("Not here"), std::string::npos);
  // RenderShots was not set, so no screenshot path is recorded.
  EXPECT_EQ(rows[0].Screenshot, "");
  expectNothingLeft();
}

TEST_F(ChromiumRender, APageThatNeverSettlesEndsAtTheDeadline) {
  ScriptSite site;
  auto r = renderOnce(site.url("/hang"), false);
  EXPECT_EQ(r.outcome.Reason, "error");
  EXPECT_EQ(r.outcome.Error, "render timeout after 12s");
  // Not before the 12 s deadline, and at most 4 s later for ending the browser and cleaning up.
  EXPECT_GE(r.outcome.Duration, 12s);
  EXPECT_LT(r.outcome.Duration, 16s);
  expectNothingLeft();
}

TEST_F(ChromiumRender, AStopKillsTheBrowserAtOnce) {
  ScriptSite site;
  auto stop = std::make_shared<StopSignal>();
  // runningAfter starts at -1 so that a sample that was never taken cannot pass for "no processes
  // left".
  std::atomic<int> runningBefore{0}, runningAfter{-1};
  std::thread stopper([&] {
    // Gives the browser time to start; runningBefore above 0 then proves that there was something
    // to kill.
    std::this_thread::sleep_for(1500ms);
    runningBefore = browserProcesses(tmp_);
    stop->close();
    // The watcher looks every 20 ms and the group is killed at once; leave room for a busy machine.
    std::this_thread::sleep_for(250ms);
    runningAfter = browserProcesses(tmp_);
  });
  auto r = renderOnce(site.url("/hang"), true, stop);
  // Joined before the counters are read, since the render may return while the stopper is still
  // waiting for its second sample.
  stopper.join();
  EXPECT_EQ(r.outcome.Reason, "stopped");
  EXPECT_EQ(r.outcome.Error, "crawl stopped during render");
  EXPECT_EQ(r.outcome.Attempt, 1);
  EXPECT_GT(runningBefore.load(), 0);
  EXPECT_EQ(runningAfter.load(), 0);
  // The profile folder is removed before the render returns.
  EXPECT_LT(r.outcome.Duration, 1500ms + 3s);
  expectNothingLeft();
}

TEST_F(ChromiumRender, ABrowserThatDiesIsReportedAtOnceWithItsErrorText) {
  ScriptSite site;
  useWrapper("chromium-killed-wrapper.sh");
  auto r = renderOnce(site.url("/hang"), false);
  EXPECT_EQ(r.outcome.Reason, "error");
  // rfind with position 0 tests for a prefix. Status 137 is the shell's 128 plus signal 9,
  // SIGKILL.
  EXPECT_EQ(r.outcome.Error.rfind("Chromium render failed: exit status 137: ", 0), 0u) << r.outcome.Error;
  EXPECT_NE(r.outcome.Error.find("browser killed by the test wrapper"), std::string::npos);
  // Well under the 12 s deadline, so the death itself ended the render and not the timeout.
  EXPECT_LT(r.outcome.Duration, 5s);
  expectNothingLeft();
}

TEST_F(ChromiumRender, NoBrowserLeavesNothingBehind) {
  ::unsetenv("KESTRUM_CHROMIUM_PATH");
  // Copied into a string, because the pointer getenv returns may not survive the setenv below.
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", tmp_.c_str(), 1);
  // PATH names just the empty test folder here, so a search through it finds no browser. It is
  // restored before the expectations run.
  auto r = renderOnce("http://127.0.0.1:1/", true);
  ::setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(r.outcome.Reason, "unavailable");
  EXPECT_EQ(r.outcome.Error, "Chromium/Edge not found");
  expectNothingLeft();
}

TEST_F(ChromiumRender, NeverMoreThanTwoBrowsersAtOnce) {
  ScriptSite site;
  installRenderServices();
  resetRenderController();
  std::atomic<bool> done{false};
  std::atomic<size_t> most{0};
  // Samples the process table every 20 ms while the workers render, and keeps the highest number
  // of different profile folders seen. Folders are counted because one browser has several
  // processes that name the same one.
  std::thread sampler([&] {
    while (!done) {
      std::set<std::string> profiles;
      for (const auto& [pid, cmd] : commandLines()) {
        size_t at = cmd.find("--user-data-dir=" + tmp_ + "/zerurivu-render-");
        if (at == std::string::npos) continue;
        // Cuts the argument at the next space; when it is the last one, find gives npos and substr
        // takes the rest.
        profiles.insert(cmd.substr(at, cmd.find(' ', at) - at));
      }
      // The sampler is the one thread that writes this value, so comparing and then storing loses
      // no update.
      if (profiles.size() > most) most = profiles.size();
      std::this_thread::sleep_for(20ms);
    }
  });
  std::vector<std::thread> workers;
  // Sized before the threads start, so each worker writes its own element without a lock and
  // nothing is reallocated.
  std::vector<ControlledRender> results(4);
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([&, i] { results[i] = renderPageBounded(site.url("/?n=" + std::to_string(i)), false, true); });
  for (auto& w : workers) w.join();
  // Set after all workers have ended, so the sampling covers every render.
  done = true;
  sampler.join();
  for (const auto& r : results) EXPECT_EQ(r.outcome.Reason, "success") << r.outcome.Error;
  // Exactly two: more would break the limit, and fewer would mean that the four renders were not
  // run side by side.
  EXPECT_EQ(most.load(), 2u);
  EXPECT_EQ(renderOutcomeSnapshot().size(), 4u);
  expectNothingLeft();
}
