#pragma once
// The crawl control routes: start, stop, progress, logs and the re-check of unanswered pages.

#include "platform/http.h"

namespace zv {

void handleStart(http::ResponseWriter& w, http::Request& r);
void handleStop(http::ResponseWriter& w, http::Request& r);
void handleProgress(http::ResponseWriter& w, http::Request& r);
void handleLogs(http::ResponseWriter& w, http::Request& r);
void handleRecrawlZero(http::ResponseWriter& w, http::Request& r);

}  // namespace zv
