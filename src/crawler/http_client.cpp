/*
 * Sends one HTTP request with libcurl and follows the redirects its policy allows, with one pass
 * of the loop in send for each request of the chain. A pass checks the URL and headers, waits for
 * a slot under the per-host limit, takes a lane from the pool and runs the transfer. The
 * callbacks, which run on the calling thread, fill a Hop with the headers, the body and the
 * reasons for stopping early. Afterwards send turns curl's result code and the Hop's flags into a
 * response, an error or the next request. Copies of a client share one pool, whose mutex guards
 * the lanes and the counts.
 */
#include "crawler/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/strfmt.h"
#include "base/utf8.h"
#include "crawler/url_passwords.h"

namespace zv {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Counted from the moment the stop was closed, not from when a request notices it. A pass of send
// that has not begun yet gets no grace: it ends at once.
constexpr milliseconds kStopGrace{500};   // a stop cancels requests still running this much later
constexpr milliseconds kLoopTick{25};     // how often a transfer checks its stop and time-outs
// A redirect's body is read up to this many bytes so that its connection can be used again; past
// that, giving up the connection is the cheaper choice.
constexpr int64_t kRedirectBodyDrain = 64 * 1024;

// Runs from the client's constructor, so libcurl is set up before send makes a first lane. The
// once_flag makes clients built at the same time on several threads wait for the one
// initialization.
void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isTokenChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// "Get", "Head", "Post": the method as the error texts write it.
std::string methodWord(const std::string& m) {
  // Used for messages alone; the method sent is the request's own text. "HEAD" gives "Head", and
  // an empty method reads as "Get".
  if (m.empty()) return "Get";
  std::string out = m.substr(0, 1) + utf8::asciiLower(m.substr(1));
  return out;
}

// The errors send returns take this form: method word, quoted URL, reason. The URL is the
// request's redacted one, not the one given to curl, so a kept password stays out of messages.
std::string requestErrorText(const HTTPRequest& req, const std::string& reason) {
  return strf("%s %s: %s", methodWord(req.method).c_str(), quote(req.url).c_str(), reason.c_str());
}

// 300 and 304 are left out, so such an answer is handed to the caller with its body even when it
// carries a Location.
bool isRedirectStatus(int64_t s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

struct URLParts {
  std::string scheme, host, port;  // host without brackets
};

bool splitURL(const std::string& url, URLParts& out) {
  CURLU* u = curl_url();
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  if (ok) {
    char* s = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK) out.scheme = utf8::asciiLower(s);
    curl_free(s);
    // Each text is allocated by curl and freed here. The pointer goes back to null before the next
    // call, so that a part that is missing cannot lead to a second free of the previous one.
    s = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &s, 0) == CURLUE_OK) out.host = s;
    curl_free(s);
    s = nullptr;
    if (curl_url_get(u, CURLUPART_PORT, &s, CURLU_DEFAULT_PORT) == CURLUE_OK) out.port = s;
    curl_free(s);
    if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']')
      out.host = out.host.substr(1, out.host.size() - 2);
  }
  curl_url_cleanup(u);
  return ok;
}

// Numeric form of an address text, so that "::ffff:1.2.3.4" and its other spellings compare
// equal to what the socket layer reports.
std::string canonicalIP(const std::string& ip) {
  // Sixteen bytes hold an IPv6 address, the larger of the two kinds. "0:0:0:0:0:0:0:1" comes back
  // as "::1"; text that is neither kind is returned unchanged and so equals no address a socket
  // reports.
  unsigned char buf[16];
  char text[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET, ip.c_str(), buf) == 1) {
    inet_ntop(AF_INET, buf, text, sizeof text);
    return text;
  }
  if (inet_pton(AF_INET6, ip.c_str(), buf) == 1) {
    inet_ntop(AF_INET6, buf, text, sizeof text);
    return text;
  }
  return ip;
}

}  // namespace

// Gives header names one spelling, so that map lookups work whatever case was used: "content-TYPE"
// becomes "Content-Type". A letter is raised at the start and after a "-", and lowered elsewhere.
// A name with a character outside the token set is returned untouched, and send later refuses it
// for a request.
std::string canonicalHeaderKey(std::string_view name) {
  for (unsigned char c : name)
    if (!isTokenChar(c)) return std::string(name);
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

// Replaces an earlier value even if it was set under another case. The exact comparisons in send,
// such as with "Accept", rely on keys in this spelling.
void HTTPRequest::setHeader(std::string_view name, std::string value) {
  headers[canonicalHeaderKey(name)] = std::move(value);
}

// Gives the first value of a repeated header. An absent header and one with an empty value both
// give "", so a caller that must tell them apart, or needs all values, reads the map.
std::string HTTPResponse::header(std::string_view name) const {
  auto it = headers.find(canonicalHeaderKey(name));
  if (it == headers.end() || it->second.empty()) return "";
  return it->second.front();
}

// One shared object, wrapped into cancellation errors so that callers can recognize them by
// identity and not by their text.
const Error& errRequestCanceled() {
  static const Error e = Error::New("context canceled");
  return e;
}

// A signal from a redirect policy, not a failure: send answers it by returning the redirect
// response it already holds, without an error.
const Error& errUseLastResponse() {
  static const Error e = Error::New("use last response");
  return e;
}

// An empty target means that the connection goes to the address curl chose; onOpenSocket rewrites
// the address when the text is not empty.
Result<std::string> ConnectPolicy::dial(const std::string&, int) const { return std::string(); }

// The list of earlier URLs already includes the request just answered, so it has one entry at the
// first redirect. Four redirects are followed; at the fifth the list has five entries and that
// redirect answer itself is returned, which makes five requests at most.
RedirectPolicy defaultRedirectPolicy(bool follow) {
  if (!follow) return [](const HTTPRequest&, const std::vector<std::string>&) { return errUseLastResponse(); };
  return [](const HTTPRequest&, const std::vector<std::string>& via) {
    return via.size() < 5 ? Error() : errUseLastResponse();
  };
}

// ---------------------------------------------------------------------------------------------
// Connection pool: reusable transfer lanes (a multi handle with one easy handle; the multi
// handle keeps the lane's idle connections) and the per-host connection limit.

struct Lane {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  // The host key of the lane's latest request, set before the lane goes back to the pool. It tells
  // takeLane where an open connection is likely to be found.
  std::string lastHost;
  Lane() {
    multi = curl_multi_init();
    easy = curl_easy_init();
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 2L);
  }
  // The easy handle goes first, as a multi handle should be cleaned up once no transfer is
  // attached. By then send has already detached it.
  ~Lane() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;
};

// Holds what requests running at the same time share. Lanes in use are not listed here: they
// belong to the send call that took them.
struct HTTPClient::Pool {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::unique_ptr<Lane>> idle;
  std::map<std::string, int64_t> active;  // host key -> requests in flight

  // Prefers the most recently returned lane for this host, to reuse its connection, then any idle
  // lane, then a new one. It does not wait, since the limit on requests in flight is applied by
  // send beforehand.
  std::unique_ptr<Lane> takeLane(const std::string& hostKey) {
    std::lock_guard<std::mutex> lk(mu);
    for (size_t i = idle.size(); i-- > 0;) {
      if (idle[i]->lastHost == hostKey) {
        auto l = std::move(idle[i]);
        idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(i));
        return l;
      }
    }
    if (!idle.empty()) {
      auto l = std::move(idle.back());
      idle.pop_back();
      return l;
    }
    return std::make_unique<Lane>();
  }

  // Keeps the lane if both limits leave room. Otherwise it is destroyed with the parameter, which
  // closes its connections, after the lock has been released.
  void giveLane(std::unique_ptr<Lane> l, int64_t keepTotal, int64_t keepPerHost) {
    std::lock_guard<std::mutex> lk(mu);
    int64_t sameHost = 0;
    for (auto& x : idle) sameHost += x->lastHost == l->lastHost;
    if (static_cast<int64_t>(idle.size()) < keepTotal && sameHost < keepPerHost) idle.push_back(std::move(l));
  }
};

HTTPClient::HTTPClient() : HTTPClient(HTTPClientSettings{}) {}

HTTPClient::HTTPClient(HTTPClientSettings s) : settings(s), pool_(std::make_shared<Pool>()) { curlGlobalInit(); }

// A plain copy shares the pool and so counts against the same per-host limit. The copy made here
// has the same settings and policies but its own lanes and its own counts.
HTTPClient HTTPClient::withFreshPool() const {
  HTTPClient c = *this;
  c.pool_ = std::make_shared<Pool>();
  return c;
}

// Derives the limits from one number, raised to 1 if lower. With n = 4, a host gets 4 requests at
// a time, and the pool keeps up to 16 idle lanes, 8 of them for one host.
HTTPClient buildHTTPClient(int64_t n, bool follow) {
  if (n < 1) n = 1;
  HTTPClientSettings s;
  s.connsPerHost = n;
  s.idleConnsTotal = 4 * n;
  s.idleConnsPerHost = 2 * n;
  s.follow = follow;
  return HTTPClient(s);
}

HTTPClient buildClient(int64_t n) { return buildHTTPClient(n, false); }
HTTPClient buildFollowClient(int64_t n) { return buildHTTPClient(n, true); }

// ---------------------------------------------------------------------------------------------
// One request of a chain.

namespace {

// The state of a single request, shared between send and the curl callbacks through a pointer. It
// lives on the stack of send for one pass of the loop, so it must outlast the transfer.
struct Hop {
  const HTTPRequest* req = nullptr;
  HTTPResponse resp;
  // Set at the blank line that ends a final answer's headers. From then on a failure is stored in
  // the response as its body error, where before it would be the result of send.
  bool headersDone = false;
  bool statusSeen = false;
  bool bodyDecided = false;
  bool discardBody = false;   // a redirect answer: drained, not kept
  bool skipped = false;       // wantBody said no
  bool limitHit = false;
  int64_t drained = 0;
  // connect guard
  const ConnectPolicy* policy = nullptr;
  // Addresses in canonicalIP form, because onOpenSocket compares them as text with what inet_ntop
  // writes.
  std::set<std::string> allowed;
  // Curl learns only that no socket was made and reports a general connection failure. The real
  // reason is kept here for the error text.
  std::string dialError;
  Error dialErr;  // the policy's refusal, kept for its identity
  std::string lastHeader;
  Error sinkErr;  // the request's body sink refused a chunk
};

// Our text for libcurl's refusal of an answer whose header block exceeds its bound.
constexpr const char* kHeadersTooLarge = "server response headers too large; aborted";

// Called by curl with one header line at a time, not null-terminated. Returning anything but the
// full length would abort the transfer, so lines that cannot be used are skipped and still counted
// as taken.
size_t onHeader(char* data, size_t size, size_t nitems, void* userp) {
  auto* h = static_cast<Hop*>(userp);
  size_t n = size * nitems;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new answer (an interim 1xx answer comes before the final one).
    h->resp.headers.clear();
    h->lastHeader.clear();
    h->statusSeen = true;
    auto sp = line.find(' ');
    int64_t st = 0;
    if (sp != std::string_view::npos) {
      // Reads the digits after the first space, so "HTTP/1.1 404 Not Found" gives 404. A line
      // without a space leaves the status at 0.
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) st = st * 10 + (line[i] - '0');
    }
    h->resp.status = st;
    return n;
  }
  if (line.empty()) {
    // The blank line after an interim answer such as 100 does not end the headers: the final
    // answer is still to come. A status of 0 does count as final.
    if (h->statusSeen && (h->resp.status >= 200 || h->resp.status < 100)) {
      h->headersDone = true;
      h->resp.headersAt = Clock::now();
    }
    return n;
  }
  // A line that begins with a blank continues the previous header. "X-A: one" followed by "  two"
  // is stored as "one two".
  if ((line[0] == ' ' || line[0] == '\t') && !h->lastHeader.empty()) {
    auto& vals = h->resp.headers[h->lastHeader];
    if (!vals.empty()) vals.back() += " " + std::string(utf8::trimSpace(line));
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name = canonicalHeaderKey(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // Repeated headers add up in order of arrival, and the name is remembered for a continuation
  // line.
  h->resp.headers[name].emplace_back(value);
  h->lastHeader = name;
  return n;
}

// Room for the body the answer announces (within the request's limit), so that a kept body is
// not copied again and again as it grows chunk by chunk. A compressed answer announces its
// compressed length: the decoded body grows on from there.
void reserveAnnouncedBody(Hop& h) {
  // The announced length is the server's claim. Without a body limit, at most 8 MiB is set aside
  // on the strength of it, and a larger body grows as it arrives.
  constexpr int64_t kMaxUnlimitedReserve = 8 << 20;
  const std::string announced = h.resp.header("Content-Length");
  uint64_t n = 0;
  // The whole text must be a number that fits: "12abc" or a value beyond 64 bits reserves nothing.
  // An announced 5,000,000 under a limit of 1,000,000 reserves 1,000,000.
  const auto [end, ec] = std::from_chars(announced.data(), announced.data() + announced.size(), n);
  if (announced.empty() || ec != std::errc() || end != announced.data() + announced.size()) return;
  const int64_t cap = h.req->bodyLimit >= 0 ? h.req->bodyLimit : kMaxUnlimitedReserve;
  h.resp.body.reserve(static_cast<size_t>(std::min(n, static_cast<uint64_t>(cap))));
}

// Taking less than the whole chunk makes curl end the transfer with CURLE_WRITE_ERROR. Each return
// of 0 has set a flag or an error in the Hop first, by which send tells a chosen stop from a real
// failure.
size_t onBody(char* data, size_t size, size_t nmemb, void* userp) {
  auto* h = static_cast<Hop*>(userp);
  size_t n = size * nmemb;
  // The choice is made once, at the first chunk, when status and headers are known. An answer
  // without a body therefore never reaches wantBody, and neither does a redirect that has a
  // Location.
  if (!h->bodyDecided) {
    h->bodyDecided = true;
    if (isRedirectStatus(h->resp.status) && !h->resp.header("Location").empty()) {
      h->discardBody = true;
    } else if (h->req->wantBody && !h->req->wantBody(h->resp)) {
      h->skipped = true;
    } else if (!h->req->bodySink) {
      reserveAnnouncedBody(*h);
    }
  }
  if (h->skipped) return 0;
  if (h->discardBody) {
    h->drained += static_cast<int64_t>(n);
    return h->drained > kRedirectBodyDrain ? 0 : n;
  }
  // Counts bytes before storing them or passing them on, so bodySize is right with a sink too,
  // where the body string stays empty. A refusal by the sink is kept and ends the transfer.
  auto keep = [h](const char* bytes, size_t len) {
    h->resp.bodySize += static_cast<int64_t>(len);
    if (!h->req->bodySink) {
      h->resp.body.append(bytes, len);
      return true;
    }
    h->sinkErr = h->req->bodySink(std::string_view(bytes, len));
    return !h->sinkErr;
  };
  int64_t limit = h->req->bodyLimit;
  if (limit >= 0) {
    // With a limit of 10 and 8 bytes stored, a chunk of 5 has 2 bytes kept, then the limit is
    // marked as hit. A body of exactly 10 bytes passes unmarked, as the mark needs a byte beyond
    // the limit. A negative limit means none.
    int64_t room = limit - h->resp.bodySize;
    if (static_cast<int64_t>(n) > room) {
      if (room > 0 && !keep(data, static_cast<size_t>(room))) return 0;
      h->limitHit = true;
      return 0;
    }
  }
  return keep(data, n) ? n : 0;
}

// Points the socket address curl is about to connect to at "ip:port" / "[ip]:port".
bool redirectSockaddr(const std::string& address, curl_sockaddr* addr) {
  std::string host, port;
  if (!address.empty() && address.front() == '[') {
    auto close = address.find("]:");
    if (close == std::string::npos) return false;
    // In "[::1]:443" the bracket closes at index 4, so the host is the 3 characters from index 1
    // and the port starts at index 6.
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    auto colon = address.rfind(':');
    if (colon == std::string::npos) return false;
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  int p = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    p = p * 10 + (c - '0');
    // Checked after every digit, so the number cannot overflow however long the text is.
    if (p > 65535) return false;
  }
  sockaddr_in sin{};
  sockaddr_in6 sin6{};
  // The host must be a numeric address; a name gives false, as nothing is resolved here. The
  // family is rewritten along with the address, so an IPv6 destination can be pointed at an IPv4
  // one.
  if (inet_pton(AF_INET, host.c_str(), &sin.sin_addr) == 1) {
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(p));
    addr->family = AF_INET;
    addr->addrlen = sizeof sin;
    std::memcpy(&addr->addr, &sin, sizeof sin);
    return true;
  }
  if (inet_pton(AF_INET6, host.c_str(), &sin6.sin6_addr) == 1) {
    sin6.sin6_family = AF_INET6;
    sin6.sin6_port = htons(static_cast<uint16_t>(p));
    addr->family = AF_INET6;
    addr->addrlen = sizeof sin6;
    std::memcpy(&addr->addr, &sin6, sizeof sin6);
    return true;
  }
  return false;
}

// Curl calls this when it needs a socket for a new connection. The address must be among those the
// policy gave for this host, then the policy's dial may refuse it or point it elsewhere. Returning
// CURL_SOCKET_BAD makes that attempt fail.
curl_socket_t onOpenSocket(void* clientp, curlsocktype purpose, struct curl_sockaddr* addr) {
  auto* h = static_cast<Hop*>(clientp);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  char text[INET6_ADDRSTRLEN] = {0};
  int port = 0;
  if (addr->family == AF_INET) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&addr->addr);
    inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
    port = ntohs(sin->sin_port);
  } else if (addr->family == AF_INET6) {
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&addr->addr);
    inet_ntop(AF_INET6, &sin6->sin6_addr, text, sizeof text);
    port = ntohs(sin6->sin6_port);
  } else {
    return CURL_SOCKET_BAD;
  }
  std::string ip = text;
  if (!h->allowed.count(ip)) {
    h->dialError = "connection to an address that was not validated: " + ip;
    return CURL_SOCKET_BAD;
  }
  Result<std::string> target = h->policy->dial(ip, port);
  if (target.err) {
    h->dialError = target.err.text();
    // The error object is kept as well as its text, so that send can wrap it and callers can still
    // recognize the policy's refusal.
    h->dialErr = target.err;
    return CURL_SOCKET_BAD;
  }
  if (!target.value.empty() && !redirectSockaddr(target.value, addr)) {
    h->dialError = "invalid network address " + target.value;
    return CURL_SOCKET_BAD;
  }
  // Made after any rewrite, so it has the family of the final address. Curl owns the socket from
  // here on.
  return socket(addr->family, addr->socktype, addr->protocol);
}

bool headerNameValid(const std::string& k) {
  if (k.empty()) return false;
  for (unsigned char c : k)
    if (!isTokenChar(c)) return false;
  return true;
}

// A line break would end the header and start another one in the request; a null would cut the
// text short where it is passed on as a C string.
bool headerValueSafe(const std::string& v) {
  for (char c : v)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

}  // namespace

// An error is returned when no complete header block arrived or a check refused the request. Once
// the headers are in, a failure is put in the response's bodyErr and the part of the body received
// is kept, so callers must look at both.
Result<HTTPResponse> HTTPClient::send(const HTTPRequest& first) const {
  const auto start = Clock::now();
  // One deadline for the whole chain, including redirects and waits for a slot. A timeout of zero
  // or less means none.
  const auto deadline = settings.timeout.count() > 0 ? start + settings.timeout : Clock::time_point::max();
  RedirectPolicy policy = redirectPolicy ? redirectPolicy : defaultRedirectPolicy(settings.follow);
  std::vector<std::string> via;
  HTTPRequest req = first;

  for (;;) {
    // A stop-aware client sends nothing once the crawl is stopped.
    if (stop && stop->closed()) return Error::Wrap(requestErrorText(req, "context canceled"), errRequestCanceled());

    URLParts parts;
    if (!splitURL(req.url, parts)) return Error::New(requestErrorText(req, "invalid URL"));
    if (parts.scheme != "http" && parts.scheme != "https")
      return Error::New(requestErrorText(req, strf("unsupported protocol scheme %s", quote(parts.scheme).c_str())));
    for (auto& [k, v] : req.headers) {
      if (!headerNameValid(k))
        return Error::New(requestErrorText(req, strf("invalid header field name %s", quote(k).c_str())));
      if (!headerValueSafe(v))
        return Error::New(requestErrorText(req, strf("invalid header field value for %s", quote(k).c_str())));
    }
    // Runs in each pass, so a redirect's target is checked like the first URL.
    if (requestCheck) {
      if (Error e = requestCheck(req.url)) return Error::Wrap(requestErrorText(req, e.text()), e);
    }

    Hop hop;
    hop.req = &req;
    std::vector<std::string> pinned;
    if (connectPolicy) {
      auto addrs = connectPolicy->addressesFor(parts.host);
      if (addrs.err) return Error::Wrap(requestErrorText(req, addrs.err.text()), addrs.err);
      hop.policy = connectPolicy.get();
      for (auto& a : addrs.value) {
        // The same address is needed in two forms: canonical for the comparison in onOpenSocket,
        // and with brackets around IPv6 for curl's resolve list.
        hop.allowed.insert(canonicalIP(a));
        pinned.push_back(a.find(':') != std::string::npos ? "[" + a + "]" : a);
      }
    }

    const std::string hostKey = parts.scheme + "://" + utf8::asciiLower(parts.host) + ":" + parts.port;
    // Per-host connection limit.
    {
      std::unique_lock<std::mutex> lk(pool_->mu);
      // The wait is cut into ticks because a stop or the deadline does not signal this condition
      // variable.
      while (pool_->active[hostKey] >= settings.connsPerHost) {
        pool_->cv.wait_for(lk, kLoopTick);
        auto now = Clock::now();
        if (stop && stop->closed() && now >= stop->closedAt() + kStopGrace)
          return Error::Wrap(requestErrorText(req, "context canceled"), errRequestCanceled());
        if (now >= deadline)
          return Error::New(requestErrorText(req, "context deadline exceeded (Client.Timeout exceeded while awaiting headers)"));
      }
      pool_->active[hostKey]++;
    }
    // Gives the slot back on every way out of this pass. It also does so before the next pass
    // starts: with a limit of 1, a redirect to the same host would otherwise wait for its own
    // slot.
    struct Release {
      Pool* p;
      const std::string& key;
      ~Release() {
        {
          std::lock_guard<std::mutex> lk(p->mu);
          if (--p->active[key] <= 0) p->active.erase(key);
        }
        // Wakes all waiters, since they may be waiting for different hosts and a single wake-up
        // could go to one that still cannot proceed.
        p->cv.notify_all();
      }
    } release{pool_.get(), hostKey};

    std::unique_ptr<Lane> lane = pool_->takeLane(hostKey);
    CURL* e = lane->easy;
    // Clears the previous request's options, some of which point to variables that no longer
    // exist. Open connections survive the reset.
    curl_easy_reset(e);
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* hdrs = nullptr;
    bool hasAccept = false;
    for (auto& [k, v] : req.headers) {
      // These headers describe the connection or the message framing, which curl works out from
      // the URL and the body.
      if (k == "Host" || k == "Content-Length" || k == "Transfer-Encoding" || k == "Trailer") continue;
      if (k == "Accept") hasAccept = true;
      // Curl reads "Name:" without a value as an order to drop that header; "Name;" is its way to
      // send one that is empty. The bare "Accept:" and "Expect:" below use the first form to
      // suppress curl's own headers.
      std::string line = v.empty() ? k + ";" : k + ": " + v;
      hdrs = curl_slist_append(hdrs, line.c_str());
    }
    if (!hasAccept) hdrs = curl_slist_append(hdrs, "Accept:");
    hdrs = curl_slist_append(hdrs, "Expect:");
    curl_slist* resolve = nullptr;
    bool literalHost = false;
    {
      unsigned char buf[16];
      literalHost = inet_pton(AF_INET, parts.host.c_str(), buf) == 1 || inet_pton(AF_INET6, parts.host.c_str(), buf) == 1;
    }
    if (connectPolicy && !literalHost) {
      std::string hp = parts.host + ":" + parts.port;
      // The leading "-" removes the entry an earlier request may have left in the lane's name
      // cache, then the policy's addresses take its place. If the policy gave none, no entry is
      // added, and new connections are refused because the allowed set is empty.
      resolve = curl_slist_append(resolve, ("-" + hp).c_str());
      std::string joined;
      for (auto& p : pinned) joined += (joined.empty() ? "" : ",") + p;
      if (!joined.empty()) resolve = curl_slist_append(resolve, (hp + ":" + joined).c_str());
    }

    auto remaining = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // The request's own URL is the redacted one; only the wire sees a kept password.
    const std::string wireURL = urlWithKeptPassword(req.url);
    curl_easy_setopt(e, CURLOPT_URL, wireURL.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // An empty proxy also overrides the proxy environment variables; through a proxy, the address
    // check would see the proxy's address and not the host's.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed by the loop here, so that each target goes through the checks, the
    // host limit and the redirect policy.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(settings.idleTimeout.count() / 1000));
    curl_easy_setopt(e, CURLOPT_EXPECT_100_TIMEOUT_MS, static_cast<long>(settings.expectContinueTimeout.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    if (deadline != Clock::time_point::max())
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, remaining.count())));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, settings.caFile.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, hdrs);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
    // "" asks for every encoding this libcurl decodes; the write callback then sees decoded bytes.
    if (req.decodeContent) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    if (req.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (req.method != "GET" || !req.body.empty()) {
      // Setting a body would turn the request into a POST, so the method is named explicitly, even
      // for a GET that has a body.
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    if (!req.body.empty()) {
      // The size is given because the body may contain null bytes. Curl does not copy the data, so
      // the request must stay unchanged until the transfer is over.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.data());
    }
    if (resolve) curl_easy_setopt(e, CURLOPT_RESOLVE, resolve);
    if (connectPolicy) {
      curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
      curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &hop);
    }

    const auto hopStart = Clock::now();
    curl_multi_add_handle(lane->multi, e);
    std::string failure;      // why this loop ended the transfer early
    bool canceled = false;
    CURLcode code = CURLE_OK;
    for (;;) {
      int running = 0;
      curl_multi_perform(lane->multi, &running);
      if (!running) {
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(lane->multi, &left))
          if (m->msg == CURLMSG_DONE) code = m->data.result;
        break;
      }
      auto now = Clock::now();
      if (stop && stop->closed() && now >= stop->closedAt() + kStopGrace) {
        failure = "context canceled";
        canceled = true;
        break;
      }
      if (now >= deadline) {
        failure = hop.headersDone ? "context deadline exceeded (Client.Timeout or context cancellation while reading body)"
                                  : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
        break;
      }
      if (!hop.headersDone && settings.responseHeaderTimeout.count() > 0 && now >= hopStart + settings.responseHeaderTimeout) {
        failure = "net/http: timeout awaiting response headers";
        break;
      }
      // Applies to a new connection that is up but has not finished its TLS handshake. The time
      // runs from the moment the connection was made, which curl reports relative to the start of
      // the transfer; a reused connection counts no new connects and is left alone.
      if (parts.scheme == "https" && !hop.statusSeen && settings.tlsHandshakeTimeout.count() > 0) {
        curl_off_t connectUs = 0, appUs = 0;
        long fresh = 0;
        curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connectUs);
        curl_easy_getinfo(e, CURLINFO_APPCONNECT_TIME_T, &appUs);
        curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &fresh);
        if (fresh > 0 && connectUs > 0 && appUs == 0 &&
            now >= hopStart + std::chrono::microseconds(connectUs) + settings.tlsHandshakeTimeout) {
          failure = "net/http: TLS handshake timeout";
          break;
        }
      }
      curl_multi_poll(lane->multi, nullptr, 0, static_cast<int>(kLoopTick.count()), nullptr);
    }
    if (code == CURLE_OK && failure.empty()) {
      curl_off_t cl = -1;
      curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
      hop.resp.contentLength = cl;
      long rc = 0;
      curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &rc);
      if (rc > 0) hop.resp.status = rc;
    } else if (hop.headersDone) {
      curl_off_t cl = -1;
      curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
      hop.resp.contentLength = cl;
    }
    // Curl resolves a relative Location against the request's URL. The text belongs to the easy
    // handle, so it is copied before the lane is returned or destroyed.
    char* redirectURL = nullptr;
    std::string nextURL;
    if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &redirectURL) == CURLE_OK && redirectURL)
      nextURL = urlWithoutKeptPassword(redirectURL);
    curl_multi_remove_handle(lane->multi, e);
    curl_slist_free_all(hdrs);
    curl_slist_free_all(resolve);
    lane->lastHost = hostKey;
    // A transfer cut short by us leaves its connection in an unknown state: drop the lane.
    bool cutShort = !failure.empty() || code != CURLE_OK;
    if (cutShort) lane.reset();
    else pool_->giveLane(std::move(lane), settings.idleConnsTotal, settings.idleConnsPerHost);

    // Curl reports a write error for these stops because onBody refused data. They are outcomes
    // the request asked for, so the response is returned, or the redirect followed, without a
    // failure.
    bool intendedStop = code == CURLE_WRITE_ERROR && (hop.skipped || hop.limitHit || hop.discardBody || hop.sinkErr);
    // A connection closed inside the header block ends the transfer without an error from
    // libcurl; there is no answer to keep.
    if (failure.empty() && code == CURLE_OK && !hop.headersDone) failure = "unexpected EOF";
    if (failure.empty() && code != CURLE_OK && !intendedStop) {
      failure = errbuf[0] ? errbuf : curl_easy_strerror(code);
      if (!hop.dialError.empty() && (code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT))
        failure = hop.dialError;
      // libcurl reports its bound on the header block as a memory failure.
      if (code == CURLE_OUT_OF_MEMORY && !hop.headersDone) failure = kHeadersTooLarge;
      if (code == CURLE_OPERATION_TIMEDOUT)
        failure = hop.headersDone ? "context deadline exceeded (Client.Timeout or context cancellation while reading body)"
                                  : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
    }
    hop.resp.url = req.url;
    // The body has been decoded, so the encoding and the length of the compressed form no longer
    // describe it; -1 marks the length as unknown.
    if (req.decodeContent && hop.resp.headers.count("Content-Encoding")) {
      hop.resp.headers.erase("Content-Encoding");
      hop.resp.headers.erase("Content-Length");
      hop.resp.contentLength = -1;
    }
    hop.resp.bodyLimitHit = hop.limitHit;
    hop.resp.bodyRead = hop.statusSeen && !hop.skipped && !hop.discardBody && req.method != "HEAD";
    if (hop.sinkErr) hop.resp.bodyErr = hop.sinkErr;
    if (!failure.empty()) {
      Error err = canceled                                ? Error::Wrap(requestErrorText(req, failure), errRequestCanceled())
                  : (hop.dialErr && failure == hop.dialError) ? Error::Wrap(requestErrorText(req, failure), hop.dialErr)
                                                              : Error::New(requestErrorText(req, failure));
      if (!hop.headersDone) return err;
      // The answer arrived; its body did not end well. Keep what came.
      hop.resp.bodyErr = err;
      return std::move(hop.resp);
    }

    if (!isRedirectStatus(hop.resp.status) || hop.resp.header("Location").empty() || nextURL.empty()) return std::move(hop.resp);

    HTTPRequest next = req;
    next.url = nextURL;
    // After these statuses a POST becomes a GET without a body, while a HEAD stays a HEAD. 307 and
    // 308 repeat the method and the body unchanged.
    if (hop.resp.status == 301 || hop.resp.status == 302 || hop.resp.status == 303) {
      if (next.method != "HEAD") next.method = "GET";
      next.body.clear();
      next.headers.erase("Content-Type");
    }
    URLParts np;
    // Credentials are not carried to another host. Later requests are copied from this one, so the
    // headers stay off even if the chain returns to the first host.
    if (splitURL(nextURL, np) && utf8::asciiLower(np.host) != utf8::asciiLower(parts.host)) {
      for (const char* h : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2"}) next.headers.erase(h);
    }
    // Added before the policy is asked, so the list it sees ends with the URL that has just
    // redirected.
    via.push_back(req.url);
    Error perr = policy(next, via);
    if (perr.is(errUseLastResponse())) return std::move(hop.resp);
    if (perr) return Error::Wrap(requestErrorText(next, perr.text()), perr);
    req = std::move(next);
  }
}

}  // namespace zv
