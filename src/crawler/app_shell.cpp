/*
 * Judges whether a page is a shell that scripts fill in, and collects the link targets of a
 * document. The shell test compares URLs first, where one link to another page settles the answer,
 * and only then walks the tree for scripts and mounts. Tag names and attribute keys are compared
 * in lower case, and a missing attribute reads as empty text.
 */
#include "crawler/app_shell.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "base/url.h"
#include "base/utf8.h"
#include "crawler/html_extract.h"
#include "crawler/html_parser.h"
#include "state/url_rules.h"

namespace zv {

namespace {

using Node = myhtml_tree_node_t;

bool isElement(Node* n) {
  myhtml_tag_id_t id = myhtml_node_tag_id(n);
  return id != MyHTML_TAG__UNDEF && id != MyHTML_TAG__TEXT && id != MyHTML_TAG__COMMENT &&
         id != MyHTML_TAG__DOCTYPE && id != MyHTML_TAG__END_OF_FILE;
}

std::string elementName(Node* n) {
  size_t len = 0;
  const char* name = myhtml_tag_name_by_id(myhtml_node_tree(n), myhtml_node_tag_id(n), &len);
  return name ? utf8::asciiLower(std::string_view(name, len)) : std::string();
}

std::string_view attrKey(myhtml_tree_attr_t* a) {
  size_t len = 0;
  const char* k = myhtml_attribute_key(a, &len);
  return k ? std::string_view(k, len) : std::string_view();
}

// The view points into the tree's memory, so it must not outlive the tree.
std::string_view attrValue(myhtml_tree_attr_t* a) {
  size_t len = 0;
  const char* v = myhtml_attribute_value(a, &len);
  return v ? std::string_view(v, len) : std::string_view();
}

// The value of the first attribute whose lower-cased name is `name`; empty when none.
std::string_view firstAttr(Node* n, std::string_view name) {
  // The first match ends the search even when its value is empty, so an empty result does not tell
  // a missing attribute from one without a value.
  for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(n); a; a = myhtml_attribute_next(a))
    if (utf8::asciiLower(attrKey(a)) == name) return attrValue(a);
  return {};
}

// After collapsing, words are one space apart: " a  b c " becomes "a b c", whose 2 spaces mean 3
// words.
int64_t wordCount(const std::string& text) {
  std::string collapsed = utf8::collapseSpace(text);
  if (collapsed.empty()) return 0;
  return static_cast<int64_t>(std::count(collapsed.begin(), collapsed.end(), ' ')) + 1;
}

}  // namespace

std::string comparablePageURL(std::string_view urlText) {
  std::string trimmed = utf8::trim(urlText);
  auto parsed = url::parse(trimmed);
  if (!parsed) {
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    return trimmed;
  }
  url::URL u = std::move(*parsed);
  u.Fragment.clear();
  u.RawFragment.clear();
  u.Scheme = utf8::asciiLower(u.Scheme);
  u.Host = utf8::toLower(u.Host);
  if (u.Path.empty()) {
    u.Path.assign(1, '/');
    u.RawPath.clear();
  } else if (u.Path != "/") {
    while (u.Path.size() > 1 && u.Path.back() == '/') u.Path.pop_back();
    while (u.RawPath.size() > 1 && u.RawPath.back() == '/') u.RawPath.pop_back();
  }
  return u.str();
}

// Stops at the first differing target; an empty list gives false. As the query is kept, a link to
// "?p=2" of the same page counts as another page.
bool hasStaticInternalNavigation(std::string_view pageURL, const std::vector<std::string>& internalTargets) {
  std::string page = comparablePageURL(pageURL);
  for (const std::string& t : internalTargets)
    if (comparablePageURL(t) != page) return true;
  return false;
}

bool isAppShellMount(Node* node) {
  if (!node || !isElement(node)) return false;
  std::string name = elementName(node);
  if (name == "app-root" || name == "router-outlet") return true;
  for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(node); a; a = myhtml_attribute_next(a)) {
    std::string key = utf8::asciiLower(attrKey(a));
    // Presence alone is enough here; the value is not looked at.
    if (key == "data-reactroot" || key == "data-v-app") return true;
    if (key != "id") continue;
    // The whole id must match after trimming and lower-casing: " App " is a mount, "app-main" is
    // not.
    std::string id = utf8::toLower(utf8::trimSpace(attrValue(a)));
    for (const char* mount : {"app", "root", "__next", "__nuxt", "app-root", "___gatsby"})
      if (id == mount) return true;
  }
  return false;
}

bool isExecutableScript(Node* node) {
  if (!node || !isElement(node) || elementName(node) != "script") return false;
  std::string type = utf8::toLower(utf8::trimSpace(firstAttr(node, "type")));
  std::string_view src = utf8::trimSpace(firstAttr(node, "src"));
  // "json" may stand anywhere, which covers "application/ld+json", while "importmap" must be the
  // whole type. A script without a type passes.
  if (type.find("json") != std::string::npos || type == "importmap" || type.find("template") != std::string::npos)
    return false;
  return !src.empty() || !utf8::isBlank(nodeText(node));
}

bool shouldAutoRenderHTMLAppShell(myhtml_tree_t* tree, std::string_view pageURL,
                                  const std::vector<std::string>& internalTargets) {
  if (!tree) return false;
  if (hasStaticInternalNavigation(pageURL, internalTargets)) return false;
  Node* root = myhtml_tree_get_document(tree);
  if (!root) return false;
  bool hasScript = false;
  bool hasMount = false;
  // Starts at the maximum so that the first mount found replaces it.
  int64_t fewestWords = std::numeric_limits<int64_t>::max();
  for (Node* n = root; n; n = nextNodeInOrder(n, root)) {
    if (isExecutableScript(n)) hasScript = true;
    // The walk goes on after a match because a later or nested mount may hold less text: mounts of
    // 300 and 0 words give 0, which is within the limit.
    if (isAppShellMount(n)) {
      hasMount = true;
      fewestWords = std::min(fewestWords, wordCount(visibleText(n)));
    }
  }
  return hasScript && hasMount && fewestWords <= kAppShellMaxMountWords;
}

std::vector<std::string> extractHTMLLinks(std::string_view html, std::string_view pageURL, std::string_view scopeURL) {
  std::vector<std::string> out;
  HTMLParser parser;
  myhtml_tree_t* tree = parser.parse(html);
  if (!tree) return out;
  Node* root = myhtml_tree_get_document(tree);
  if (!root) return out;
  url::URL base;
  // A page URL that does not parse leaves an empty base, and the links are still put to
  // resolveLink.
  if (!url::parseInto(pageURL, base)) base = url::URL{};
  std::unordered_set<std::string> seen;
  for (Node* n = root; n; n = nextNodeInOrder(n, root)) {
    if (myhtml_node_tag_id(n) != MyHTML_TAG_A) continue;
    LinkResolution res = resolveLink(base, firstAttr(n, "href"), scopeURL);
    if (res.dropped()) continue;
    // insert copies the URL into the set before it is moved out, and reports false for a repeat,
    // so the first occurrence fixes the order.
    if (seen.insert(res.url).second) out.push_back(std::move(res.url));
  }
  return out;
}

}  // namespace zv
