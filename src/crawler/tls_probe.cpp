/*
 * Opens a TCP connection, completes a verified TLS handshake on it and reads expiry, remaining
 * days and issuer from the leaf certificate. probeTLSCertificate drives the sequence: it dials
 * through the supplied function or dialHost, which tries connectTCP on each address, then runs the
 * handshake on a non-blocking socket. One absolute deadline is handed to the dial and to the
 * handshake waits, and waitFor turns what is left of it into poll timeouts. The socket, the signal
 * mask and the OpenSSL objects are held by scoped owners, so each early return releases them in
 * reverse order.
 */
#include "crawler/tls_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/strfmt.h"
#include "crawler/dns_lookup.h"
#include "crawler/outbound_guard.h"

namespace zv {

namespace {

constexpr int kTLSPort = 443;

int msUntil(SteadyDeadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Fractions are cut off, so less than one millisecond left counts as expired.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until the socket is ready for the events or the deadline passes.
bool waitFor(int fd, short events, SteadyDeadline deadline) {
  for (;;) {
    // Recomputed on each pass, so a wait interrupted by signals does not start over with the full
    // time.
    int ms = msUntil(deadline);
    if (ms <= 0) return false;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, ms);
    // Poll also returns here for an error or hang-up on the socket; the caller learns which from
    // SO_ERROR or the next SSL_connect.
    if (n > 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return false;
    return false;
  }
}

// A peer that closes the connection during the handshake makes the next write raise SIGPIPE,
// which would end the process: the signal is held for this thread while the probe writes, and
// one raised meanwhile is taken before the mask is restored.
class HoldSIGPIPE {
 public:
  HoldSIGPIPE() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Remembered so that a SIGPIPE already waiting before the probe is left for whoever it belongs
    // to.
    pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~HoldSIGPIPE() {
    if (!pendingBefore_) {
      // A zero timeout makes sigtimedwait a pure check. It must run while the signal is still
      // blocked, as restoring the mask first would deliver it.
      const timespec now{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  HoldSIGPIPE(const HoldSIGPIPE&) = delete;
  HoldSIGPIPE& operator=(const HoldSIGPIPE&) = delete;

 private:
  sigset_t pipe_{}, old_{};
  bool pendingBefore_ = false;
};

struct SSLCtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SSLFree {
  void operator()(SSL* s) const { SSL_free(s); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};

// Reports the oldest entry of OpenSSL's per-thread error queue and empties the rest; leftovers
// would confuse a later SSL_get_error on the same thread.
std::string opensslError(const char* what) {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return what;
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return std::string(what) + ": " + buf;
}

// Text of the first entry of the given kind, or "" if it is absent or cannot be converted. The
// entry belongs to the name; only the UTF-8 buffer is allocated and has to be freed.
std::string nameEntry(X509_NAME* name, int nid) {
  int at = X509_NAME_get_index_by_NID(name, nid, -1);
  if (at < 0) return "";
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
  unsigned char* utf8 = nullptr;
  int len = ASN1_STRING_to_UTF8(&utf8, data);
  if (len < 0) return "";
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
  OPENSSL_free(utf8);
  return out;
}

Result<int> dialHost(const std::string& host, int port, SteadyDeadline deadline) {
  Result<std::vector<std::string>> addrs = lookupHostAddresses(host);
  if (addrs.err) return addrs.err;
  // Stands as the answer if the list is empty; otherwise the failure of the last address tried
  // replaces it.
  Error last = Error::New(strf("dial tcp %s: no addresses", host.c_str()));
  for (const std::string& ip : addrs.value) {
    // All addresses share one deadline, so a silent first address can use up the time of those
    // after it.
    Result<int> fd = connectTCP(ip, port, deadline);
    if (fd.ok()) return fd;
    last = fd.err;
  }
  return last;
}

}  // namespace

// On success the caller owns the returned socket, which stays non-blocking; on failure it is
// already closed.
Result<int> connectTCP(const std::string& ip, int port, SteadyDeadline deadline) {
  std::optional<IPAddr> addr = IPAddr::parse(ip);
  if (!addr) return Error::New(strf("dial tcp %s: not a numeric address", ip.c_str()));
  sockaddr_storage ss{};
  socklen_t sslen = 0;
  if (addr->len == 4) {
    auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&sa->sin_addr, addr->bytes.data(), 4);
    sslen = sizeof(sockaddr_in);
  } else {
    auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&sa->sin6_addr, addr->bytes.data(), 16);
    sslen = sizeof(sockaddr_in6);
  }
  const std::string where = strf("dial tcp %s:%d", ip.c_str(), port);
  // Non-blocking, so that connect returns at once with EINPROGRESS and the deadline, not the
  // system's own timeout, bounds the wait.
  int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error::New(where + ": " + std::strerror(errno));
  if (connect(fd, reinterpret_cast<sockaddr*>(&ss), sslen) != 0) {
    if (errno != EINPROGRESS) {
      // The message is built before close, which may change errno.
      Error e = Error::New(where + ": " + std::strerror(errno));
      close(fd);
      return e;
    }
    if (!waitFor(fd, POLLOUT, deadline)) {
      close(fd);
      return Error::New(where + ": i/o timeout");
    }
    // Writability only says that the attempt has ended. SO_ERROR tells how: 0 means connected, any
    // other value is the failure.
    int soerr = 0;
    socklen_t len = sizeof soerr;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) {
      close(fd);
      return Error::New(where + ": " + std::strerror(soerr));
    }
  }
  return fd;
}

Result<TLSCertificateFacts> probeTLSCertificate(const std::string& host, const TLSProbeSetup& setup) {
  // With a limit of 5000 ms and 3000 ms spent connecting, the handshake waits have 2000 ms left.
  const SteadyDeadline deadline = std::chrono::steady_clock::now() + setup.limit;
  Result<int> dialed = setup.dial ? setup.dial(host, kTLSPort, deadline) : dialHost(host, kTLSPort, deadline);
  if (dialed.err) return dialed.err;
  const int fd = dialed.value;
  // Declared before the SSL object and thus destroyed after it. SSL_set_fd does not hand over
  // ownership, so this is the one place that closes the socket.
  struct CloseFD {
    int fd;
    ~CloseFD() { close(fd); }
  } closer{fd};
  // A supplied dial function may return a blocking socket, on which SSL_connect could wait past
  // the deadline.
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);

  const HoldSIGPIPE holdSIGPIPE;
  std::unique_ptr<SSL_CTX, SSLCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return Error::New(opensslError("tls"));
  // Makes the handshake itself fail when the chain or the name does not verify.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  int loaded = setup.trustRootsFile.empty()
                   ? SSL_CTX_set_default_verify_paths(ctx.get())
                   : SSL_CTX_load_verify_locations(ctx.get(), setup.trustRootsFile.c_str(), nullptr);
  if (loaded != 1) return Error::New(opensslError("tls: trusted roots"));

  std::unique_ptr<SSL, SSLFree> ssl(SSL_new(ctx.get()));
  if (!ssl) return Error::New(opensslError("tls"));
  SSL_set_fd(ssl.get(), fd);
  // A numeric host is matched against the certificate's IP entries and gets no SNI, which carries
  // names only. A name is sent as SNI, so a server with several sites picks the right certificate,
  // and is then matched against it.
  if (IPAddr::parse(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl.get(), host.c_str());
    SSL_set1_host(ssl.get(), host.c_str());
  }
  for (;;) {
    int rc = SSL_connect(ssl.get());
    if (rc == 1) break;
    int why = SSL_get_error(ssl.get(), rc);
    // On a non-blocking socket these two mean "not finished": wait for the direction OpenSSL asks
    // for, then call SSL_connect again.
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
      if (!waitFor(fd, why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
        return Error::New("tls: handshake timeout");
      continue;
    }
    // A verification failure is preferred over the general handshake error because it names the
    // cause, such as an expired certificate.
    long verify = SSL_get_verify_result(ssl.get());
    if (verify != X509_V_OK) {
      ERR_clear_error();
      return Error::New(std::string("tls: ") + X509_verify_cert_error_string(verify));
    }
    return Error::New(opensslError("tls: handshake"));
  }
  if (SSL_get_verify_result(ssl.get()) != X509_V_OK) return Error::New("tls: certificate not verified");

  // Returns a reference of its own, which leaf releases.
  std::unique_ptr<X509, X509Free> leaf(SSL_get1_peer_certificate(ssl.get()));
  SSL_shutdown(ssl.get());
  if (!leaf) return Error::New("tls: no certificate");

  TLSCertificateFacts facts;
  const ASN1_TIME* notAfter = X509_get0_notAfter(leaf.get());
  // tm counts months from 0 and years from 1900, hence the additions below.
  std::tm tm{};
  if (ASN1_TIME_to_tm(notAfter, &tm) == 1)
    facts.expiry = strf("%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  int days = 0, secs = 0;
  // A null start means the current time. For 10 days and 43,200 seconds this gives 252 hours, 10.5
  // days, stored as 10.
  if (ASN1_TIME_diff(&days, &secs, nullptr, notAfter) == 1) {
    double hours = (static_cast<double>(days) * 86400.0 + secs) / 3600.0;
    facts.daysLeft = static_cast<int64_t>(std::trunc(hours / 24.0));
  }
  X509_NAME* issuer = X509_get_issuer_name(leaf.get());
  facts.issuer = nameEntry(issuer, NID_organizationName);
  if (facts.issuer.empty()) facts.issuer = nameEntry(issuer, NID_commonName);
  return facts;
}

}  // namespace zv
