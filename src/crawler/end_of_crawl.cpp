#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "analysis/enrich.h"
#include "analysis/issues_library.h"
#include "base/background_release.h"
#include "base/heap_release.h"
#include "base/step_times.h"
#include "base/strfmt.h"
#include "base/timefmt.h"
#include "base/utf8.h"
#include "crawler/crawl_quality.h"
#include "crawler/crawl_run.h"
#include "crawler/crawl_services.h"
#include "crawler/robots.h"
#include "crawler/site_profile.h"
#include "state/state.h"
#include "storage/crawl_history.h"

namespace zv {

namespace {

// The fields that the home row gives the site information.
void copyHomeRowFields(SiteInfo& si, const PageResult& r) {
  si.Title = r.Title;
  si.Desc = r.Desc;
  si.H1 = r.H1;
  si.Lang = r.Lang;
  si.Charset = r.Charset;
  si.Viewport = r.Viewport;
  si.HasFavicon = r.HasFavicon;
  si.HasSchema = r.HasSchema;
  si.SchemaTypes = r.SchemaTypes;
  si.OGTitle = r.OGTitle;
  si.OGDesc = r.OGDesc;
  si.OGImage = r.OGImage;
  si.OGType = r.OGType;
  si.Canonical = r.Canonical;
  si.LoadTime = r.LoadTime;
  si.Size = r.Size;
  si.Status = r.Status;
  si.Indexed = r.Indexed;
}

// The fields that the site probes write.
void copyProbeFields(SiteInfo& to, const SiteInfo& from) {
  to.FaviconURL = from.FaviconURL;
  to.IP = from.IP;
  to.DNSRecordsA = from.DNSRecordsA;
  to.DNSRecordsMX = from.DNSRecordsMX;
  to.DNSRecordsNS = from.DNSRecordsNS;
  to.SSLValid = from.SSLValid;
  to.SSLExpiry = from.SSLExpiry;
  to.SSLIssuer = from.SSLIssuer;
  to.SSLDaysLeft = from.SSLDaysLeft;
  to.Country = from.Country;
  to.City = from.City;
  to.ISP = from.ISP;
  to.Org = from.Org;
  to.RegDate = from.RegDate;
  to.DomainAge = from.DomainAge;
}

// Runs fn on a thread started for it and returns its result (an exception of fn is thrown here;
// without a thread, fn runs here). The crawl's threads have ended by then and their heaps are
// handed to threads started later: a fresh thread allocates in the room they freed (the rows
// publisher alone leaves tens of megabytes, the workers a few each) instead of growing the
// process by its copies.
template <class F>
auto onThreadOfItsOwn(F&& fn) -> decltype(fn()) {
  std::optional<decltype(fn())> out;
  std::exception_ptr failed;
  try {
    std::thread([&] {
      try {
        out.emplace(fn());
      } catch (...) {
        failed = std::current_exception();
      }
    }).join();
  } catch (const std::system_error&) {
    if (!out && !failed) return fn();  // no thread could be started
  }
  if (failed) std::rethrow_exception(failed);
  return std::move(*out);
}

// The issue library built and stored on a thread of its own (here, when no thread can be
// started); the future gives the library as the state stores it.
std::vector<IssueRecord> buildAndStoreIssueLibrary() {
  StepTimes times("end of crawl");
  rebuildIssuesFromState();
  times.mark("issue library built (beside the snapshot)");
  return appState().read([](const AppState::Fields& f) { return f.issues; });
}

std::shared_future<std::vector<IssueRecord>> startIssueLibrary() {
  try {
    return std::async(std::launch::async, buildAndStoreIssueLibrary).share();
  } catch (const std::system_error&) {
    std::promise<std::vector<IssueRecord>> built;
    built.set_value(buildAndStoreIssueLibrary());
    return built.get_future().share();
  }
}

SharedRowList sharedRows(const PageRows& rows) {
  std::vector<SharedPage> out;
  out.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) out.push_back(rows.shared(i));
  return SharedRowList(std::move(out));
}

}  // namespace

void runEndOfCrawlPass(CrawlRunState& run) {
  AppState& state = appState();
  const std::string& baseURL = run.start.baseURL;
  StepTimes times("end of crawl");

  // 1.
  const bool stopped = stopRequested(run.stop);
  if (stopped) {
    RowCounts c = state.counts();
    state.broadcast("status", {{"msg", "Аудит остановлен. Готовлю частичный отчёт..."},
                               {"crawling", true},
                               {"pct", 1},
                               {"total", c.internal},
                               {"errors", c.errors},
                               {"ext", c.external}});
  }

  // The crawl's threads have ended: the room their heaps keep free goes back to the system
  // before the copies are made, so that the pass grows from what is in use.
  returnFreeHeapToSystem();
  times.mark("heap trimmed");

  // 2-3. Copies, enrichment and the four tables, on a thread of their own (see
  // onThreadOfItsOwn). The page rows are copied without their bodies, which the enrichment
  // does not touch and which stay with the stored rows (see
  // AppState::snapInternalForEnrichment). The link records are read from a frozen view of the
  // stored list and enriched where they are stored, so that no second list of them is made.
  std::vector<std::string> sitemapURLs = state.read([](const AppState::Fields& f) { return f.report.SitemapURLs; });
  EnrichedCrawlPages enriched = onThreadOfItsOwn([&] {
    std::vector<PageResult> rows = state.snapInternalForEnrichment();
    const std::vector<PageResult> external = state.snapExternal();
    return enrichCrawlDataUpdatingList(
        std::move(rows), external, state.linksView(), sitemapURLs,
        [&](LinkList::View viewed, LinkList texts, const LinkRecordUpdate& update) {
          state.updateLinks(std::move(viewed), std::move(texts), update);
        });
  });
  times.mark("copies, enrichment and links updated");
  state.replaceEnrichedInternalRows(std::move(enriched.Internal));
  state.replaceIssueTables(std::move(enriched.RedirectIssues), std::move(enriched.CanonicalIssues),
                           std::move(enriched.HreflangIssues), std::move(enriched.SitemapIssues));
  // The copies of the enrichment and the rows it replaced are freed by now: their room goes back
  // to the system on the release thread while the steps up to the history snapshot run.
  releaseInBackground(returnFreeHeapToSystem);
  times.mark("enriched rows, links and issue tables stored");

  // The enriched rows as stored, shared with the state.
  const PageRows erows = state.snapInternalRows();
  const PageRows externalRows = state.snapExternalRows();

  // 4. Duplicate tables: replaceEnrichedInternalRows has rebuilt both from the enriched rows.
  const auto [titleDupeCount, descDupeCount] = state.read([](const AppState::Fields& f) {
    return std::pair<int64_t, int64_t>(static_cast<int64_t>(f.titleDupes.size()),
                                       static_cast<int64_t>(f.descDupes.size()));
  });

  // 5. robots.txt again (not after a stop) and its lint.
  RobotsFetch robots;
  if (!stopped) {
    HTTPClient rc = buildFollowClient(5);
    robots = checkRobots(baseURL, rc);
  }
  std::vector<std::string> lint = validateRobots(robots.text);
  times.mark("robots.txt");

  // 6.
  SiteInfo si;
  si.BaseURL = baseURL;
  si.IsHTTPS = baseURL.rfind("https://", 0) == 0;
  si.RobotsExists = robots.found;
  si.RobotsContent = robots.text;
  si.RobotsIssues = lint;
  si.SitemapExists = !sitemapURLs.empty();
  si.SitemapCount = static_cast<int64_t>(sitemapURLs.size());

  // 7. Home row, else the first row.
  const PageResult* home = findHomeRow(erows, baseURL);
  if (home) copyHomeRowFields(si, *home);
  if (si.Title.empty() && !erows.empty()) {
    home = &erows.page(0);
    copyHomeRowFields(si, *home);
  }

  // 8. The side data of the page that gave the home-row fields: the base row's, stored while
  // the crawl ran, or the first row's when that row stands for the home page.
  if (home && run.firstRowExtras && home->URL == run.firstRowURL) {
    const PageExtras& x = *run.firstRowExtras;
    si.H2s = x.H2s;
    si.H3s = x.H3s;
    si.AllMeta = x.AllMeta;
    si.ExtScripts = x.ExtScripts;
    si.IntScripts = x.IntScripts;
    si.ExtStyles = x.ExtStyles;
    si.IntStyles = x.IntStyles;
    si.NofollowLinks = x.NofollowLinks;
  } else if (run.startExtrasStored) {
    state.read([&](const AppState::Fields& f) {
      si.H2s = f.siteInfo.H2s;
      si.H3s = f.siteInfo.H3s;
      si.AllMeta = f.siteInfo.AllMeta;
      si.ExtScripts = f.siteInfo.ExtScripts;
      si.IntScripts = f.siteInfo.IntScripts;
      si.ExtStyles = f.siteInfo.ExtStyles;
      si.IntStyles = f.siteInfo.IntStyles;
      si.NofollowLinks = f.siteInfo.NofollowLinks;
    });
  }

  // 9. Diagnostics.
  applyCrawlDiagnostics(&si, erows, robots.found, robots.text);
  applyCrawlCoverage(&si, erows, sitemapURLs, run.discovery);
  std::vector<RenderOutcome> outcomes;
  if (auto& snap = crawlServices().renderOutcomeSnapshot) outcomes = snap();
  applyRenderDiagnostics(&si, outcomes);

  // 10. Store, then the totals, then the analysis date.
  state.write([&](AppState::Fields& f) { f.siteInfo = si; });
  state.write([&](AppState::Fields& f) {
    SiteInfo& s = f.siteInfo;
    s.TotalWords = s.TotalImgs = s.TotalImgNoAlt = s.TotalH2 = s.TotalH3 = s.TotalH1 = 0;
    for (size_t i = 0; i < erows.size(); ++i) {
      const PageResult& r = erows.page(i);
      s.TotalWords += r.WordCount;
      s.TotalImgs += r.ImgCount;
      s.TotalImgNoAlt += r.ImgNoAlt;
      s.TotalH2 += r.H2Count;
      s.TotalH3 += r.H3Count;
      if (!r.H1.empty()) ++s.TotalH1;
    }
    s.TotalIntLinks = static_cast<int64_t>(erows.size());
    s.TotalExtLinks = static_cast<int64_t>(externalRows.size());
  });
  const std::string analysisDate = localFormat(Clock::now(), "%d.%m.%Y %H:%M:%S");
  state.write([&](AppState::Fields& f) { f.siteInfo.AnalysisDate = analysisDate; });
  times.mark("site information and diagnostics");

  // 11. Site probes.
  HTTPClient probeClient = buildClient(3);
  probeClient.settings.timeout = std::chrono::seconds(8);
  if (!stopped) {
    if (auto& probes = crawlServices().gatherTechInfo) {
      SiteInfo copy = state.read([](const AppState::Fields& f) { return f.siteInfo; });
      probes(baseURL, probeClient, copy, kSkipPageSpeedKey);
      state.write([&](AppState::Fields& f) { copyProbeFields(f.siteInfo, copy); });
    }
  }
  times.mark("site probes");

  // 12. Uniqueness service.
  bool uniqueOK = false;
  if (!stopped) {
    const std::string& key = run.params.ContentWatchKey;
    if (!utf8::isBlank(key)) {
      state.addLog("Content Watch: запуск проверки уникальности");
      state.broadcast("status", {{"msg", "Проверка уникальности Content Watch..."}, {"crawling", true}});
      Result<double> res = Error::New("uniqueness check is not available");
      if (auto& check = crawlServices().checkContentWatchURL) res = check(baseURL, key, probeClient);
      if (res.err) {
        state.write([&](AppState::Fields& f) { f.siteInfo.UniqueError = res.err.text(); });
        state.addLog("Content Watch: " + res.err.text());
      } else {
        uniqueOK = true;
        state.write([&](AppState::Fields& f) {
          f.siteInfo.UniqueChecked = true;
          f.siteInfo.UniquePercent = res.value;
          f.siteInfo.UniqueProvider = "Content Watch";
        });
        state.addLog(strf("Content Watch uniqueness: %.1f%%", res.value));
      }
    } else {
      state.addLog("Content Watch: пропущен — API ключ не указан");
    }
  }
  // 13. Manual uniqueness.
  if (!uniqueOK && run.params.UniqueChecked) {
    double pct = std::clamp(run.params.UniquePercent, 0.0, 100.0);
    state.write([&](AppState::Fields& f) {
      f.siteInfo.UniqueChecked = true;
      f.siteInfo.UniquePercent = pct;
      f.siteInfo.UniqueProvider = "manual";
    });
    state.addLog(strf("Уникальность: ручной процент %.1f%%", pct));
  }

  // 14. The audit report.
  state.write([&](AppState::Fields& f) {
    StoredAuditReport rep;
    rep.SiteURL = baseURL;
    rep.SiteInfo = f.siteInfo;
    rep.RobotsOK = robots.found && lint.empty();
    rep.RobotsExists = robots.found;
    rep.RobotsIssues = lint;
    rep.SitemapOK = !sitemapURLs.empty();
    rep.SitemapURLs = sitemapURLs;
    rep.Rows = sharedRows(erows);
    rep.External = sharedRows(externalRows);
    f.report = std::move(rep);
  });
  times.mark("uniqueness and audit report");

  // The room that the enrichment left free has gone back to the system before the issue
  // library and the history snapshot's encoders take room of their own: while the release
  // runs, it holds the allocator's locks that their threads would wait for.
  waitForBackgroundReleases();
  times.mark("background releases waited for");

  // 15-16. The issue library, built on threads of its own while the history snapshot is
  // written: the snapshot's text reaches the library after every row and link and waits for it
  // there, so the disk is busy while the library is made.
  std::shared_future<std::vector<IssueRecord>> library = startIssueLibrary();
  Result<HistorySummary> history = finishCrawlHistory(stopped, library);
  times.mark("history snapshot");
  library.get();  // a failure of the library ends the pass here, as before
  times.mark("issue library waited for");
  if (history.err) state.addLog("История аудитов: " + history.err.text());
  const HistorySummary& summary = history.value;

  // 17. PageSpeed in the background.
  if (!stopped) runPageSpeed(baseURL, run.params.PageSpeedKey);

  // 18. Done.
  nlohmann::json done = {{"total", static_cast<int64_t>(erows.size())},
                         {"errors", summary.Errors},
                         {"titleDupes", titleDupeCount},
                         {"descDupes", descDupeCount},
                         {"external", static_cast<int64_t>(externalRows.size())}};
  if (!summary.CrawlID.empty()) done["crawlID"] = summary.CrawlID;
  state.broadcast("done", done);
  times.mark("done published");

  // The pass's copies and the history text are freed by now; their pages go back to the system
  // instead of staying with the allocator's free lists, on the release thread, so that the
  // crawl ends without waiting for it.
  releaseInBackground(returnFreeHeapToSystem);
}

}  // namespace zv
