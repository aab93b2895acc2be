// Test harness: serves the application's route table over HTTP on 127.0.0.1, for browser and
// black-box tests. Never installed or shipped with the application.
//
//   api_harness --port N [--pagespeed-base URL] [--uniqueness-base URL] [--geo-base URL]
//               [--rdap-base URL] [--service-base URL] [--screenshot-base URL]
//               [--service-ca FILE] [--favicon-base URL] [--dns-servers IP:PORT[,IP:PORT...]]
//               [--record-opens]
//
// --port 0 picks a free port; the --*-base flags point the outside services at other addresses
// (loopback fixtures), --service-ca names the trust anchors of the service server's stub and
// --dns-servers the site probes' resolver. A service or the resolver that no flag names is
// pointed at a closed loopback port, so nothing leaves the machine.
//
// The first line on standard output is "listening on 127.0.0.1:PORT". Requests whose Host header
// is not exactly that address and port are refused with 403, and so are requests whose Origin
// names another origin or whose Sec-Fetch-Site says that a page of another site sent them.
//
// A connection waits for its whole request head without a thread (see app/head_gate.h): the
// head must come whole within kRequestHeadTime of its first byte, however slowly it trickles in.
// Then it is served on its own thread (at most kMaxConnections at once), so open event streams
// and slow clients never hold up other requests; a body that stalls for kReadTimeout ends its
// connection, and a body over the transports' bound is answered 413.

#include <httplib.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/connection_threads.h"
#include "app/head_gate.h"
#include "api/api.h"
#include "api/guards.h"
#include "api/program_start.h"
#include "platform/http.h"
#include "platform/http_stream.h"
#include "platform/process.h"
#include "state/service_bases.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";
// Nothing listens there: a service no flag names fails at once instead of leaving the machine.
constexpr const char* kClosedService = "http://127.0.0.1:9";
constexpr const char* kClosedResolver = "127.0.0.1:9";
// A streamed answer holds at most this much not yet taken by the client before its writer waits.
constexpr size_t kStreamBacklog = 1 << 20;
// Connections served at once: room for the event streams' bound and as many other clients.
constexpr size_t kMaxConnections = 512;
// How long a request head or body may stall before its connection is closed, and how long an
// idle kept-alive connection stays open.
constexpr time_t kReadTimeoutSeconds = 2;
// How long a request head may take from its first byte to its end, and how many connections
// may wait for theirs (beyond that the longest-waiting one is closed).
constexpr auto kRequestHeadTime = std::chrono::seconds(5);
constexpr size_t kMaxWaitingHeads = 2048;
// Connections the kernel holds for the accept loop (the library's own backlog is 5, which
// drops the connections of a burst of clients and makes them retry seconds later).
constexpr int kListenBacklog = 1024;

// What the handler's thread and the server's connection thread share for one request.
struct Exchange {
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  bool streaming = false;
  int status = 200;
  zv::http::HeaderMap headers;
  std::string body;     // whole answer, or the bytes of a stream not yet sent
  bool ended = false;   // the stream's handler is done
  bool gone = false;    // the connection has finished or failed
};

void usage() {
  std::fprintf(stderr,
               "usage: api_harness --port N [--pagespeed-base URL] [--uniqueness-base URL]\n"
               "                   [--geo-base URL] [--rdap-base URL] [--service-base URL]\n"
               "                   [--screenshot-base URL] [--service-ca FILE] [--favicon-base URL]\n"
               "                   [--dns-servers IP:PORT[,IP:PORT...]] [--record-opens]\n");
}

zv::http::Request toRequest(const httplib::Request& in) {
  zv::http::Request r;
  r.method = in.method;
  if (!r.setTarget(in.target)) {
    r.path = in.path;
  }
  for (const auto& [k, v] : in.headers) r.headers.add(k, v);
  r.body = in.body;
  return r;
}

void serve(const zv::http::Handler& handler, const httplib::Request& in, httplib::Response& out) {
  auto ex = std::make_shared<Exchange>();
  auto req = std::make_shared<zv::http::Request>(toRequest(in));
  auto ctx = req->context;

  zv::http::StreamingWriter::Transport t;
  t.start = [ex](int status, const zv::http::HeaderMap& h, std::string body, bool streaming) {
    std::lock_guard<std::mutex> lock(ex->mu);
    ex->started = true;
    ex->streaming = streaming;
    ex->status = status;
    ex->headers = h;
    ex->body = std::move(body);
    ex->cv.notify_all();
    return true;
  };
  t.send = [ex](std::string_view chunk) {
    std::unique_lock<std::mutex> lock(ex->mu);
    ex->cv.wait(lock, [&] { return ex->gone || ex->body.size() < kStreamBacklog; });
    if (ex->gone) return false;
    ex->body.append(chunk);
    ex->cv.notify_all();
    return true;
  };
  t.end = [ex] {
    std::lock_guard<std::mutex> lock(ex->mu);
    ex->ended = true;
    ex->cv.notify_all();
  };

  std::thread([handler, req, t = std::move(t), ctx]() mutable {
    zv::http::StreamingWriter w(std::move(t), ctx);
    handler(w, *req);
    w.complete();
  }).detach();

  std::unique_lock<std::mutex> lock(ex->mu);
  ex->cv.wait(lock, [&] { return ex->started; });
  out.status = ex->status;
  std::string contentType = ex->headers.get("Content-Type");
  for (const auto& [k, v] : ex->headers.entries()) out.headers.emplace(k, v);
  // The server writes the length of the body it sends (or chunks a stream) itself: a length
  // the route set as well would go out twice, which HTTP clients rightly refuse.
  out.headers.erase("Content-Length");
  if (!ex->streaming) {
    out.body = std::move(ex->body);
    return;
  }
  out.headers.erase("Content-Type");
  out.set_chunked_content_provider(
      contentType,
      [ex, ctx](size_t, httplib::DataSink& sink) {
        std::unique_lock<std::mutex> lock(ex->mu);
        ex->cv.wait_for(lock, std::chrono::milliseconds(200),
                        [&] { return !ex->body.empty() || ex->ended; });
        if (!ex->body.empty()) {
          std::string chunk = std::move(ex->body);
          ex->body.clear();
          ex->cv.notify_all();
          lock.unlock();
          if (!sink.write(chunk.data(), chunk.size())) return false;
          return true;
        }
        if (ex->ended) {
          lock.unlock();
          sink.done();
          return true;
        }
        lock.unlock();
        return sink.is_writable();
      },
      [ex, ctx](bool) {
        {
          std::lock_guard<std::mutex> lock(ex->mu);
          ex->gone = true;
          ex->cv.notify_all();
        }
        ctx->finish();
      });
}

}  // namespace

int main(int argc, char** argv) {
  int port = -1;
  for (auto service : {zv::OutsideService::PageSpeed, zv::OutsideService::Uniqueness, zv::OutsideService::Geolocation,
                       zv::OutsideService::RDAP, zv::OutsideService::Screenshot,
                       zv::OutsideService::Favicon}) {
    zv::overrideServiceBase(service, kClosedService);
  }
  zv::setDNSServers(kClosedResolver);
  // The service server is an https origin: its closed port is one too (usage events the page
  // sends at start among its calls).
  zv::overrideServiceBase(zv::OutsideService::ServiceServer, "https://127.0.0.1:9");
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      if (!end || *end != '\0' || v < 0 || v > 65535) {
        usage();
        return 2;
      }
      port = static_cast<int>(v);
    } else if (arg == "--record-opens") {
      // Desktop opens (folders, addresses) are printed, one line each, instead of started.
      zv::platform::setSpawner([](const std::vector<std::string>& args) {
        std::string line = "open";
        for (const auto& a : args) line += " " + a;
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return true;
      });
    } else if (arg == "--service-ca" && i + 1 < argc) {
      zv::overrideServiceTrustAnchor(zv::OutsideService::ServiceServer, argv[++i]);
    } else if (arg.size() > 7 && arg.rfind("--", 0) == 0 &&
               arg.compare(arg.size() - 5, 5, "-base") == 0 && i + 1 < argc) {
      auto service = zv::outsideServiceNamed(arg.substr(2, arg.size() - 7));
      if (!service) {
        usage();
        return 2;
      }
      zv::overrideServiceBase(*service, argv[++i]);
    } else if (arg == "--dns-servers" && i + 1 < argc) {
      zv::setDNSServers(argv[++i]);
    } else {
      usage();
      return 2;
    }
  }
  if (port < 0) {
    usage();
    return 2;
  }

  zv::startProgram();

  // Room for the waiting and the served connections together.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &files);
  }
  zv::harness::HeadGateLimits gateLimits;
  gateLimits.head = kRequestHeadTime;
  gateLimits.firstByte = std::chrono::seconds(kReadTimeoutSeconds);
  gateLimits.maxWaiting = kMaxWaitingHeads;
  zv::harness::GatedServer server(gateLimits, std::make_unique<zv::harness::ConnectionThreads>(kMaxConnections));
  int listenSocket = -1;
  server.set_socket_options([&listenSocket](socket_t sock) {
    httplib::default_socket_options(sock);
    listenSocket = sock;
  });
  if (port == 0) {
    port = server.bind_to_any_port(kLoopback);
    if (port < 0) {
      std::fprintf(stderr, "api_harness: cannot listen on %s\n", kLoopback);
      return 1;
    }
  } else if (!server.bind_to_port(kLoopback, port)) {
    std::fprintf(stderr, "api_harness: cannot listen on %s:%d\n", kLoopback, port);
    return 1;
  }

  if (listenSocket >= 0) ::listen(listenSocket, kListenBacklog);
  server.set_read_timeout(kReadTimeoutSeconds, 0);
  server.set_keep_alive_timeout(kReadTimeoutSeconds);
  server.set_payload_max_length(zv::http::kMaxRequestBodyBytes);
  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    // Only the transport's own refusal of a large body; the routes' error answers stay theirs.
    if (res.status != 413 || !res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(std::string(zv::http::kRequestBodyTooLarge) + "\n", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  }));

  // Answers go out uncompressed, as the window's own scheme hands them to the page: the
  // library's brotli at its highest quality costs more than most routes themselves.
  // A request without Content-Length and without chunked framing has no body: it is read as
  // empty, as the window hands such a request to the routes, instead of waiting for the
  // connection to end and refusing it.
  server.set_pre_routing_handler([](const httplib::Request& in, httplib::Response&) {
    auto& headers = const_cast<httplib::Request&>(in).headers;
    headers.erase("Accept-Encoding");
    if (!in.has_header("Content-Length") && !in.has_header("Transfer-Encoding")) {
      headers.emplace("Content-Length", "0");
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  const std::string self = std::string(kLoopback) + ":" + std::to_string(port);
  zv::http::Handler handler =
      zv::requireOwnOrigin(zv::buildDesktopHandler(), "http://" + self);
  auto entry = [handler, self](const httplib::Request& in, httplib::Response& out) {
    if (in.get_header_value("Host") != self) {
      out.status = 403;
      out.set_header("X-Content-Type-Options", "nosniff");
      out.set_content("403 forbidden\n", "text/plain; charset=utf-8");
      return;
    }
    serve(handler, in, out);
  };
  const std::string any = ".*";
  server.Get(any, entry).Post(any, entry).Put(any, entry).Patch(any, entry).Delete(any, entry)
      .Options(any, entry);

  std::printf("listening on %s\n", self.c_str());
  std::fflush(stdout);
  if (!server.listen_after_bind()) {
    std::fprintf(stderr, "api_harness: server stopped\n");
    return 1;
  }
  return 0;
}
