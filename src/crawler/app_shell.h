#pragma once
// Whether a static page is a script-only application shell worth rendering on its own, and the
// link targets of a rendered document.

#include <myhtml/api.h>

#include <string>
#include <string_view>
#include <vector>

namespace zv {

// A shell has no link to another internal page, at least one executable script and at least
// one mount element whose visible text has at most this many words (the smallest mount counts).
inline constexpr int64_t kAppShellMaxMountWords = 40;

// True when the static page looks like a script-only application shell.
bool shouldAutoRenderHTMLAppShell(myhtml_tree_t* tree, std::string_view pageURL,
                                  const std::vector<std::string>& internalTargets);

// True when one of the internal targets is another page than the page itself.
bool hasStaticInternalNavigation(std::string_view pageURL, const std::vector<std::string>& internalTargets);

// The comparison form of the test above: fragment dropped, scheme and host lower-cased, an
// empty path as "/", trailing slashes of other paths dropped, query and port kept.
std::string comparablePageURL(std::string_view urlText);

// A mount point of a script application (app-root, router-outlet, id app/root/__next/...,
// data-reactroot, data-v-app).
bool isAppShellMount(myhtml_tree_node_t* node);

// A script element the browser would run: not data (JSON, import map, template) and with a src
// or some text.
bool isExecutableScript(myhtml_tree_node_t* node);

// The distinct targets of the a elements of an HTML document, in document order, resolved
// against the page URL by the plain link rules (no crawl options). Parsed with a parser of its
// own, so the calling thread's parser keeps its tree.
std::vector<std::string> extractHTMLLinks(std::string_view html, std::string_view pageURL, std::string_view scopeURL);

}  // namespace zv
