#pragma once
// One PageSpeed measurement (mobile) of an address the page names, or of the crawl's base
// address; the key is used for the call only and never written anywhere.

#include "platform/http.h"

namespace zv {

void handlePageSpeedTest(http::ResponseWriter& w, http::Request& r);

}  // namespace zv
