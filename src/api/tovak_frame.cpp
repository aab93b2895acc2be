/*
 * Holds what the assistant's handlers share: one mutex, tolerant readers of the request body, and
 * the writer of the state answer. A request is decoded once into a Body, the handler reads keys
 * from it, and answerState merges the two stores with the handler's own keys.
 */
#include <nlohmann/json.hpp>

#include "api/answers.h"
#include "api/tovak_routes.h"
#include "assistant/tovak_store.h"
#include "assistant/tovak_types_json.h"
#include "base/json.h"

namespace zv::tovak_routes {

std::mutex& assistantMutex() {
  // Created on first use, which C++ makes thread-safe, so no handler can meet it before it exists.
  static std::mutex mu;
  return mu;
}

// A missing key gives the empty string; the other readers likewise give false, 0 or a default
// object, so handlers check for those values instead of for presence.
std::string Body::text(const char* key) const {
  std::string out;
  if (auto it = doc.find(key); it != doc.end()) json::fromJSON(*it, out);
  return out;
}

bool Body::flag(const char* key) const {
  bool out = false;
  if (auto it = doc.find(key); it != doc.end()) json::fromJSON(*it, out);
  return out;
}

int64_t Body::number(const char* key) const {
  int64_t out = 0;
  if (auto it = doc.find(key); it != doc.end()) json::fromJSON(*it, out);
  return out;
}

TovakTask Body::task() const {
  TovakTask out;
  if (auto it = doc.find("task"); it != doc.end()) json::fromJSON(*it, out);
  return out;
}

TovakAccessProfile Body::profile() const {
  TovakAccessProfile out;
  if (auto it = doc.find("profile"); it != doc.end()) json::fromJSON(*it, out);
  return out;
}

Body decodeBody(const http::Request& r) {
  Body b;
  nlohmann::json doc;
  // parseJSON returns an error, so "not" means success. Valid JSON that is no object, such as [1],
  // also leaves the empty object in place.
  if (!json::parseJSON(r.body, doc) && doc.is_object()) b.doc = std::move(doc);
  return b;
}

void answerState(http::ResponseWriter& w, const TovakState& tasks, const TovakAccessState& access,
                 const std::vector<json::KeyWriter>& extra) {
  const TovakAPIState st = tovakAPIState(tasks, access);
  json::Writer out;
  json::writeWithKeys(out, st, extra);
  writeJSONText(w, out.take());
}

json::KeyWriter boolKey(std::string key, bool v) {
  return {std::move(key), [v](json::Writer& o) { o.value(v); }};
}

// The text is moved into the closure, which therefore owns it until the answer is written.
json::KeyWriter textKey(std::string key, std::string v) {
  return {std::move(key), [v = std::move(v)](json::Writer& o) { o.value(v); }};
}

TovakMessage newTovakMessage(std::string role, std::string taskID, std::string text) {
  TovakMessage m;
  m.ID = newTovakID("vm");
  m.CreatedAt = tovakNow();
  m.Role = std::move(role);
  m.TaskID = std::move(taskID);
  m.Text = std::move(text);
  return m;
}

}  // namespace zv::tovak_routes
