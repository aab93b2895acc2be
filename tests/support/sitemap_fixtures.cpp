/*
 * Builds sitemap XML and gzip bodies, and runs a loopback site that answers GETs from a table of
 * documents keyed by path. The constructor registers the handlers and starts the server, so
 * requests may arrive while the test is still calling set(). A request first passes the
 * pre-routing hook, which remembers two of its headers, and then the GET handler, which counts the
 * hit and answers. mu_ guards the table, the counts and the remembered headers, which the server
 * and the test share.
 */
#include "support/sitemap_fixtures.h"

#include <zlib.h>

namespace zv::test {

std::string gzipBytes(const std::string& data) {
  z_stream z{};
  // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own zlib
  // wrapper.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete the
  // stream without a loop.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the unused tail of the buffer; total_out has to be read while the stream state still
  // exists.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

namespace {

// Each address goes in as it stands, so for well-formed XML the caller must already have escaped
// characters such as the ampersand. An empty list gives a root element without entries.
std::string wrap(const char* root, const char* entry, const std::vector<std::string>& locs) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<";
  xml += root;
  xml += " xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (const std::string& loc : locs) {
    xml += "  <";
    xml += entry;
    xml += "><loc>" + loc + "</loc><lastmod>2024-01-01</lastmod></";
    xml += entry;
    xml += ">\n";
  }
  xml += "</";
  xml += root;
  xml += ">\n";
  return xml;
}

}  // namespace

std::string urlSetXML(const std::vector<std::string>& locs) { return wrap("urlset", "url", locs); }
std::string sitemapIndexXML(const std::vector<std::string>& locs) {
  return wrap("sitemapindex", "sitemap", locs);
}

SitemapSite::SitemapSite() {
  // Bodies go out exactly as configured: the fixture never compresses them itself, whatever the
  // request accepts (the value asked for is remembered for the tests).
  server_.server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    // httplib hands the hook a const request but chooses compression from its Accept-Encoding
    // header, hence the cast so that the header can be erased below.
    auto& mutableReq = const_cast<httplib::Request&>(req);
    {
      std::lock_guard<std::mutex> lk(mu_);
      lastAcceptEncoding_ = req.get_header_value("Accept-Encoding");
      lastUserAgent_ = req.get_header_value("User-Agent");
    }
    mutableReq.headers.erase("Accept-Encoding");
    // Unhandled lets the request go on to the GET handler.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    FixtureDoc doc;
    bool known = false;
    {
      std::lock_guard<std::mutex> lk(mu_);
      // Counted before the lookup, so a path that answers 404 has its hits too.
      hits_[req.path]++;
      auto it = docs_.find(req.path);
      if (it != docs_.end()) {
        // Copied under the lock, so a concurrent set() can't change the document while the answer
        // is being built.
        doc = it->second;
        known = true;
      }
    }
    if (!known) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.status = doc.status;
    std::string type = "application/xml";
    for (const auto& [k, v] : doc.headers) {
      // The type goes through set_content, which sets this header itself; the comparison is
      // case-sensitive.
      if (k == "Content-Type") {
        type = v;
      } else {
        res.set_header(k.c_str(), v);
      }
    }
    res.set_content(doc.body, type.c_str());
  });
  // Small writes go out at once, so a response never waits for a delayed acknowledgement.
  server_.server.set_tcp_nodelay(true);
  // Starting comes last, once both handlers are in place. server_ is also the last member
  // declared, so it is destroyed before the mutex and maps that the handlers use.
  server_.start();
}

void SitemapSite::set(const std::string& path, FixtureDoc doc) {
  std::lock_guard<std::mutex> lk(mu_);
  docs_[path] = std::move(doc);
}

int SitemapSite::hits(const std::string& path) const {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

std::string SitemapSite::lastAcceptEncoding() const {
  std::lock_guard<std::mutex> lk(mu_);
  return lastAcceptEncoding_;
}

std::string SitemapSite::lastUserAgent() const {
  std::lock_guard<std::mutex> lk(mu_);
  return lastUserAgent_;
}

int SitemapSite::totalHits() const {
  std::lock_guard<std::mutex> lk(mu_);
  int n = 0;
  for (const auto& [p, c] : hits_) n += c;
  return n;
}

}  // namespace zv::test
