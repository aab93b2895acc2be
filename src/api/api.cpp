/*
 * Routes the requests of the desktop program. buildDesktopHandler maps path prefixes to handlers,
 * and handleAPI takes what falls under "/api/": it sets the shared headers, answers OPTIONS
 * itself, passes "tovak/" names on, and looks up the rest in a constant table. The table entry
 * decides whether the method is checked here before the route's handler runs.
 */
#include "api/api.h"

#include <array>
#include <string_view>

#include "api/crawl_file_routes.h"
#include "api/crawl_routes.h"
#include "api/export_job_routes.h"
#include "api/guards.h"
#include "api/pagespeed_route.h"
#include "api/report_routes.h"
#include "api/save_routes.h"
#include "api/sse.h"
#include "api/template_routes.h"
#include "api/tovak_handoff.h"
#include "api/update_routes.h"
#include "api/view_routes.h"
#include "frontend/page_routes.h"
#include "platform/http_router.h"

namespace zv {

namespace {

// How a route treats the request method: any method, POST only (405 otherwise), or a check the
// route makes itself.
enum class MethodRule { Any, PostOnly, OwnCheck };

// One row of the route table. The name is the path without "/api/" and may itself contain a slash,
// as in "save/csv".
struct APIRoute {
  std::string_view name;
  MethodRule rule;
  void (*handler)(http::ResponseWriter&, http::Request&);  // null: not served yet (404)
};

// The routes under "/api/", matched whole and case-sensitive.
constexpr std::array kRoutes{
    APIRoute{"start", MethodRule::Any, &handleStart},
    APIRoute{"stop", MethodRule::Any, &handleStop},
    APIRoute{"progress", MethodRule::Any, &handleProgress},
    APIRoute{"logs", MethodRule::Any, &handleLogs},
    APIRoute{"recrawl-zero", MethodRule::PostOnly, &handleRecrawlZero},
    APIRoute{"data", MethodRule::Any, &handleData},
    APIRoute{"fullreport", MethodRule::Any, &handleFullReport},
    APIRoute{"inlinks", MethodRule::Any, &handleInlinks},
    APIRoute{"page-links", MethodRule::OwnCheck, &handlePageLinks},
    APIRoute{"history", MethodRule::Any, &handleHistory},
    APIRoute{"history/crawl", MethodRule::Any, &handleHistoryCrawl},
    APIRoute{"compare/latest", MethodRule::Any, &handleCompareLatest},
    APIRoute{"table", MethodRule::Any, &handleTablePageAPI},
    APIRoute{"links", MethodRule::Any, &handleLinksPageAPI},
    APIRoute{"issues", MethodRule::Any, &handleIssuesPageAPI},
    APIRoute{"chains", MethodRule::Any, &handleChainsPageAPI},
    APIRoute{"compare", MethodRule::Any, &handleComparePageAPI},
    APIRoute{"save/csv", MethodRule::Any, &handleSaveCSV},
    APIRoute{"save/xlsx", MethodRule::Any, &handleSaveXLSX},
    APIRoute{"save/tabcsv", MethodRule::Any, &handleSaveTabCSV},
    APIRoute{"save/crawl", MethodRule::Any, &handleSaveCrawl},
    APIRoute{"save/sitemap", MethodRule::Any, &handleSaveSitemap},
    APIRoute{"save/image-sitemap", MethodRule::Any, &handleSaveImageSitemap},
    APIRoute{"save/comparexlsx", MethodRule::Any, &handleSaveCompareXLSX},
    APIRoute{"save/report", MethodRule::Any, &handleSaveReport},
    APIRoute{"export/json", MethodRule::Any, &handleExportJSON},
    APIRoute{"export/xlsx", MethodRule::Any, &handleExportXLSX},
    APIRoute{"export/report", MethodRule::Any, &handleExportReport},
    APIRoute{"export/start", MethodRule::PostOnly, &handleExportStart},
    APIRoute{"export/status", MethodRule::Any, &handleExportStatus},
    APIRoute{"open/url", MethodRule::Any, &handleOpenURL},
    APIRoute{"open/folder", MethodRule::Any, &handleOpenFolder},
    APIRoute{"open/crawl", MethodRule::Any, &handleOpenCrawl},
    APIRoute{"templates/list", MethodRule::Any, &handleTemplatesList},
    APIRoute{"templates/get", MethodRule::Any, &handleTemplatesGet},
    APIRoute{"templates/save", MethodRule::PostOnly, &handleTemplatesSave},
    APIRoute{"templates/duplicate", MethodRule::PostOnly, &handleTemplatesDuplicate},
    APIRoute{"templates/delete", MethodRule::PostOnly, &handleTemplatesDelete},
    APIRoute{"templates/active", MethodRule::OwnCheck, &handleTemplatesActive},
    APIRoute{"templates/preview", MethodRule::Any, &handleTemplatesPreview},
    APIRoute{"pagespeed/test", MethodRule::PostOnly, &handlePageSpeedTest},
    APIRoute{"version", MethodRule::Any, &handleVersion},
    APIRoute{"update/apply", MethodRule::PostOnly, &handleUpdateApply},
    APIRoute{"telemetry/event", MethodRule::PostOnly, &handleTelemetryEvent},
};
// Makes adding or removing a route a deliberate step: the build stops until this number is changed
// as well.
static_assert(kRoutes.size() == 44);

constexpr std::string_view kPrefix = "/api/";
constexpr std::string_view kTovakPrefix = "tovak/";

// Compares whole names, so "save" does not match "save/csv", and neither does a name with a
// trailing slash. The returned pointer refers to the constant table and stays valid for the whole
// run.
const APIRoute* findRoute(std::string_view name) {
  for (const auto& r : kRoutes) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

}  // namespace

// Knows only the names in the table; those under "tovak/" are dispatched separately and give false
// here.
bool isAPIRoute(const std::string& name) { return findRoute(name) != nullptr; }

// The order matters: shared headers, OPTIONS, the "tovak/" branch, the table, then the method
// rule. An unknown name therefore gives 404 whatever its method, and 405 is given only for names
// that exist.
void handleAPI(http::ResponseWriter& w, http::Request& r) {
  auto& h = w.header();
  // Set before any branch, so that OPTIONS replies and errors carry these headers as well.
  h.set("Access-Control-Allow-Origin", "*");
  h.set("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  h.set("Access-Control-Allow-Headers", "Content-Type");
  // Browsers send OPTIONS as a preflight before some cross-origin requests. It is answered before
  // the lookup, so no handler runs and even an unknown name gets 200.
  if (r.method == "OPTIONS") {
    w.writeHeader(200);
    return;
  }
  h.set("Content-Type", "application/json");

  std::string_view rest(r.path);
  // substr shortens to what is there, so a path shorter than the prefix simply fails to match. A
  // path without the prefix is looked up as it stands.
  if (rest.substr(0, kPrefix.size()) == kPrefix) rest.remove_prefix(kPrefix.size());
  // "/api/tovak/x" is handed on as "x", with no method check here. "/api/tovak" lacks the final
  // slash, goes to the table and ends in 404.
  if (rest.substr(0, kTovakPrefix.size()) == kTovakPrefix) {
    rest.remove_prefix(kTovakPrefix.size());
    handleTovakAPI(w, r, std::string(rest));
    return;
  }

  const APIRoute* route = findRoute(rest);
  if (!route) {
    http::writeError(w, 404, "404 page not found");
    return;
  }
  // GET on "export/start" stops here with 405. Routes marked OwnCheck pass with any method and
  // must judge it themselves.
  if (route->rule == MethodRule::PostOnly && r.method != "POST") {
    http::writeError(w, 405, R"({"ok":false,"message":"method not allowed"})");
    return;
  }
  // Lets a name be listed before it has a handler; calling through the null pointer would be
  // undefined behaviour.
  if (!route->handler) {
    http::writeError(w, 404, "404 page not found");
    return;
  }
  route->handler(w, r);
}

http::Handler buildDesktopHandler() {
  // Shared ownership, because the returned handler captures the router and must keep it alive
  // after this function ends.
  auto router = std::make_shared<http::Router>();
  router->handle("/sse", handleSSE)
      .handle("/api/", handleAPI)
      .handle("/assets/fonts/", handleFontAsset)
      .handle("/assets/icons/", handleIconAsset)
      .handle("/assets/vendor/", handleVendorAsset)
      .handle("/report", handleReport)
      .handle("/", handleIndex);
  // Wraps the router as a whole, so pages, assets and the event stream go through recoverFailures
  // just like the API routes.
  return recoverFailures(
      [router](http::ResponseWriter& w, http::Request& r) { router->serve(w, r); });
}

}  // namespace zv
