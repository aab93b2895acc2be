#pragma once
// The routes that serve the page, the report page and their asset folders.

#include "platform/http.h"

namespace zv {

void handleIndex(http::ResponseWriter& w, http::Request& r);   // "/" and every path no other route takes
void handleReport(http::ResponseWriter& w, http::Request& r);  // exactly "/report"
void handleFontAsset(http::ResponseWriter& w, http::Request& r);    // "/assets/fonts/"
void handleIconAsset(http::ResponseWriter& w, http::Request& r);    // "/assets/icons/"
void handleVendorAsset(http::ResponseWriter& w, http::Request& r);  // "/assets/vendor/"

}  // namespace zv
