/*
 * Answers the page's requests for the app scheme from an in-process handler. The main thread
 * copies what it needs out of the web view's request, then a detached thread reads the body and
 * runs the handler. The answer returns as a heap record queued with g_idle_add, since web view
 * objects are finished on the main thread. A whole answer travels inside that record; a streamed
 * one travels through a pipe, whose read end goes to the web view while the handler's thread keeps
 * writing. One request reference is passed along this path and released at its end.
 */
#include "platform/webview_scheme.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <poll.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "platform/http_stream.h"

namespace zv {

namespace {

// One answer on its way to the main thread.
struct PendingAnswer {
  WebKitURISchemeRequest* request;  // owned reference
  int status = 200;
  http::HeaderMap headers;
  std::string body;
  int readFd = -1;  // streamed answers: the pipe the web view reads
};

// Runs once per answer and owns the record from here on: the unique_ptr frees it on return, and
// the references to request, stream and response are given up below.
gboolean finishOnMainThread(gpointer data) {
  std::unique_ptr<PendingAnswer> a(static_cast<PendingAnswer*>(data));
  GInputStream* stream;
  gint64 length;
  if (a->readFd >= 0) {
    // TRUE hands the descriptor to the stream, which closes it; the length -1 means not known in
    // advance.
    stream = g_unix_input_stream_new(a->readFd, TRUE);
    length = -1;
  } else {
    // g_bytes_new copies the body, so the stream stays valid after the record is freed.
    GBytes* bytes = g_bytes_new(a->body.data(), a->body.size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    length = static_cast<gint64>(a->body.size());
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(a->status),
                                        http::statusText(a->status));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : a->headers.entries()) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  std::string contentType = a->headers.get("Content-Type");
  if (!contentType.empty()) webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(a->request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_object_unref(a->request);
  // Without this value the idle source would run again on a freed record.
  return G_SOURCE_REMOVE;
}

// write() may take only part of the data: of 5 bytes it may accept 3, and the loop goes on with
// the last 2. A full pipe blocks the calling thread until the web view reads, which is why this
// must not run on the main thread.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The transport of one request: answers go to the main thread; a stream goes through a pipe.
struct SchemeExchange {
  WebKitURISchemeRequest* request;  // owned reference, handed over with the answer
  int writeFd = -1;

  // The functions hold a pointer to this exchange, so it must stay in place and outlive the writer
  // that uses them.
  http::StreamingWriter::Transport transport(std::shared_ptr<http::RequestContext> ctx) {
    http::StreamingWriter::Transport t;
    t.start = [this, ctx](int status, const http::HeaderMap& h, std::string body, bool streaming) {
      auto* a = new PendingAnswer{request, status, h, {}, -1};
      // The record owns the reference now; clearing the pointer leaves a single owner.
      request = nullptr;
      if (streaming) {
        int fds[2];
        // O_CLOEXEC keeps programs started meanwhile from inheriting the write end, which would
        // hold the stream open after end() closes it.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
          a->readFd = -1;
          a->status = 500;
          a->headers = http::HeaderMap();
          a->headers.set("Content-Type", "text/plain; charset=utf-8");
          a->body = "internal server error\n";
          g_idle_add(finishOnMainThread, a);
          return false;
        }
        a->readFd = fds[0];
        writeFd = fds[1];
        // The probe copies the number instead of reading the exchange. With no events asked for,
        // poll reports error states alone, so a true result means the reader has gone.
        int wfd = writeFd;
        ctx->setProbe([wfd] {
          pollfd p{wfd, 0, 0};
          return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL));
        });
        // Queued before the body is written: a body larger than the pipe's buffer would otherwise
        // block with nobody set to read it. Once queued, the record may already be freed, so only
        // writeFd and body are used afterwards.
        g_idle_add(finishOnMainThread, a);
        return body.empty() || writeAll(writeFd, body);
      }
      a->body = std::move(body);
      g_idle_add(finishOnMainThread, a);
      return true;
    };
    t.send = [this](std::string_view chunk) { return writeFd >= 0 && writeAll(writeFd, chunk); };
    t.end = [this, ctx] {
      // The probe goes first, because a closed descriptor's number can be reused by another file.
      // Closing the write end is what tells the web view that the body is complete.
      ctx->setProbe(nullptr);
      if (writeFd >= 0) ::close(writeFd);
      writeFd = -1;
    };
    return t;
  }
};

// The request body; false when it is larger than the transports take (reading stops there).
bool readBody(GInputStream* body, std::string& out) {
  out.clear();
  if (!body) return true;
  char buf[16384];
  for (;;) {
    gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) return true;
    // Checked before appending, so out never grows past the limit.
    if (out.size() + static_cast<size_t>(n) > http::kMaxRequestBodyBytes) {
      out.clear();
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

// The request target ("/api/progress?x=1") of an app-scheme URI, or empty text when the URI names
// another host.
std::string targetOf(const SchemeOptions& o, const char* uri) {
  std::string u = uri ? uri : "";
  std::string prefix = o.scheme + "://" + o.host;
  if (u.compare(0, prefix.size(), prefix) != 0) return {};
  std::string rest = u.substr(prefix.size());
  if (rest.empty() || rest[0] == '?') return "/" + rest;
  if (rest[0] != '/') return {};
  return rest;
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* options = static_cast<const SchemeOptions*>(data);
  auto req = std::make_shared<http::Request>();
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req->method = method ? method : "GET";
  std::string target = targetOf(*options, webkit_uri_scheme_request_get_uri(request));
  if (target.empty() || !req->setTarget(target)) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such address");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        h,
        [](const char* name, const char* value, gpointer out) {
          static_cast<http::HeaderMap*>(out)->add(name, value);
        },
        &req->headers);
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);  // full reference
  // Keeps the request alive after this callback returns; finishOnMainThread drops this reference.
  g_object_ref(request);

  std::thread([options, req, request, body] {
    const bool bodyFits = readBody(body, req->body);
    if (body) g_object_unref(body);
    if (options->traceRequests) {
      std::printf("request: %s %s origin=%s body=%s\n", req->method.c_str(), req->path.c_str(),
                  req->headers.get("Origin").c_str(), req->body.c_str());
      std::fflush(stdout);
    }
    // Declared before the writer, so it is destroyed after it.
    SchemeExchange exchange{request};
    http::StreamingWriter w(exchange.transport(req->context), req->context);
    if (bodyFits) options->handler(w, *req);
    else http::writeError(w, 413, http::kRequestBodyTooLarge);
    w.complete();
    if (options->traceRequests) {
      std::printf("request-end: %s %s\n", req->method.c_str(), req->path.c_str());
      std::fflush(stdout);
    }
  }).detach();
}

}  // namespace

void registerAppScheme(WebKitWebContext* context, const SchemeOptions* options) {
  // The options pass as a plain pointer with no destroy function, so the web context does not free
  // them; onSchemeRequest casts them back to const.
  webkit_web_context_register_uri_scheme(context, options->scheme.c_str(), onSchemeRequest,
                                         const_cast<SchemeOptions*>(options), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, options->scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options->scheme.c_str());
}

}  // namespace zv
