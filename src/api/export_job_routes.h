#pragma once
// The routes of the background exports: start a job, poll its status.

#include "platform/http.h"

namespace zv {

// POST /api/export/start: body {"kind", "open", "crawl_id"}.
void handleExportStart(http::ResponseWriter& w, http::Request& r);
// /api/export/status?id=...
void handleExportStatus(http::ResponseWriter& w, http::Request& r);

}  // namespace zv
