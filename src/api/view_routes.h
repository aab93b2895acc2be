#pragma once
// The routes that read a crawl's data: the page lists, the report payload, the history, the
// comparison of the two newest crawl files, a page's links, and the paged result tables.

#include "platform/http.h"

namespace zv {

void handleData(http::ResponseWriter& w, http::Request& r);
void handleFullReport(http::ResponseWriter& w, http::Request& r);
void handleInlinks(http::ResponseWriter& w, http::Request& r);
void handlePageLinks(http::ResponseWriter& w, http::Request& r);
void handleHistory(http::ResponseWriter& w, http::Request& r);
void handleHistoryCrawl(http::ResponseWriter& w, http::Request& r);
void handleCompareLatest(http::ResponseWriter& w, http::Request& r);

void handleTablePageAPI(http::ResponseWriter& w, http::Request& r);
void handleLinksPageAPI(http::ResponseWriter& w, http::Request& r);
void handleIssuesPageAPI(http::ResponseWriter& w, http::Request& r);
void handleComparePageAPI(http::ResponseWriter& w, http::Request& r);
void handleChainsPageAPI(http::ResponseWriter& w, http::Request& r);

}  // namespace zv
