// The assistant's outside world for the browser tests, on 127.0.0.1: the service server's HTTPS
// stand-in answering the conversation, a real FTP server and a real SSH server. Prints one JSON
// line with their addresses, logins and folders, then serves until its standard input closes.
//
// Control (plain HTTP, the "control" address): POST /chat sets the body that every later
// conversation request gets (200, JSON); GET /chat lists the conversation requests received.

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "support/ftp_server.h"
#include "support/https_stub.h"
#include "support/loopback_server.h"
#include "support/ssh_server.h"

namespace {

const char* kDefaultReply =
    R"({"ok":true,"reply":"<img src=x onerror=window.__xss=1> **Ответ** сервиса","provider":"gemini","model":"flash"})";

}  // namespace

int main() {
  zv::test::HTTPSStub service;
  zv::test::FTPServer ftp;
  zv::test::SSHServer ssh;
  if (!ftp.ready() || !ssh.ready()) {
    std::fprintf(stderr, "tovak_servers: ftp %s / ssh %s\n%s\n%s\n", ftp.ready() ? "ready" : "not ready",
                 ssh.ready() ? "ready" : "not ready", ftp.log().c_str(), ssh.log().c_str());
    return 1;
  }
  std::mutex mu;
  std::string reply = kDefaultReply;
  service.on("POST", "/api/tovak/chat", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu);
    res.set_content(reply, "application/json");
  });

  zv::test::LoopbackServer control;
  control.server.Post("/chat", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu);
    reply = req.body;
    res.set_content("{}", "application/json");
  });
  control.server.Get("/chat", [&](const httplib::Request&, httplib::Response& res) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& r : service.received("/api/tovak/chat")) out.push_back(nlohmann::json::parse(r.body, nullptr, false));
    res.set_content(out.dump(), "application/json");
  });
  control.start();

  const nlohmann::json info = {
      {"control", control.url("")},
      {"service", service.baseURL()},
      {"serviceCA", service.trustAnchorFile()},
      {"ftp", {{"port", ftp.port()}, {"user", ftp.user()}, {"password", ftp.password()}, {"root", ftp.siteRoot()}}},
      {"ssh", {{"port", ssh.port()}, {"user", ssh.user()}, {"key", ssh.clientKey()}, {"root", ssh.siteRoot()}}},
  };
  std::printf("%s\n", info.dump().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  control.stop();
  return 0;
}
