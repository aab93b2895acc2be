#pragma once
// The headless-browser renderer: one run of an installed Chromium-family browser per page, in
// a fresh profile folder of its own, printing the DOM it serialised and, when asked, writing a
// screenshot into the audits folder.

#include <string>
#include <vector>

#include "crawler/render_controller.h"

namespace zv {

inline constexpr size_t kMaxRenderStderrBytes = 65536;

class chromiumPageRenderer : public pageRenderer {
 public:
  RenderedPage Render(RenderContext& ctx, const std::string& pageURL, bool screenshot) override;
};

// The browser's executable path, or "" when none is found.
std::string findChromiumPath();

// The browser's arguments for one run, in order, the page URL last; screenshotPath is empty
// when no screenshot is wanted.
std::vector<std::string> chromiumArguments(const std::string& profileDir, const std::string& screenshotPath,
                                           const std::string& pageURL);

}  // namespace zv
