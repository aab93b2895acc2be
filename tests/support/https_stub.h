#pragma once
// A loopback HTTPS stand-in for an outside https service (the maker's service server first of
// all), started by the test itself. At start it makes a key and a self-signed certificate for
// 127.0.0.1 and writes the certificate to a PEM file: the trust anchor its clients are given,
// so certificate checks stay on.
//
//   zv::test::HTTPSStub stub;
//   stub.reply("GET", "/api/version", 200, R"({"available":true})");
//   stub.serveAsServiceServer();            // serviceBaseURL() and its trust anchor point here
//   ... run the code under test ...
//   EXPECT_EQ(stub.received("/api/version").size(), 1u);
//
// Requests that no handler takes get 404. Every request is recorded when it arrives, before its
// handler runs.

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT 1
#endif
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zv::test {

class HTTPSStub {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  struct Received {
    std::string method;
    std::string path;
    std::string body;
    httplib::Headers headers;
  };

  // Makes the certificate and serves on a free port of 127.0.0.1 until destroyed.
  HTTPSStub();
  ~HTTPSStub();
  HTTPSStub(const HTTPSStub&) = delete;
  HTTPSStub& operator=(const HTTPSStub&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:PORT", and the same with a path appended.
  std::string baseURL() const;
  std::string url(const std::string& path) const;
  // The PEM file holding the stub's certificate.
  const std::string& trustAnchorFile() const { return caFile_; }

  // Handles requests of this method ("GET", "POST", ...) and exact path; a later handler for the
  // same pair replaces the earlier one. May be called while the stub serves.
  void on(const std::string& method, const std::string& path, Handler handler);
  // A fixed answer.
  void reply(const std::string& method, const std::string& path, int status, std::string body,
             std::string contentType = "application/json");
  // Streams the file at filePath as the answer (application/octet-stream), read block by block.
  void serveFile(const std::string& path, std::string filePath);
  // Answers with a redirect (status 302) to location.
  void redirect(const std::string& method, const std::string& path, std::string location);

  // The requests received so far, in arrival order (all, or those of one path).
  std::vector<Received> received() const;
  std::vector<Received> received(const std::string& path) const;
  // Waits until at least n requests for path have arrived.
  bool waitFor(const std::string& path, size_t n, std::chrono::milliseconds timeout) const;

  // Points the service server's base address and trust anchor at this stub, for the rest of the
  // process or until another stub takes them.
  void serveAsServiceServer() const;

 private:
  void dispatch(const httplib::Request& req, httplib::Response& res);

  std::string dir_;
  std::string caFile_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  mutable std::condition_variable arrived_;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;
  std::vector<Received> received_;
};

}  // namespace zv::test
