#pragma once
// The in-process HTTP exchange every route is written against: a request (method, path, query,
// headers, body, and a signal that tells when the client has gone) and a response writer
// (headers, status, body, flushing for streams). No transport lives here: the window's scheme
// handler, the loopback harness and the tests each provide a writer of their own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv::http {

// Header fields in arrival order; names compare without regard to ASCII case.
class HeaderMap {
 public:
  // Replaces every field of that name with one field.
  void set(std::string_view name, std::string_view value);
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  // The first value of the name, or empty text.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return fields_; }
  void clear() { fields_.clear(); }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Query keys and their values in order of appearance ("a=1&b=2&a=3").
class Query {
 public:
  Query() = default;
  // Parses a raw query string: "&"-separated pairs, "+" and %XX decoded; pairs whose
  // escapes are malformed are skipped.
  static Query parse(std::string_view raw);
  // The first value of a repeated key; empty text when the key is missing.
  std::string get(std::string_view key) const;
  bool has(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// Decodes %XX escapes (and "+" as a blank when plusAsSpace); false on a malformed escape.
bool unescape(std::string_view in, bool plusAsSpace, std::string& out);

// Tells a handler when its client has gone away (or the transport dropped the request).
// Transports call finish(); streaming handlers poll done() or wait on it.
class RequestContext {
 public:
  void finish();
  bool done() const { return done_.load(); }
  // Waits up to `timeout` for the end of the request; true when it has ended.
  bool waitDone(std::chrono::milliseconds timeout);
  // Transports whose departure is found by looking (a closed pipe, a closed socket) install a
  // probe; done() then also asks it each time a streaming handler waits.
  void setProbe(std::function<bool()> probe);
  bool probe();

 private:
  std::atomic<bool> done_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::function<bool()> probe_;
};

struct Request {
  std::string method;    // as sent, case kept ("GET", "POST", "OPTIONS"...)
  std::string path;      // decoded URL path, always beginning "/"
  std::string rawQuery;  // the text after "?", undecoded
  HeaderMap headers;
  std::string body;
  std::shared_ptr<RequestContext> context = std::make_shared<RequestContext>();

  // The first value of a query key (empty when missing).
  std::string query(std::string_view key) const;
  const Query& queryValues() const;

  // Splits a request target ("/api/data?tab=pages") into path and raw query, decoding the path.
  // False when the target is not an absolute path or its escapes are malformed.
  bool setTarget(std::string_view target);

 private:
  mutable bool queryParsed_ = false;
  mutable Query query_;
};

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // The answer's header fields; changes after the status has been written have no effect.
  virtual HeaderMap& header() = 0;
  // Sets the status; the first call counts. Writing a body without it means 200.
  virtual void writeHeader(int status) = 0;
  virtual void write(std::string_view data) = 0;
  // Sends what has been written so far, headers included; false when this writer cannot
  // stream (the handler then gives up on streaming).
  virtual bool flush() = 0;
  // True once headers have gone out to the client (after a flush).
  virtual bool sent() const = 0;
  // Drops a status, headers and body that have not gone out yet, so that an error answer can
  // replace them; false when they already have.
  virtual bool discard() = 0;
};

using Handler = std::function<void(ResponseWriter&, Request&)>;

// The largest request body the transports take (the largest real one is a URL list); a larger
// one is answered 413 with kRequestBodyTooLarge, without reaching a handler.
inline constexpr size_t kMaxRequestBodyBytes = 32u << 20;
inline constexpr const char* kRequestBodyTooLarge = "request body too large";

// The plain-text error form: "text/plain; charset=utf-8", "X-Content-Type-Options: nosniff",
// the status, and the text followed by one line break.
void writeError(ResponseWriter& w, int status, std::string_view text);

// A writer that keeps the whole answer in memory until the handler returns; the transports build
// on it. It does not stream: flush() is false unless a subclass sends.
class BufferedWriter : public ResponseWriter {
 public:
  HeaderMap& header() override { return headers_; }
  void writeHeader(int status) override;
  void write(std::string_view data) override;
  bool flush() override { return false; }
  bool sent() const override { return false; }
  bool discard() override;

  int status() const { return status_ == 0 ? 200 : status_; }
  const HeaderMap& headers() const { return headers_; }
  const std::string& body() const { return body_; }
  std::string takeBody() { return std::move(body_); }

 protected:
  int status_ = 0;
  HeaderMap headers_;
  std::string body_;
};

// Standard reason phrase of a status ("OK", "Not Found"...), "Unknown" for others.
const char* statusText(int status);

}  // namespace zv::http
