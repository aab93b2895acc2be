/*
 * Builds the built-in audit template in code and converts templates to and from JSON. The builder
 * makes one block at a time through a helper, adds the fields that block needs and appends it, so
 * list order and sort order agree. Writing and reading keep separate field lists that must use the
 * same keys, while one reading list serves both the tolerant and the strict reader. A new block
 * field therefore has to be added to the struct, the writer and the reading list.
 */
#include "report/audit_template.h"

#include "state/version.h"

namespace zv {

namespace {

// Sets the values given for every built-in block; Body, TableSource, MaxRows and the rest keep the
// struct's defaults until the caller fills them.
TemplateBlock block(std::string id, std::string type, bool enabled, std::string title, std::string showWhen,
                    int64_t sortOrder) {
  TemplateBlock b;
  b.ID = std::move(id);
  b.Type = std::move(type);
  b.Enabled = enabled;
  b.Title = std::move(title);
  b.ShowWhen = std::move(showWhen);
  b.SortOrder = sortOrder;
  return b;
}

// Adjacent literals are joined with nothing between them, so a piece that is continued must end in
// a blank or two words would run together.
constexpr const char* kIntroBody =
    "SEO аудит сайта - это комплексный анализ сайта, в ходе которого выявляются все факторы, которые "
    "способствуют или препятствуют высокому ранжированию сайта в поисковых системах.";

// The {{site_url}} placeholder is stored as it stands; nothing in the builder fills it in.
constexpr const char* kWebmasterBody =
    "Сайт {{site_url}} рекомендуется добавить в Яндекс Вебмастер. Сервис покажет владельцу сайта, как "
    "сайт индексируется, сообщит о новых и удалённых из поиска страницах, позволит настроить "
    "индексирование и улучшить представление сайта в результатах поиска.";

}  // namespace

AuditTemplate defaultTechnicalAuditTemplate() {
  AuditTemplate t;
  t.ID = std::string(kBuiltInTemplateID);
  t.Name = "Технический аудит сайта";
  t.Description = std::string("Дефолтный шаблон технического SEO-аудита ") + kAppDisplayName + ".";
  t.Version = "1.0";
  t.Language = "ru";
  // Starts as an object rather than nlohmann's default null, so it stays a map even if the keys
  // below are removed.
  t.GlobalStyles = nlohmann::json::object();
  t.GlobalStyles["font"] = "Arial";
  t.GlobalStyles["heading_color"] = "4D2469";
  t.GlobalStyles["body_color"] = "000000";

  TemplateBlock intro = block("intro", "static_text", true, "ТЕХНИЧЕСКИЙ АУДИТ ДЛЯ САЙТА", "always", 10);
  intro.Body = kIntroBody;
  t.Blocks.push_back(std::move(intro));

  // The only block built disabled; its condition, variables and place at 20 are stored all the
  // same.
  TemplateBlock summary = block("summary", "summary", false, "Краткое резюме аудита", "list_not_empty:issues", 20);
  summary.Variables = {"issue_count", "critical_count", "high_count"};
  t.Blocks.push_back(std::move(summary));

  TemplateBlock webmaster =
      block("webmaster", "static_text", true, "Добавление сайта в панели Вебмастера", "always", 30);
  webmaster.Body = kWebmasterBody;
  webmaster.Variables = {"site_url"};
  t.Blocks.push_back(std::move(webmaster));

  // The condition packs three parts between colons: a test, a value name and a limit, here
  // score_lt, unique_percent and 90.
  TemplateBlock uniqueness =
      block("uniqueness", "uniqueness", true, "Контент сайта", "score_lt:unique_percent:90", 40);
  uniqueness.Variables = {"unique_percent"};
  t.Blocks.push_back(std::move(uniqueness));

  // IssueCode repeats the code inside the condition, so the two have to be changed together; the
  // sitemap block works the same way.
  TemplateBlock robots =
      block("robots", "issue_block", true, "Индексация сайта - robots.txt", "issue_exists:robots", 50);
  robots.IssueCode = "robots";
  robots.Variables = {"robots_url"};
  t.Blocks.push_back(std::move(robots));

  TemplateBlock sitemap =
      block("sitemap", "issue_block", true, "Индексация сайта - sitemap.xml", "issue_exists:sitemap", 60);
  sitemap.IssueCode = "sitemap";
  sitemap.Variables = {"sitemap_url"};
  t.Blocks.push_back(std::move(sitemap));

  // The condition names a count and TableSource names a list. They are separate names, so renaming
  // one does not carry over to the other.
  TemplateBlock status =
      block("status_errors", "url_table", true, "Коды ответа HTTP", "count_gt:http_status_issue_count:0", 70);
  status.TableSource = "http_errors";
  status.Columns = {"url", "status"};
  status.MaxRows = 20;
  t.Blocks.push_back(std::move(status));

  // 75 places this block between 70 and 80 without renumbering its neighbours.
  TemplateBlock security =
      block("security_issues", "url_table", true, "Безопасность", "count_gt:security_issue_count:0", 75);
  security.TableSource = "security_issues";
  security.Columns = {"url", "status", "finding"};
  security.MaxRows = 20;
  t.Blocks.push_back(std::move(security));

  TemplateBlock titles = block("duplicate_titles", "issue_block", true, "Дублированный тэг title",
                               "issue_exists:duplicate_title", 80);
  titles.IssueCode = "duplicate_title";
  titles.MaxRows = 10;
  t.Blocks.push_back(std::move(titles));

  // Unlike the title block, this one is shown by a count above 0 rather than by issue_exists,
  // while IssueCode still names the duplicates.
  TemplateBlock descs = block("duplicate_descriptions", "issue_block", true, "Дублированный тэг description",
                              "count_gt:description_problem_count:0", 90);
  descs.IssueCode = "duplicate_description";
  descs.MaxRows = 10;
  t.Blocks.push_back(std::move(descs));

  TemplateBlock external = block("external_links", "url_table", true, "Исходящие ссылки с домена",
                                 "list_not_empty:external_urls", 100);
  external.TableSource = "external_urls";
  external.Columns = {"url"};
  external.MaxRows = 10;
  t.Blocks.push_back(std::move(external));

  TemplateBlock pagespeed = block("pagespeed", "pagespeed", true, "Оптимизация сайта по скорости загрузки",
                                  "issue_exists:pagespeed", 110);
  pagespeed.Variables = {"pagespeed_mobile", "pagespeed_desktop"};
  t.Blocks.push_back(std::move(pagespeed));

  // The marker text sits in Body and the title is empty, so the JSON form leaves the title out and
  // it reads back as empty.
  TemplateBlock split = block("seo_split", "page_break", true, "", "always", 120);
  split.Body = "[[SEO_SPLIT]]";
  t.Blocks.push_back(std::move(split));

  // Has the same type as the disabled summary block; the id and TableSource tell them apart.
  TemplateBlock work = block("priority_work", "summary", true, "Список необходимых работ", "always", 130);
  work.TableSource = "priority_work";
  t.Blocks.push_back(std::move(work));
  return t;
}

namespace json {

// enabled and show_when are written even when false or empty, so a disabled block says so
// outright. A max_rows of 0 or a false page break is left out and reads back as the same zero
// value.
void write(Writer& w, const TemplateBlock& v) {
  w.beginObject();
  w.field("id", v.ID);
  w.field("type", v.Type);
  w.field("enabled", v.Enabled);
  w.field("title", v.Title, Emit::OmitEmpty);
  w.field("body", v.Body, Emit::OmitEmpty);
  w.field("show_when", v.ShowWhen);
  w.field("variables", v.Variables, Emit::OmitEmpty);
  w.field("style", v.Style, Emit::OmitEmpty);
  w.field("table_source", v.TableSource, Emit::OmitEmpty);
  w.field("columns", v.Columns, Emit::OmitEmpty);
  w.field("max_rows", v.MaxRows, Emit::OmitEmpty);
  w.field("image_source", v.ImageSource, Emit::OmitEmpty);
  w.field("page_break_before", v.PageBreakBefore, Emit::OmitEmpty);
  w.field("page_break_after", v.PageBreakAfter, Emit::OmitEmpty);
  w.field("sort_order", v.SortOrder, Emit::OmitEmpty);
  w.field("issue_code", v.IssueCode, Emit::OmitEmpty);
  w.endObject();
}

void write(Writer& w, const AuditTemplate& v) {
  w.beginObject();
  w.field("id", v.ID);
  w.field("name", v.Name);
  w.field("description", v.Description, Emit::OmitEmpty);
  w.field("version", v.Version);
  w.field("language", v.Language);
  w.field("global_styles", v.GlobalStyles, Emit::OmitEmpty);
  // The list is written without OmitEmpty, so "blocks" appears even for a template that has none.
  w.key("blocks");
  write(w, v.Blocks);
  w.endObject();
}

// f gets each key together with the field it fills. The keys must match the writer's letter for
// letter: a misspelt one counts as missing and leaves a zero value without an error, even in the
// strict reader.
template <class Fields>
void readFields(Fields& f, TemplateBlock& out) {
  f("id", out.ID);
  f("type", out.Type);
  f("enabled", out.Enabled);
  f("title", out.Title);
  f("body", out.Body);
  f("show_when", out.ShowWhen);
  f("variables", out.Variables);
  f("style", out.Style);
  f("table_source", out.TableSource);
  f("columns", out.Columns);
  f("max_rows", out.MaxRows);
  f("image_source", out.ImageSource);
  f("page_break_before", out.PageBreakBefore);
  f("page_break_after", out.PageBreakAfter);
  f("sort_order", out.SortOrder);
  f("issue_code", out.IssueCode);
}

// Each key written for a template has its line here, including description and global_styles,
// which the JSON may lack.
template <class Fields>
void readFields(Fields& f, AuditTemplate& out) {
  f("id", out.ID);
  f("name", out.Name);
  f("description", out.Description);
  f("version", out.Version);
  f("language", out.Language);
  f("global_styles", out.GlobalStyles);
  f("blocks", out.Blocks);
}

// With these two, "enabled": "yes" quietly reads as false; decodeStrict reports it instead, so the
// choice of function decides whether a typing mistake is noticed.
void fromJSON(const nlohmann::json& j, TemplateBlock& out) { readTolerant(j, out); }
void fromJSON(const nlohmann::json& j, AuditTemplate& out) { readTolerant(j, out); }
Error decodeStrict(const nlohmann::json& j, AuditTemplate& out) { return readStrict(j, out); }

}  // namespace json

}  // namespace zv
