#pragma once
// The assistant's routes under "/api/tovak/": the common frame (the assistant's mutex, request
// bodies, the state answer with a route's own keys) and the fifteen handlers. Helpers never
// lock: each handler takes the mutex around its own sections.

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/tovak_sites.h"
#include "assistant/tovak_types.h"
#include "platform/http.h"

namespace zv::tovak_routes {

// The one process-wide mutex around every load, change and save of the two stores.
std::mutex& assistantMutex();

// A JSON request body read by key; a body that does not decode reads as no keys.
struct Body {
  nlohmann::json doc = nlohmann::json::object();
  std::string text(const char* key) const;
  bool flag(const char* key) const;
  int64_t number(const char* key) const;
  TovakTask task() const;
  TovakAccessProfile profile() const;
};
Body decodeBody(const http::Request& r);

// Writes the state answer (built here, outside the mutex) with the route's own keys.
void answerState(http::ResponseWriter& w, const TovakState& tasks, const TovakAccessState& access,
                 const std::vector<json::KeyWriter>& extra = {});
json::KeyWriter boolKey(std::string key, bool v);
json::KeyWriter textKey(std::string key, std::string v);

// A new conversation message with a new "vm" id.
TovakMessage newTovakMessage(std::string role, std::string taskID, std::string text);

using Route = void (*)(http::ResponseWriter&, http::Request&, const Body&);

void handleState(http::ResponseWriter&, http::Request&, const Body&);
void handleSeed(http::ResponseWriter&, http::Request&, const Body&);
void handleCreate(http::ResponseWriter&, http::Request&, const Body&);
void handleMessage(http::ResponseWriter&, http::Request&, const Body&);
void handleClear(http::ResponseWriter&, http::Request&, const Body&);
void handleDiffClear(http::ResponseWriter&, http::Request&, const Body&);
void handleDiffApprove(http::ResponseWriter&, http::Request&, const Body&);
void handleApply(http::ResponseWriter&, http::Request&, const Body&);

void handleAccessSave(http::ResponseWriter&, http::Request&, const Body&);
void handleAccessTest(http::ResponseWriter&, http::Request&, const Body&);
void handleAccessScan(http::ResponseWriter&, http::Request&, const Body&);
void handleAccessRead(http::ResponseWriter&, http::Request&, const Body&);
void handleAccessActive(http::ResponseWriter&, http::Request&, const Body&);
void handleAccessDelete(http::ResponseWriter&, http::Request&, const Body&);

}  // namespace zv::tovak_routes
