/*
 * Posts a JSON body to a path of the service server and hands back the HTTP status, the decoded
 * answer and the first error met.
 */
#include "update/service_post.h"

#include "base/json.h"
#include "crawler/service_client.h"
#include "state/service_bases.h"

namespace zv {

namespace {
constexpr std::chrono::seconds kPostTimeout{12};
}

ServicePostResult postServiceJSON(std::string_view path, std::string requestJSON, nlohmann::json* reply) {
  ServicePostResult out;
  HTTPClient client = buildServiceServerClient(kPostTimeout);
  HTTPRequest req;
  req.method = "POST";
  req.url = serviceBaseURL() + std::string(path);
  req.setHeader("Content-Type", "application/json");
  req.body = std::move(requestJSON);
  Result<HTTPResponse> got = client.send(req);
  if (got.err) {
    out.err = got.err;
    return out;
  }
  out.status = got.value.status;
  nlohmann::json value;
  json::Reader reader(got.value.body);
  reader.readValue(value);
  // A whole value can arrive before the transfer breaks off, so bodyErr is reported only when
  // decoding succeeded.
  if (reader.failed()) {
    out.err = reader.finish();
  } else if (got.value.bodyErr) {
    out.err = got.value.bodyErr;
  }
  // After a sending error reply stays untouched.
  if (reply) *reply = std::move(value);
  return out;
}

}  // namespace zv
