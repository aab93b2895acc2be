#pragma once
// The crawler's HTTP client: one builder for every client of a crawl and its follow-up steps,
// with the connection limits, time-outs and redirect policies they share.
//
// A client is a small value: its settings plus a shared connection pool. Copies share the
// pool (connections are reused across every request of a client and its copies); a caller
// that needs another time-out, stop awareness or a redirect policy changes them on its copy.
// Requests are performed on the calling thread; a stop of the crawl cancels a request still
// running 500 ms after the stop, checked by the transfer loop itself (no thread per request).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/stop_signal.h"

namespace zv {

// Header names in their canonical form ("Content-Type"), each with all its values in order.
using HTTPHeaderMap = std::map<std::string, std::vector<std::string>>;

// The canonical form of a header name: the first letter and every letter after "-" upper
// case, the rest lower case. A name holding a space or another character that is not
// allowed in a header name is returned unchanged.
std::string canonicalHeaderKey(std::string_view name);

struct HTTPResponse;

struct HTTPRequest {
  std::string method = "GET";
  std::string url;
  // Request headers by canonical name; a later set replaces an earlier value.
  std::map<std::string, std::string> headers;
  std::string body;         // sent when not empty (POST and the like)
  // At most this many body bytes are kept; reading stops there (the rest is never read).
  // Negative: the whole body.
  int64_t bodyLimit = -1;
  // Asked once the headers of the answer that is returned have arrived; false leaves the
  // body unread. Empty: the body is read.
  std::function<bool(const HTTPResponse&)> wantBody;
  // When set, the body bytes are handed here as they arrive instead of being kept in the
  // answer's body (bodyLimit still counts them, and so does the answer's bodySize). An error
  // stops the reading and becomes the answer's bodyErr.
  std::function<Error(std::string_view chunk)> bodySink;
  // Asks for the compressed forms this build can decode (gzip, deflate, br, zstd) and decodes
  // the body transparently: the body and its limit are the decoded bytes, and the answer then
  // carries neither Content-Encoding nor Content-Length (its length is unknown).
  bool decodeContent = false;

  void setHeader(std::string_view name, std::string value);
};

struct HTTPResponse {
  int64_t status = 0;
  std::string url;            // URL of the request that gave this answer
  HTTPHeaderMap headers;
  std::string body;           // the body bytes read (up to the request's limit)
  bool bodyRead = false;      // the body was read (not skipped by wantBody)
  bool bodyLimitHit = false;  // reading stopped at the limit; more bytes were on the way
  Error bodyErr;              // a failure while reading the body (what came before is kept)
  int64_t contentLength = -1; // body length announced by the answer's headers, -1 unknown
  int64_t bodySize = 0;       // body bytes read, kept or handed to the request's sink
  std::chrono::steady_clock::time_point headersAt{};  // when the headers had arrived

  // First value of a header, or "".
  std::string header(std::string_view name) const;
};

// Recognised after any wrapping: a request cancelled by the crawl's stop.
const Error& errRequestCanceled();
// Returned by a redirect policy to hand the redirect answer itself to the caller.
const Error& errUseLastResponse();

// Asked before each redirect with the next request and the URLs requested so far (the first
// request included). No error: follow. errUseLastResponse(): return the redirect answer.
// Any other error: the request fails with it.
using RedirectPolicy = std::function<Error(const HTTPRequest& next, const std::vector<std::string>& via)>;

// Where connections of a client may go. Used by the outbound guard; clients without one let
// libcurl resolve and connect as usual.
class ConnectPolicy {
 public:
  virtual ~ConnectPolicy() = default;
  // Called before each request (every hop of a redirect chain): the numeric addresses the
  // host may be reached at, in order, or a refusal. The client connects only to these.
  virtual Result<std::vector<std::string>> addressesFor(const std::string& host) const = 0;
  // Called when a connection to the validated ip:port is about to be made: an error refuses
  // it; otherwise the address ("ip:port", "[ip]:port") the socket is really connected to, or ""
  // for ip:port itself (the default). Tests use it to reach loopback fixtures.
  virtual Result<std::string> dial(const std::string& ip, int port) const;
};

struct HTTPClientSettings {
  int64_t connsPerHost = 1;                 // n: connections per host at most
  int64_t idleConnsTotal = 4;               // 4 × n
  int64_t idleConnsPerHost = 2;             // 2 × n
  std::chrono::milliseconds idleTimeout{60000};
  std::chrono::milliseconds tlsHandshakeTimeout{8000};
  std::chrono::milliseconds responseHeaderTimeout{15000};
  std::chrono::milliseconds expectContinueTimeout{1000};
  std::chrono::milliseconds timeout{15000};  // the whole exchange, body included; 0: none
  bool follow = false;
  // PEM file of the trust anchors that server certificates are checked against in place of the
  // system's store; empty: the system's. Verification itself is always on.
  std::string caFile;
};

class HTTPClient {
 public:
  HTTPClient();
  explicit HTTPClient(HTTPClientSettings s);

  HTTPClientSettings settings;
  // The crawl's stop signal: when set, the client is stop-aware (requests after the stop
  // fail at once with errRequestCanceled; a request in flight is cancelled 500 ms after it).
  StopView stop;
  // Replaces the policy that the follow flag gives.
  RedirectPolicy redirectPolicy;
  // Checked before each request is sent (every hop); an error refuses it without traffic.
  std::function<Error(const std::string& url)> requestCheck;
  std::shared_ptr<const ConnectPolicy> connectPolicy;

  // Sends the request, following redirects as the policy says. An answer of any status is
  // a response; only a failure without an answer is an error.
  Result<HTTPResponse> send(const HTTPRequest& req) const;

  // A copy with its own, empty connection pool.
  HTTPClient withFreshPool() const;

  struct Pool;

 private:
  std::shared_ptr<Pool> pool_;
};

// The one builder of every crawler client, sized by the connection number n.
HTTPClient buildHTTPClient(int64_t n, bool follow);
HTTPClient buildClient(int64_t n);
HTTPClient buildFollowClient(int64_t n);

// The redirect policy of the follow flag: follow while fewer than 5 requests were made,
// otherwise return the redirect answer; a non-following policy always returns it.
RedirectPolicy defaultRedirectPolicy(bool follow);

}  // namespace zv
