#include "update/telemetry.h"

#include <atomic>
#include <thread>

#include "base/json.h"
#include "base/utf8.h"
#include "state/version.h"
#include "update/service_post.h"

namespace zv {

namespace {

constexpr size_t kNameBytes = 64;
constexpr int kMaxInFlight = 32;  // events still on their way at most; later ones are dropped

std::atomic<int>& eventsInFlight() {
  static std::atomic<int> n{0};
  return n;
}

bool keptChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

bool edgeChar(char c) { return c == '_' || c == '.' || c == '-'; }

}  // namespace

std::string sanitizeTelemetryEventName(std::string_view name) {
  std::string lower = utf8::toLower(utf8::trimSpace(name));
  // Bytes of a character cut in two here are not ASCII, so step 3 drops them.
  std::string_view head(lower.data(), std::min(lower.size(), kNameBytes));
  std::string kept;
  for (char c : head)
    if (keptChar(c)) kept.push_back(c);
  size_t b = 0, e = kept.size();
  while (b < e && edgeChar(kept[b])) ++b;
  while (e > b && edgeChar(kept[e - 1])) --e;
  return kept.substr(b, e - b);
}

std::string telemetryEventPayload(const std::string& event, std::optional<bool> success, int64_t count) {
  json::Writer w;
  w.beginObject();
  w.field("event", event);
  w.field("app_version", std::string(kAppVersion));
  if (success) w.field("success", *success);
  w.field("count", count, json::Emit::OmitEmpty);
  w.endObject();
  return w.take();
}

void sendTelemetryEvent(std::string_view name, std::optional<bool> success, int64_t count) {
  std::string event = sanitizeTelemetryEventName(name);
  if (event.empty()) return;
  if (count < 0) count = 0;
  auto& inFlight = eventsInFlight();
  if (inFlight.fetch_add(1) >= kMaxInFlight) {
    inFlight.fetch_sub(1);
    return;
  }
  try {
    std::thread([event = std::move(event), success, count] {
      try {
        nlohmann::json reply;  // {"ok": ...}, thrown away
        postServiceJSON("/api/telemetry/event", telemetryEventPayload(event, success, count), &reply);
      } catch (...) {
        // A lost event is never reported.
      }
      eventsInFlight().fetch_sub(1);
    }).detach();
  } catch (...) {
    inFlight.fetch_sub(1);  // no task could be started: the event is dropped
  }
}

}  // namespace zv
