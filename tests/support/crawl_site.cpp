#include "support/crawl_site.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "base/parallel.h"
#include "base/strfmt.h"
#include "support/sitemap_fixtures.h"

namespace zv::test {

namespace {

std::string page(const std::string& title, const std::string& head, const std::string& body) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title + "</title>" + head +
         "</head><body><h1>" + title + "</h1>" + body + "</body></html>";
}

std::string link(const std::string& href) { return "<a href=\"" + href + "\">" + href + "</a> "; }

}  // namespace

CrawlFixtureSite::CrawlFixtureSite(std::string outsideBase) : outsideBase_(std::move(outsideBase)) {
  auto& s = server_.server;
  s.set_tcp_nodelay(true);
  s.new_task_queue = [] { return new httplib::ThreadPool(64); };
  auto html = [this](httplib::Response& res, const std::string& body) {
    ++hits;
    res.set_content(body, "text/html; charset=utf-8");
  };
  s.Get("/", [=, this](const httplib::Request&, httplib::Response& res) {
    html(res, page("Fixture home", "<meta name=\"description\" content=\"Home page\">",
                   link("/a") + link("/b") + link("/c") + link("/r1") + link("/missing") + link("/error") +
                       link("/noindex") + link("/dup1") + link("/dup2") + link("/deep/1") +
                       link(outsideBase_ + "/ext1") + link(outsideBase_ + "/ext2")));
  });
  s.Get("/a", [=](const httplib::Request&, httplib::Response& res) {
    html(res, page("Page A", "", link("/") + link("/b") + link("/c")));
  });
  s.Get("/b", [=](const httplib::Request&, httplib::Response& res) {
    html(res, page("Page B", "", link("/a") + link("/a")));
  });
  s.Get("/c", [=](const httplib::Request&, httplib::Response& res) {
    html(res, page("Page C", "", link("/a") + link("/b") + link("/slow/1")));
  });
  s.Get("/r1", [this](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 301;
    res.set_header("Location", "/r2");
  });
  s.Get("/r2", [this](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 302;
    res.set_header("Location", "/a");
  });
  s.Get("/missing", [=](const httplib::Request&, httplib::Response& res) {
    html(res, page("Not found", "", ""));
    res.status = 404;
  });
  s.Get("/error", [=](const httplib::Request&, httplib::Response& res) {
    html(res, page("Server error", "", ""));
    res.status = 500;
  });
  s.Get("/noindex", [=](const httplib::Request&, httplib::Response& res) {
    html(res, page("Hidden", "<meta name=\"robots\" content=\"noindex\">", link("/")));
  });
  s.Get("/dup1", [=](const httplib::Request&, httplib::Response& res) {
    html(res, page("Same title", "", link("/dup2")));
  });
  s.Get("/dup2", [=](const httplib::Request&, httplib::Response& res) {
    html(res, page("Same title", "", link("/dup1")));
  });
  s.Get(R"(/deep/(\d+))", [=](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    std::string body = n < 6 ? link(strf("/deep/%d", n + 1)) : "";
    html(res, page(strf("Deep %d", n), "", body));
  });
  s.Get(R"(/slow/(\d+))", [=, this](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    std::this_thread::sleep_for(slowDelay);
    std::string body = n < 40 ? link(strf("/slow/%d", n + 1)) : "";
    html(res, page(strf("Slow %d", n), "", body));
  });
}

std::string CrawlFixtureSite::base() const {
  std::string u = server_.url("/");
  u.pop_back();
  return u;
}

GeneratedSite::GeneratedSite(int pages, int pageBytes)
    : pages_(pages), pageBytes_(pageBytes), plain_(static_cast<size_t>(pages)), packed_(static_cast<size_t>(pages)) {
  // One server thread per client connection (kept alive), and no small-packet delay, so the
  // fixture keeps up with every crawl worker. A connection serves up to 100 requests, as common
  // web servers keep one by default; the server library's own default of 5 made every crawl
  // worker connect again after each fifth page.
  server_.server.set_tcp_nodelay(true);
  server_.server.set_keep_alive_max_count(100);
  server_.server.new_task_queue = [] { return new httplib::ThreadPool(128); };
  packAllPages();
  server_.server.Get(R"(/(p(\d+))?)", [this](const httplib::Request& req, httplib::Response& res) {
    int i = req.matches[2].length() ? std::stoi(req.matches[2]) : 0;
    if (i < 0 || i >= pages_) {
      res.status = 404;
      return;
    }
    // Compressed as a typical web server does, with gzip when the client asks for it. The body
    // goes out through a sized provider, which the server library never compresses again (its
    // own compression would pick its slowest brotli setting and slow the fixture down).
    const bool gzip = req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
    Body sent = body(i, gzip);
    if (gzip) res.set_header("Content-Encoding", "gzip");
    served_ += sent->size();
    res.set_content_provider(sent->size(), "text/html; charset=utf-8",
                             [sent](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(sent->data() + offset, std::min(length, sent->size() - offset));
                             });
  });
}

void GeneratedSite::packAllPages() {
  parallelRanges(packed_.size(), 64, [this](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      packed_[i] = std::make_shared<const std::string>(gzipBytes(pageHTML(static_cast<int>(i))));
    }
  });
}

GeneratedSite::Body GeneratedSite::body(int i, bool gzip) {
  const size_t at = static_cast<size_t>(i);
  if (gzip) return packed_[at];  // made before the server started, never changed
  {
    std::lock_guard<std::mutex> lk(plainMutex_);
    if (plain_[at]) return plain_[at];
  }
  // Made outside the lock; two first requests of one page at once make it twice, the same.
  Body made = std::make_shared<const std::string>(pageHTML(i));
  std::lock_guard<std::mutex> lk(plainMutex_);
  if (!plain_[at]) plain_[at] = made;
  return plain_[at];
}

std::string GeneratedSite::pageHTML(int i) const {
  std::string body;
  body.reserve(static_cast<size_t>(pageBytes_) + 4096);
  body += strf("<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Страница %d — каталог</title>"
               "<meta name=\"description\" content=\"Описание страницы %d\">"
               "<link rel=\"canonical\" href=\"/p%d\"><link rel=\"stylesheet\" href=\"/s.css\">"
               "</head><body><header><nav>",
               i, i, i);
  for (int k = 1; k <= 20; ++k) body += strf("<a href=\"/p%d\">Раздел %d</a> ", (i + k) % pages_, k);
  body += "</nav></header><main><h1>Заголовок страницы</h1>";
  int para = 0;
  while (static_cast<int>(body.size()) < pageBytes_) {
    // About one outside link every five paragraphs, as on a typical article page.
    std::string outsideLink = para % 5 == 0 ? strf(" (<a href=\"http://outside.invalid/x%d\">источник</a>)", para % 7) : "";
    body += strf("<h2>Подраздел %d</h2><p>Текст абзаца %d с <b>выделением</b>%s, чтобы страница была похожа на "
                 "настоящую. Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
                 "incididunt ut labore et dolore magna aliqua.</p><img src=\"/i%d.png\" alt=\"рисунок\">",
                 para, para, outsideLink.c_str(), para % 5);
    ++para;
  }
  body += "</main><footer>© fixture</footer></body></html>";
  return body;
}

}  // namespace zv::test
