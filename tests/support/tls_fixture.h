#pragma once
// Certificates made by the test and a TLS server on 127.0.0.1 that presents one of them, for
// tests of the TLS certificate probe.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace zv::test {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};

struct TestCertificate {
  std::unique_ptr<EVP_PKEY, KeyFree> key;
  std::unique_ptr<X509, CertFree> cert;
};

// A certificate authority of its own (self-signed, CA:TRUE).
class TestCA {
 public:
  // organisation may be empty: the CA's name then holds only its common name.
  TestCA(const std::string& commonName, const std::string& organisation);
  // A leaf certificate for host (as its subject alternative name), valid from notBefore to
  // notAfter relative to now.
  TestCertificate issue(const std::string& host, std::chrono::seconds notBefore, std::chrono::seconds notAfter) const;
  // Writes the CA certificate as PEM (a trust-roots file).
  void writePEM(const std::string& path) const;
  X509* cert() const { return ca_.cert.get(); }

 private:
  TestCertificate ca_;
};

// A TLS server on 127.0.0.1 presenting the certificate; it answers every GET with "ok".
class TLSFixture {
 public:
  explicit TLSFixture(const TestCertificate& cert);
  ~TLSFixture();
  TLSFixture(const TLSFixture&) = delete;
  TLSFixture& operator=(const TLSFixture&) = delete;
  void start();
  void stop();
  int port() const { return port_; }

 private:
  httplib::SSLServer server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace zv::test
