/*
 * Holds the request and response pieces that handlers work with. setTarget decodes the path at
 * once but keeps the query raw until queryValues first needs it. HeaderMap and Query search plain
 * vectors from the front, so the first match wins and repeats are kept. RequestContext carries the
 * end of a request between threads: an atomic flag for polling, a mutex and condition variable for
 * waiting.
 */
#include "platform/http.h"

#include <strings.h>

#include <algorithm>

namespace zv::http {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// The new field goes to the end of the list, not to the place of the one it replaces.
void HeaderMap::set(std::string_view name, std::string_view value) {
  remove(name);
  add(name, value);
}

void HeaderMap::add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void HeaderMap::remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return sameName(f.first, name); });
}

std::string HeaderMap::get(std::string_view name) const {
  for (const auto& f : fields_) {
    if (sameName(f.first, name)) return f.second;
  }
  return {};
}

bool HeaderMap::has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const auto& f) { return sameName(f.first, name); });
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// On false, `out` holds whatever was decoded before the bad escape, so callers should drop it.
bool unescape(std::string_view in, bool plusAsSpace, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" fails, while "%41" gives 4 * 16 + 1 = 65, "A".
      if (i + 2 >= in.size()) return false;
      int hi = hexValue(in[i + 1]);
      int lo = hexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusAsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

Query Query::parse(std::string_view raw) {
  Query q;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    // Empty pairs and pairs with a raw ";" are dropped: "a=1&&b;c&d" yields "a" with "1" and "d"
    // with empty text. An escaped %3B passes, as decoding comes later.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    std::string key, value;
    if (!unescape(pair.substr(0, eq), true, key)) continue;
    if (eq != std::string_view::npos && !unescape(pair.substr(eq + 1), true, value)) continue;
    q.pairs_.emplace_back(std::move(key), std::move(value));
  }
  return q;
}

std::string Query::get(std::string_view key) const {
  for (const auto& p : pairs_) {
    if (p.first == key) return p.second;
  }
  return {};
}

bool Query::has(std::string_view key) const {
  return std::any_of(pairs_.begin(), pairs_.end(), [&](const auto& p) { return p.first == key; });
}

void RequestContext::finish() {
  {
    // The flag is set under the mutex so that a waiter cannot test it, miss the notification and
    // then sleep on.
    std::lock_guard<std::mutex> lock(mu_);
    done_.store(true);
  }
  cv_.notify_all();
}

void RequestContext::setProbe(std::function<bool()> probe) {
  std::lock_guard<std::mutex> lock(mu_);
  probe_ = std::move(probe);
}

bool RequestContext::probe() {
  std::function<bool()> p;
  {
    // The probe runs on a copy with the mutex free, so a slow one does not block finish(), and one
    // that calls finish() itself does not deadlock.
    std::lock_guard<std::mutex> lock(mu_);
    p = probe_;
  }
  if (p && p()) finish();
  return done();
}

bool RequestContext::waitDone(std::chrono::milliseconds timeout) {
  // The probe is asked once, before the wait; after that only finish() ends the wait early.
  if (probe()) return true;
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return done_.load(); });
}

std::string Request::query(std::string_view key) const { return queryValues().get(key); }

const Query& Request::queryValues() const {
  // The parsed pairs are kept until setTarget clears queryParsed_.
  if (!queryParsed_) {
    query_ = Query::parse(rawQuery);
    queryParsed_ = true;
  }
  return query_;
}

bool Request::setTarget(std::string_view target) {
  // The fragment is cut first, so a "?" behind "#" starts no query. "/a%20b?x=1#t" gives path "/a
  // b" and raw query "x=1". Splitting before decoding keeps an escaped %3F in the path, and the
  // members change only once decoding has succeeded.
  size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  size_t qm = target.find('?');
  std::string_view rawPath = target.substr(0, qm);
  if (rawPath.empty() || rawPath[0] != '/') return false;
  std::string decoded;
  if (!unescape(rawPath, false, decoded)) return false;
  path = std::move(decoded);
  rawQuery = qm == std::string_view::npos ? std::string() : std::string(target.substr(qm + 1));
  queryParsed_ = false;
  return true;
}

void writeError(ResponseWriter& w, int status, std::string_view text) {
  w.header().set("Content-Type", "text/plain; charset=utf-8");
  w.header().set("X-Content-Type-Options", "nosniff");
  w.writeHeader(status);
  std::string body(text);
  body.push_back('\n');
  w.write(body);
}

void BufferedWriter::writeHeader(int status) {
  if (status_ == 0) status_ = status;
}

void BufferedWriter::write(std::string_view data) {
  if (status_ == 0) status_ = 200;
  body_.append(data);
}

bool BufferedWriter::discard() {
  // Zero means no status yet, so the next writeHeader counts again.
  status_ = 0;
  headers_.clear();
  body_.clear();
  return true;
}

const char* statusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

}  // namespace zv::http
