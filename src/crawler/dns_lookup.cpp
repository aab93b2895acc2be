/*
 * Resolves host addresses, mail exchangers and name servers through c-ares, presenting its
 * callback interface as blocking calls. A lookup opens its own channel, starts a query with a
 * state object on the stack, and runChannel polls the sockets until the callback sets that
 * object's done flag. Address results are turned into text inside the callback, while MX and NS
 * replies are copied raw and parsed afterwards. Failures of a query come back as an error naming
 * the host.
 */
#include "crawler/dns_lookup.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "base/strfmt.h"
#include "crawler/outbound_guard.h"
#include "state/service_bases.h"

namespace zv {

namespace {

// A server that does not answer: two tries per server, 1 s and then 2 s (the second try waits
// twice as long).
constexpr int kTryTimeoutMs = 1000;
constexpr int kTries = 2;
// However the channel behaves, a lookup gives up after this long.
constexpr auto kLookupLimit = std::chrono::seconds(12);

constexpr int kClassIN = 1;
constexpr int kTypeMX = 15;
constexpr int kTypeNS = 2;

Error lookupError(const std::string& host, int status) {
  return Error::New(strf("lookup %s: %s", host.c_str(), ares_strerror(status)));
}

struct ChannelDeleter {
  void operator()(ares_channeldata* ch) const { ares_destroy(ch); }
};
using Channel = std::unique_ptr<ares_channeldata, ChannelDeleter>;

// A channel of its own for one lookup (a channel is not for use by two threads at once).
Result<Channel> openChannel() {
  // Library setup runs once per process, even when several threads make their first lookup
  // together. Its status is kept, so a failed setup fails the later lookups too.
  static std::once_flag once;
  static int initStatus = ARES_SUCCESS;
  std::call_once(once, [] { initStatus = ares_library_init(ARES_LIB_INIT_ALL); });
  if (initStatus != ARES_SUCCESS) return Error::New(strf("resolver: %s", ares_strerror(initStatus)));

  ares_options opts{};
  opts.timeout = kTryTimeoutMs;
  opts.tries = kTries;
  ares_channel raw = nullptr;
  // The mask tells c-ares which fields of opts to read; other settings keep their usual sources.
  int st = ares_init_options(&raw, &opts, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
  if (st != ARES_SUCCESS) return Error::New(strf("resolver: %s", ares_strerror(st)));
  Channel ch(raw);
  const std::string servers = dnsServers();
  if (!servers.empty()) {
    st = ares_set_servers_ports_csv(ch.get(), servers.c_str());
    if (st != ARES_SUCCESS) return Error::New(strf("resolver servers %s: %s", quote(servers).c_str(), ares_strerror(st)));
  }
  return Channel(std::move(ch));
}

// Drives the channel until its queries have ended (their callbacks ran) or the limit passed.
void runChannel(ares_channel ch, const bool& done) {
  // The tries alone do not bound the total: five silent servers at 1 s and then 2 s each would
  // take 15 s, and this limit ends the wait at 12.
  const auto limit = std::chrono::steady_clock::now() + kLookupLimit;
  // `done` refers to the flag in the caller's state, which the callback sets on this same thread.
  // It may be set before the first pass, when c-ares answers without any network traffic.
  while (!done) {
    if (std::chrono::steady_clock::now() >= limit) {
      // Cancelling runs the pending callbacks before it returns, while the caller's state still
      // exists. Without it they would run when the channel is destroyed, and the callers declare
      // the state after the channel, so it would be gone by then.
      ares_cancel(ch);
      return;
    }
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    int bits = ares_getsock(ch, socks, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> fds;
    // Only slots with a bit set hold a socket; the other entries of socks are not filled in.
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short ev = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) ev |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) ev |= POLLOUT;
      if (ev) fds.push_back(pollfd{socks[i], ev, 0});
    }
    timeval maxWait{0, 200 * 1000};
    timeval tv{};
    // Gives the shorter of 200 ms and the time to the next retry: a retry due in 1 s waits 200 ms,
    // one due in 50 ms waits 50. The overall limit is thus looked at regularly.
    timeval* t = ares_timeout(ch, &maxWait, &tv);
    int ms = static_cast<int>(t->tv_sec * 1000 + t->tv_usec / 1000);
    int n = poll(fds.data(), fds.size(), ms);
    if (n <= 0) {
      // A call without sockets lets c-ares handle expired tries; this is what sends the second try
      // to a silent server.
      ares_process_fd(ch, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      continue;
    }
    for (const auto& p : fds) {
      // An error or hang-up counts as readable, so that c-ares reads the socket and notices the
      // failure itself.
      ares_socket_t r = (p.revents & (POLLIN | POLLERR | POLLHUP)) ? p.fd : ARES_SOCKET_BAD;
      ares_socket_t w = (p.revents & POLLOUT) ? p.fd : ARES_SOCKET_BAD;
      if (r != ARES_SOCKET_BAD || w != ARES_SOCKET_BAD) ares_process_fd(ch, r, w);
    }
  }
}

struct AddrState {
  // Needed beside status, which starts as ARES_SUCCESS and so cannot tell a finished lookup from a
  // waiting one.
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<std::string> addresses;
};

void onAddrInfo(void* arg, int status, int, ares_addrinfo* res) {
  auto* s = static_cast<AddrState*>(arg);
  s->done = true;
  s->status = status;
  if (status == ARES_SUCCESS && res) {
    for (ares_addrinfo_node* n = res->nodes; n; n = n->ai_next) {
      char buf[INET6_ADDRSTRLEN] = {};
      if (n->ai_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(n->ai_addr)->sin_addr, buf, sizeof buf);
      } else if (n->ai_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(n->ai_addr)->sin6_addr, buf, sizeof buf);
      } else {
        continue;
      }
      s->addresses.emplace_back(buf);
    }
  }
  // The callback owns the result list; the addresses were copied as text above.
  if (res) ares_freeaddrinfo(res);
}

struct QueryState {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<unsigned char> answer;
};

void onQuery(void* arg, int status, int, unsigned char* abuf, int alen) {
  auto* s = static_cast<QueryState*>(arg);
  s->done = true;
  s->status = status;
  // The reply buffer belongs to c-ares and is valid only during the callback, hence the copy.
  if (status == ARES_SUCCESS && abuf && alen > 0) s->answer.assign(abuf, abuf + alen);
}

Result<std::vector<unsigned char>> query(const std::string& host, int type) {
  Result<Channel> ch = openChannel();
  if (ch.err) return ch.err;
  QueryState s;
  ares_search(ch.value.get(), host.c_str(), kClassIN, type, onQuery, &s);
  runChannel(ch.value.get(), s.done);
  if (!s.done) return lookupError(host, ARES_ETIMEOUT);
  // A name without records of the type also ends here, as an error and not as an empty list.
  if (s.status != ARES_SUCCESS) return lookupError(host, s.status);
  return std::move(s.answer);
}

}  // namespace

Result<std::vector<std::string>> lookupHostAddresses(const std::string& host) {
  if (host.empty()) return lookupError(host, ARES_ENOTFOUND);
  // The literal is returned in the form IPAddr prints, which may differ from the text passed in.
  if (auto ip = IPAddr::parse(host)) return std::vector<std::string>{ip->str()};
  Result<Channel> ch = openChannel();
  if (ch.err) return ch.err;
  AddrState s;
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  ares_getaddrinfo(ch.value.get(), host.c_str(), nullptr, &hints, onAddrInfo, &s);
  runChannel(ch.value.get(), s.done);
  if (!s.done) return lookupError(host, ARES_ETIMEOUT);
  if (s.status != ARES_SUCCESS) return lookupError(host, s.status);
  return std::move(s.addresses);
}

Result<std::vector<MXRecord>> lookupMX(const std::string& host) {
  // An address literal has no such records, so the answer is given without opening a channel.
  if (host.empty() || IPAddr::parse(host)) return lookupError(host, ARES_ENODATA);
  Result<std::vector<unsigned char>> answer = query(host, kTypeMX);
  if (answer.err) return answer.err;
  ares_mx_reply* mx = nullptr;
  int st = ares_parse_mx_reply(answer.value.data(), static_cast<int>(answer.value.size()), &mx);
  if (st != ARES_SUCCESS) return lookupError(host, st);
  std::vector<MXRecord> out;
  for (ares_mx_reply* r = mx; r; r = r->next) out.push_back(MXRecord{r->host ? r->host : "", r->priority});
  ares_free_data(mx);
  // Preferences 20, 10, 10 for hosts a, b, c give b, c, a: the stable sort keeps b before c.
  std::stable_sort(out.begin(), out.end(),
                   [](const MXRecord& a, const MXRecord& b) { return a.preference < b.preference; });
  return out;
}

Result<std::vector<std::string>> lookupNS(const std::string& host) {
  if (host.empty() || IPAddr::parse(host)) return lookupError(host, ARES_ENODATA);
  Result<std::vector<unsigned char>> answer = query(host, kTypeNS);
  if (answer.err) return answer.err;
  hostent* he = nullptr;
  int st = ares_parse_ns_reply(answer.value.data(), static_cast<int>(answer.value.size()), &he);
  if (st != ARES_SUCCESS) return lookupError(host, st);
  std::vector<std::string> out;
  if (he && he->h_aliases) {
    // c-ares delivers the name servers as the null-terminated alias list of a hostent, which has
    // its own release function.
    for (char** a = he->h_aliases; *a; ++a) out.emplace_back(*a);
  }
  if (he) ares_free_hostent(he);
  return out;
}

}  // namespace zv
