#include "assistant/tovak_tasks.h"

#include <gtest/gtest.h>

#include "assistant/tovak_sites.h"
#include "state/state.h"

namespace zv {
namespace {

class TovakTasksTest : public ::testing::Test {
 protected:
  void SetUp() override { setBase("https://example.com"); }
  void TearDown() override {
    setBase("");
    appState().replaceIssues({});
  }
  static void setBase(const std::string& base) {
    appState().write([&](AppState::Fields& f) {
      f.baseURL = base;
      f.siteInfo.BaseURL = base;
    });
  }
};

std::string step3(const TovakTask& t) { return buildTovakPlan(t)[2]; }

TEST_F(TovakTasksTest, PlanRulesFirstMatchWins) {
  TovakTask title{.Title = "Нет title", .Code = "missing_title"};
  EXPECT_EQ(step3(title), "Собрать список затронутых страниц и их текущие title.");
  TovakTask both{.Title = "404 after redirect", .Code = "broken"};
  EXPECT_EQ(step3(both), "Найти внутренние ссылки на битый URL и источник появления в sitemap.");
  TovakTask alternate{.Title = "Hreflang", .Code = "hreflang_missing_return", .Description = "no alternate link back"};
  EXPECT_EQ(step3(alternate), "Найти изображения без alt на странице.");
  TovakTask speed{.Title = "Slow", .HowToFix = "Improve PageSpeed"};
  EXPECT_EQ(step3(speed), "Разобрать метрики LCP/FCP/CLS/TBT и самые тяжёлые ресурсы.");
  TovakTask none{.Title = "Что-то", .Code = "misc"};
  std::vector<std::string> plan = buildTovakPlan(none);
  ASSERT_EQ(plan.size(), 5u);
  EXPECT_EQ(plan[0], "Подтвердить проблему на URL и сохранить исходные данные как доказательство.");
  EXPECT_EQ(plan[2], "Составить минимальный diff исправления.");
  EXPECT_EQ(plan[3], "После изменения повторить аудит этой страницы в ZerurIVU.");
  EXPECT_EQ(plan[4], "Перед production применением запросить подтверждение пользователя.");
}

TEST_F(TovakTasksTest, Defaults) {
  TovakTask t;
  t.AffectedURLs.assign(250, "https://example.com/a");
  TovakTask n = normalizeTovakTask(t);
  EXPECT_EQ(n.ID.rfind("ft_", 0), 0u);
  EXPECT_EQ(n.Status, "draft");
  EXPECT_EQ(n.BaseURL, "https://example.com");
  EXPECT_EQ(n.URL, "https://example.com/a");
  EXPECT_EQ(n.Title, "Проблема на URL");
  EXPECT_EQ(n.Severity, "normal");
  EXPECT_TRUE(n.Evidence.is_object());
  EXPECT_EQ(n.AffectedURLs.size(), 200u);
  EXPECT_EQ(n.Plan.size(), 5u);
  EXPECT_EQ(n.Verification, defaultTovakVerification());
  EXPECT_EQ(normalizeTovakTask(TovakTask{}).Title, "Задача из аудита");
  EXPECT_EQ(normalizeTovakTask(TovakTask{.Code = "x_code"}).Title, "x_code");
  EXPECT_EQ(normalizeTovakTask(TovakTask{.Status = " weird "}).Status, " weird ");
}

TEST_F(TovakTasksTest, PageProblemTable) {
  struct Case {
    PageResult page;
    const char* code;
  };
  auto page = [](int64_t status, std::string redirect, std::string title, std::string desc, int64_t noAlt,
                 std::vector<std::string> sitemap) {
    PageResult p;
    p.URL = "https://example.com/p";
    p.Status = status;
    p.RedirectTo = std::move(redirect);
    p.Title = std::move(title);
    p.Desc = std::move(desc);
    p.ImgNoAlt = noAlt;
    p.SitemapIssues = std::move(sitemap);
    return p;
  };
  std::vector<Case> cases = {
      {page(0, "", "", "", 0, {}), "no_response"},         {page(503, "", "T", "D", 0, {}), "server_error"},
      {page(404, "", "", "", 0, {}), "not_found"},         {page(301, "/x", "", "", 0, {}), "redirect"},
      {page(200, "", "", "", 0, {}), "missing_title"},     {page(200, "", "T", "", 0, {}), "missing_description"},
      {page(200, "", "T", "D", 2, {}), "missing_alt"},     {page(200, "", "T", "D", 0, {"x"}), "sitemap_issue"},
  };
  for (const Case& c : cases) {
    TovakTask t = tovakTaskFromPage(c.page);
    EXPECT_EQ(t.Code, c.code);
    EXPECT_EQ(t.SourceTab, "internal");
    EXPECT_EQ(t.AffectedURLs, std::vector<std::string>{"https://example.com/p"});
  }
  TovakTask notFound = tovakTaskFromPage(cases[2].page);
  EXPECT_EQ(notFound.Title, "4xx ошибка");
  EXPECT_EQ(notFound.Severity, "high");
  EXPECT_EQ(notFound.Evidence["status"], 404);
  EXPECT_EQ(notFound.Evidence["img_no_alt"], 0);
  EXPECT_TRUE(notFound.Evidence["sitemap_issues"].is_array());
}

TEST_F(TovakTasksTest, SeedingAddsIssuesThenPagesOnce) {
  std::vector<IssueRecord> issues;
  for (int i = 0; i < 3; ++i) {
    IssueRecord r;
    r.Code = "issue_" + std::to_string(i);
    r.Title = "Issue " + std::to_string(i);
    r.Severity = "high";
    for (int k = 0; k < 100; ++k) r.URLs.push_back("https://example.com/i" + std::to_string(k));
    r.Evidence = {{"n", i}};
    issues.push_back(r);
  }
  appState().replaceIssues(issues);
  std::vector<PageResult> pages;
  for (int i = 0; i < 12; ++i) {
    PageResult p;
    p.URL = "https://example.com/page" + std::to_string(i);
    p.Status = i < 10 ? 404 : 200;  // the last two have no problem
    p.Title = "T";
    p.Desc = "D";
    pages.push_back(p);
  }
  std::vector<TovakTask> seed = seedTovakTasks(appState().snapIssues(), pages, 8);
  ASSERT_EQ(seed.size(), 8u);
  EXPECT_EQ(seed[0].Code, "issue_0");
  EXPECT_EQ(seed[0].SourceTab, "issues");
  EXPECT_EQ(seed[0].AffectedURLs.size(), 80u);
  EXPECT_EQ(seed[0].URL, "https://example.com/i0");
  EXPECT_EQ(seed[0].Evidence["n"], 0);
  EXPECT_EQ(seed[3].URL, "https://example.com/page0");
  EXPECT_EQ(seed[7].URL, "https://example.com/page4");

  TovakState store;
  std::vector<TovakTask> added = appendUniqueTovakTasks(store, seed);
  ASSERT_EQ(added.size(), 8u);
  EXPECT_EQ(store.Tasks.front().URL, "https://example.com/page4") << "the batch ends up reversed";
  EXPECT_EQ(store.Tasks.back().Code, "issue_0");
  // Intros are written in candidate order by the caller.
  EXPECT_EQ(seed[0].Title, appState().snapIssues()[0].Title);
  EXPECT_EQ(tovakIntroMessage(added[0]).rfind("Принял FixTask: " + seed[0].Title + "\nURL: https://example.com/i0\n", 0),
            0u);

  std::vector<TovakTask> again = seedTovakTasks(appState().snapIssues(), pages, 8);
  EXPECT_TRUE(appendUniqueTovakTasks(store, again).empty());
  EXPECT_EQ(store.Tasks.size(), 8u);

  // From the open audit's own library (no page rows in this process); none once it is gone.
  EXPECT_EQ(seedTovakTasksFromAudit(8).size(), 3u);
  appState().replaceIssues({});
  EXPECT_TRUE(seedTovakTasksFromAudit(8).empty());
}

TEST_F(TovakTasksTest, DuplicateIdentity) {
  TovakTask base{.BaseURL = "https://example.com", .URL = "https://example.com/a/", .Title = "Нет title",
                 .Code = "missing_title"};
  auto dup = [&](TovakTask other) { return tovakTaskIdentity(other) == tovakTaskIdentity(base); };
  TovakTask t = base;
  t.Code = "MISSING_TITLE";
  EXPECT_TRUE(dup(t));
  t = base;
  t.URL = "HTTPS://EXAMPLE.COM/A#frag";
  EXPECT_TRUE(dup(t));
  t = base;
  t.Title = "  нет TITLE ";
  EXPECT_TRUE(dup(t));
  t = base;
  t.BaseURL = "https://www.example.com/";
  EXPECT_TRUE(dup(t));
  t = base;
  t.URL = "https://www.example.com/a";
  EXPECT_FALSE(dup(t)) << "the URL keeps its www.";
  t = base;
  t.URL = "";
  t.AffectedURLs = {"https://example.com/a"};
  EXPECT_TRUE(dup(t));
  t = base;
  t.BaseURL = "https://example.com:8080";
  EXPECT_FALSE(dup(t));

  TovakState store;
  EXPECT_EQ(appendUniqueTovakTasks(store, {base, t, base}).size(), 2u) << "a batch's duplicates are added once";
  ASSERT_TRUE(findTovakTaskByIdentity(store.Tasks, base));
  EXPECT_FALSE(findTovakTaskByIdentity(store.Tasks, TovakTask{.Title = "x"}));
}

TEST_F(TovakTasksTest, StatusChanges) {
  TovakState store;
  store.Tasks = {TovakTask{.ID = "ft_1", .UpdatedAt = "old", .Status = "draft"},
                 TovakTask{.ID = "ft_2", .UpdatedAt = "old", .Status = "draft"}};
  EXPECT_FALSE(setTovakTaskStatus(store, "ft_1", "draft"));
  EXPECT_EQ(store.Tasks[0].UpdatedAt, "old");
  EXPECT_FALSE(setTovakTaskStatus(store, "ft_1", "done"));
  EXPECT_FALSE(setTovakTaskStatus(store, "", "fixed"));
  EXPECT_FALSE(setTovakTaskStatus(store, "ft_9", "fixed"));
  EXPECT_TRUE(setTovakTaskStatus(store, "ft_2", " fixed "));
  EXPECT_EQ(store.Tasks[1].Status, "fixed");
  EXPECT_NE(store.Tasks[1].UpdatedAt, "old");
  EXPECT_EQ(store.Tasks[0].Status, "draft");
}

TEST_F(TovakTasksTest, IntroAndReplyTexts) {
  TovakTask t{.Status = "draft", .Title = "Нет title", .Plan = {"A", "B"}, .Verification = {"C"}};
  EXPECT_EQ(tovakIntroMessage(t),
            "Принял FixTask: Нет title\nURL: —\nСтатус: draft\n\nПлан:\n1. A\n2. B\n\nПроверка:\n1. C");
  EXPECT_EQ(tovakReply("hi", nullptr),
            "Я на месте. Выбери FixTask или передай проблему из таблицы, и я подготовлю план исправления.");
  EXPECT_EQ(tovakReply("  поправь  ", &t),
            "Зафиксировал. Активная задача: Нет title\nСледующий безопасный шаг: A\n"
            "Production не трогаем без отдельного подтверждения.\nКомментарий учту: поправь");
  TovakTask noPlan{.Title = "X"};
  EXPECT_EQ(tovakReply(" ", &noPlan),
            "Зафиксировал. Активная задача: X\nСледующий безопасный шаг: подтвердить проблему и подготовить diff.\n"
            "Production не трогаем без отдельного подтверждения.");
}

}  // namespace
}  // namespace zv
