/*
 * Records what a handler writes and lets a test on another thread wait for it. One condition
 * variable serves both directions: writes and flushes wake a test that waits for text, a held
 * write wakes waitWriteHeld, and releaseWrites wakes the held write. status_ is 0 until a status
 * is set, and the first write or flush turns that into 200.
 */
#include "support/stream_recorder.h"

namespace zv::test {

size_t countOf(const std::string& hay, const std::string& needle) {
  if (needle.empty()) return 0;
  size_t n = 0;
  // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

void StreamRecorder::writeHeader(int status) {
  std::lock_guard<std::mutex> lock(mu_);
  // The first status wins; later calls change nothing until discard() resets it.
  if (status_ == 0) status_ = status;
}

void StreamRecorder::write(std::string_view data) {
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (hold_) {
      writeWaiting_ = true;
      // Tells waitWriteHeld that the write has arrived. The wait below gives up the mutex, without
      // which releaseWrites could never clear hold_.
      cv_.notify_all();
      cv_.wait(lock, [&] { return !hold_; });
      writeWaiting_ = false;
    }
    if (status_ == 0) status_ = 200;
    body_.append(data);
  }
  cv_.notify_all();
}

void StreamRecorder::holdWrites() {
  std::lock_guard<std::mutex> lock(mu_);
  hold_ = true;
}

void StreamRecorder::releaseWrites() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    hold_ = false;
  }
  cv_.notify_all();
}

bool StreamRecorder::waitWriteHeld(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return writeWaiting_; });
}

bool StreamRecorder::flush() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (status_ == 0) status_ = 200;
    ++flushes_;
    sent_ = true;
  }
  cv_.notify_all();
  return true;
}

bool StreamRecorder::sent() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sent_;
}

bool StreamRecorder::discard() {
  std::lock_guard<std::mutex> lock(mu_);
  // After a flush the answer counts as sent and can't be taken back.
  if (sent_) return false;
  status_ = 0;
  headers_.clear();
  body_.clear();
  return true;
}

int StreamRecorder::status() const {
  std::lock_guard<std::mutex> lock(mu_);
  return status_ == 0 ? 200 : status_;
}

http::HeaderMap StreamRecorder::headers() const {
  std::lock_guard<std::mutex> lock(mu_);
  return headers_;
}

std::string StreamRecorder::body() const {
  std::lock_guard<std::mutex> lock(mu_);
  return body_;
}

int StreamRecorder::flushes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return flushes_;
}

// The caller must hold mu_. Going through body() instead would lock the same mutex twice and
// deadlock.
size_t StreamRecorder::countLocked(const std::string& text) const { return countOf(body_, text); }

bool StreamRecorder::waitForText(const std::string& text, std::chrono::milliseconds timeout) {
  return waitForCount(text, 1, timeout);
}

bool StreamRecorder::waitForCount(const std::string& text, size_t n,
                                  std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  // Counts over the whole body, not only what arrives after the call, so text already there
  // returns at once.
  return cv_.wait_for(lock, timeout, [&] { return countLocked(text) >= n; });
}

}  // namespace zv::test
