#pragma once
// The audit template routes: list, read, save, copy, delete, the active template and the
// preview of a template's report text.

#include "platform/http.h"

namespace zv {

void handleTemplatesList(http::ResponseWriter& w, http::Request& r);
void handleTemplatesGet(http::ResponseWriter& w, http::Request& r);
void handleTemplatesSave(http::ResponseWriter& w, http::Request& r);
void handleTemplatesDuplicate(http::ResponseWriter& w, http::Request& r);
void handleTemplatesDelete(http::ResponseWriter& w, http::Request& r);
// POST sets the active template from the body's "id"; any other method only reads it.
void handleTemplatesActive(http::ResponseWriter& w, http::Request& r);
void handleTemplatesPreview(http::ResponseWriter& w, http::Request& r);

}  // namespace zv
