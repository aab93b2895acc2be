// The service server's release side for the browser tests, on 127.0.0.1: an HTTPS stand-in that
// answers the release check with the body the test sets, and serves one download of 6 MiB of
// zeros, a file no update accepts. Prints one JSON line with its addresses, then serves until
// its standard input closes.
//
// Control (plain HTTP, the "control" address): POST /version sets the body of every later
// release check (200, JSON); GET /requests lists the paths the stand-in received, in order.

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "support/https_stub.h"
#include "support/loopback_server.h"

namespace {

constexpr const char* kDownloadPath = "/downloads/zerurivu-next";
constexpr size_t kDownloadBytes = 6 * 1024 * 1024;

}  // namespace

int main() {
  zv::test::HTTPSStub service;
  std::mutex mu;
  std::string version = R"({"available":false})";
  service.on("GET", "/api/version", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu);
    res.set_content(version, "application/json");
  });
  service.reply("GET", kDownloadPath, 200, std::string(kDownloadBytes, '\0'), "application/octet-stream");

  zv::test::LoopbackServer control;
  control.server.Post("/version", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu);
    version = req.body;
    res.set_content("{}", "application/json");
  });
  control.server.Get("/requests", [&](const httplib::Request&, httplib::Response& res) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& r : service.received()) out.push_back(r.path);
    res.set_content(out.dump(), "application/json");
  });
  control.start();

  const nlohmann::json info = {
      {"control", control.url("")},
      {"service", service.baseURL()},
      {"serviceCA", service.trustAnchorFile()},
      {"download", service.url(kDownloadPath)},
      {"downloadBytes", kDownloadBytes},
  };
  std::printf("%s\n", info.dump().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  control.stop();
  return 0;
}
