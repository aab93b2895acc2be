#pragma once
// The routes that write one table of a crawl into the audits folder (CSV, workbook, sitemaps,
// comparison) and the workbook download.

#include "platform/http.h"

namespace zv {

void handleSaveCSV(http::ResponseWriter& w, http::Request& r);
void handleSaveXLSX(http::ResponseWriter& w, http::Request& r);
void handleSaveTabCSV(http::ResponseWriter& w, http::Request& r);
void handleSaveSitemap(http::ResponseWriter& w, http::Request& r);
void handleSaveImageSitemap(http::ResponseWriter& w, http::Request& r);
void handleSaveCompareXLSX(http::ResponseWriter& w, http::Request& r);
void handleExportXLSX(http::ResponseWriter& w, http::Request& r);

}  // namespace zv
