/*
 * Keeps a request open as an event stream: it takes a slot, registers a queue with the application
 * state, sends the current counts, then passes on queued frames until the client has gone. Slot
 * and registration are released by their destructors, so every return gives them back.
 */
#include "api/sse.h"

#include <atomic>
#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "state/events.h"
#include "state/state.h"
#include "state/types_json.h"

namespace zv {

namespace {

// How often a waiting stream looks whether its client is still there.
constexpr std::chrono::milliseconds kDepartureCheck{100};

std::atomic<int> openStreams{0};

// Counts one open stream while it lasts; false when the bound was already reached.
class StreamSlot {
 public:
  // fetch_add returns the count before this stream, so two requests cannot both take the last
  // slot: with a bound of 256, a previous 255 is accepted and 256 is refused and undone at once.
  StreamSlot() : held_(openStreams.fetch_add(1) < kMaxEventStreams) {
    if (!held_) openStreams.fetch_sub(1);
  }
  ~StreamSlot() {
    // A refused slot has already been given back in the constructor.
    if (held_) openStreams.fetch_sub(1);
  }
  StreamSlot(const StreamSlot&) = delete;
  StreamSlot& operator=(const StreamSlot&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// Ties adding and removing the client to one scope; the state must outlive it.
class ClientRegistration {
 public:
  ClientRegistration(AppState& state, std::shared_ptr<EventClient> client)
      : state_(state), client_(std::move(client)) {
    state_.addSSEClient(client_);
  }
  ~ClientRegistration() { state_.removeSSEClient(client_); }
  ClientRegistration(const ClientRegistration&) = delete;
  ClientRegistration& operator=(const ClientRegistration&) = delete;

 private:
  AppState& state_;
  std::shared_ptr<EventClient> client_;
};

std::string initPayload(const AppState& state) {
  // Only the sizes are taken inside the read, so no list is copied.
  nlohmann::json init = state.read([](const AppState::Fields& f) {
    return nlohmann::json{{"descDupes", f.descDupes.size()}, {"errors", f.errors.size()},
                          {"external", f.external.size()},   {"internal", f.internal.size()},
                          {"titleDupes", f.titleDupes.size()}};
  });
  init["crawling"] = state.running();
  return json::toJSON(init);
}

}  // namespace

void handleSSE(http::ResponseWriter& w, http::Request& r) {
  // Declared before the registration and so destroyed after it: a stream counts until its client
  // is removed.
  StreamSlot slot;
  if (!slot.held()) {
    http::writeError(w, 503, "too many event streams");
    return;
  }
  auto& h = w.header();
  h.set("Content-Type", "text/event-stream");
  h.set("Cache-Control", "no-cache");
  h.set("Connection", "keep-alive");

  AppState& state = appState();
  auto client = std::make_shared<EventClient>(kEventClientQueueSize);
  // Registering before the counts are read means an event published in between waits in the queue
  // instead of being missed.
  ClientRegistration registration(state, client);

  w.writeHeader(200);
  if (!w.flush()) return;

  w.write(eventFrameText("init", initPayload(state)));
  w.flush();

  auto& ctx = *r.context;
  while (!ctx.probe()) {
    // An empty result after the wait just leads to the next probe, so a quiet stream notices a
    // departure within about 100 ms.
    if (auto frame = client->pop(kDepartureCheck)) {
      w.write(**frame);
      w.flush();
    }
  }
}

}  // namespace zv
