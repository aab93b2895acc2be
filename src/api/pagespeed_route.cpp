/*
 * Reads an address and a key from the request body, has the address measured and answers with two
 * scores. An empty address falls back to the crawl's base address, and without either the answer
 * is a 400. Failed measurements answer with "ok" false and an error text from which the key is
 * removed.
 */
#include "api/pagespeed_route.h"

#include <exception>
#include <string>

#include "api/answers.h"
#include "api/request_body.h"
#include "base/utf8.h"
#include "crawler/key_redaction.h"
#include "crawler/pagespeed.h"
#include "state/state.h"
#include "state/types.h"

namespace zv {

namespace {

void answerFailure(http::ResponseWriter& w, const std::string& text) {
  json::Writer out;
  out.beginObject();
  out.field("error", text);
  out.field("ok", false);
  out.endObject();
  writeJSONText(w, out.str());
}

}  // namespace

void handlePageSpeedTest(http::ResponseWriter& w, http::Request& r) {
  std::string url, key;
  (void)readBodyObject(r.body, [&](json::Reader& reader, std::string_view name) {
    if (name == "url") {
      reader.read(url);
    } else if (name == "key") {
      reader.read(key);
    } else {
      reader.skip();
    }
  });
  // Trimmed first, so that an address of spaces alone also falls back.
  url = utf8::trim(url);
  if (url.empty()) url = appState().read([](const AppState::Fields& f) { return f.baseURL; });
  if (url.empty()) {
    http::writeError(w, 400, "url required");
    return;
  }

  SiteInfo measured;
  try {
    measured = fetchPageSpeedInfo(url, key, "mobile");
  } catch (const std::exception& e) {
    // Answered here rather than by the frame, which would write the text (and any key in it)
    // to standard error.
    answerFailure(w, removeKey(e.what(), key));
    return;
  }
  // Failure can also come without an exception, as a text in the result.
  if (!utf8::isBlank(measured.PSError)) {
    answerFailure(w, removeKey(measured.PSError, key));
    return;
  }
  json::Writer out;
  out.beginObject();
  out.field("ok", true);
  out.field("performance", measured.PSPerformance);
  out.field("seo", measured.PSSEO);
  out.endObject();
  writeJSONText(w, out.str());
}

}  // namespace zv
