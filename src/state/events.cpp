/*
 * Turns application events into log lines, a progress record and text frames for the connected
 * stream clients. Both broadcast forms first record a "status" or "done" event under the state
 * lock, then build one frame and offer it to each registered client under sseMu_; other events are
 * delivered without being recorded. Because recording comes first, a client that reacts to a frame
 * by taking a snapshot finds that event or a later one. Each client queue has its own mutex, taken
 * while sseMu_ is held, and a full queue loses the frame instead of delaying the publisher.
 */
#include "state/events.h"

#include "base/huge_pages.h"
#include "base/timefmt.h"
#include "base/utf8.h"
#include "state/state.h"
#include "state/types_json.h"

namespace zv {

// The 16 spare bytes cover "event: " (7), "\ndata: " (7) and the kEventFrameEnd the caller adds
// (2).
std::string eventFrameStart(std::string_view name, size_t dataRoom) {
  std::string out;
  // A frame of megabytes (a batch of whole rows) is backed by huge pages.
  reserveBytes(out, name.size() + dataRoom + 16);
  out.append("event: ").append(name).append("\ndata: ");
  return out;
}

std::string eventFrameText(std::string_view name, std::string_view data) {
  std::string out = eventFrameStart(name, data.size());
  out.append(data).append(kEventFrameEnd);
  return out;
}

std::string logLine(std::chrono::system_clock::time_point at, std::string_view text) {
  std::string out = localClock(at);
  out.append("  ").append(text);
  return out;
}

nlohmann::json mapFromPayload(const nlohmann::json& payload) {
  if (payload.is_object()) return payload;
  return nullptr;
}

nlohmann::json mapFromPayloadText(std::string_view jsonText) {
  nlohmann::json doc;
  // A parse error tests as true, so malformed text and valid JSON that is no object both give
  // null.
  if (json::parseJSON(jsonText, doc) || !doc.is_object()) return nullptr;
  return doc;
}

// ---- EventClient ----------------------------------------------------------------------------

bool EventClient::offer(EventFrame frame) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (frames_.size() >= capacity_) return false;
    frames_.push_back(std::move(frame));
  }
  // Notifying after the unlock spares the woken reader from blocking on mu_ at once.
  cv_.notify_one();
  return true;
}

std::optional<EventFrame> EventClient::pop(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lk(mu_);
  // The predicate is tested before any waiting, so a zero timeout still returns a queued frame,
  // which tryPop relies on; it also absorbs spurious wake-ups.
  if (!cv_.wait_for(lk, timeout, [this] { return !frames_.empty(); })) return std::nullopt;
  EventFrame f = std::move(frames_.front());
  frames_.pop_front();
  return f;
}

std::optional<EventFrame> EventClient::tryPop() { return pop(std::chrono::milliseconds(0)); }

size_t EventClient::size() const {
  std::lock_guard<std::mutex> lk(mu_);
  return frames_.size();
}

// ---- AppState: log, progress and events -----------------------------------------------------

void AppState::Fields::appendLogLine(std::string_view text) {
  logs.push_back(logLine(std::chrono::system_clock::now(), text));
  while (logs.size() > kMaxLogLines) logs.pop_front();
}

namespace {

// What a log text leaves in the log: the text trimmed; empty when no line is written for it.
std::string_view keptLogText(std::string_view text) {
  std::string_view t = utf8::trimSpace(text);
  return t == kPageProgressText ? std::string_view() : t;
}

}  // namespace

void AppState::Fields::appendLog(std::string_view text) {
  std::string_view t = keptLogText(text);
  if (!t.empty()) appendLogLine(t);
}

void AppState::addLog(std::string_view text) {
  std::string_view t = keptLogText(text);
  // Texts that leave no line are dropped before the write lock is taken.
  if (t.empty()) return;
  WriteLock lk = lockForChange();
  f_.appendLogLine(t);
}

std::vector<std::string> AppState::recentLogs() const {
  ReadLock lk(mu_);
  return {f_.logs.begin(), f_.logs.end()};
}

nlohmann::json AppState::progressSnapshot() const {
  nlohmann::json progress, doneData;
  bool done = false;
  RowCounts c;
  {
    // Counts, progress and the done state are copied under one lock and so describe the same
    // moment; the JSON is assembled after its release.
    ReadLock lk(mu_);
    progress = f_.progress;
    doneData = f_.doneData;
    done = f_.doneFlag;
    c = {static_cast<int64_t>(f_.internal.size()), static_cast<int64_t>(f_.errors.size()),
         static_cast<int64_t>(f_.external.size())};
  }
  nlohmann::json out = progress.is_object() ? std::move(progress) : nlohmann::json::object();
  if (!out.contains("msg")) out["msg"] = "";
  out["crawling"] = running();
  out["done"] = done;
  out["doneData"] = std::move(doneData);
  out["total"] = c.internal;
  out["errors"] = c.errors;
  out["ext"] = c.external;
  return out;
}

void AppState::recordEvent(std::string_view event, nlohmann::json map) {
  WriteLock lk = lockForChange();
  if (event == "status") {
    f_.doneFlag = false;
    f_.doneData = nullptr;
    if (map.is_object()) {
      auto it = map.find("msg");
      if (it != map.end() && it->is_string()) {
        // msg refers into map, so the line must be logged before map is moved into f_.progress
        // below.
        const std::string& msg = it->get_ref<const std::string&>();
        if (!msg.empty() && msg != kPageProgressText) f_.appendLogLine(msg);
      }
    }
    f_.progress = std::move(map);
  } else {  // "done"
    f_.doneFlag = true;
    f_.doneData = std::move(map);
    f_.appendLogLine("Аудит выполнен");
    // The other fields of the last status are kept; a null left by a payload that was no object is
    // replaced first.
    if (!f_.progress.is_object()) f_.progress = nlohmann::json::object();
    f_.progress["msg"] = "Готово";
    f_.progress["crawling"] = false;
    f_.progress["pct"] = 1;
  }
}

void AppState::broadcast(std::string_view event, const nlohmann::json& payload) {
  if (event == "status" || event == "done") recordEvent(event, mapFromPayload(payload));
  deliver(event, json::toJSON(payload));
}

void AppState::broadcastJSON(std::string_view event, std::string payloadJSON) {
  // Text that does not parse as an object is recorded as null but still delivered unchanged.
  if (event == "status" || event == "done") recordEvent(event, mapFromPayloadText(payloadJSON));
  deliver(event, payloadJSON);
}

void AppState::deliver(std::string_view event, std::string_view data) { broadcastFrame(eventFrameText(event, data)); }

void AppState::broadcastFrame(std::string text) {
  // The queues share this one string, which lives until the last holder lets go of it.
  auto frame = std::make_shared<const std::string>(std::move(text));
  std::lock_guard<std::mutex> lk(sseMu_);
  for (const auto& client : sseClients_) client->offer(frame);
}

void AppState::addSSEClient(const std::shared_ptr<EventClient>& client) {
  // broadcastFrame dereferences each entry unchecked, so a null client must not get in.
  if (!client) return;
  std::lock_guard<std::mutex> lk(sseMu_);
  sseClients_.insert(client);
}

void AppState::removeSSEClient(const std::shared_ptr<EventClient>& client) {
  std::lock_guard<std::mutex> lk(sseMu_);
  sseClients_.erase(client);
}

size_t AppState::sseClientCount() const {
  std::lock_guard<std::mutex> lk(sseMu_);
  return sseClients_.size();
}

}  // namespace zv
