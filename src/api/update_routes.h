#pragma once
// The release check, self-update and usage-event routes.

#include "platform/http.h"

namespace zv {

void handleVersion(http::ResponseWriter& w, http::Request& r);
void handleUpdateApply(http::ResponseWriter& w, http::Request& r);
void handleTelemetryEvent(http::ResponseWriter& w, http::Request& r);

}  // namespace zv
