#include "crawler/crawl_settings.h"

#include <algorithm>

#include "base/url.h"
#include "base/utf8.h"
#include "crawler/url_lists.h"
#include "crawler/url_passwords.h"
#include "state/url_rules.h"

namespace zv {

CrawlLimits normalizeCrawlLimits(const CrawlParams& p) {
  CrawlLimits l;
  l.maxPages = p.MaxPages < 1 ? 1000000000 : p.MaxPages;
  l.workers = p.Workers < 1 ? 20 : std::min<int64_t>(p.Workers, 100);
  l.maxDepth = std::max<int64_t>(p.MaxDepth, 0);
  l.delay = std::chrono::milliseconds(std::clamp<int64_t>(p.CrawlDelayMS, 0, 30000));
  int64_t t = p.TimeoutSec < 5 ? 15 : std::min<int64_t>(p.TimeoutSec, 180);
  l.timeout = std::chrono::seconds(t);
  l.include = utf8::trim(p.IncludePattern);
  l.exclude = utf8::trim(p.ExcludePattern);
  l.outsideClientSize = std::max<int64_t>(2, l.workers / 2);
  l.outsideCheckers = p.CollectExt ? std::min<int64_t>(16, l.outsideClientSize) : 0;
  l.jobQueueCapacity = static_cast<size_t>(std::min<int64_t>(64 * l.workers + 1024, 20000));
  l.resultQueueCapacity = static_cast<size_t>(4 * l.workers);
  return l;
}

std::string crawlUserAgent(const CrawlParams& p) {
  std::string preset = utf8::toLower(utf8::trimSpace(p.UserAgentPreset));
  if (preset == "googlebot") return kGooglebotUserAgent;
  if (preset == "bingbot") return kBingbotUserAgent;
  std::string ua = utf8::trim(p.UserAgent);
  return ua.empty() ? kDefaultCrawlUserAgent : ua;
}

std::string schemeAndHost(const std::string& urlText) {
  auto u = url::parse(urlText);
  if (!u || u->Scheme.empty() || u->Host.empty()) return "";
  return u->Scheme + "://" + u->Host;
}

namespace {

// The folder a start URL stands for: a path whose last segment names a file ("/docs/index.html")
// stands for the folder that file is in ("/docs/"); other paths ("/blog", "/blog/") for
// themselves.
std::string startFolder(url::URL u) {
  size_t slash = u.Path.rfind('/');
  if (slash == std::string::npos || u.Path.find('.', slash) == std::string::npos) return u.str();
  u.Path.resize(slash + 1);
  u.RawPath.clear();
  u.RawQuery.clear();
  u.ForceQuery = false;
  return u.str();
}

}  // namespace

CrawlStart crawlStartURLs(const CrawlParams& p) {
  CrawlStart s;
  std::string text = utf8::trim(p.URL);
  s.urlList = parseURLList(p.URLList, text);
  if (text.empty() && !s.urlList.empty()) text = s.urlList.front();
  text = withDefaultScheme(text);
  auto u = url::parse(text);
  if (u && !u->Scheme.empty() && !u->Host.empty()) {
    u->Fragment.clear();
    u->RawFragment.clear();
    if (u->Path.empty()) {
      u->Path.assign(1, '/');  // a literal here trips a false -Wrestrict in g++ 12
      u->RawPath.clear();
    }
    s.startURL = u->str();
    s.baseURL = u->Scheme + "://" + u->Host;
    s.scope = p.CrawlOutsideStartFolder ? s.baseURL : startFolder(*u);
  } else {
    s.startURL = text;
    std::string base = text;
    while (!base.empty() && base.back() == '/') base.pop_back();
    s.baseURL = base;
    s.scope = p.CrawlOutsideStartFolder ? s.baseURL : s.startURL;
  }
  return s;
}

void keepStartPasswords(CrawlStart& s) {
  forgetURLPasswords();
  s.startURL = keepURLPassword(s.startURL);
  s.scope = keepURLPassword(s.scope);
  for (auto& u : s.urlList) u = keepURLPassword(u);
}

CrawlOptions buildCrawlOptions(const CrawlParams& p) {
  CrawlOptions o;
  o.CustomSearch = p.CustomSearch;
  o.CustomExtract = p.CustomExtract;
  o.UserAgent = crawlUserAgent(p);
  o.Headers = parseCustomHeaders(p.CustomHeaders);
  o.StoreImages = p.StoreImages && p.CrawlImages;
  o.StoreCSS = p.StoreCSS && p.CrawlCSS;
  o.StoreJS = p.StoreJS && p.CrawlJS;
  o.StoreHTML = p.StoreHTML;
  o.RenderJS = p.RenderJS;
  o.RenderShots = p.RenderShots;
  o.CrawlOutsideStartFolder = p.CrawlOutsideStartFolder;
  o.CrawlAllSubdomains = p.CrawlAllSubdomains;
  o.IgnoreURLParams = p.IgnoreURLParams;
  o.IgnoreFragments = p.IgnoreFragments;
  o.RemoveURLParams = parseRemoveParamList(p.RemoveURLParams);
  o.CrawlImages = p.CrawlImages;
  o.CrawlCSS = p.CrawlCSS;
  o.CrawlJS = p.CrawlJS;
  o.CrawlPDF = p.CrawlPDF;
  return o;
}

CrawlParams storedCrawlSettings(const CrawlParams& p) {
  CrawlParams s = p;
  s.ContentWatchKey.clear();
  s.PageSpeedKey.clear();
  s.CustomHeaders.clear();
  s.URL = redactURLPasswordsInText(s.URL);
  s.URLList = redactURLPasswordsInText(s.URLList);
  return s;
}

}  // namespace zv
