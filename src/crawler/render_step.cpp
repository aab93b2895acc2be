/*
 * Decides whether a fetched page needs a render and adds what the render found to the page's row
 * and walk. Links already known from the plain HTML are filtered out first, and the rest are
 * recorded as links that exist only after scripts ran. This step must therefore follow the HTML
 * walk, whose target lists it both reads and extends.
 */
#include "crawler/render_step.h"

#include <unordered_set>

#include "base/utf8.h"
#include "crawler/app_shell.h"
#include "state/paths.h"
#include "state/text_utils.h"
#include "state/url_rules.h"

namespace zv {

void renderPageStep(myhtml_tree_t* tree, std::string_view scopeURL, const CrawlOptions& opts, PageResult& row,
                    PageWalk& walk) {
  bool automatic = false;
  // With RenderJS set the detection is not run, so automatic stays false and the outcome counts as
  // asked for by the settings.
  if (!opts.RenderJS && row.Status == 200) automatic = shouldAutoRenderHTMLAppShell(tree, row.URL, walk.internalTargets);
  if (!opts.RenderJS && !automatic) return;
  ControlledRender rendered = renderPageBounded(row.URL, opts.RenderShots, automatic);
  if (rendered.outcome.Reason != "success") return;
  mergeRenderedPage(rendered, scopeURL, opts, row, walk);
}

void mergeRenderedPage(const ControlledRender& rendered, std::string_view scopeURL, const CrawlOptions& opts,
                       PageResult& row, PageWalk& walk) {
  const std::string& dom = rendered.dom;
  // The row keeps only a clipped copy; the full DOM goes to a file when StoreHTML is set.
  row.RenderedHTML = clipText(dom, 8000);
  row.Screenshot = rendered.screenshot;
  if (opts.StoreHTML) row.RenderedPath = writeAuditArtifact("rendered-html", row.URL, ".html", dom);

  std::unordered_set<std::string> known(walk.internalTargets.begin(), walk.internalTargets.end());
  known.insert(walk.outsideTargets.begin(), walk.outsideTargets.end());
  std::vector<std::string> candidates;
  for (std::string& link : extractHTMLLinks(dom, row.URL, scopeURL)) {
    // The cap counts candidates before the trimming and duplicate check below, so fewer than 200
    // links may be added.
    if (candidates.size() >= kMaxRenderedOnlyTargets) break;
    if (link.empty() || known.count(link)) continue;
    candidates.push_back(std::move(link));
  }
  for (const std::string& raw : candidates) {
    std::string target = utf8::trim(raw);
    // The insert both tests and marks the target, so "x" and "x " among the candidates give one
    // link.
    if (target.empty() || !walk.seenTargets.insert(target).second) continue;
    bool internal = isInternalAbs(target, scopeURL);
    row.Links++;
    addLimited(row.JSOnlyLinks, target, 200);
    LinkRecord& rec = walk.linkRecords.emplace_back();
    rec.Source = row.URL;
    rec.Target = target;
    rec.Anchor = rec.Text = rec.Type = "rendered-js";
    rec.FromJS = true;
    rec.IsInternal = internal;
    (internal ? walk.internalTargets : walk.outsideTargets).push_back(target);
  }
}

}  // namespace zv
