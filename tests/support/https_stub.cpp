/*
 * Runs a real TLS server on a thread of the test process, with a key and certificate made afresh
 * for each instance. The constructor goes through folder, certificate, server, port and thread in
 * that order, and returns once the server is running. Requests then enter through dispatch, which
 * records them and looks up a handler by exact method and path; reply, serveFile and redirect just
 * register such handlers through on. The handler table and the record of requests share mu_, since
 * server threads and the test use both at the same time.
 */
#include "support/https_stub.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "state/service_bases.h"

namespace zv::test {

namespace {

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension made here is still this function's to free.
void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1 (and localhost), valid for a day.
X509* makeCertificate(EVP_PKEY* key) {
  X509* cert = X509_new();
  // X.509 versions count from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert, 2);
  // The mask keeps 31 bits, so the serial number can't be negative: 0xffffffff becomes 0x7fffffff.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::random_device{}() & 0x7fffffff));
  // Starting an hour back keeps a slightly different clock from finding the certificate not yet
  // valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  // A client that connects by address checks the IP entry, one that connects by name the DNS
  // entry, so both are listed.
  addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  // Signing comes last because the signature covers all the fields and extensions set above.
  if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("certificate signing");
  return cert;
}

}  // namespace

HTTPSStub::HTTPSStub() {
  // mkdtemp writes the final name over the X's, so it needs this writable string.
  std::string templ = (std::filesystem::temp_directory_path() / "zv-https-stub-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("cannot make the stub's folder");
  dir_ = templ;
  caFile_ = dir_ + "/trust-anchor.pem";

  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("key generation");
  X509* cert = makeCertificate(key);
  if (FILE* f = std::fopen(caFile_.c_str(), "w")) {
    PEM_write_X509(f, cert);
    std::fclose(f);
  }
  // The server's TLS context holds its own references to the certificate and key, so the local
  // ones can be released right after.
  server_ = std::make_unique<httplib::SSLServer>(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!server_->is_valid()) throw std::runtime_error("TLS server setup");

  // One catch-all route per method leaves the matching to dispatch, so handlers can be added while
  // the server runs without touching its routes.
  auto entry = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  const std::string any = ".*";
  server_->Get(any, entry).Post(any, entry).Put(any, entry).Patch(any, entry).Delete(any, entry).Options(any, entry);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HTTPSStub::~HTTPSStub() {
  // Stopping makes listen_after_bind return, which lets the join finish; the folder goes after
  // that.
  server_->stop();
  if (thread_.joinable()) thread_.join();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string HTTPSStub::baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string HTTPSStub::url(const std::string& path) const { return baseURL() + path; }

void HTTPSStub::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handlers_[{method, path}] = std::move(handler);
}

void HTTPSStub::reply(const std::string& method, const std::string& path, int status, std::string body,
                      std::string contentType) {
  // The closure owns the body and type, because it outlives this call and may answer many
  // requests.
  on(method, path, [status, body = std::move(body), contentType = std::move(contentType)](const httplib::Request&,
                                                                                          httplib::Response& res) {
    res.status = status;
    res.set_content(body, contentType.c_str());
  });
}

void HTTPSStub::serveFile(const std::string& path, std::string filePath) {
  on("GET", path, [filePath = std::move(filePath)](const httplib::Request&, httplib::Response& res) {
    std::error_code ec;
    auto size = std::filesystem::file_size(filePath, ec);
    if (ec) {
      res.status = 404;
      return;
    }
    // The provider runs after this handler has returned and must be copyable, hence a shared
    // stream. Each request opens its own.
    auto in = std::make_shared<std::ifstream>(filePath, std::ios::binary);
    // The library calls the provider with a growing offset until the whole size is sent: a file of
    // 150000 bytes goes out as 65536, 65536 and 18928.
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                               static constexpr size_t kBlock = 64 * 1024;
                               char buf[kBlock];
                               in->seekg(static_cast<std::streamoff>(offset));
                               in->read(buf, static_cast<std::streamsize>(std::min(length, kBlock)));
                               std::streamsize n = in->gcount();
                               // Nothing read, for example because the file shrank after its size
                               // was taken, cancels the transfer.
                               if (n <= 0) return false;
                               return sink.write(buf, static_cast<size_t>(n));
                             });
  });
}

void HTTPSStub::redirect(const std::string& method, const std::string& path, std::string location) {
  on(method, path, [location = std::move(location)](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(location, 302);
  });
}

std::vector<HTTPSStub::Received> HTTPSStub::received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

std::vector<HTTPSStub::Received> HTTPSStub::received(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Received> out;
  for (const auto& r : received_)
    if (r.path == path) out.push_back(r);
  return out;
}

bool HTTPSStub::waitFor(const std::string& path, size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  // The condition is tested before waiting, so earlier requests count too; false means the time
  // ran out first.
  return arrived_.wait_for(lock, timeout, [&] {
    size_t count = 0;
    for (const auto& r : received_) count += r.path == path;
    return count >= n;
  });
}

void HTTPSStub::serveAsServiceServer() const {
  overrideServiceBase(OutsideService::ServiceServer, baseURL());
  overrideServiceTrustAnchor(OutsideService::ServiceServer, caFile_);
}

void HTTPSStub::dispatch(const httplib::Request& req, httplib::Response& res) {
  // The handler is copied under the lock and called after its release, so a slow one doesn't hold
  // up other requests and one that calls on() or received() doesn't deadlock.
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    received_.push_back(Received{req.method, req.path, req.body, req.headers});
    auto it = handlers_.find({req.method, req.path});
    if (it != handlers_.end()) handler = it->second;
  }
  arrived_.notify_all();
  if (!handler) {
    res.status = 404;
    res.set_content("404 page not found\n", "text/plain; charset=utf-8");
    return;
  }
  handler(req, res);
}

}  // namespace zv::test
