#pragma once
// The outbound guard of outside-link checks: requests reach only http and https URLs without
// credentials whose host resolves exclusively to public addresses; connections go only to
// the addresses that were validated (pinned, and checked again when the socket is opened),
// and every redirect target is validated before the client's own redirect policy is asked.
// Address lookup and dial can be injected, so tests reach loopback fixtures through the
// guard logic.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "crawler/http_client.h"

namespace zv {

struct IPAddr {
  std::array<uint8_t, 16> bytes{};
  int len = 0;  // 4 or 16; anything else is not an address

  static std::optional<IPAddr> parse(std::string_view text);
  std::string str() const;
};

// The error every refusal wraps: "unsafe external URL".
const Error& errUnsafeExternalURL();

// Host to addresses, IPv4 and IPv6 alike (network "ip").
using ExternalIPLookup = std::function<Result<std::vector<IPAddr>>(const std::string& network, const std::string& host)>;
// Makes the connection to one validated "ip:port" ("[ip]:port" for IPv6): an error refuses it,
// otherwise the address the socket is really connected to ("" for the validated one). The
// default connects to the validated address; tests point it at loopback fixtures.
using ExternalDial = std::function<Result<std::string>(const std::string& network, const std::string& address)>;

// The system resolver.
ExternalIPLookup systemIPLookup();

bool isPublicExternalIP(const IPAddr& ip);
// Builds the table of reserved networks that isPublicExternalIP tests against (at start-up).
void buildReservedAddressPrefixes();
Result<std::vector<IPAddr>> lookupPublicExternalIPs(const std::string& host, const ExternalIPLookup& lookup);
Error validateExternalURL(const std::string& url, const ExternalIPLookup& lookup);
// Resolves "host:port" (refusing as lookupPublicExternalIPs does) and dials its validated
// addresses in order with the inner dial; the first that succeeds gives the connected
// address, else the last dial error.
Result<std::string> dialExternalAddress(const std::string& network, const std::string& address,
                                        const ExternalIPLookup& lookup, const ExternalDial& innerDial);

// A guarded copy of the client (the given client is not changed): its own connection pool,
// the URL checked before every request, connections pinned to validated addresses, redirect
// targets validated before the client's own policy is applied.
HTTPClient secureExternalClientWithLookup(const HTTPClient& client, const ExternalIPLookup& lookup,
                                          const ExternalDial& dial = {});

struct URLStatus {
  int64_t status = 0;
  std::string location;  // absolute redirect target, or ""
  int64_t elapsedMs = 0;
};

// Status of one outside link: HEAD, then GET when HEAD answers 405 or 501 or fails for any
// reason but the guard. Redirects are not followed; a guard refusal gives status 0.
URLStatus checkURLStatus(const std::string& url, const HTTPClient& client);
// The same with an injected lookup and dial.
URLStatus checkURLStatusWithLookup(const std::string& url, const HTTPClient& client, const ExternalIPLookup& lookup,
                                   const ExternalDial& dial = {});

}  // namespace zv
