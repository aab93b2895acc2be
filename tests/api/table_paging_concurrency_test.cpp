// Paging through the result tables while a thread stores rows as a crawl does (page row, its
// error row, its links): every answer describes one consistent list. Run under ThreadSanitizer
// with the ZV_TSAN build.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/api.h"
#include "platform/http.h"
#include "state/state.h"
#include "state/types.h"

using namespace zv;

namespace {

// Calls the handler in process, without a socket. A body that is not JSON makes parse throw, which
// fails the test as well.
nlohmann::json get(const http::Handler& table, const std::string& target) {
  http::Request r;
  r.method = "GET";
  r.setTarget(target);
  http::BufferedWriter w;
  table(w, r);
  EXPECT_EQ(w.status(), 200) << target << " " << w.body();
  return nlohmann::json::parse(w.body());
}

}  // namespace

TEST(TablePagingConcurrencyTest, ConsistentPagesWhileRowsAreAppended) {
  const http::Handler table = buildDesktopHandler();
  AppState& st = appState();
  // The state is shared by the whole process, so rows of earlier tests have to go before the
  // crawler thread starts.
  st.reset();
  constexpr int kRows = 3000;
  std::atomic<bool> done{false};
  std::thread crawler([&] {
    for (int i = 0; i < kRows; ++i) {
      PageResult p;
      p.URL = "https://site.test/page/" + std::to_string(i);
      p.Status = i % 10 == 0 ? 404 : 200;
      p.Title = "Страница " + std::to_string(i);
      p.TextSnippet = std::string(300, 't');
      p.TextSnippet.pack();
      // p is moved from here; the error row and the link below use the stored page instead.
      SharedPage stored = st.addInternal(std::move(p));
      if (stored->Status >= 400) st.addError(stored);
      LinkRecord l;
      l.Source = stored->URL;
      l.Target = "https://site.test/page/" + std::to_string((i + 1) % kRows);
      l.IsInternal = true;
      st.addLinks({l});
    }
    done = true;
  });

  int64_t lastTotal = 0;
  int rounds = 0;
  // The rounds after done is set read the complete list at least three times, even if the crawler
  // finishes before the first request.
  while (!done || rounds < 3) {
    for (const char* target : {"/api/table?tab=internal&offset=100&limit=220",
                               "/api/table?tab=internal&filter=4xx&sort=title:desc&limit=50",
                               "/api/table?tab=errors&q=%D1%81%D1%82%D1%80%D0%B0%D0%BD%D0%B8%D1%86%D0%B0",
                               "/api/table?tab=security&q=site.test/page&sort=url&limit=40",
                               "/api/links?offset=10&limit=30"}) {
      const nlohmann::json a = get(table, target);
      const int64_t total = a["total"], offset = a["offset"];
      const int64_t rows = static_cast<int64_t>(a["rows"].size());
      // With offset 100 and limit 220, a total of 250 must give 150 rows and a total of 40 none. A
      // total taken at another moment than the rows would break this.
      EXPECT_EQ(rows, std::max<int64_t>(0, std::min<int64_t>(a["limit"].get<int64_t>(), total - offset)));
      EXPECT_EQ(a["hasMore"], offset + rows < total);
      // Only the unfiltered list is followed from round to round: rows are only added, so its
      // total may never fall.
      if (std::string(target).find("tab=internal&offset") != std::string::npos) {
        EXPECT_GE(total, lastTotal);
        lastTotal = total;
      }
    }
    if (done) ++rounds;
  }
  crawler.join();
  const nlohmann::json all = get(table, "/api/table?tab=internal&limit=1");
  EXPECT_EQ(all["total"], kRows);
  // Every tenth row, beginning with row 0, has status 404, which makes 300 of 3000.
  EXPECT_EQ(get(table, "/api/table?tab=errors&limit=1")["total"], kRows / 10);
  st.reset();
}
