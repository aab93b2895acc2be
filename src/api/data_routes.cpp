// data, fullreport, history, history/crawl, compare/latest, inlinks and page-links.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/dupes.h"
#include "api/answers.h"
#include "api/crawl_view.h"
#include "api/json_stream.h"
#include "api/link_address_forms.h"
#include "api/view_routes.h"
#include "base/utf8.h"
#include "state/types_json.h"
#include "state/url_rules.h"
#include "storage/crawl_compare.h"
#include "storage/history_store.h"

namespace zv {

namespace {

// Error answer for routes whose clients expect JSON even on failure; the content type and status
// are set before the body is written.
void writeJSONError(http::ResponseWriter& w, int status, std::string_view message) {
  w.header().set("Content-Type", "application/json");
  w.writeHeader(status);
  w.write(json::toJSON(nlohmann::json{{"ok", false}, {"error", std::string(message)}}));
  w.write("\n");
}

}  // namespace

void handleData(http::ResponseWriter& w, http::Request& r) {
  ViewPtr v = crawlDataViewOrAnswer(w, r);
  if (!v) return;
  const std::string tab = r.query("tab");
  // The duplicate tables are picked out first because an empty one is written as null, whereas an
  // empty page list is written as an empty array.
  const PageRows* dupes = tab == "descDupes" ? &v->DescDupes : tab == "titleDupes" ? &v->TitleDupes : nullptr;
  if (dupes) return writeJSONStream(w, [&](json::Writer& jw) { json::writeDupeRows(jw, *dupes); });
  // An absent or unknown tab falls back to the internal pages. The pointer leads into the view,
  // which v keeps alive until the handler ends.
  const PageRows* rows = &v->Internal;
  if (tab == "errors") rows = &v->Errors;
  else if (tab == "external") rows = &v->External;
  writeJSONStream(w, [&](json::Writer& jw) { json::writeRows(jw, *rows); });
}

void handleFullReport(http::ResponseWriter& w, http::Request& r) {
  ViewPtr v = crawlDataViewOrAnswer(w, r);
  if (!v) return;
  // Only the exact value "1" selects the light payload; "true" gives the full one.
  const bool light = r.query("light") == "1";
  writeJSONStream(w, [&](json::Writer& jw) { v->writeFullReportPayload(jw, light); });
}

void handleHistory(http::ResponseWriter& w, http::Request&) {
  Result<HistoryListing> listed = ListHistorySummaries();
  if (listed.err) {
    http::writeError(w, 500, listed.err.text());
    return;
  }
  // Files that could not be listed appear under "problems" beside the summaries, and "ok" stays
  // true. Status 500 is left for a failure of the listing as a whole.
  writeJSONStream(w, [&](json::Writer& jw) {
    jw.beginObject();
    jw.key("history");
    jw.beginArray();
    for (const HistorySummary& s : listed.value.summaries) json::write(jw, s);
    jw.endArray();
    jw.field("ok", true);
    jw.key("problems");
    jw.beginArray();
    for (const HistoryFileError& e : listed.value.problems) json::write(jw, e);
    jw.endArray();
    jw.endObject();
  });
}

void handleHistoryCrawl(http::ResponseWriter& w, http::Request& r) {
  std::string id = utf8::trim(r.query("id"));
  // An id of blanks counts as absent, so crawl_id is tried next. If both are blank, the empty id
  // still goes to the history lookup; unlike the other view routes, this one does not turn to the
  // current crawl.
  if (id.empty()) id = utf8::trim(r.query("crawl_id"));
  Result<StoredView> stored = historyCrawlDataView(id);
  if (stored.err) {
    writeCrawlViewError(w, stored.err);
    return;
  }
  const bool light = r.query("light") == "1";
  writeJSONStream(w, [&](json::Writer& jw) {
    stored.value.view->writeFullReportPayload(jw, light, &stored.value.summary);
  });
}

void handleCompareLatest(http::ResponseWriter& w, http::Request&) {
  Result<CompareReport> cmp = compareLatestCrawls();
  if (cmp.err) {
    http::writeError(w, 400, cmp.err.text());
    return;
  }
  writeJSONStream(w, [&](json::Writer& jw) {
    jw.beginObject();
    jw.key("compare");
    json::write(jw, cmp.value);
    jw.field("ok", true);
    // The change rows again, null like the report's own when there is none.
    jw.key("rows");
    if (cmp.value.Rows.empty()) {
      jw.null();
    } else {
      json::write(jw, cmp.value.Rows);
    }
    jw.endObject();
  });
}

void handleInlinks(http::ResponseWriter& w, http::Request& r) {
  const std::string address = r.query("url");
  // A blank address names no page: nothing links to it.
  if (utf8::isBlank(address)) {
    // The view is made even though its links are not needed, so that a bad crawl_id gets the same
    // error answer as with a real address.
    ViewPtr v = crawlDataViewOrAnswer(w, r);
    if (v) writeJSONText(w, "[]");
    return;
  }
  ViewPtr v = crawlDataViewOrAnswer(w, r);
  if (!v) return;
  std::vector<std::string> sources;
  const LinkList::View& links = v->Links;
  {
    // The wanted address is normalized once for the whole loop. The enclosing block ends the
    // matcher's life before the answer is written.
    LinkAddressForms::Matcher match = linkAddressForms().matcher(links, normalizeURLForCompare(address));
    for (size_t i = 0; i < links.size(); ++i) {
      const LinkList::View::AddressTexts t = links.addressTexts(i);
      // Either form of the target is enough: the link is passed over only when neither matches.
      if (!match(t.targetURL) && !match(t.target)) continue;
      std::string_view src = utf8::trimSpace(links.textAt(t.sourceURL));
      // The source falls back to its second form when the first is blank; a link with both blank
      // adds nothing.
      if (src.empty()) src = utf8::trimSpace(links.textAt(t.source));
      if (!src.empty()) sources.emplace_back(src);
    }
  }
  // A page that links to the address three times is listed once.
  writeJSONText(w, json::toJSON(uniqueStrings(sources)));
}

void handlePageLinks(http::ResponseWriter& w, http::Request& r) {
  if (r.method != "GET") {
    writeJSONError(w, 405, "method not allowed");
    return;
  }
  const std::string address = utf8::trim(r.query("url"));
  if (address.empty()) {
    writeJSONError(w, 400, "url is required");
    return;
  }
  ViewPtr v = crawlDataViewOrAnswer(w, r);
  if (!v) return;
  const LinkList::View& links = v->Links;
  // Positions are collected instead of records, so full records are read only for matching links,
  // while they are being written.
  std::vector<size_t> in, internalOut, externalOut;
  {
    // The comparison form trims the address itself, so the trimmed texts need no copies.
    LinkAddressForms::Matcher match = linkAddressForms().matcher(links, normalizeURLForCompare(address));
    for (size_t i = 0; i < links.size(); ++i) {
      const LinkList::View::AddressTexts t = links.addressTexts(i);
      // One text per side is compared here, the second standing in for a blank first, whereas
      // handleInlinks accepts a match of either form. The tests for target and source are
      // independent, so a page's link to itself appears among both its inlinks and its outlinks.
      if (match(match.orWhenBlank(t.target, t.targetURL))) in.push_back(i);
      if (match(match.orWhenBlank(t.source, t.sourceURL))) (links.isInternal(i) ? internalOut : externalOut).push_back(i);
    }
  }
  writeJSONStream(w, [&](json::Writer& jw) {
    // One record is reused for the rows of all three lists, which relies on read replacing what
    // the previous row left in it.
    LinkRecord l;
    auto list = [&](std::string_view key, const std::vector<size_t>& at) {
      jw.key(key);
      jw.beginArray();
      for (size_t i : at) {
        links.read(i, l);
        json::write(jw, l);
      }
      jw.endArray();
    };
    jw.beginObject();
    list("externalOutlinks", externalOut);
    list("inlinks", in);
    list("internalOutlinks", internalOut);
    jw.endObject();
  });
}

}  // namespace zv
