/*
 * Drives renderController::render and checks the outcome it hands back (reason, error text,
 * attempt number) together with the DOM. Most controller tests plug in FakeRenderer, so timing and
 * results are under the test's control; the Chromium tests use the real chromiumPageRenderer with
 * an absent browser or a shell script in its place. A controller keeps an attempt budget of eight,
 * two render slots and a list of outcomes, which is why tests build a new one or call
 * resetRenderController before counting. Browser lookup reads process-wide state (environment
 * variables, working folder), so tests that change it put it back before they end.
 */
#include "crawler/render_controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "crawler/chromium_renderer.h"
#include "state/state.h"

using namespace std::chrono_literals;
using namespace zv;

namespace {

// A renderer that runs the test's function and counts its calls and how many run at once.
class FakeRenderer : public pageRenderer {
 public:
  using Fn = std::function<RenderedPage(RenderContext&, const std::string&)>;
  explicit FakeRenderer(Fn fn) : fn_(std::move(fn)) {}
  RenderedPage Render(RenderContext& ctx, const std::string& url, bool) override {
    calls++;
    int now = ++running;
    // Raises maxRunning to this call's count without a lock. A failed exchange reloads prev, so
    // the loop ends once another thread has stored an equal or higher peak: if the call with now =
    // 2 stores first, the call with now = 1 sees prev = 2 and leaves it alone.
    int prev = maxRunning.load();
    while (now > prev && !maxRunning.compare_exchange_weak(prev, now)) {
    }
    RenderedPage r = fn_(ctx, url);
    // Counted down only after the test's function returns, so a function that blocks keeps running
    // raised. The slot test relies on this to see that both holders are inside the renderer.
    --running;
    return r;
  }
  std::atomic<int> calls{0}, running{0}, maxRunning{0};

 private:
  Fn fn_;
};

RenderedPage page(std::string dom) { return RenderedPage{std::move(dom), "", Error()}; }

// Blocks until the context ends (stop or deadline), then reports the context's error.
RenderedPage untilDone(RenderContext& ctx) {
  while (!ctx.done()) std::this_thread::sleep_for(5ms);
  // The context's error travels inside the page instead of being thrown. The loop above polls
  // every 5 ms, well inside the 150 ms margin the stop test allows.
  return RenderedPage{"", "", ctx.err()};
}

std::shared_ptr<StopSignal> openStop() { return std::make_shared<StopSignal>(); }

// Runs a function with environment variables set (or unset when the value is null), then puts
// them back.
class EnvScope {
 public:
  // The old value is copied into saved_ before the variable changes, because setenv or unsetenv
  // may invalidate the pointer getenv returned. nullopt records "was unset", which differs from an
  // empty value when restoring.
  EnvScope& set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
    return *this;
  }
  ~EnvScope() {
    // Restores in reverse, since one name can be set several times. If a variable goes from A to B
    // to C, saved_ holds A then B; going backwards puts back B and finally A, while going forwards
    // would leave B behind.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string makeTempDir() {
  std::string t = (std::filesystem::temp_directory_path() / "zv-render-test-XXXXXX").string();
  // mkdtemp replaces the six X characters inside the string itself, so t holds the real folder
  // name afterwards. The caller has to remove the folder.
  EXPECT_NE(::mkdtemp(t.data()), nullptr);
  return t;
}

void writeExecutable(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before its mode changes. A script still open for writing could fail to start.
  std::ofstream(path) << text;
  ::chmod(path.c_str(), 0755);
}

}  // namespace

TEST(RenderController, TheNinthRequestIsSkippedWithoutStartingTheBrowser) {
  auto fake = std::make_shared<FakeRenderer>([](RenderContext&, const std::string&) { return page("<p>ok</p>"); });
  renderController c(fake);
  for (int i = 1; i <= 8; ++i) {
    auto r = c.render(nullptr, "http://a/" + std::to_string(i), false, true);
    EXPECT_EQ(r.outcome.Reason, "success");
    EXPECT_EQ(r.outcome.Attempt, i);
    EXPECT_EQ(r.dom, "<p>ok</p>");
  }
  // The last argument is false here and true in the loop, so the Automatic checks below can tell
  // the recorded values apart. Attempt 0 marks a request that used no budget, yet it still gets an
  // entry: nine outcomes against eight renderer calls.
  auto ninth = c.render(nullptr, "http://a/9", false, false);
  EXPECT_EQ(ninth.outcome.Reason, "skipped_budget");
  EXPECT_EQ(ninth.outcome.Error, "render attempt budget exhausted");
  EXPECT_EQ(ninth.outcome.Attempt, 0);
  EXPECT_TRUE(ninth.dom.empty());
  EXPECT_EQ(fake->calls.load(), 8);
  auto outcomes = c.outcomeSnapshot();
  ASSERT_EQ(outcomes.size(), 9u);
  EXPECT_EQ(outcomes[8].URL, "http://a/9");
  EXPECT_FALSE(outcomes[8].Automatic);
  EXPECT_TRUE(outcomes[0].Automatic);
}

TEST(RenderController, StopsGiveTheirTextsAndRefusedRequestsUseNoAttempt) {
  auto fake = std::make_shared<FakeRenderer>([](RenderContext& ctx, const std::string& url) {
    if (url == "http://a/slow") return untilDone(ctx);
    return page("<p>ok</p>");
  });
  renderController c(fake);
  auto stop = openStop();

  // Stopped while the browser runs: the attempt was used.
  std::thread stopper([&] {
    // Gives render time to enter the renderer before the stop closes. A stop that came earlier
    // would produce the "before render" text and use no attempt.
    std::this_thread::sleep_for(200ms);
    stop->close();
  });
  auto t0 = std::chrono::steady_clock::now();
  auto during = c.render(stop, "http://a/slow", false, true);
  stopper.join();
  // The first 200 ms are the stopper's own sleep; the other 150 ms are all that the stop has to
  // reach the context and end the render.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms + 150ms);
  EXPECT_EQ(during.outcome.Reason, "stopped");
  EXPECT_EQ(during.outcome.Error, "crawl stopped during render");
  EXPECT_EQ(during.outcome.Attempt, 1);

  // Already stopped: no attempt, no browser.
  auto before = c.render(stop, "http://a/x", false, false);
  EXPECT_EQ(before.outcome.Reason, "stopped");
  EXPECT_EQ(before.outcome.Error, "crawl stopped before render");
  EXPECT_EQ(before.outcome.Attempt, 0);
  EXPECT_EQ(fake->calls.load(), 1);
  // The next attempt is still the second.
  EXPECT_EQ(c.reserveAttempt(), std::make_pair(int64_t{2}, true));
}

TEST(RenderController, AThirdRequestWaitsForASlotAndAStopWhileWaitingEndsIt) {
  std::atomic<bool> release{false};
  auto fake = std::make_shared<FakeRenderer>([&](RenderContext& ctx, const std::string&) {
    while (!release && !ctx.done()) std::this_thread::sleep_for(5ms);
    return page("<p>ok</p>");
  });
  renderController c(fake);
  auto stop = openStop();
  std::vector<std::thread> holders;
  // Two holders occupy both slots. The index is captured by value because the loop variable moves
  // on while the threads run. The wait that follows ends only when both are inside the renderer,
  // so later requests cannot find a free slot.
  for (int i = 0; i < 2; ++i)
    holders.emplace_back([&, i] { c.render(nullptr, "http://a/hold" + std::to_string(i), false, false); });
  while (fake->running.load() < 2) std::this_thread::sleep_for(5ms);

  // A third request with no stop waits for a slot and renders once one frees.
  std::atomic<bool> thirdDone{false};
  std::thread third([&] {
    auto r = c.render(nullptr, "http://a/third", false, false);
    EXPECT_EQ(r.outcome.Reason, "success");
    thirdDone = true;
  });
  // A fourth waits as well; the stop reaches it while it waits.
  ControlledRender fourth;
  std::thread waiter([&] { fourth = c.render(stop, "http://a/fourth", false, true); });
  // Leaves time for the third and fourth requests to reach the queue. A call count still at 2 then
  // shows that neither got through to the renderer.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(thirdDone.load());
  EXPECT_EQ(fake->calls.load(), 2);
  stop->close();
  // This join returns while both holders still block, which proves the stop ends the wait by
  // itself and not by a slot becoming free. It also makes reading fourth safe across threads.
  waiter.join();
  EXPECT_EQ(fourth.outcome.Reason, "stopped");
  EXPECT_EQ(fourth.outcome.Error, "crawl stopped while waiting to render");
  EXPECT_EQ(fourth.outcome.Attempt, 0);

  // Must come before the joins: the holders have no stop and loop until release is true, so
  // joining them first would hang.
  release = true;
  for (auto& t : holders) t.join();
  third.join();
  EXPECT_TRUE(thirdDone.load());
  EXPECT_EQ(fake->maxRunning.load(), 2);
}

TEST(RenderController, OversizedBlankAndFailedRendersAreErrors) {
  struct Case {
    RenderedPage result;
    std::string reason, error;
  };
  // The size limit is inclusive: exactly 2,097,152 bytes succeed, while 3 * 1024 * 1024 =
  // 3,145,728 bytes fail. A DOM of white space counts as empty. In the last row the wrapped
  // errBrowserNotFound turns the reason into "unavailable", whereas the plain renderer error above
  // it stays "error"; both keep their text unchanged.
  const Case cases[] = {
      {page(std::string(3 * 1024 * 1024, 'x')), "error", "rendered DOM exceeds 2097152 bytes"},
      {page(std::string(2097152, 'x')), "success", ""},
      {page(" \n\t "), "error", "rendered DOM is empty"},
      {RenderedPage{"", "", Error::New("Chromium render failed: exit status 1")}, "error",
       "Chromium render failed: exit status 1"},
      {RenderedPage{"", "", Error::Wrap("Chromium/Edge not found: start failed", errBrowserNotFound())}, "unavailable",
       "Chromium/Edge not found: start failed"},
  };
  for (const Case& k : cases) {
    auto fake = std::make_shared<FakeRenderer>([&](RenderContext&, const std::string&) { return k.result; });
    // A new controller for each case keeps the expected attempt at 1; a shared one would count up
    // from case to case.
    renderController c(fake);
    auto r = c.render(nullptr, "http://a/", true, false);
    EXPECT_EQ(r.outcome.Reason, k.reason) << k.error;
    EXPECT_EQ(r.outcome.Error, k.error);
    EXPECT_EQ(r.outcome.Attempt, 1);
    if (k.reason != "success") {
      EXPECT_TRUE(r.dom.empty());
    }
  }
}

TEST(RenderController, EveryCrawlStartsWithAFreshBudgetAndOutcomeList) {
  auto fake = std::make_shared<FakeRenderer>([](RenderContext&, const std::string&) { return page("<p>x</p>"); });
  setPageRendererSetting(fake);
  resetRenderController();
  // Nine requests against a budget of eight: the fake runs eight times and the last is refused.
  // With the one render after the reset, the call count checked below is 8 + 1 = 9.
  for (int i = 0; i < 9; ++i) renderPageBounded("http://a/" + std::to_string(i), false, false);
  auto first = renderOutcomeSnapshot();
  ASSERT_EQ(first.size(), 9u);
  EXPECT_EQ(first.back().Reason, "skipped_budget");
  resetRenderController();
  EXPECT_TRUE(renderOutcomeSnapshot().empty());
  auto r = renderPageBounded("http://a/again", false, true);
  EXPECT_EQ(r.outcome.Reason, "success");
  EXPECT_EQ(r.outcome.Attempt, 1);
  EXPECT_EQ(fake->calls.load(), 9);
  // The setting and the controller behind renderPageBounded outlive this test, so both are reset
  // to keep the fake and its outcomes away from later tests.
  setPageRendererSetting(nullptr);
  resetRenderController();
}

TEST(ChromiumRenderer, WithoutABrowserEveryRunIsUnavailableUpToTheBudget) {
  std::string empty = makeTempDir();
  EnvScope env;
  env.set("KESTRUM_CHROMIUM_PATH", nullptr)
      .set("ProgramFiles", nullptr)
      .set("ProgramFiles(x86)", nullptr)
      .set("PATH", empty.c_str());
  // Asserted, not just expected: if a browser were found on this machine, the loop below would
  // start it.
  ASSERT_EQ(findChromiumPath(), "");
  renderController c(std::make_shared<chromiumPageRenderer>());
  for (int i = 0; i < 10; ++i) {
    auto r = c.render(nullptr, "http://127.0.0.1:1/" + std::to_string(i), true, true);
    // A run that fails for lack of a browser still uses an attempt. i = 7 is attempt 8, and i = 8
    // and 9 are refused before the renderer is asked.
    if (i < 8) {
      EXPECT_EQ(r.outcome.Reason, "unavailable");
      EXPECT_EQ(r.outcome.Error, "Chromium/Edge not found");
      EXPECT_EQ(r.outcome.Attempt, i + 1);
    } else {
      EXPECT_EQ(r.outcome.Reason, "skipped_budget");
    }
  }
  std::filesystem::remove_all(empty);
}

TEST(ChromiumRenderer, BrowserCandidatesAndThePathSearch) {
  std::string root = makeTempDir();
  std::string bin = root + "/bin";
  writeExecutable(bin + "/chromium", "#!/bin/sh\n");
  std::filesystem::create_directories(root + "/folder");
  std::string edge = root + "/pf/Microsoft/Edge/Application/msedge.exe";
  writeExecutable(edge, "#!/bin/sh\n");

  {
    // A folder in the setting is passed over for the next candidate, then the search path.
    EnvScope env;
    env.set("KESTRUM_CHROMIUM_PATH", (root + "/folder").c_str())
        .set("ProgramFiles", nullptr)
        .set("ProgramFiles(x86)", nullptr)
        .set("PATH", ("/nonexistent:" + bin).c_str());
    EXPECT_EQ(findChromiumPath(), bin + "/chromium");
    // The calls on env add one source at a time to show precedence: a ProgramFiles candidate beats
    // the search path, and a usable KESTRUM_CHROMIUM_PATH, with its surrounding blanks trimmed,
    // beats both.
    env.set("ProgramFiles", (root + "/pf").c_str());
    EXPECT_EQ(findChromiumPath(), edge);
    env.set("KESTRUM_CHROMIUM_PATH", ("  " + bin + "/chromium  ").c_str());
    EXPECT_EQ(findChromiumPath(), bin + "/chromium");
  }
  {
    // Nothing planted in the working folder runs: neither the relative form of an unset
    // ProgramFiles candidate nor a relative or empty PATH entry.
    std::string work = makeTempDir();
    writeExecutable(work + "/Microsoft/Edge/Application/msedge.exe", "#!/bin/sh\n");
    writeExecutable(work + "/Google/Chrome/Application/chrome.exe", "#!/bin/sh\n");
    writeExecutable(work + "/chromium", "#!/bin/sh\n");
    writeExecutable(work + "/sub/google-chrome", "#!/bin/sh\n");
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(work);
    EnvScope env;
    // This PATH splits into an empty entry, ".", "sub" and an absolute folder that does not exist.
    // The first three would resolve inside the working folder, where matching programs were just
    // written.
    env.set("KESTRUM_CHROMIUM_PATH", nullptr)
        .set("ProgramFiles", nullptr)
        .set("ProgramFiles(x86)", nullptr)
        .set("PATH", ":.:sub:/nonexistent");
    EXPECT_EQ(findChromiumPath(), "");
    // The working folder belongs to the whole process, so it is restored before work is deleted;
    // otherwise the process would be left standing in a removed folder.
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(work);
  }
  std::filesystem::remove_all(root);
}

TEST(ChromiumRenderer, ArgumentsInTheirOrderWithThePageLast) {
  auto args = chromiumArguments("/tmp/p", "/x/shot.png", "http://127.0.0.1/a");
  const std::vector<std::string> want = {"--headless", "--disable-gpu", "--disable-background-networking",
                                         "--disable-component-update", "--disable-dev-shm-usage",
                                         "--disable-extensions", "--disable-sync", "--hide-scrollbars",
                                         "--metrics-recording-only", "--no-default-browser-check", "--no-first-run",
                                         "--user-data-dir=/tmp/p", "--virtual-time-budget=6000",
                                         "--window-size=1365,900", "--dump-dom", "--screenshot=/x/shot.png",
                                         "http://127.0.0.1/a"};
  EXPECT_EQ(args, want);
  auto noShot = chromiumArguments("/tmp/p", "", "http://127.0.0.1/a");
  // An empty screenshot path drops the whole option instead of passing it without a value: 17
  // arguments become 16, and the address stays last.
  EXPECT_EQ(noShot.size(), want.size() - 1);
  EXPECT_EQ(noShot.back(), "http://127.0.0.1/a");
}

TEST(ChromiumRenderer, TheBrowserRunAsAStandInProgramSeesIt) {
  // Stand-in browsers: each is started with the real arguments and a profile of its own.
  std::string root = makeTempDir();
  std::string tmp = root + "/tmp";
  std::filesystem::create_directories(tmp);
  EnvScope env;
  // Profile folders are created under TMPDIR, so pointing it at an otherwise empty folder lets the
  // loop detect any profile left behind.
  env.set("TMPDIR", tmp.c_str());
  struct Case {
    const char* name;
    std::string script;
    bool shot;
    std::string reason;
    std::string error;  // prefix
    std::string dom;    // part of the DOM on success
  };
  // The first script finds its profile among the arguments, checks that its own TMPDIR lies inside
  // it, and prints the first 16 characters of the folder name, the argument count and the
  // arguments. "zerurivu-render-" is exactly 16 characters, and 16 arguments are expected because
  // no screenshot is asked for. The failure rows show that error output is appended to the exit
  // status only when there is some.
  const std::vector<Case> cases = {
      {"arguments, profile and its temporary folder",
       "#!/bin/sh\nprofile=''\nfor a in \"$@\"; do case $a in --user-data-dir=*) profile=${a#--user-data-dir=};; esac; done\n"
       "case $TMPDIR in \"$profile\"/*) where=inside;; *) where=outside;; esac\n"
       "test -d \"$TMPDIR\" && echo \"<p>$where $(basename \"$profile\" | cut -c1-16) $#: $*</p>\"\n",
       false, "success", "", "inside zerurivu-render- 16: --headless --disable-gpu"},
      {"screenshot asked but no file written", "#!/bin/sh\necho '<p>no shot</p>'\n", true, "success", "", "no shot"},
      {"failure with error text", "#!/bin/sh\necho 'the page crashed' >&2\nexit 2\n", false, "error",
       "Chromium render failed: exit status 2: the page crashed", ""},
      {"failure without error text", "#!/bin/sh\nexit 2\n", false, "error", "Chromium render failed: exit status 2", ""},
      {"output past 2 MiB", "#!/bin/sh\nhead -c 3145728 /dev/zero | tr '\\0' x\n", false, "error",
       "rendered DOM exceeds 2097152 bytes", ""},
      {"not a program", "", false, "error", "Chromium render failed: start failed: Permission denied", ""},
  };
  for (const Case& c : cases) {
    std::string browser = root + "/browser";
    // Removing the old file matters for the last case: writing into an existing script would keep
    // its execute permission, and the start would not fail with "Permission denied".
    std::filesystem::remove(browser);
    if (c.script.empty()) {
      std::ofstream(browser) << "text";
    } else {
      writeExecutable(browser, c.script);
    }
    env.set("KESTRUM_CHROMIUM_PATH", browser.c_str());
    renderController ctl(std::make_shared<chromiumPageRenderer>());
    auto r = ctl.render(nullptr, "http://127.0.0.1:1/page", c.shot, false);
    EXPECT_EQ(r.outcome.Reason, c.reason) << c.name << ": " << r.outcome.Error;
    // rfind with position 0 tests for a prefix. An empty expected prefix matches any text, so the
    // success rows depend on the reason check above.
    EXPECT_EQ(r.outcome.Error.rfind(c.error, 0), 0u) << c.name << ": " << r.outcome.Error;
    if (!c.dom.empty()) {
      EXPECT_NE(r.dom.find(c.dom), std::string::npos) << c.name << ": " << r.dom;
    }
    EXPECT_EQ(r.screenshot, "") << c.name;
    // The profile folder is gone whatever happened.
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << c.name;
  }
  std::filesystem::remove_all(root);
}
