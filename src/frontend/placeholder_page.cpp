// Stand-in page and report page, served until the real interface is part of the build. They say
// plainly what they are and show the progress answer, so the window can be tried end to end.

#include <string>

#include "frontend/page_routes.h"
#include "state/version.h"

namespace zv {

namespace {

std::string placeholderPage(const char* which) {
  std::string page = R"(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<title>)";
  page += kAppDisplayName;
  page += R"(</title>
<style>body{background:#08080e;color:#d8d8e8;font:15px/1.5 sans-serif;margin:48px}code{color:#9fd}</style>
</head>
<body>
<h1>)";
  page += kAppDisplayName;
  page += R"(</h1>
<p>Временная страница: )";
  page += which;
  page += R"( ещё не входит в эту сборку.</p>
<p>Placeholder page: the interface is not part of this build yet.</p>
<p>/api/progress: <code id="progress">…</code></p>
<script>
fetch('/api/progress').then(r => r.text()).then(t => {
  document.getElementById('progress').textContent = t;
}).catch(e => {
  document.getElementById('progress').textContent = String(e);
});
</script>
</body>
</html>
)";
  return page;
}

void servePage(http::ResponseWriter& w, const char* which) {
  w.header().set("Content-Type", "text/html; charset=utf-8");
  w.writeHeader(200);
  w.write(placeholderPage(which));
}

}  // namespace

void handleIndex(http::ResponseWriter& w, http::Request&) { servePage(w, "интерфейс"); }

void handleReport(http::ResponseWriter& w, http::Request& r) {
  if (r.path != "/report") {
    http::writeError(w, 404, "404 page not found");
    return;
  }
  servePage(w, "страница отчёта");
}

void handleFontAsset(http::ResponseWriter& w, http::Request&) {
  http::writeError(w, 404, "404 page not found");
}

void handleIconAsset(http::ResponseWriter& w, http::Request&) {
  http::writeError(w, 404, "404 page not found");
}

void handleVendorAsset(http::ResponseWriter& w, http::Request&) {
  http::writeError(w, 404, "404 page not found");
}

}  // namespace zv
