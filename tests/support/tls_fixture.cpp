/*
 * Makes P-256 keys and X.509 certificates in memory with OpenSSL and serves HTTPS with one of
 * them. TestCA signs itself when constructed, issue() then signs leaves with the CA's key, and
 * TLSFixture presents a leaf from a background thread between start() and stop(). A client can
 * verify the leaf against the file from writePEM. Failures to make a key or an extension, to sign
 * or to bind are thrown as runtime_error.
 */
#include "support/tls_fixture.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace zv::test {

namespace {

std::unique_ptr<EVP_PKEY, KeyFree> newKey() {
  std::unique_ptr<EVP_PKEY, KeyFree> k(EVP_EC_gen("P-256"));
  if (!k) throw std::runtime_error("test certificate: key");
  return k;
}

void addName(X509_NAME* name, const char* field, const std::string& value) {
  // An empty value leaves the field out of the name altogether.
  if (value.empty()) return;
  X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                             -1, 0);
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  // No configuration database is attached, so value must be complete in itself and can't refer to
  // a section of a configuration file.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("test certificate: extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

std::unique_ptr<X509, CertFree> newCert(EVP_PKEY* key, long serial, std::chrono::seconds notBefore,
                                        std::chrono::seconds notAfter) {
  std::unique_ptr<X509, CertFree> c(X509_new());
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(c.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial);
  // Both limits are offsets in seconds from now: -3600 is an hour ago, so a negative notAfter
  // makes a certificate that has already expired.
  X509_gmtime_adj(X509_getm_notBefore(c.get()), static_cast<long>(notBefore.count()));
  X509_gmtime_adj(X509_getm_notAfter(c.get()), static_cast<long>(notAfter.count()));
  X509_set_pubkey(c.get(), key);
  return c;
}

}  // namespace

TestCA::TestCA(const std::string& commonName, const std::string& organisation) {
  ca_.key = newKey();
  ca_.cert = newCert(ca_.key.get(), 1, -std::chrono::hours(24), std::chrono::hours(24 * 3650));
  X509_NAME* name = X509_get_subject_name(ca_.cert.get());
  addName(name, "O", organisation);
  addName(name, "CN", commonName);
  // The same name as subject and issuer marks the certificate as self-signed. The name is copied,
  // so its fields must all be added before this.
  X509_set_issuer_name(ca_.cert.get(), name);
  addExtension(ca_.cert.get(), ca_.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca_.cert.get(), ca_.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The signature covers the whole certificate content, so signing has to stay the last step; here
  // and in issue() a later change would invalidate it.
  if (!X509_sign(ca_.cert.get(), ca_.key.get(), EVP_sha256())) throw std::runtime_error("test CA: sign");
}

TestCertificate TestCA::issue(const std::string& host, std::chrono::seconds notBefore,
                              std::chrono::seconds notAfter) const {
  // One counter for all CAs in the process, so leaves don't share a serial; the first gets 101,
  // clear of the CA's own 1.
  static long serial = 100;
  TestCertificate leaf;
  leaf.key = newKey();
  leaf.cert = newCert(leaf.key.get(), ++serial, notBefore, notAfter);
  addName(X509_get_subject_name(leaf.cert.get()), "CN", host);
  X509_set_issuer_name(leaf.cert.get(), X509_get_subject_name(ca_.cert.get()));
  // The DNS prefix makes host a DNS name entry, the kind that clients match against the name they
  // connect to.
  addExtension(leaf.cert.get(), ca_.cert.get(), NID_subject_alt_name, "DNS:" + host);
  addExtension(leaf.cert.get(), ca_.cert.get(), NID_ext_key_usage, "serverAuth");
  if (!X509_sign(leaf.cert.get(), ca_.key.get(), EVP_sha256())) throw std::runtime_error("test certificate: sign");
  return leaf;
}

void TestCA::writePEM(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("test CA: cannot write " + path);
  PEM_write_X509(f, ca_.cert.get());
  std::fclose(f);
}

TLSFixture::TLSFixture(const TestCertificate& cert) : server_(cert.cert.get(), cert.key.get()) {
  server_.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
}

TLSFixture::~TLSFixture() { stop(); }

void TLSFixture::start() {
  // Binding before the thread starts means that port() is valid as soon as start() returns. The
  // system picks the port.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("tls fixture: cannot bind");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TLSFixture::stop() {
  // Makes stop() harmless before start() and on a second call, as when a test stops the server and
  // the destructor follows.
  if (thread_.joinable()) {
    server_.stop();
    thread_.join();
  }
}

}  // namespace zv::test
