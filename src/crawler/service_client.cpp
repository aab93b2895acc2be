/*
 * Builds a client from fixed settings plus the caller's time-out, and attaches the redirect rule
 * after construction.
 */
#include "crawler/service_client.h"

#include "state/service_bases.h"

namespace zv {

namespace {
constexpr size_t kMaxRedirects = 10;
}

RedirectPolicy standardRedirectPolicy() {
  return [](const HTTPRequest&, const std::vector<std::string>& via) {
    // A via list of 10 entries passes and one of 11 fails; the empty Error below lets the redirect
    // go on.
    if (via.size() > kMaxRedirects) return Error::New("stopped after 10 redirects");
    return Error();
  };
}

HTTPClient buildServiceServerClient(std::chrono::milliseconds timeout) {
  HTTPClientSettings s;
  s.timeout = timeout;
  s.responseHeaderTimeout = std::chrono::milliseconds(0);
  s.tlsHandshakeTimeout = std::chrono::milliseconds(10000);
  s.follow = true;
  s.caFile = serviceTrustAnchor(OutsideService::ServiceServer);
  HTTPClient client(s);
  client.redirectPolicy = standardRedirectPolicy();
  return client;
}

}  // namespace zv
