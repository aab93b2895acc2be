#pragma once
// HTTP clients for the maker's service server (release checks, downloads, usage events, the
// assistant's conversation): certificates checked against the system's store, or against the
// trust anchor named beside the server's base override.

#include <chrono>

#include "crawler/http_client.h"

namespace zv {

// The redirect rule of a client left at its defaults: up to 10 redirects are followed; the 11th
// fails with "stopped after 10 redirects".
RedirectPolicy standardRedirectPolicy();

// A client of the service server: the given time-out for the whole exchange (connection,
// headers and body), no separate wait limit for the headers, redirects by standardRedirectPolicy.
HTTPClient buildServiceServerClient(std::chrono::milliseconds timeout);

}  // namespace zv
