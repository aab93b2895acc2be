/*
 * Turns audit findings into fix tasks and looks after the task list. Issues and problem pages
 * become candidates, normalizeTovakTask fills their gaps and picks a plan by keyword, and
 * appendUniqueTovakTasks merges them into the state by identity. Changes are made only to the
 * state passed in, so they last only if the caller saves it. The open audit is read for its base
 * URL and, in seedTovakTasksFromAudit, for its issues and pages. The remaining functions compose
 * the assistant's local replies from a task.
 */
#include "assistant/tovak_tasks.h"

#include <unordered_set>

#include "assistant/tovak_sites.h"
#include "assistant/tovak_store.h"
#include "base/strfmt.h"
#include "base/utf8.h"
#include "state/state.h"

namespace zv {

namespace {

constexpr size_t kMaxAffectedURLs = 200;
// Applied while an issue is copied, before the larger limit in normalizeTovakTask: an issue with
// 500 URLs gives a task with its first 80.
constexpr size_t kSeedIssueURLs = 80;

// Keywords must be lower case, because buildTovakPlan searches a lower-cased text. The views and
// pointers own nothing, so they have to refer to text that outlives the table, such as literals.
struct PlanRule {
  std::vector<std::string_view> keywords;
  const char* step3;
  const char* step4;
};

const std::vector<PlanRule>& planRules() {
  // The order is the precedence: a task mentioning both "404" and "sitemap" gets the advice for
  // broken links. Put a narrower rule before a broader one.
  static const std::vector<PlanRule> rules = {
      {{"404", "4xx"},
       "Найти внутренние ссылки на битый URL и источник появления в sitemap.",
       "Выбрать действие: восстановить страницу, поставить 301 на релевантную страницу или убрать ссылку/sitemap URL."},
      {{"5xx"}, "Проверить серверные логи и повторяемость ошибки.", "Исправить причину 5xx до изменения SEO-метаданных."},
      {{"redirect", "301", "302"},
       "Проверить цепочку редиректов и финальный статус.",
       "Сократить цепочку до одного 301 или заменить внутренние ссылки на финальный URL."},
      {{"title"},
       "Собрать список затронутых страниц и их текущие title.",
       "Подготовить уникальные title с ключевой фразой и брендом, без переспама."},
      {{"description"},
       "Собрать страницы без description или с дублями.",
       "Подготовить уникальные description 120-160 символов с понятным оффером страницы."},
      {{"alt", "image"}, "Найти изображения без alt на странице.", "Добавить описательные alt без перечисления ключей."},
      {{"sitemap"},
       "Сверить sitemap с фактическими статусами URL.",
       "Убрать из sitemap не-200, редиректы, noindex и canonicalized URL."},
      {{"pagespeed", "lighthouse", "speed"},
       "Разобрать метрики LCP/FCP/CLS/TBT и самые тяжёлые ресурсы.",
       "Сначала исправлять изображения, критический CSS/JS и кеширование."},
  };
  return rules;
}

constexpr const char* kPlanFallback3 = "Составить минимальный diff исправления.";
constexpr const char* kPlanFallback4 = "После изменения повторить аудит этой страницы в ZerurIVU.";

// Selects the pages that seeding turns into tasks. The conditions must match the rows in
// tovakTaskFromPage: a page let through here without a row there would get an empty title, code
// and severity.
bool isPageProblem(const PageResult& p) {
  return p.Status == 0 || p.Status >= 400 || !p.RedirectTo.empty() || p.Title.empty() || p.Desc.empty() ||
         p.ImgNoAlt > 0 || !p.SitemapIssues.empty();
}

std::string trimLower(std::string_view s) { return utf8::toLower(utf8::trimSpace(s)); }

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

bool isTovakTaskStatus(std::string_view s) {
  // The comparison is exact, including case; setTovakTaskStatus trims before asking.
  return s == "draft" || s == "planned" || s == "in_progress" || s == "fixed" || s == "needs_review";
}

std::vector<std::string> buildTovakPlan(const TovakTask& task) {
  const std::string text = utf8::toLower(task.Code + " " + task.Title + " " + task.Description + " " + task.HowToFix);
  const char* step3 = kPlanFallback3;
  const char* step4 = kPlanFallback4;
  for (const PlanRule& rule : planRules()) {
    bool hit = false;
    // Keywords also match inside longer words, so "alt" is found in "missing_alt". A page task
    // with code "not_found" is recognised through its title, which contains "4xx".
    for (std::string_view k : rule.keywords) hit = hit || text.find(k) != std::string::npos;
    if (hit) {
      step3 = rule.step3;
      step4 = rule.step4;
      break;
    }
  }
  return {"Подтвердить проблему на URL и сохранить исходные данные как доказательство.",
          "Готовить исправление в staging/diff, production не менять без подтверждения.",
          step3,
          step4,
          "Перед production применением запросить подтверждение пользователя."};
}

std::vector<std::string> defaultTovakVerification() {
  return {"Повторно проверить URL в ZerurIVU.", "Убедиться, что статус/метаданные/ссылки соответствуют плану.",
          "Проверить, что DOCX/XLSX отчёт отражает исправление.",
          "Если был серверный деплой, выполнить smoke-check публичного URL."};
}

// Fills gaps only, apart from UpdatedAt, so a task that has a plan keeps it even after its title
// changes. The order matters: the URL is settled before the title that may depend on it, and the
// title before the plan that searches it.
TovakTask normalizeTovakTask(TovakTask t) {
  const std::string now = tovakNow();
  if (t.ID.empty()) t.ID = newTovakID("ft");
  if (t.CreatedAt.empty()) t.CreatedAt = now;
  // Set on every call, so normalising a stored task marks it as changed.
  t.UpdatedAt = now;
  if (utf8::isBlank(t.Status)) t.Status = "draft";
  if (utf8::isBlank(t.BaseURL)) t.BaseURL = currentAuditBaseURL();
  if (utf8::isBlank(t.URL) && !t.AffectedURLs.empty()) t.URL = t.AffectedURLs.front();
  if (utf8::isBlank(t.Title)) {
    // A task with no title takes its code; without a code, the wording depends on whether it has a
    // URL.
    t.Title = !t.Code.empty() ? t.Code : !t.URL.empty() ? "Проблема на URL" : "Задача из аудита";
  }
  if (utf8::isBlank(t.Severity)) t.Severity = "normal";
  // Null, an array or a plain value is replaced, so evidence can be relied on to be a JSON object.
  if (!t.Evidence.is_object()) t.Evidence = nlohmann::json::object();
  if (t.AffectedURLs.size() > kMaxAffectedURLs) t.AffectedURLs.resize(kMaxAffectedURLs);
  if (t.Plan.empty()) t.Plan = buildTovakPlan(t);
  if (t.Verification.empty()) t.Verification = defaultTovakVerification();
  return t;
}

TovakTask tovakTaskFromPage(const PageResult& p) {
  TovakTask t;
  t.SourceTab = "internal";
  t.BaseURL = currentAuditBaseURL();
  t.URL = p.URL;
  struct Row {
    const char* title;
    const char* code;
    const char* severity;
  };
  // The first matching row decides, and a page yields one task: a 404 page without a title is
  // reported as a 4xx error only. The test for 500 must precede the one for 400, or a 503 would be
  // taken for a 4xx.
  Row row{"", "", ""};
  if (p.Status == 0) {
    row = {"URL без ответа", "no_response", "medium"};
  } else if (p.Status >= 500) {
    row = {"5xx ошибка", "server_error", "high"};
  } else if (p.Status >= 400) {
    row = {"4xx ошибка", "not_found", "high"};
  } else if (!p.RedirectTo.empty()) {
    row = {"Редирект", "redirect", "medium"};
  } else if (p.Title.empty()) {
    row = {"Нет title", "missing_title", "normal"};
  } else if (p.Desc.empty()) {
    row = {"Нет description", "missing_description", "normal"};
  } else if (p.ImgNoAlt > 0) {
    row = {"Изображения без alt", "missing_alt", "normal"};
  } else if (!p.SitemapIssues.empty()) {
    row = {"Проблема sitemap", "sitemap_issue", "medium"};
  }
  t.Title = row.title;
  t.Code = row.code;
  t.Severity = row.severity;
  t.Description = p.ErrorText;
  t.AffectedURLs = {p.URL};
  // Evidence records all the signals, including those that lost to an earlier row, so the further
  // problems of the page stay visible.
  t.Evidence = nlohmann::json::object();
  t.Evidence["status"] = p.Status;
  t.Evidence["redirect_to"] = p.RedirectTo;
  t.Evidence["title"] = p.Title;
  t.Evidence["description"] = p.Desc;
  t.Evidence["img_no_alt"] = p.ImgNoAlt;
  t.Evidence["sitemap_issues"] = p.SitemapIssues;
  return t;
}

std::vector<TovakTask> seedTovakTasks(const std::vector<IssueRecord>& issues, const std::vector<PageResult>& pages,
                                      size_t n) {
  std::vector<TovakTask> out;
  // The limit is tested only after a task has been added, so without this line a limit of 0 would
  // still return one task.
  if (n == 0) return out;
  const std::string base = currentAuditBaseURL();
  for (const IssueRecord& issue : issues) {
    TovakTask t;
    t.SourceTab = "issues";
    t.BaseURL = base;
    if (!issue.URLs.empty() && !utf8::isBlank(issue.URLs.front())) t.URL = issue.URLs.front();
    t.Title = issue.Title;
    t.Severity = issue.Severity;
    t.Code = issue.Code;
    t.Description = issue.Description;
    t.HowToFix = issue.HowToFix;
    t.Evidence = issue.Evidence;
    t.AffectedURLs.assign(issue.URLs.begin(), issue.URLs.begin() + std::min(issue.URLs.size(), kSeedIssueURLs));
    out.push_back(normalizeTovakTask(std::move(t)));
    if (out.size() >= n) return out;
  }
  // Pages fill only the room the issues left: with a limit of 5 and 3 issues, at most 2 pages
  // follow. Duplicates are not removed here; appendUniqueTovakTasks does that.
  for (const PageResult& p : pages) {
    if (!isPageProblem(p)) continue;
    out.push_back(normalizeTovakTask(tovakTaskFromPage(p)));
    if (out.size() >= n) return out;
  }
  return out;
}

std::vector<TovakTask> seedTovakTasksFromAudit(size_t n) {
  AppState& st = appState();
  return seedTovakTasks(st.snapIssues(), st.snapInternal(), n);
}

// Id, status and description are left out, so seeding the same finding again meets the existing
// task whatever its progress. The title is included, so a renamed task no longer matches its
// finding.
std::string tovakTaskIdentity(const TovakTask& t) {
  std::string u = utf8::trim(t.URL);
  if (u.empty() && !t.AffectedURLs.empty() && !utf8::isBlank(t.AffectedURLs.front())) u = t.AffectedURLs.front();
  std::string id = tovakTaskSiteKey(t);
  // The separator keeps neighbouring fields apart: code "ab" with an empty URL must not equal code
  // "a" with URL "b".
  id += '\0';
  id += trimLower(t.Code);
  id += '\0';
  id += utf8::toLower(normalizeTovakSiteURL(u));
  id += '\0';
  id += trimLower(t.Title);
  return id;
}

std::optional<TovakTask> findTovakTaskByIdentity(const std::vector<TovakTask>& tasks, const TovakTask& task) {
  const std::string want = tovakTaskIdentity(task);
  for (const TovakTask& t : tasks) {
    if (tovakTaskIdentity(t) == want) return t;
  }
  return std::nullopt;
}

std::vector<TovakTask> appendUniqueTovakTasks(TovakState& state, const std::vector<TovakTask>& candidates) {
  std::unordered_set<std::string> known;
  for (const TovakTask& t : state.Tasks) known.insert(tovakTaskIdentity(t));
  std::vector<TovakTask> added;
  for (const TovakTask& c : candidates) {
    // A single insert both tests and records the identity, so repeats within the batch are caught
    // too. With X stored and candidates A, B, A, the result is A, B and the list becomes B, A, X.
    if (!known.insert(tovakTaskIdentity(c)).second) continue;
    added.push_back(c);
  }
  // Each added candidate goes in front, so the batch ends up reversed at the top.
  state.Tasks.insert(state.Tasks.begin(), added.rbegin(), added.rend());
  return added;
}

bool setTovakTaskStatus(TovakState& state, std::string_view taskID, std::string_view status) {
  // Without this check, a blank id could match a stored task that has a blank id.
  if (utf8::isBlank(taskID)) return false;
  const std::string s = utf8::trim(status);
  if (!isTovakTaskStatus(s)) return false;
  for (TovakTask& t : state.Tasks) {
    if (t.ID != taskID) continue;
    // An unchanged status returns false and leaves UpdatedAt alone. The result is the same for an
    // unknown id or status, so false tells the caller only that there is nothing to save.
    if (t.Status == s) return false;
    t.Status = s;
    t.UpdatedAt = tovakNow();
    return true;
  }
  return false;
}

std::string tovakIntroMessage(const TovakTask& t) {
  std::vector<std::string> lines = {"Принял FixTask: " + t.Title,
                                    "URL: " + (utf8::isBlank(t.URL) ? std::string("—") : t.URL),
                                    "Статус: " + t.Status, "", "План:"};
  for (size_t i = 0; i < t.Plan.size(); ++i) lines.push_back(strf("%zu. %s", i + 1, t.Plan[i].c_str()));
  lines.push_back("");
  lines.push_back("Проверка:");
  for (size_t i = 0; i < t.Verification.size(); ++i) {
    lines.push_back(strf("%zu. %s", i + 1, t.Verification[i].c_str()));
  }
  return joinLines(lines);
}

std::string tovakReply(std::string_view userText, const TovakTask* task) {
  if (!task) return "Я на месте. Выбери FixTask или передай проблему из таблицы, и я подготовлю план исправления.";
  std::string out = "Зафиксировал. Активная задача: " + task->Title + "\n";
  out += "Следующий безопасный шаг: ";
  // Only the first plan step is quoted; a task with no plan, or with a blank first step, gets the
  // general wording.
  if (!task->Plan.empty() && !utf8::isBlank(task->Plan.front())) {
    out += task->Plan.front();
  } else {
    out += "подтвердить проблему и подготовить diff.";
  }
  out += "\nProduction не трогаем без отдельного подтверждения.";
  if (!utf8::isBlank(userText)) out += "\nКомментарий учту: " + utf8::trim(userText);
  return out;
}

std::string withTovakServiceFailure(std::string localText, const Error& serviceError) {
  std::string reason = utf8::trim(serviceError.text());
  while (!reason.empty() && reason.back() == '.') reason.pop_back();
  // Trailing periods are removed above because the sentence below adds its own. An error text that
  // was empty or nothing but periods would leave a gap, so a general reason takes its place.
  if (reason.empty()) reason = "нет ответа";
  return localText + "\n\nСервис ассистента недоступен: " + reason + ". Ответ подготовлен локально.";
}

}  // namespace zv
