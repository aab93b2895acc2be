#include "frontend/release_branding.h"

#include "state/version.h"

namespace zv {

namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos, std::string::npos);
  text.swap(out);
}

}  // namespace

std::string applyReleaseBranding(std::string_view page) {
  std::string text(page);
  replaceAll(text, "{{APP_DISPLAY_NAME}}", kAppDisplayName);
  replaceAll(text, "{{APP_VERSION}}", kAppVersion);
  return text;
}

}  // namespace zv
