/*
 * Turns HTTP requests about report templates into calls on the template store and writes the
 * outcome as one JSON object. A failed store call ends the request early with a 400 answer, before
 * the object is opened. On success the handler opens the object, adds its keys in order and lets
 * one shared helper close and send it. Routes that change something make the change first and read
 * the active id and the list afterwards, so the client gets the state as it now stands. The
 * preview saves nothing: it picks a template and renders it over the last report or a built-in
 * sample.
 */
#include "api/template_routes.h"

#include <string>
#include <vector>

#include "api/answers.h"
#include "api/request_body.h"
#include "report/audit_template.h"
#include "report/template_render.h"
#include "report/template_store.h"
#include "state/state.h"
#include "state/types.h"

namespace zv {

namespace {

// The address of the sample report that the preview falls back to before any crawl.
constexpr const char* kSampleSiteURL = "https://example.com";

// The answers are maps, so their keys are written in ascending byte order; the records inside
// keep their own field order.
void writeTemplateList(json::Writer& out) {
  // Called last by its users, because "templates" sorts after "active", "dir", "ok" and
  // "template".
  out.key("templates");
  json::write(out, listAuditTemplates());
}

// Expects the object the handler opened and every key already written; nothing can be added after
// this.
void answer(http::ResponseWriter& w, json::Writer& out) {
  out.endObject();
  writeJSONText(w, out.str());
}

// Unknown ids, refused saves and undecodable bodies all get the same status, so only the text
// tells them apart.
void answerError(http::ResponseWriter& w, const Error& err) { http::writeError(w, 400, err.text()); }

// The body's "id" (and nothing else), tolerant of any body.
std::string bodyID(const std::string& body) {
  // Stays empty when the body has no "id"; the store call then receives an empty id.
  std::string id;
  (void)readBodyObject(body, [&](json::Reader& reader, std::string_view key) {
    if (key == "id") {
      reader.read(id);
    } else {
      reader.skip();
    }
  });
  return id;
}

// Goes through a whole JSON document because the template's conversion takes a document, not a
// reader.
void readTemplate(json::Reader& reader, AuditTemplate& out) {
  nlohmann::json doc;
  reader.readValue(doc);
  json::fromJSON(doc, out);
}

// A site with one page and a few figures, so a template shows what its blocks write.
AuditReport sampleAuditReport() {
  AuditReport r;
  r.SiteURL = kSampleSiteURL;
  r.SiteInfo.BaseURL = kSampleSiteURL;
  r.SiteInfo.UniqueChecked = true;
  r.SiteInfo.UniquePercent = 75.0;
  r.SiteInfo.PSPerformance = 69;
  r.SiteInfo.PSMobilePerformance = 56;
  PageResult page;
  page.URL = std::string(kSampleSiteURL) + "/";
  page.Status = 200;
  page.Title = "Главная";
  page.Desc = "Описание страницы";
  page.H1 = "Главная";
  r.Rows.push_back(std::move(page));
  return r;
}

}  // namespace

void handleTemplatesList(http::ResponseWriter& w, http::Request&) {
  json::Writer out;
  out.beginObject();
  out.field("active", activeTemplateID());
  out.field("dir", auditTemplatesDir());
  out.field("ok", true);
  writeTemplateList(out);
  answer(w, out);
}

void handleTemplatesGet(http::ResponseWriter& w, http::Request& r) {
  TemplateLookup found = getAuditTemplate(r.query("id"));
  if (found.err) {
    answerError(w, found.err);
    return;
  }
  json::Writer out;
  out.beginObject();
  // A bool here: whether this template is the active one. In the list, save, delete and active
  // answers the same key holds the active id itself.
  out.field("active", activeTemplateID() == found.tmpl.ID);
  out.field("built_in", found.builtIn);
  out.field("ok", true);
  out.key("template");
  json::write(out, found.tmpl);
  answer(w, out);
}

void handleTemplatesSave(http::ResponseWriter& w, http::Request& r) {
  AuditTemplate tmpl;
  bool activate = false;
  // Unlike the other routes, a decode error is not ignored: a half-read template must not reach
  // the store. Activation waits until after the save, so the two keys may come in either order.
  Error decoded = readBodyObject(r.body, [&](json::Reader& reader, std::string_view key) {
    if (key == "template") {
      readTemplate(reader, tmpl);
    } else if (key == "activate") {
      reader.read(activate);
    } else {
      reader.skip();
    }
  });
  if (decoded) {
    answerError(w, decoded);
    return;
  }
  // tmpl is moved from here; the id to activate and the answer come from saved.value.
  Result<AuditTemplate> saved = saveAuditTemplate(std::move(tmpl));
  if (saved.err) {
    answerError(w, saved.err);
    return;
  }
  // The template is stored whether or not it can be made the active one.
  if (activate) (void)setActiveTemplateID(saved.value.ID);
  json::Writer out;
  out.beginObject();
  // Read back after the attempt to activate, so a failed activation shows as another id than the
  // saved template's.
  out.field("active", activeTemplateID());
  out.field("ok", true);
  out.key("template");
  json::write(out, saved.value);
  writeTemplateList(out);
  answer(w, out);
}

void handleTemplatesDuplicate(http::ResponseWriter& w, http::Request& r) {
  std::string id, name;
  (void)readBodyObject(r.body, [&](json::Reader& reader, std::string_view key) {
    if (key == "id") {
      reader.read(id);
    } else if (key == "name") {
      reader.read(name);
    } else {
      reader.skip();
    }
  });
  Result<AuditTemplate> copy = duplicateAuditTemplate(id, name);
  if (copy.err) {
    answerError(w, copy.err);
    return;
  }
  json::Writer out;
  out.beginObject();
  out.field("ok", true);
  out.key("template");
  json::write(out, copy.value);
  writeTemplateList(out);
  answer(w, out);
}

void handleTemplatesDelete(http::ResponseWriter& w, http::Request& r) {
  // Must run before the active id and the list are read below, or the answer would describe the
  // store before the deletion.
  if (Error err = deleteAuditTemplate(bodyID(r.body))) {
    answerError(w, err);
    return;
  }
  json::Writer out;
  out.beginObject();
  out.field("active", activeTemplateID());
  out.field("ok", true);
  writeTemplateList(out);
  answer(w, out);
}

void handleTemplatesActive(http::ResponseWriter& w, http::Request& r) {
  if (r.method == "POST") {
    if (Error err = setActiveTemplateID(bodyID(r.body))) {
      answerError(w, err);
      return;
    }
  }
  json::Writer out;
  out.beginObject();
  out.field("active", activeTemplateID());
  out.field("ok", true);
  writeTemplateList(out);
  answer(w, out);
}

void handleTemplatesPreview(http::ResponseWriter& w, http::Request& r) {
  std::string id;
  AuditTemplate tmpl;
  (void)readBodyObject(r.body, [&](json::Reader& reader, std::string_view key) {
    if (key == "id") {
      reader.read(id);
    } else if (key == "template") {
      readTemplate(reader, tmpl);
    } else {
      reader.skip();
    }
  });
  // A posted template that has an ID wins: with template "t1" and id "t2", "t1" is rendered and
  // "t2" is not looked up. The stored one is fetched only when the posted ID is empty and an id
  // was sent.
  if (tmpl.ID.empty() && !id.empty()) {
    TemplateLookup found = getAuditTemplate(id);
    if (found.err) {
      answerError(w, found.err);
      return;
    }
    tmpl = std::move(found.tmpl);
  }
  // Also covers a body that gave no usable template, so the preview still has something to render.
  if (!validAuditTemplate(tmpl)) tmpl = defaultTechnicalAuditTemplate();

  // A copy of the last report (its rows shared, not copied) with the current issue library.
  AppState& state = appState();
  StoredAuditReport report = state.read([](const AppState::Fields& f) { return f.report; });
  std::string text;
  // The sample is chosen by the absence of rows, so a report that holds other data but no page
  // also gets it.
  if (report.Rows.empty()) {
    text = renderAuditTemplate(tmpl, sampleAuditReport());
  } else {
    report.Issues = state.snapIssues();
    text = renderAuditTemplate(tmpl, report);
  }

  json::Writer out;
  out.beginObject();
  out.field("ok", true);
  out.field("preview", text);
  answer(w, out);
}

}  // namespace zv
