#pragma once
// Sitemap test data: URL sets, sitemap indexes, gzip bodies, and a loopback site that serves
// configured documents by path.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace zv::test {

std::string gzipBytes(const std::string& data);
std::string urlSetXML(const std::vector<std::string>& locs);
std::string sitemapIndexXML(const std::vector<std::string>& locs);

// One configured answer.
struct FixtureDoc {
  int status = 200;
  std::string body;
  std::map<std::string, std::string> headers;
};

// Serves FixtureDocs by request path on 127.0.0.1; any other path answers 404. Documents may be
// set before or after start.
class SitemapSite {
 public:
  SitemapSite();
  void set(const std::string& path, FixtureDoc doc);
  void set(const std::string& path, std::string body) { set(path, FixtureDoc{200, std::move(body), {}}); }
  // "http://127.0.0.1:PORT"
  std::string base() const { return server_.url(""); }
  std::string url(const std::string& path) const { return server_.url(path); }
  // Requests seen for a path.
  int hits(const std::string& path) const;
  int totalHits() const;
  // Headers of the last request.
  std::string lastAcceptEncoding() const;
  std::string lastUserAgent() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, FixtureDoc> docs_;
  std::map<std::string, int> hits_;
  std::string lastAcceptEncoding_;
  std::string lastUserAgent_;
  LoopbackServer server_;
};

}  // namespace zv::test
