#include "api/tovak_handoff.h"

namespace zv {

// The assistant's routes are not part of this build yet: every path under "/api/tovak/" names
// no route until they are.
void handleTovakAPI(http::ResponseWriter& w, http::Request&, const std::string&) {
  http::writeError(w, 404, "404 page not found");
}

}  // namespace zv
