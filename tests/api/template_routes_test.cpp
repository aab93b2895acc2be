// The audit template routes in process, through the route table, with the per-user
// configuration folder in a temporary folder of each test.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api.h"
#include "base/json.h"
#include "platform/http.h"
#include "report/audit_template.h"
#include "report/template_render.h"
#include "report/template_store.h"
#include "state/state.h"
#include "state/types.h"
#include "support/config_home.h"
#include "support/route_call.h"

using namespace zv;
namespace fs = std::filesystem;

namespace {

using Answer = test::RouteAnswer;

Answer call(const std::string& method, const std::string& target, const std::string& body = "") {
  return test::callRoute(method, target, body);
}

// Checks what every successful JSON answer must have before handing back the value: status 200,
// the exact content type and a closing newline. The EXPECT macros don't stop the test, so a failed
// parse still returns `j`. parseJSON gives a false value on success. Some tests call this for the
// checks alone and drop the result.
nlohmann::json parsed(const Answer& a) {
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.contentType, "application/json");
  EXPECT_EQ(a.body.back(), '\n');
  nlohmann::json j;
  EXPECT_FALSE(json::parseJSON(a.body, j)) << a.body;
  return j;
}

// Keeps the order of the answer, so callers can compare whole lists as well as sizes. The answer
// must hold a "templates" key, because operator[] on a const json doesn't add a missing one. An
// entry without an id shows up as an empty string rather than being skipped.
std::vector<std::string> listedIDs(const nlohmann::json& answer) {
  std::vector<std::string> ids;
  for (const auto& t : answer["templates"]) ids.push_back(t.value("id", ""));
  return ids;
}

// A template with one text block whose body shows the report's figures.
const char* kFiguresTemplate =
    R"({"id":"figures","name":"Цифры","blocks":[{"id":"note","type":"static_text","enabled":true,)"
    R"("show_when":"always","body":"{{site_url}}|{{unique_percent}}|{{pagespeed_desktop}}|{{pagespeed_mobile}}|{{issue_count}}"}]})";

class TemplateRoutesTest : public testing_support::ConfigHomeTest {
 protected:
  // The base fixture sets up first; then the report state is emptied, since appState() is shared
  // by the tests in this process and an earlier crawl would change what the previews render.
  void SetUp() override {
    ConfigHomeTest::SetUp();
    clearReport();
  }
  // Runs in the reverse order of SetUp, so no report or issues are left for a later test.
  void TearDown() override {
    clearReport();
    ConfigHomeTest::TearDown();
  }
  // The issues are held apart from the report fields and need their own call. Resetting the report
  // alone would leave an old issue count behind.
  static void clearReport() {
    appState().write([](AppState::Fields& f) {
      f.report = StoredAuditReport{};
      f.baseURL.clear();
    });
    appState().replaceIssues({});
  }
  // Lists the paths of files and folders at every depth under the test's root. Two listings are
  // equal when nothing was created, removed or renamed between them; contents aren't compared.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) out.push_back(e.path().string());
    return out;
  }

};

}  // namespace

TEST_F(TemplateRoutesTest, ListAndGetBeforeAnyUserTemplate) {
  for (const char* method : {"GET", "POST"}) {
    nlohmann::json list = parsed(call(method, "/api/templates/list"));
    EXPECT_EQ(list["ok"], true);
    EXPECT_EQ(list["active"], kBuiltInTemplateID);
    EXPECT_EQ(list["dir"], (rootPath() / "ZerurIVU" / "templates").string());
    EXPECT_EQ(listedIDs(list), std::vector<std::string>{std::string(kBuiltInTemplateID)});
  }
  // rfind with position 0 can match only at the start, so this is a "starts with" check. It looks
  // at the raw text because parsing would lose the order of the keys.
  Answer list = call("GET", "/api/templates/list");
  EXPECT_EQ(list.body.rfind("{\"active\":\"technical_audit_default\",\"dir\":", 0), 0u) << list.body;

  // No id, a blank id and the built-in id all answer the built-in template.
  for (const char* target : {"/api/templates/get", "/api/templates/get?id=", "/api/templates/get?id=technical_audit_default"}) {
    Answer a = call("GET", target);
    nlohmann::json got = parsed(a);
    EXPECT_EQ(got["built_in"], true) << target;
    EXPECT_EQ(got["active"], true) << target;
    // Compares the whole body byte for byte, which also fixes the key order and shows that the
    // route serialises the template the way json::toJSON does.
    EXPECT_EQ(a.body, "{\"active\":true,\"built_in\":true,\"ok\":true,\"template\":" +
                          json::toJSON(defaultTechnicalAuditTemplate()) + "}\n");
  }

  // An unknown id is refused in plain text and doesn't fall back to the built-in template as a
  // blank id does.
  Answer missing = call("GET", "/api/templates/get?id=nothing_here");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.contentType, "text/plain; charset=utf-8");
  EXPECT_FALSE(missing.body.empty());
}

TEST_F(TemplateRoutesTest, SaveActivateAndSwitchTheActiveTemplate) {
  // The posted body is put together around kFiguresTemplate, which is itself a complete JSON
  // object, so only the outer brace has to be closed.
  Answer saved = call("POST", "/api/templates/save", std::string(R"({"activate":true,"template":)") + kFiguresTemplate + "}");
  nlohmann::json s = parsed(saved);
  EXPECT_EQ(s["active"], "figures");
  EXPECT_EQ(s["template"]["id"], "figures");
  EXPECT_EQ(s["template"]["version"], "1.0");  // filled in by the store
  // The order counts here: the built-in template comes first, then the saved one.
  EXPECT_EQ(listedIDs(s), (std::vector<std::string>{"technical_audit_default", "figures"}));
  EXPECT_EQ(saved.body.rfind("{\"active\":\"figures\",\"ok\":true,\"template\":{\"id\":\"figures\",", 0), 0u)
      << saved.body;

  nlohmann::json got = parsed(call("GET", "/api/templates/get?id=figures"));
  EXPECT_EQ(got["built_in"], false);
  EXPECT_EQ(got["active"], true);

  // Reading the active template, even with a body naming another, changes nothing.
  for (const char* method : {"GET", "PUT"}) {
    nlohmann::json a = parsed(call(method, "/api/templates/active", R"({"id":"technical_audit_default"})"));
    EXPECT_EQ(a["active"], "figures") << method;
    EXPECT_EQ(listedIDs(a).size(), 2u);
  }
  // Asks the store directly, so the check doesn't rest on what the route reported.
  EXPECT_EQ(activeTemplateID(), "figures");

  nlohmann::json back = parsed(call("POST", "/api/templates/active", R"({"id":"technical_audit_default"})"));
  EXPECT_EQ(back["active"], "technical_audit_default");
  EXPECT_EQ(parsed(call("POST", "/api/templates/active", R"({"id":"figures"})"))["active"], "figures");

  // A refused switch must leave the earlier choice in place, not clear it or fall back to the
  // built-in template.
  Answer unknown = call("POST", "/api/templates/active", R"({"id":"nothing_here"})");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(activeTemplateID(), "figures");

  // Saving without activate leaves the active template as it is.
  nlohmann::json other = parsed(call("POST", "/api/templates/save",
                                     R"({"template":{"id":"other","name":"Другой","blocks":[{"id":"b","type":"static_text","enabled":true,"body":"x"}]}})"));
  EXPECT_EQ(other["active"], "figures");
}

TEST_F(TemplateRoutesTest, SaveRefusals) {
  struct Case {
    std::string body;
    std::string text;
  };
  // Offsets count from 0. In the second case the text `{"template":{"id":"x"` is 21 characters
  // long, so offset 21 is the end of the input, where a comma or a brace was still expected. The
  // array case parses but isn't an object, so its message has no offset. The last case shows that
  // the id "%%%" gets the same refusal as the built-in id.
  const std::vector<Case> cases = {
      {"", "invalid JSON at offset 0: unexpected end of input"},
      {R"({"template":{"id":"x")", "invalid JSON at offset 21: expected ',' or '}' after an object member"},
      {"[1]", "invalid JSON: the request body is not an object"},
      {R"({"template":{"id":"technical_audit_default","name":"X","blocks":[{"id":"b","type":"static_text"}]}})",
       "built-in template cannot be overwritten"},
      {R"({"template":{"id":"%%%","name":"X"}})", "built-in template cannot be overwritten"},
  };
  for (const Case& c : cases) {
    Answer a = call("POST", "/api/templates/save", c.body);
    EXPECT_EQ(a.status, 400) << c.body;
    EXPECT_EQ(a.contentType, "text/plain; charset=utf-8") << c.body;
    EXPECT_EQ(a.body, c.text + "\n") << c.body;
  }
  // The one remaining entry is the built-in template, so none of the refused bodies was stored.
  EXPECT_EQ(listAuditTemplates().size(), 1u);

  // These routes change the store and must refuse GET, unlike list, get and preview, which answer
  // it.
  for (const char* route : {"save", "duplicate", "delete"}) {
    Answer a = call("GET", std::string("/api/templates/") + route);
    EXPECT_EQ(a.status, 405) << route;
    EXPECT_EQ(a.body, "{\"ok\":false,\"message\":\"method not allowed\"}\n");
  }
}

TEST_F(TemplateRoutesTest, DuplicateAndDelete) {
  // Activated on purpose: the deletion further down has to remove the template in use.
  parsed(call("POST", "/api/templates/save", std::string(R"({"activate":true,"template":)") + kFiguresTemplate + "}"));

  Answer dup = call("POST", "/api/templates/duplicate", R"({"id":"figures"})");
  nlohmann::json d = parsed(dup);
  const std::string copyID = d["template"].value("id", "");
  EXPECT_NE(copyID, "figures");
  EXPECT_EQ(d["template"]["name"], "Цифры - копия");
  // The three are the built-in template, "figures" and its copy.
  EXPECT_EQ(listedIDs(d).size(), 3u);
  EXPECT_FALSE(d.contains("active"));
  EXPECT_EQ(dup.body.rfind("{\"ok\":true,\"template\":{", 0), 0u);

  // An empty id duplicates the built-in template, and the given name is stored without its outer
  // spaces.
  nlohmann::json named = parsed(call("POST", "/api/templates/duplicate", R"({"id":"","name":" Моя копия "})"));
  EXPECT_EQ(named["template"]["name"], "Моя копия");
  // The expected template goes through text and back so that both sides are json values and key
  // order doesn't matter.
  EXPECT_EQ(named["template"]["blocks"], nlohmann::json::parse(json::toJSON(defaultTechnicalAuditTemplate()))["blocks"]);

  EXPECT_EQ(call("POST", "/api/templates/duplicate", R"({"id":"nothing_here"})").status, 400);

  // Deleting the active template falls back to the built-in one.
  nlohmann::json del = parsed(call("POST", "/api/templates/delete", R"({"id":"figures"})"));
  EXPECT_EQ(del["active"], "technical_audit_default");
  // Four templates existed before the deletion: the built-in one, "figures" and two copies. Both
  // copies must survive.
  EXPECT_EQ(listedIDs(del).size(), 3u);
  EXPECT_FALSE(fs::exists(rootPath() / "ZerurIVU" / "templates" / "figures.json"));

  // A body that is empty or doesn't decode is handled as if it named the built-in template, so it
  // gets this refusal and not the JSON error that the save route gives.
  for (const char* body : {"", "not json", R"({"id":"technical_audit_default"})"}) {
    Answer a = call("POST", "/api/templates/delete", body);
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_EQ(a.body, "built-in template cannot be deleted\n") << body;
  }
}

TEST_F(TemplateRoutesTest, PreviewBeforeAnyCrawlRendersTheSampleSite) {
  // Rebuilds by hand the sample report that the route must use when there is no crawl. A change to
  // the route's sample has to be repeated here, or the rendered texts differ.
  AuditReport sample;
  sample.SiteURL = "https://example.com";
  sample.SiteInfo.BaseURL = "https://example.com";
  sample.SiteInfo.UniqueChecked = true;
  sample.SiteInfo.UniquePercent = 75;
  sample.SiteInfo.PSPerformance = 69;
  sample.SiteInfo.PSMobilePerformance = 56;
  PageResult page;
  page.URL = "https://example.com/";
  page.Status = 200;
  page.Title = "Главная";
  page.Desc = "Описание страницы";
  page.H1 = "Главная";
  sample.Rows.push_back(page);
  const std::string builtIn = renderAuditTemplate(defaultTechnicalAuditTemplate(), sample);

  // An empty body, one that does not decode, and a template without id all preview the
  // built-in template.
  for (const char* body : {"", "{", R"({"template":{"name":"Без id","blocks":[{"id":"b","type":"static_text","body":"x"}]}})"}) {
    nlohmann::json p = parsed(call("POST", "/api/templates/preview", body));
    EXPECT_EQ(p["ok"], true);
    EXPECT_EQ(p["preview"], builtIn) << body;
  }
  EXPECT_EQ(parsed(call("GET", "/api/templates/preview"))["preview"], builtIn);

  const auto before = files();
  nlohmann::json figures = parsed(call("POST", "/api/templates/preview", std::string(R"({"template":)") + kFiguresTemplate + "}"));
  // The fields follow the template's order: site, unique percent, desktop score, mobile score,
  // issues. The percent 75 prints with one decimal as 75.0, the scores 69 and 56 print as whole
  // numbers, and the site address gains a closing slash.
  EXPECT_EQ(figures["preview"], "https://example.com/|75.0|69|56|0\n");
  EXPECT_EQ(files(), before);  // the preview writes nothing
}

TEST_F(TemplateRoutesTest, PreviewOfAStoredTemplateAgainstTheLastCrawl) {
  // Saved without activate, so the built-in template stays active and the previews below must find
  // "figures" by its id.
  parsed(call("POST", "/api/templates/save", std::string(R"({"template":)") + kFiguresTemplate + "}"));

  AuditReport crawled;
  crawled.SiteURL = "https://crawled.test";
  crawled.SiteInfo.BaseURL = "https://crawled.test";
  crawled.SiteInfo.PSPerformance = 91;
  crawled.SiteInfo.PSMobilePerformance = 42;
  PageResult page;
  page.URL = "https://crawled.test/";
  page.Status = 200;
  crawled.Rows.push_back(page);
  // Stores the crawl in the shared state, where the preview route picks it up. The issues aren't
  // part of this report and are set separately below.
  appState().write([&](AppState::Fields& f) { f.report = StoredAuditReport(crawled); });
  std::vector<IssueRecord> issues(2);
  issues[0].Code = "missing_title";
  issues[1].Code = "missing_h1";
  for (IssueRecord& issue : issues) {
    issue.Severity = "high";
    issue.URLs = {"https://crawled.test/"};
    issue.Count = 1;
  }
  appState().replaceIssues(issues);

  // The body's id is used when the posted template has none; a template with an id wins.
  nlohmann::json byID = parsed(call("POST", "/api/templates/preview", R"({"id":"figures","template":{"name":"x"}})"));
  // UniquePercent was never set for this crawl, hence 0.0. The final 2 comes from the two records
  // given to replaceIssues.
  EXPECT_EQ(byID["preview"], "https://crawled.test/|0.0|91|42|2\n");
  nlohmann::json posted = parsed(call(
      "POST", "/api/templates/preview",
      R"({"id":"figures","template":{"id":"p","name":"P","blocks":[{"id":"b","type":"static_text","enabled":true,"show_when":"always","body":"{{pagespeed_mobile}}"}]}})"));
  // Both ids are present, and only the posted block is rendered: the mobile score 42 and nothing
  // from "figures".
  EXPECT_EQ(posted["preview"], "42\n");

  Answer missing = call("POST", "/api/templates/preview", R"({"id":"nothing_here"})");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.contentType, "text/plain; charset=utf-8");

  // A report without page rows falls back to the sample site.
  crawled.Rows.clear();
  // The site address, scores and two issues are still in the state, yet the answer shows the
  // sample's figures and 0 issues. The fallback therefore replaces the whole report, not just the
  // missing rows.
  appState().write([&](AppState::Fields& f) { f.report = StoredAuditReport(crawled); });
  EXPECT_EQ(parsed(call("POST", "/api/templates/preview", R"({"id":"figures"})"))["preview"],
            "https://example.com/|75.0|69|56|0\n");
}
