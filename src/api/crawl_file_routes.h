#pragma once
// The routes that store the current crawl or load a stored one: save/crawl, export/json and
// open/crawl.

#include "platform/http.h"

namespace zv {

// save/crawl: the current crawl as a crawl file in the audits folder.
void handleSaveCrawl(http::ResponseWriter& w, http::Request& r);
// export/json: the current crawl's page rows as one JSON file; every answer has status 200.
void handleExportJSON(http::ResponseWriter& w, http::Request& r);
// open/crawl?path=...: a crawl file of the audits folder (empty: the newest) replaces the state.
void handleOpenCrawl(http::ResponseWriter& w, http::Request& r);

}  // namespace zv
