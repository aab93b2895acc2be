#pragma once
// The TLS certificate probe of the site facts: a TLS handshake with the site's host on port
// 443, the chain verified against the trusted roots and the certificate against the host name,
// and the facts of the leaf certificate. Connection and handshake together are bounded.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

namespace zv {

using SteadyDeadline = std::chrono::steady_clock::time_point;

// Opens a TCP connection to host:port before the deadline and returns its socket.
using TCPDial = std::function<Result<int>(const std::string& host, int port, SteadyDeadline deadline)>;

struct TLSProbeSetup {
  // Empty: the host is resolved through the site probes' resolver and its addresses are tried
  // in turn. Tests point it at a loopback fixture.
  TCPDial dial;
  // A PEM file of the trusted roots; empty: the system's.
  std::string trustRootsFile;
  std::chrono::milliseconds limit{5000};
};

struct TLSCertificateFacts {
  std::string expiry;    // not-after as dd.mm.yyyy (UTC)
  std::string issuer;    // issuer organisation, else its common name
  int64_t daysLeft = 0;  // whole days until not-after, truncated toward zero
};

// Connects to numeric ip:port before the deadline; the socket, or the failure.
Result<int> connectTCP(const std::string& ip, int port, SteadyDeadline deadline);

// The leaf certificate's facts after a verified handshake with host on port 443.
Result<TLSCertificateFacts> probeTLSCertificate(const std::string& host, const TLSProbeSetup& setup = {});

}  // namespace zv
