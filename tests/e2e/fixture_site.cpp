// The browser tests' outside world on 127.0.0.1: a small site to crawl and one recording stub
// that answers for every outside service. Prints "site URL" and "stubs URL", then serves until
// its standard input closes.
//
// Beside it: a large site under /big/, files that are no pages under /files/ and a start page
// below the root under /meta/ (see addLargeSite and addOtherFiles).
//
// The site: / links about, blog, blog posts, contact, products, redirects, a 404, a 500, a page
// whose connection drops, a noindex page, two pages with one title, a slow chain (for stops)
// and its folder page /slow/, where a crawl stays inside the chain,
// and one hostile page whose texts carry markup, quotes and a javascript: link. /drop (an answer
// cut off after its headers) is served but not linked, and so is /switchable, whose status a
// POST of the number to /__switchable sets (200 at first). A third server closes every
// connection without answering until a POST to the site's /__flaky makes it answer with a page.
// Prints "site URL", "stubs URL" and "flaky URL".

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/loopback_server.h"
#include "support/raw_server.h"

namespace {

const char* kHostile = "<img src=x onerror=window.__xss=1>\"'";

std::string page(const std::string& title, const std::string& body, const std::string& head = "") {
  return "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" + title +
         "</title><meta name=\"description\" content=\"Страница " + title +
         " фикстурного сайта для проверки окна.\">" + head + "</head><body><h1>" + title + "</h1>" +
         body + "</body></html>";
}

std::string links(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) out += "<a href=\"" + p + "\">" + p + "</a> ";
  return out;
}

std::atomic<int> switchableStatus{200};

// The whole answer of the flaky server once it has come back.
std::string flakyAnswer() {
  std::string body = page("Вернувшаяся", links({"/"}));
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// /big/: a site of 1,301 addresses, beyond the 500 rows a light report list holds: the folder
// page links 700 pages (every tenth without a title, every 50th noindex) and 600 addresses that
// answer 404, so every count a screen shows can be checked against the whole crawl.
void addLargeSite(httplib::Server& s) {
  std::string index;
  for (int i = 1; i <= 700; ++i) index += "<a href=\"/big/p/" + std::to_string(i) + "\">p" + std::to_string(i) + "</a> ";
  for (int i = 1; i <= 600; ++i) index += "<a href=\"/big/gone/" + std::to_string(i) + "\">g" + std::to_string(i) + "</a> ";
  const std::string folder = page("Большой сайт", index);
  s.Get("/big/", [folder](const httplib::Request&, httplib::Response& res) { res.set_content(folder, "text/html; charset=utf-8"); });
  s.Get(R"(/big/p/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.matches[1]);
    const std::string name = "Страница номер " + std::to_string(n);
    std::string head = n % 50 == 0 ? "<meta name=\"robots\" content=\"noindex\">" : "";
    std::string body = page(name, links({"/big/"}), head);
    if (n % 10 == 0) body.replace(body.find("<title>"), std::string("<title>" + name + "</title>").size(), "");
    res.set_content(body, "text/html; charset=utf-8");
  });
  s.Get(R"(/big/gone/(\d+))", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not found", "text/plain");
  });
}

// /files/: a folder page linking files that are no HTML pages (a music score served as
// application/octet-stream, a gzip archive); /meta/index.html: a start page that is not the
// site's root, with meta tags of its own.
void addOtherFiles(httplib::Server& s) {
  s.Get("/files/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("Файлы", links({"/files/score.ly", "/files/notes.txt.gz", "/files/page"})), "text/html; charset=utf-8");
  });
  s.Get("/files/page", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("Обычная страница", links({"/files/"})), "text/html; charset=utf-8");
  });
  s.Get("/files/score.ly", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("\\version \"2.24.0\"\n\\relative c' { c4 d e f | g1 }\n", "application/octet-stream");
  });
  s.Get("/files/notes.txt.gz", [](const httplib::Request&, httplib::Response& res) {
    // The gzip form of "notes\n".
    static const unsigned char gz[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xcb, 0xcb, 0x2f,
                                       0x49, 0x2d, 0xe6, 0x02, 0x00, 0x3e, 0xd2, 0xd8, 0xd6, 0x06, 0x00, 0x00, 0x00};
    res.set_content(std::string(reinterpret_cast<const char*>(gz), sizeof(gz)), "application/gzip");
  });
  s.Get("/meta/index.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("Документация", links({"/meta/guide.html"}),
                         "<meta name=\"author\" content=\"Команда документации\"><meta property=\"og:title\" content=\"Документация\">"),
                    "text/html; charset=utf-8");
  });
  s.Get("/meta/guide.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("Руководство", links({"/meta/index.html"})), "text/html; charset=utf-8");
  });
}

void addSite(httplib::Server& s, zv::test::RawServer& flaky) {
  auto html = [](const std::string& body) {
    return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/html; charset=utf-8"); };
  };
  s.Get("/", html(page("Главная", links({"/about", "/blog", "/blog/1", "/blog/2", "/blog/3", "/contact",
                                         "/products", "/products/a", "/products/b", "/r1", "/missing",
                                         "/error", "/noindex", "/slow/1", "/dup1", "/dup2", "/hostile?q=%3Cimg%20src%3Dx%20onerror%3Dwindow.__xss%3D1%3E"}))));
  for (const char* p : {"/about", "/blog", "/contact", "/products"}) {
    s.Get(p, html(page(std::string("Раздел ") + p, links({"/", "/blog/1", "/products/a"}))));
  }
  for (const char* p : {"/blog/1", "/blog/2", "/blog/3", "/products/a", "/products/b"}) {
    s.Get(p, html(page(std::string("Запись ") + p, links({"/", "/blog"}))));
  }
  // The slow chain's folder: a crawl started here stays in it and runs for many seconds.
  s.Get("/slow/", html(page("Медленный раздел", links({"/slow/1"}))));
  s.Get("/dup1", html(page("Одинаковый заголовок", links({"/"}))));
  s.Get("/dup2", html(page("Одинаковый заголовок", links({"/"}))));
  s.Get("/noindex", html(page("Закрытая", links({"/"}), "<meta name=\"robots\" content=\"noindex\">")));
  s.Get("/r1", [](const httplib::Request&, httplib::Response& res) { res.status = 301; res.set_header("Location", "/r2"); });
  s.Get("/r2", [](const httplib::Request&, httplib::Response& res) { res.status = 301; res.set_header("Location", "/about"); });
  s.Get("/error", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content(page("Ошибка", ""), "text/html; charset=utf-8");
  });
  s.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
    // The provider gives up at once: the connection closes without an answer.
    res.set_content_provider(1000, "text/html", [](size_t, size_t, httplib::DataSink&) { return false; });
  });
  s.Post("/__flaky", [&flaky](const httplib::Request&, httplib::Response& res) {
    flaky.setAnswer(flakyAnswer());
    res.set_content("{}", "application/json");
  });
  s.Get("/hostile", [](const httplib::Request&, httplib::Response& res) {
    std::string h = kHostile;
    res.set_header("X-Fixture-Note", h);
    res.set_content("<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" + h +
                        "</title><meta name=\"description\" content='" + std::string("&quot;") + h + "'></head><body><h1>" + h +
                        "</h1><a href=\"/about\">" + h + "</a> <a href=\"javascript:window.__xss=1\">" + h +
                        "</a></body></html>",
                    "text/html; charset=utf-8");
  });
  s.Get(R"(/slow/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::string body = n < 60 ? links({"/slow/" + std::to_string(n + 1), "/slow/" + std::to_string(n + 2)}) : "";
    res.set_content(page("Медленная " + std::to_string(n), body), "text/html; charset=utf-8");
  });
  s.Get("/switchable", [](const httplib::Request&, httplib::Response& res) {
    res.status = switchableStatus.load();
    res.set_content(page("Переключаемая", links({"/"})), "text/html; charset=utf-8");
  });
  s.Post("/__switchable", [](const httplib::Request& req, httplib::Response& res) {
    switchableStatus = std::atoi(req.body.c_str());
    res.set_content("{}", "application/json");
  });
  addLargeSite(s);
  addOtherFiles(s);
  s.Get("/robots.txt", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("User-agent: *\nDisallow: /private\nSitemap: http://" + req.get_header_value("Host") + "/sitemap.xml\n",
                    "text/plain");
  });
  s.Get("/sitemap.xml", [](const httplib::Request& req, httplib::Response& res) {
    std::string base = "http://" + req.get_header_value("Host");
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    for (const char* p : {"/", "/about", "/blog", "/contact", "/products"}) xml += "<url><loc>" + base + p + "</loc></url>";
    res.set_content(xml + "</urlset>", "application/xml");
  });
}

// Every outside service answers an empty JSON object; GET /__requests lists what came in.
void addStubs(httplib::Server& s, std::mutex& mu, nlohmann::json& seen) {
  s.Get("/__requests", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu);
    res.set_content(seen.dump(), "application/json");
  });
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(mu);
      seen.push_back({{"method", req.method}, {"path", req.path}, {"body", req.body}});
    }
    res.set_content("{}", "application/json");
  };
  s.Get(".*", record);
  s.Post(".*", record);
}

}  // namespace

int main() {
  zv::test::LoopbackServer site;
  zv::test::RawServer flaky("");
  addSite(site.server, flaky);
  zv::test::LoopbackServer stubs;
  std::mutex mu;
  nlohmann::json seen = nlohmann::json::array();
  addStubs(stubs.server, mu, seen);
  site.start();
  stubs.start();
  std::printf("site %s\nstubs %s\nflaky %s\n", site.url("/").c_str(), stubs.url("").c_str(), flaky.url("/flaky").c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  stubs.stop();
  site.stop();
  return 0;
}
