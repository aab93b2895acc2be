/*
 * Fetches PageSpeed scores, timings and screenshots for a page, in a mobile and a desktop variant,
 * and files them in the crawl's state. A background run is numbered and started on a detached
 * thread, measures without holding the state, and stores its result only while it is still the
 * newest run for the same base URL. Failures travel as text in PSError, from which the service key
 * is removed, and PSStatus is derived from that text. After a store the issues are rebuilt and the
 * outcome is logged and broadcast.
 */
#include "crawler/pagespeed.h"

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "analysis/issues_library.h"
#include "base/json.h"
#include "base/parallel.h"
#include "base/strfmt.h"
#include "base/url.h"
#include "base/utf8.h"
#include "crawler/http_client.h"
#include "crawler/key_redaction.h"
#include "crawler/site_probes.h"
#include "state/service_bases.h"
#include "state/state.h"

namespace zv {

namespace {

constexpr const char* kDefaultBase = "https://www.googleapis.com";
// Applies to each of two attempts, so one strategy can take up to 35 + 0.9 + 35 = 70.9 seconds.
constexpr auto kAttemptTimeout = std::chrono::seconds(35);
constexpr auto kRetryPause = std::chrono::milliseconds(900);
// 8 MiB (8,388,608 bytes): the screenshots travel inside the JSON, so the answer is large.
constexpr int64_t kAnswerLimit = 8 << 20;
// 256 KiB (262,144 bytes) of a non-200 answer are looked at for the error text.
constexpr size_t kErrorAnswerLimit = 256 << 10;

// User info is taken off the page URL, so credentials in it do not reach the service. Trailing
// slashes of the base are dropped because the path brings its own.
std::string requestAddress(const std::string& pageURL, const std::string& key, const std::string& strategy) {
  std::string base = serviceBase(OutsideService::PageSpeed, kDefaultBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string address = base + "/pagespeedonline/v5/runPagespeed?url=" + url::queryEscape(url::withoutUserInfo(pageURL)) +
                        "&strategy=" + url::queryEscape(strategy) +
                        "&category=performance&category=accessibility&category=best-practices&category=seo";
  // A blank key leaves the parameter out altogether; " abc " is sent as "&key=abc".
  const std::string trimmedKey = utf8::trim(key);
  if (!trimmedKey.empty()) address += "&key=" + url::queryEscape(trimmedKey);
  return address;
}

// The value at the path, every step an object; nullptr when a step is missing.
const nlohmann::json* at(const nlohmann::json& doc, std::initializer_list<const char*> path) {
  // The result points into doc and is valid only while doc lives unchanged. The last value may
  // have any type, JSON null included, so callers test the type themselves.
  const nlohmann::json* cur = &doc;
  for (const char* step : path) {
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(step);
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return cur;
}

// A missing value and one that is not a string both give "".
std::string textAt(const nlohmann::json& doc, std::initializer_list<const char*> path) {
  const nlohmann::json* v = at(doc, path);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Score × 100 in double precision, truncated (0.29 gives 28); 0 when there is no number.
int64_t scoreAt(const nlohmann::json& doc, const char* category) {
  const nlohmann::json* v = at(doc, {"lighthouseResult", "categories", category, "score"});
  // A null score lands here too, so 0 means either a real zero or no score at all. Later steps
  // treat 0 for both strategies as a failed measurement.
  if (!v || !v->is_number()) return 0;
  double product = v->get<double>() * 100.0;
  // Casting an infinite or NaN double to an integer is undefined, hence the test.
  return std::isfinite(product) ? static_cast<int64_t>(std::trunc(product)) : 0;
}

// The service's own error message of an answer, or "".
std::string serviceMessage(const nlohmann::json& doc) {
  const nlohmann::json* err = at(doc, {"error"});
  if (!err || !err->is_object()) return "";
  return textAt(*err, {"message"});
}

// Fills the plain fields whatever the strategy was; pageSpeedStep moves a mobile result to the
// mobile fields. Anything absent from the answer becomes 0 or "".
void readScores(const nlohmann::json& doc, SiteInfo& out) {
  out.PSPerformance = scoreAt(doc, "performance");
  out.PSAccessibility = scoreAt(doc, "accessibility");
  out.PSSEO = scoreAt(doc, "seo");
  out.PSBestPractices = scoreAt(doc, "best-practices");
  auto display = [&](const char* audit) { return textAt(doc, {"lighthouseResult", "audits", audit, "displayValue"}); };
  out.PSLCP = display("largest-contentful-paint");
  out.PSFCP = display("first-contentful-paint");
  out.PSCLS = display("cumulative-layout-shift");
  out.PSTBT = display("total-blocking-time");
  out.PSTTFB = display("server-response-time");
  out.PSSI = display("speed-index");
  const nlohmann::json* finalShot = at(doc, {"lighthouseResult", "audits", "final-screenshot"});
  // The full-page shot is read only when the final-screenshot audit is missing or is not an
  // object.
  if (finalShot && finalShot->is_object()) {
    out.Screenshot = textAt(*finalShot, {"details", "data"});
  } else {
    out.Screenshot = textAt(doc, {"lighthouseResult", "audits", "full-page-screenshot", "details", "data"});
  }
}

SiteInfo fetch(const std::string& pageURL, const std::string& key, const std::string& strategy) {
  SiteInfo out;
  HTTPClientSettings settings;
  settings.timeout = kAttemptTimeout;
  // The default header limit of 15 seconds would end the wait early, since the service measures
  // the page before it answers; both limits are therefore raised together.
  settings.responseHeaderTimeout = kAttemptTimeout;
  settings.follow = true;
  const HTTPClient client(settings);
  HTTPRequest req;
  req.url = requestAddress(pageURL, key, strategy);
  req.bodyLimit = kAnswerLimit;

  Result<HTTPResponse> res;
  for (int attempt = 0; attempt < 2; ++attempt) {
    res = client.send(req);
    // Transport errors, 429 and 5xx are worth a second attempt. A 403 or 404 settles at once,
    // because repeating it would hardly change the answer.
    const bool settled = res.ok() && res.value.status < 500 && res.value.status != 429;
    // The second attempt is final whatever it gave, and no pause follows it.
    if (settled || attempt == 1) break;
    std::this_thread::sleep_for(kRetryPause);
  }
  if (res.err) {
    // This text may quote the request address with the key in it; fetchPageSpeedInfo removes the
    // key before the result goes further.
    out.PSError = res.err.text();
    return out;
  }
  const HTTPResponse& r = res.value;
  if (r.status == 200) {
    nlohmann::json doc;
    // parseJSON gives a true value on failure. An answer cut off inside its JSON by kAnswerLimit
    // ends here as well.
    if (json::parseJSON(r.body, doc) || !doc.is_object()) {
      out.PSError = "Не удалось разобрать ответ PageSpeed " + strategy;
      return out;
    }
    // A message under "error" counts as a failure even with status 200, and no scores are read
    // then.
    if (std::string message = serviceMessage(doc); !message.empty()) {
      out.PSError = message;
      return out;
    }
    readScores(doc, out);
    return out;
  }
  // A view into r.body, which stays alive until the return; a shorter body is taken whole.
  const std::string_view body = std::string_view(r.body).substr(0, kErrorAnswerLimit);
  std::string detail = utf8::trim(body);
  nlohmann::json doc;
  // The raw body is the fallback detail. If it parses as an object with a non-blank message, that
  // message replaces it.
  if (!json::parseJSON(body, doc) && doc.is_object()) {
    if (std::string message = utf8::trim(serviceMessage(doc)); !message.empty()) detail = message;
  }
  out.PSError = strf("PageSpeed %s HTTP %d: %s", strategy.c_str(), static_cast<int>(r.status), detail.c_str());
  return out;
}

// The background runs: each takes a number when it starts; only the newest may store its
// result, so a slower, older run never overwrites a newer one.
struct BackgroundRuns {
  // Guards the two counters below.
  std::mutex mu;
  std::condition_variable idle;
  // Also the number of the newest run: the first run gets 1.
  uint64_t started = 0;
  // Counts a run from the moment it is numbered until its finished() call, including the time
  // before its thread runs.
  int inFlight = 0;
};

BackgroundRuns& backgroundRuns() {
  static BackgroundRuns runs;
  return runs;
}

// Called inside state.write callbacks, so runs.mu is taken within them. No code here calls the
// state while holding runs.mu; keep it so, or the two could be held in opposite orders.
bool isNewestRun(uint64_t number) {
  auto& runs = backgroundRuns();
  std::lock_guard<std::mutex> lock(runs.mu);
  return runs.started == number;
}

void runInBackground(const std::string& baseURL, const std::string& key, uint64_t number) {
  AppState& state = appState();
  state.addLog("PageSpeed: запуск проверки с API ключом");
  state.addLog("PageSpeed: mobile и desktop запросы выполняются параллельно");

  bool current = state.write([&](AppState::Fields& f) {
    // A newer run or another audit may have begun before this thread got going; then the state is
    // left alone and no start is broadcast.
    if (f.baseURL != baseURL || !isNewestRun(number)) return false;
    f.siteInfo.PSStatus = "running";
    f.siteInfo.PSError.clear();
    // The report keeps its own copy of the site info, so each change is written to both.
    if (f.reportPresent()) f.report.SiteInfo = f.siteInfo;
    return true;
  });
  if (current) state.broadcast("pagespeed", {{"status", "started"}});

  HTTPClient client = buildClient(3);
  // Ten seconds hold for requests made through this client; the PageSpeed requests in fetch use a
  // client of their own with 35.
  client.settings.timeout = std::chrono::seconds(10);
  SiteInfo measured;
  gatherTechInfo(baseURL, client, measured, key);
  // Without a score and without a reason the run would pass as done, so a reason is supplied.
  if (measured.PSPerformance == 0 && measured.PSMobilePerformance == 0 && utf8::isBlank(measured.PSError))
    measured.PSError = "PageSpeed не вернул оценку performance";
  measured.PSStatus = utf8::isBlank(measured.PSError) ? "done" : "error";

  // The audit this run belongs to is checked and the result stored in one step.
  bool stored = state.write([&](AppState::Fields& f) {
    // Asked again because the measuring can take over a minute, in which the base URL or the
    // newest run may have changed.
    if (f.baseURL != baseURL || !isNewestRun(number)) return false;
    // Other facts that landed in measured are left out: only the PageSpeed fields reach the state.
    mergePageSpeedFields(f.siteInfo, measured);
    if (f.reportPresent()) f.report.SiteInfo = f.siteInfo;
    return true;
  });
  if (!stored) {
    state.addLog("PageSpeed: результат старого аудита пропущен");
    return;
  }
  // Comes after the store, since the issues are built from the state and read the new PSError
  // there.
  rebuildIssuesFromState();
  if (!utf8::isBlank(measured.PSError)) {
    state.addLog("PageSpeed: " + measured.PSError);
    state.broadcast("pagespeed", {{"status", "error"}, {"error", measured.PSError}});
  } else {
    state.addLog(strf("PageSpeed: Mobile %lld/100, Desktop %lld/100, SEO %lld/100",
                      static_cast<long long>(measured.PSMobilePerformance),
                      static_cast<long long>(measured.PSPerformance), static_cast<long long>(measured.PSSEO)));
    state.broadcast("pagespeed", {{"status", "done"},
                                  {"performance", measured.PSPerformance},
                                  {"mobile", measured.PSMobilePerformance},
                                  {"seo", measured.PSSEO}});
  }
}

}  // namespace

SiteInfo fetchPageSpeedInfo(const std::string& pageURL, const std::string& key, const std::string& strategy) {
  SiteInfo out = fetch(pageURL, key, strategy);
  // Done here once, so it covers each way fetch can return. The key is passed as given and
  // removeKey handles its trimmed and escaped forms.
  out.PSError = removeKey(std::move(out.PSError), key);
  return out;
}

void pageSpeedStep(const std::string& pageURL, const std::string& key, SiteInfo& info) {
  SiteInfo mobile, desktop;
  // Each task writes only its own object, so they need no lock. The copying below relies on both
  // being finished when runConcurrently returns.
  runConcurrently({[&] { mobile = fetchPageSpeedInfo(pageURL, key, "mobile"); },
                   [&] { desktop = fetchPageSpeedInfo(pageURL, key, "desktop"); }});
  info.ScreenshotMobile = mobile.Screenshot;
  info.PSMobilePerformance = mobile.PSPerformance;
  info.PSMobileAccessibility = mobile.PSAccessibility;
  info.PSMobileSEO = mobile.PSSEO;
  info.PSMobileBestPractices = mobile.PSBestPractices;
  info.Screenshot = desktop.Screenshot;
  info.PSPerformance = desktop.PSPerformance;
  info.PSAccessibility = desktop.PSAccessibility;
  info.PSSEO = desktop.PSSEO;
  info.PSBestPractices = desktop.PSBestPractices;
  // The timings are kept for desktop alone; the mobile ones are not carried over.
  info.PSLCP = desktop.PSLCP;
  info.PSFCP = desktop.PSFCP;
  info.PSCLS = desktop.PSCLS;
  info.PSTBT = desktop.PSTBT;
  info.PSTTFB = desktop.PSTTFB;
  info.PSSI = desktop.PSSI;
  // An error is reported only when neither strategy gave a performance score, the mobile one
  // first. With mobile 0 and desktop 91, info.PSError stays as it was.
  if (mobile.PSPerformance == 0 && desktop.PSPerformance == 0) {
    if (!utf8::isBlank(mobile.PSError)) {
      info.PSError = mobile.PSError;
    } else if (!utf8::isBlank(desktop.PSError)) {
      info.PSError = desktop.PSError;
    }
  }
}

// Copies zeros and empty texts too, so a failed run clears the scores of an earlier one. A
// PageSpeed field added to SiteInfo has to be added here as well, or background results lose it.
void mergePageSpeedFields(SiteInfo& target, const SiteInfo& source) {
  target.Screenshot = source.Screenshot;
  target.ScreenshotMobile = source.ScreenshotMobile;
  target.PSPerformance = source.PSPerformance;
  target.PSAccessibility = source.PSAccessibility;
  target.PSSEO = source.PSSEO;
  target.PSBestPractices = source.PSBestPractices;
  target.PSMobilePerformance = source.PSMobilePerformance;
  target.PSMobileAccessibility = source.PSMobileAccessibility;
  target.PSMobileSEO = source.PSMobileSEO;
  target.PSMobileBestPractices = source.PSMobileBestPractices;
  target.PSLCP = source.PSLCP;
  target.PSFCP = source.PSFCP;
  target.PSCLS = source.PSCLS;
  target.PSTBT = source.PSTBT;
  target.PSTTFB = source.PSTTFB;
  target.PSSI = source.PSSI;
  target.PSError = source.PSError;
  target.PSStatus = source.PSStatus;
}

void markPageSpeedSkipped() {
  AppState& state = appState();
  bool errorCleared = false;
  state.write([&](AppState::Fields& f) {
    // Read before the text is cleared below, as it decides whether the issues need rebuilding.
    errorCleared = !utf8::isBlank(f.siteInfo.PSError);
    f.siteInfo.PSStatus = "skipped";
    f.siteInfo.PSError.clear();
    if (f.reportPresent()) f.report.SiteInfo = f.siteInfo;
  });
  // Of the fields changed here the issue library reads only the error: with none before, the
  // library the end of the crawl has just built stays as it is.
  if (errorCleared) rebuildIssuesFromState();
  state.addLog("PageSpeed: пропущен — API ключ не указан");
  state.broadcast("pagespeed", {{"status", "skipped"}});
}

void runPageSpeedAsync(const std::string& baseURL, const std::string& key) {
  // The run later compares this trimmed form with the state's baseURL.
  const std::string base = utf8::trim(baseURL);
  if (base.empty()) return;
  if (utf8::isBlank(key)) {
    markPageSpeedSkipped();
    return;
  }
  auto& runs = backgroundRuns();
  uint64_t number;
  {
    // Numbering and counting happen before the thread starts, so a waiter cannot see zero for a
    // run already requested.
    std::lock_guard<std::mutex> lock(runs.mu);
    number = ++runs.started;
    ++runs.inFlight;
  }
  // Captures nothing, so the thread can use its copy long after this function has returned.
  auto finished = [] {
    auto& r = backgroundRuns();
    std::lock_guard<std::mutex> lock(r.mu);
    if (--r.inFlight == 0) r.idle.notify_all();
  };
  try {
    // Everything is captured by value because the detached thread outlives this call.
    std::thread([base, key, number, finished] {
      // An exception leaving a thread function ends the process. Catching all of them also makes
      // sure that finished() is reached.
      try {
        runInBackground(base, key, number);
      } catch (const std::exception& e) {
        appState().addLog("PageSpeed: " + removeKey(e.what(), key));
      } catch (...) {
      }
      finished();
    }).detach();
  } catch (const std::system_error&) {
    // No thread exists to lower the count, and without this call waitForPageSpeedRuns would block
    // for good.
    finished();
    appState().addLog("PageSpeed: не удалось запустить проверку");
  }
}

// Detached threads cannot be joined, so the count tells when they are done. Runs started during
// the wait are waited for too. Calling this from a background run would never return, because its
// own count is still open.
void waitForPageSpeedRuns() {
  auto& runs = backgroundRuns();
  std::unique_lock<std::mutex> lock(runs.mu);
  runs.idle.wait(lock, [&] { return runs.inFlight == 0; });
}

}  // namespace zv
