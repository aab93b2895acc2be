#pragma once
// Progress, log and event fan-out helpers of the application state: log-line format, event
// frames, payload conversion and the event-client queue that the event stream drains.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zv {

// The "msg" of the frequent progress events while pages are processed; never logged.
inline constexpr std::string_view kPageProgressText = "Идёт обработка страниц...";
// The log keeps this many newest lines.
inline constexpr size_t kMaxLogLines = 1000;
// Room of every event-stream client queue.
inline constexpr size_t kEventClientQueueSize = 128;

// One event frame as it goes on the stream; the same bytes are shared by every client.
using EventFrame = std::shared_ptr<const std::string>;

// "event: <name>\ndata: <data>\n\n".
std::string eventFrameText(std::string_view name, std::string_view data);
// The same frame written in place: the text up to the data ("event: <name>\ndata: ") with room
// for `dataRoom` more bytes, after which the caller writes the data and kEventFrameEnd. A large
// payload then exists once, not once as data and once more as its frame.
std::string eventFrameStart(std::string_view name, size_t dataRoom = 0);
inline constexpr std::string_view kEventFrameEnd = "\n\n";

// A log line: local "HH:MM:SS", two spaces, the text.
std::string logLine(std::chrono::system_clock::time_point at, std::string_view text);

// A payload turned into a map from string to any value: an object is copied as it is;
// any other value gives null (none). The text form parses JSON text and keeps an object only.
nlohmann::json mapFromPayload(const nlohmann::json& payload);
nlohmann::json mapFromPayloadText(std::string_view jsonText);

// A bounded queue of frames for one event-stream client. Publishers offer frames without ever
// waiting; a full queue loses the frame. The stream's task pops them.
class EventClient {
 public:
  explicit EventClient(size_t capacity = kEventClientQueueSize) : capacity_(capacity) {}
  EventClient(const EventClient&) = delete;
  EventClient& operator=(const EventClient&) = delete;

  // Adds the frame unless the queue is full; true when it was queued.
  bool offer(EventFrame frame);
  // Waits up to `timeout` for a frame; none when the time passed first.
  std::optional<EventFrame> pop(std::chrono::milliseconds timeout);
  // The next frame if one is queued, without waiting.
  std::optional<EventFrame> tryPop();
  size_t size() const;
  size_t capacity() const { return capacity_; }

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<EventFrame> frames_;
};

}  // namespace zv
