/*
 * Decides whether an outside URL may be requested and keeps a client to that decision on each hop.
 * A URL first passes checks of its form, then its host is resolved and every address found must be
 * public, tested by fixed rules and a table of reserved networks. The guarded client copy carries
 * these tests as hooks: before a request, when addresses are chosen, when a socket is opened and
 * before a redirect. Refusals share one wrapped error, which lets the status check tell a
 * forbidden link from one that merely failed.
 */
#include "crawler/outbound_guard.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include "base/strfmt.h"
#include "base/url.h"
#include "base/utf8.h"
#include "state/url_rules.h"

namespace zv {

namespace {

// bits counts from the top of net. The length of net (4 or 16) fixes the address family, and a
// prefix never matches an address of the other one.
struct Prefix {
  IPAddr net;
  int bits;
};

// The reserved networks, built once; only read afterwards.
const std::vector<Prefix>& reservedPrefixes() {
  // A function-local static is initialised once even when several threads arrive together, so
  // later readers need no lock.
  static const std::vector<Prefix> list = [] {
    const char* texts[] = {
        "0.0.0.0/8",      "10.0.0.0/8",      "100.64.0.0/10",  "127.0.0.0/8",     "169.254.0.0/16",
        "172.16.0.0/12",  "192.0.0.0/24",    "192.0.2.0/24",   "192.88.99.0/24",  "192.168.0.0/16",
        "198.18.0.0/15",  "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/4",     "240.0.0.0/4",
        "::/128",         "::/96",           "::1/128",        "::ffff:0:0/96",   "64:ff9b::/96",
        "64:ff9b:1::/48", "100::/64",        "2001::/23",      "2001:db8::/32",   "2002::/16",
        "3fff::/20",      "5f00::/16",       "fc00::/7",       "fe80::/10",       "fec0::/10",
        "ff00::/8",
    };
    std::vector<Prefix> out;
    for (const char* t : texts) {
      std::string s = t;
      auto slash = s.find('/');
      Prefix p{*IPAddr::parse(s.substr(0, slash)), std::stoi(s.substr(slash + 1))};
      if (s.find(':') == std::string::npos) {
        // An IPv4 network stays 4 bytes long: IPv4 addresses are tested against it.
        IPAddr v4;
        v4.len = 4;
        std::memcpy(v4.bytes.data(), p.net.bytes.data() + (p.net.len == 16 ? 12 : 0), 4);
        p.net = v4;
      }
      out.push_back(p);
    }
    return out;
  }();
  return list;
}

// The mapped form is ten zero bytes, two 0xff bytes and then the IPv4 address in bytes 12 to 15.
bool isMappedV4(const IPAddr& ip) {
  if (ip.len != 16) return false;
  for (int i = 0; i < 10; ++i)
    if (ip.bytes[i] != 0) return false;
  return ip.bytes[10] == 0xff && ip.bytes[11] == 0xff;
}

bool contains(const Prefix& p, const IPAddr& ip) {
  if (p.net.len != ip.len) return false;
  int bits = p.bits;
  for (int i = 0; i < ip.len && bits > 0; ++i, bits -= 8) {
    uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((ip.bytes[i] & mask) != (p.net.bytes[i] & mask)) return false;
  }
  return true;
}

// The reason goes into the text while the shared error stays the cause, so a caller can test with
// is() whatever the reason was.
Error refuse(const std::string& reason) {
  return Error::Wrap(errUnsafeExternalURL().text() + ": " + reason, errUnsafeExternalURL());
}

// An IPv6 address needs brackets, or its last group would run into the port: 2001:db8::1 and 443
// give "[2001:db8::1]:443".
std::string joinHostPort(const std::string& host, const std::string& port) {
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + port;
  return host + ":" + port;
}

// The connection side of the guard: pins each request to the validated addresses of its host
// and dials them through the inner dial when one was given.
class GuardConnectPolicy : public ConnectPolicy {
 public:
  GuardConnectPolicy(ExternalIPLookup lookup, ExternalDial dial) : lookup_(std::move(lookup)), dial_(std::move(dial)) {}

  // A host with even one non-public address gives an error here, not a shortened list.
  Result<std::vector<std::string>> addressesFor(const std::string& host) const override {
    auto ips = lookupPublicExternalIPs(host, lookup_);
    if (ips.err) return ips.err;
    std::vector<std::string> out;
    for (auto& ip : ips.value) out.push_back(ip.str());
    return out;
  }

  Result<std::string> dial(const std::string& ip, int port) const override {
    // Checked again at connect time: only public addresses are ever dialled.
    auto addr = IPAddr::parse(ip);
    if (!addr || !isPublicExternalIP(*addr)) return refuse("host resolves to a non-public address");
    // The empty string tells the client to connect to the validated ip:port itself.
    if (!dial_) return std::string();
    return dial_("tcp", joinHostPort(ip, std::to_string(port)));
  }

 private:
  ExternalIPLookup lookup_;
  ExternalDial dial_;
};

}  // namespace

// inet_pton needs a terminated string, hence the copy. It takes full numeric forms only, so
// "127.1" is no literal here; as a host it goes to the resolver and the result is tested like any
// other. An IPv4 address fills bytes 0 to 3 and leaves the rest zero.
std::optional<IPAddr> IPAddr::parse(std::string_view text) {
  std::string s(text);
  IPAddr a;
  if (inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1) {
    a.len = 4;
    return a;
  }
  if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) {
    a.len = 16;
    return a;
  }
  return std::nullopt;
}

// A length other than 4 or 16 gives an empty text.
std::string IPAddr::str() const {
  char text[INET6_ADDRSTRLEN] = {0};
  if (len == 4) inet_ntop(AF_INET, bytes.data(), text, sizeof text);
  else if (len == 16) inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
  return text;
}

const Error& errUnsafeExternalURL() {
  static const Error e = Error::New("unsafe external URL");
  return e;
}

ExternalIPLookup systemIPLookup() {
  // The network name is ignored: AF_UNSPEC asks for both families at once.
  return [](const std::string&, const std::string& host) -> Result<std::vector<IPAddr>> {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0) return Error::New(strf("lookup %s: %s", host.c_str(), gai_strerror(rc)));
    std::vector<IPAddr> out;
    for (addrinfo* p = res; p; p = p->ai_next) {
      IPAddr a;
      if (p->ai_family == AF_INET) {
        a.len = 4;
        std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr, 4);
      } else if (p->ai_family == AF_INET6) {
        a.len = 16;
        std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr, 16);
      } else {
        continue;
      }
      // Duplicates are dropped and the resolver's order is kept. Comparing the whole array works
      // for IPv4 too, because the unused bytes are zero.
      bool seen = false;
      for (auto& x : out) seen = seen || (x.len == a.len && x.bytes == a.bytes);
      if (!seen) out.push_back(a);
    }
    freeaddrinfo(res);
    return out;
  };
}

void buildReservedAddressPrefixes() { (void)reservedPrefixes(); }

bool isPublicExternalIP(const IPAddr& in) {
  IPAddr ip = in;
  if (isMappedV4(ip)) {
    IPAddr v4;
    v4.len = 4;
    std::memcpy(v4.bytes.data(), ip.bytes.data() + 12, 4);
    ip = v4;
  }
  if (ip.len != 4 && ip.len != 16) return false;
  // Global unicast: not unspecified, loopback, multicast, link-local or the IPv4 broadcast.
  if (ip.len == 4) {
    const auto& b = ip.bytes;
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return false;
    if (b[0] == 127) return false;
    if (b[0] >= 224 && b[0] <= 239) return false;
    if (b[0] == 169 && b[1] == 254) return false;
    if (b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255) return false;
  } else {
    const auto& b = ip.bytes;
    bool zero = true;
    for (int i = 0; i < 15; ++i) zero = zero && b[i] == 0;
    if (zero && (b[15] == 0 || b[15] == 1)) return false;
    if (b[0] == 0xff) return false;
    // The mask keeps the top two bits of the second byte, so fe80 to febf are refused.
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;
  }
  for (const auto& p : reservedPrefixes())
    if (contains(p, ip)) return false;
  return true;
}

Result<std::vector<IPAddr>> lookupPublicExternalIPs(const std::string& hostIn, const ExternalIPLookup& lookup) {
  // Lower case and the loss of one final dot make "LOCALHOST." equal to "localhost" before the
  // names are compared.
  std::string host = utf8::asciiLower(utf8::trimSpace(hostIn));
  if (!host.empty() && host.back() == '.') host.pop_back();
  // ".localhost" has 10 characters, so the size test asks for at least one more in front of it.
  // These names are refused without asking the resolver.
  if (host.empty() || host == "localhost" || (host.size() > 10 && host.ends_with(".localhost")))
    return refuse("forbidden host");
  if (host.find('%') != std::string::npos) return refuse("scoped IP addresses are forbidden");
  std::vector<IPAddr> ips;
  if (auto literal = IPAddr::parse(host)) {
    ips.push_back(*literal);
  } else {
    // An empty lookup function falls back to the system resolver.
    auto r = lookup ? lookup("ip", host) : systemIPLookup()("ip", host);
    if (r.err) return refuse("cannot resolve host: " + r.err.text());
    ips = std::move(r.value);
  }
  // Without this test an empty list would pass the loop below unchecked.
  if (ips.empty()) return refuse("host has no IP addresses");
  for (auto& ip : ips)
    if (!isPublicExternalIP(ip)) return refuse("host resolves to a non-public address");
  return ips;
}

// The tests of the text come before the lookup, so a malformed or forbidden URL costs no name
// resolution.
Error validateExternalURL(const std::string& text, const ExternalIPLookup& lookup) {
  if (utf8::trimSpace(text).empty()) return refuse("empty URL");
  auto u = url::parse(text);
  if (!u) return refuse("empty URL");
  std::string scheme = utf8::asciiLower(u->Scheme);
  if (scheme != "http" && scheme != "https") return refuse("only http and https are allowed");
  if (u->User) return refuse("embedded credentials are forbidden");
  if (u->Host.empty() || u->hostname().empty()) return refuse("host is required");
  auto ips = lookupPublicExternalIPs(u->hostname(), lookup);
  // The addresses are dropped here. The connection policy resolves the host itself and applies the
  // same test to the addresses it pins.
  return ips.err;
}

Result<std::string> dialExternalAddress(const std::string& network, const std::string& address,
                                        const ExternalIPLookup& lookup, const ExternalDial& innerDial) {
  std::string host, port;
  if (!address.empty() && address.front() == '[') {
    auto close = address.find(']');
    // In "[2001:db8::1]:443" the bracket closes at index 12, so the host is the 11 characters from
    // index 1 and the port starts at index 14.
    if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':')
      return refuse("invalid network address");
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    auto colon = address.rfind(':');
    // A second colon without brackets leaves the border between host and port unclear, so it is
    // refused.
    if (colon == std::string::npos || address.find(':') != colon) return refuse("invalid network address");
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  auto ips = lookupPublicExternalIPs(host, lookup);
  if (ips.err) return ips.err;
  Error last;
  for (auto& ip : ips.value) {
    std::string target = joinHostPort(ip.str(), port);
    // With no inner dial nothing is connected: the first validated address is simply returned.
    if (!innerDial) return target;
    auto c = innerDial(network, target);
    if (!c.err) return c.value.empty() ? target : c.value;
    last = c.err;
  }
  return last;
}

HTTPClient secureExternalClientWithLookup(const HTTPClient& client, const ExternalIPLookup& lookup,
                                          const ExternalDial& dial) {
  // A new pool keeps connections opened by the unguarded client from being reused behind the
  // guard.
  HTTPClient c = client.withFreshPool();
  ExternalIPLookup lk = lookup ? lookup : systemIPLookup();
  // Copied, so that the hook does not depend on the given client staying alive.
  auto inner = client.requestCheck;
  c.requestCheck = [lk, inner](const std::string& u) -> Error {
    // The guard goes first, so the client's own check sees only URLs that passed.
    if (Error e = validateExternalURL(u, lk)) return e;
    return inner ? inner(u) : Error();
  };
  c.connectPolicy = std::make_shared<GuardConnectPolicy>(lk, dial);
  // Fixed before the hook replaces the policy. Changing the follow flag on the returned copy later
  // has no effect on it.
  RedirectPolicy own = client.redirectPolicy ? client.redirectPolicy : defaultRedirectPolicy(client.settings.follow);
  c.redirectPolicy = [lk, own](const HTTPRequest& next, const std::vector<std::string>& via) -> Error {
    if (Error e = validateExternalURL(next.url, lk)) return e;
    return own(next, via);
  };
  return c;
}

// The last answer wins: HEAD 405 then GET 200 gives 200, while HEAD 405 then a failed GET keeps
// 405. The elapsed time spans both tries.
URLStatus checkURLStatusWithLookup(const std::string& link, const HTTPClient& client, const ExternalIPLookup& lookup,
                                   const ExternalDial& dial) {
  const auto start = std::chrono::steady_clock::now();
  HTTPClient guarded = secureExternalClientWithLookup(client, lookup, dial);
  URLStatus out;
  for (const char* method : {"HEAD", "GET"}) {
    HTTPRequest req;
    req.method = method;
    req.url = link;
    req.setHeader("User-Agent", "Mozilla/5.0 (compatible; KestrumBot/1.0)");
    req.setHeader("Accept", "*/*");
    // Only the status and headers matter, so even the GET leaves its body unread.
    req.wantBody = [](const HTTPResponse&) { return false; };
    req.decodeContent = true;
    auto r = guarded.send(req);
    if (!r.err) {
      out.status = r.value.status;
      std::string loc = r.value.header("Location");
      // A relative target is resolved against the link that was asked for.
      if (!loc.empty()) out.location = absoluteLocation(link, loc);
      if (out.status != 405 && out.status != 501) break;
      continue;
    }
    if (r.err.is(errUnsafeExternalURL())) {
      // A refusal of the URL or of a redirect target ends the check; this try records nothing.
      break;
    }
  }
  out.elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  return out;
}

URLStatus checkURLStatus(const std::string& link, const HTTPClient& client) {
  return checkURLStatusWithLookup(link, client, systemIPLookup());
}

}  // namespace zv
