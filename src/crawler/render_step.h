#pragma once
// The rendering step of every page fetch: the decision to render (always with RenderJS, else
// automatically for a 200 page that looks like a script-only shell) and the merge of a
// successful render into the row. A render that does not succeed changes nothing.

#include <string>

#include "crawler/render_controller.h"
#include "crawler/scrape.h"

namespace zv {

// At most this many rendered-only targets are taken from one rendered document.
inline constexpr size_t kMaxRenderedOnlyTargets = 200;

// Decides, renders through the current render controller and merges. Its signature is the
// page fetch's render step.
void renderPageStep(myhtml_tree_t* tree, std::string_view scopeURL, const CrawlOptions& opts, PageResult& row,
                    PageWalk& walk);

// Merges a successful render: the clipped rendered copy, the screenshot and rendered-HTML
// paths, and the links only the rendered document has, typed "rendered-js".
void mergeRenderedPage(const ControlledRender& rendered, std::string_view scopeURL, const CrawlOptions& opts,
                       PageResult& row, PageWalk& walk);

}  // namespace zv
