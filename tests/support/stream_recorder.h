#pragma once
// A response writer for in-process tests of streaming routes: it streams (flush succeeds), keeps
// everything written, and lets the test wait for bytes while the handler runs on another thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/http.h"

namespace zv::test {

class StreamRecorder : public http::ResponseWriter {
 public:
  http::HeaderMap& header() override { return headers_; }
  void writeHeader(int status) override;
  void write(std::string_view data) override;
  bool flush() override;
  bool sent() const override;
  bool discard() override;

  int status() const;
  http::HeaderMap headers() const;
  std::string body() const;
  int flushes() const;
  // While held, a write waits (as for a client that reads nothing) until released.
  void holdWrites();
  void releaseWrites();
  // Waits until a write is waiting on the hold.
  bool waitWriteHeld(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits until the body holds `text` (true) or the time is up (false).
  bool waitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits until the body holds at least n occurrences of `text`.
  bool waitForCount(const std::string& text, size_t n,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  size_t countLocked(const std::string& text) const;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int status_ = 0;
  http::HeaderMap headers_;
  std::string body_;
  int flushes_ = 0;
  bool sent_ = false;
  bool hold_ = false;
  bool writeWaiting_ = false;
};

// Occurrences of `needle` in `hay`.
size_t countOf(const std::string& hay, const std::string& needle);

}  // namespace zv::test
