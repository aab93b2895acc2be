#pragma once
// The site probes' DNS lookups: host to addresses (IPv4 and IPv6, in the resolver's order, the
// hosts file asked first), mail exchangers and name servers. Every lookup has a channel of its
// own and ends within a few seconds when no server answers. The servers are the process-wide
// setting (dnsServers); without one the system's configuration is used.

#include <string>
#include <vector>

#include "base/error.h"

namespace zv {

struct MXRecord {
  std::string host;  // as the answer gives it
  int preference = 0;
};

// Addresses of the host as numeric texts. An IP literal is its own address (nothing is asked).
Result<std::vector<std::string>> lookupHostAddresses(const std::string& host);
// Mail exchangers, lowest preference first (equal preferences keep the answer's order).
Result<std::vector<MXRecord>> lookupMX(const std::string& host);
// Name server hosts, in the answer's order.
Result<std::vector<std::string>> lookupNS(const std::string& host);

}  // namespace zv
