/*
 * Walks a parsed HTML tree once in document order and gathers what one page offers: headings,
 * links, meta data, resources, scripts and text. walkPageTree starts a Walker, whose visit method
 * sends each node to a handler by tag and decides whether the children are walked. The handlers
 * write single values straight to the page row and collect lists and counters in the PageWalk.
 * completePageRow must run after the walk, as it builds the snippet, hash, readability and custom
 * hits from the text left in the PageWalk. Per-thread buffers are reused between pages, so views
 * into them are short-lived.
 */
#include "crawler/html_extract.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>

#include "base/url.h"
#include "base/utf8.h"
#include "state/text_utils.h"
#include "state/url_rules.h"

namespace zv {

namespace {

using Node = myhtml_tree_node_t;

// The value of an attribute, or nullopt when the element has none of that name.
std::optional<std::string_view> attr(Node* n, std::string_view key) {
  myhtml_tree_attr_t* a = myhtml_attribute_by_key(n, key.data(), key.size());
  if (!a) return std::nullopt;
  size_t len = 0;
  const char* v = myhtml_attribute_value(a, &len);
  // An attribute written without a value, such as a bare alt, counts as present and empty, so
  // callers can tell it from a missing one.
  if (!v) return std::string_view();
  return std::string_view(v, len);
}

// For callers that treat a missing attribute and an empty one alike. The view points into the
// tree's memory and must not outlive the tree.
std::string_view attrOr(Node* n, std::string_view key) { return attr(n, key).value_or(std::string_view()); }

std::string_view textOf(Node* n) {
  size_t len = 0;
  const char* t = myhtml_node_text(n, &len);
  if (!t) return {};
  return std::string_view(t, len);
}

bool isText(Node* n) { return myhtml_node_tag_id(n) == MyHTML_TAG__TEXT; }

// Next node in document order after n's subtree, staying below root.
Node* nextSkippingChildren(Node* n, Node* root) {
  // Climbs until some ancestor has a next sibling. The test against root comes before the sibling
  // lookup, so siblings of root are never reached and a walk stays inside its subtree.
  while (n && n != root) {
    if (Node* s = myhtml_node_next(n)) return s;
    n = myhtml_node_parent(n);
  }
  return nullptr;
}

// Next node in document order below root (children first).
Node* nextInOrder(Node* n, Node* root) {
  if (Node* c = myhtml_node_child(n)) return c;
  return nextSkippingChildren(n, root);
}

// Applies to visible text only. Walker::visit has its own, shorter list, so links and images
// inside svg or template elements are still recorded although their text is not shown.
bool hiddenFromText(myhtml_tag_id_t id) {
  return id == MyHTML_TAG_SVG || id == MyHTML_TAG_STYLE || id == MyHTML_TAG_SCRIPT || id == MyHTML_TAG_NOSCRIPT ||
         id == MyHTML_TAG_TEMPLATE;
}

// substr stops at the end of s, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The first "@type" value of a JSON-LD script text, or "".
std::string schemaTypeOf(std::string_view text) {
  size_t k = text.find("\"@type\"");
  if (k == std::string_view::npos) return "";
  // The 7 is the length of "@type" with both quotes, so the search for the colon starts right
  // after the key.
  size_t colon = text.find(':', k + 7);
  if (colon == std::string_view::npos) return "";
  std::string_view rest = utf8::trimSpace(text.substr(colon + 1));
  auto trimSet = [](char c) { return c == ' ' || c == '"' || c == ',' || c == '['; };
  while (!rest.empty() && trimSet(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && trimSet(rest.back())) rest.remove_suffix(1);
  // For {"@type": ["Article", "NewsArticle"]} the text after the colon loses its leading bracket
  // and quote, leaving Article", "NewsArticle"]}. The cut at the next quote then gives Article.
  // Text search is used instead of JSON parsing, so a script that is not valid JSON can still
  // yield a type.
  size_t cut = rest.find_first_of("\",]}");
  if (cut != std::string_view::npos && cut > 0) rest = rest.substr(0, cut);
  return std::string(rest);
}

// Appends the text of node (see nodeText) to out.
void appendNodeText(Node* node, std::string& out) {
  if (!node) return;
  if (isText(node)) {
    out += textOf(node);
    return;
  }
  // Text pieces are joined with nothing between them and no element is left out, so
  // <b>a</b><i>b</i> gives "ab". Visible text differs on both points.
  for (Node* n = myhtml_node_child(node); n; n = nextInOrder(n, node))
    if (isText(n)) out += textOf(n);
}

// Per-thread buffers keep their room from page to page, up to these sizes; the room taken by
// an unusually large page is handed back.
constexpr size_t kKeptBufferBytes = 1 << 20;
constexpr size_t kKeptRecords = 4096;

void clearBuffer(std::string& buffer) {
  if (buffer.capacity() > kKeptBufferBytes) {
    // clear() alone keeps the capacity, so swapping with an empty temporary is what releases the
    // memory.
    std::string().swap(buffer);
  } else {
    buffer.clear();
  }
}

// The text of node in a per-thread buffer; valid until the next call.
std::string_view nodeTextView(Node* node) {
  // All callers on a thread share this one string. Take a copy, as trim and clipText do here,
  // before asking for another node's text, or the earlier view will show the new content or point
  // to freed memory.
  thread_local std::string text;
  clearBuffer(text);
  appendNodeText(node, text);
  return text;
}

// Appends the visible text of node (see visibleText) to out.
void appendVisibleText(Node* node, std::string& out) {
  if (!node) return;
  myhtml_tag_id_t id = myhtml_node_tag_id(node);
  if (hiddenFromText(id)) return;
  if (id == MyHTML_TAG__TEXT) {
    out += textOf(node);
    return;
  }
  // Every child of an element that is walked contributes one space and its own visible text.
  Node* n = myhtml_node_child(node);
  while (n) {
    // The space keeps words of neighbouring elements apart: <p>Hi<b>you</b></p> gives " Hi  you",
    // with one space for the b element and one for the text inside it. Hidden children add their
    // space too. The surplus goes when the body text is collapsed.
    out += ' ';
    myhtml_tag_id_t cid = myhtml_node_tag_id(n);
    if (cid == MyHTML_TAG__TEXT) {
      out += textOf(n);
      n = nextSkippingChildren(n, node);
    } else if (hiddenFromText(cid)) {
      n = nextSkippingChildren(n, node);
    } else {
      n = nextInOrder(n, node);
    }
  }
}

// Holds references and a view to the caller's data, so it must not outlive the call that made it.
// One instance serves one page.
class Walker {
 public:
  Walker(std::string_view scope, const CrawlOptions& opts, PageResult& row, PageWalk& walk)
      : scope_(scope), opts_(opts), row_(row), w_(walk) {
    baseParsed_ = url::parseInto(row.URL, base_);
    // A failed parse may leave parts behind, so base_ is reset to an empty URL and absolute()
    // resolves against the row's URL text instead.
    if (!baseParsed_) base_ = url::URL{};
  }

  void run(Node* root) {
    // Records gather in a per-thread list that keeps its room from page to page, and move to
    // the walk's list, sized once, at the end.
    thread_local std::vector<LinkRecord> scratch;
    // Also drops records left behind if an earlier run on this thread ended in an exception.
    scratch.clear();
    records_ = &scratch;
    Node* n = root;
    while (n) {
      bool children = visit(n);
      // visit handles a node before its children, so "first one wins" fields take the earliest
      // element in the document.
      n = children ? nextInOrder(n, root) : nextSkippingChildren(n, root);
    }
    // The new records are added to those the walk already holds; nothing is replaced.
    w_.linkRecords.reserve(w_.linkRecords.size() + scratch.size());
    for (auto& rec : scratch) w_.linkRecords.push_back(std::move(rec));
    scratch.clear();
    // The list is already empty here, but its capacity shows how large the page was. Swapping
    // frees that room.
    if (scratch.capacity() > kKeptRecords) std::vector<LinkRecord>().swap(scratch);
  }

 private:
  // Handles one node; false when its children are not walked.
  bool visit(Node* n) {
    switch (myhtml_node_tag_id(n)) {
      case MyHTML_TAG_A: link(n); return true;
      case MyHTML_TAG_H1:
        // A blank h1 leaves the field empty, so the next h1 gets its chance. Title works the same
        // way.
        if (row_.H1.empty()) row_.H1 = utf8::trim(nodeTextView(n));
        return true;
      case MyHTML_TAG_H2:
        // Every h2 is counted, blank ones included, while the list takes only headings with text
        // and stops at 20. The count can therefore exceed the list; h3 follows the same rule.
        row_.H2Count++;
        heading(n, w_.h2s);
        return true;
      case MyHTML_TAG_H3:
        row_.H3Count++;
        heading(n, w_.h3s);
        return true;
      case MyHTML_TAG_IMG: image(n); return true;
      case MyHTML_TAG_HTML:
        if (row_.Lang.empty())
          if (auto lang = attr(n, "lang")) row_.Lang = utf8::trim(*lang);
        return true;
      case MyHTML_TAG_LINK: linkElement(n); return true;
      case MyHTML_TAG_META: meta(n); return true;
      case MyHTML_TAG_BODY: {
        // Built in a per-thread buffer, then copied once at its size.
        thread_local std::string text;
        text.clear();
        appendVisibleText(n, text);
        w_.visibleText.assign(text);
        clearBuffer(text);
        // Three words have two spaces between them, so the count below is spaces plus one. Empty
        // text is handled apart, because the formula would give 1 for it.
        w_.collapsedText = utf8::collapseSpace(w_.visibleText);
        // The collapsed text has exactly one space between words.
        row_.WordCount = w_.collapsedText.empty()
                             ? 0
                             : static_cast<int64_t>(std::count(w_.collapsedText.begin(), w_.collapsedText.end(), ' ')) + 1;
        return true;
      }
      case MyHTML_TAG_FORM: form(n); return true;
      case MyHTML_TAG_TITLE:
        if (row_.Title.empty() && myhtml_node_child(n)) row_.Title = utf8::trim(nodeTextView(n));
        return true;
      // The handler reads the script's text itself, so the children are skipped.
      case MyHTML_TAG_SCRIPT: script(n); return false;
      case MyHTML_TAG_STYLE:
      case MyHTML_TAG_NOSCRIPT: return false;
      default: return true;
    }
  }

  void heading(Node* n, std::vector<std::string>& list) {
    std::string t = utf8::trim(nodeTextView(n));
    if (!t.empty() && list.size() < 20) list.push_back(std::move(t));
  }

  std::string absolute(std::string_view ref) {
    return baseParsed_ ? absoluteLocation(base_, ref) : absoluteLocation(row_.URL, ref);
  }

  // Counts references, not distinct addresses: the same http image used twice on an HTTPS page
  // adds 2.
  void countMixed(const std::string& abs) {
    if (row_.IsHTTPS && startsWith(abs, "http://")) row_.MixedContent++;
  }

  void link(Node* n) {
    std::string rel = utf8::toLower(attrOr(n, "rel"));
    std::string_view href = attrOr(n, "href");
    bool nofollow = hasRelToken(rel, "nofollow");
    // Counted before the href is looked at, so nofollow anchors without a usable target are
    // included.
    if (nofollow) w_.nofollowLinks++;
    if (href.empty()) return;
    LinkResolution res = resolveLinkWithOptions(base_, href, scope_, opts_);
    if (res.dropped()) return;
    std::string anchor = clipText(nodeTextView(n), 240);
    // hasImage is true for an image without alt text as well, and it alone sets the record type,
    // so a link holding both words and an image is of type "image".
    auto [alt, hasImage] = firstImageAlt(n);
    // An image link without words takes the alt text as its anchor.
    if (anchor.empty() && !alt.empty()) anchor = alt;
    // The order of the assignments matters: anchor is copied before it is moved, rel is moved only
    // after the token checks have read it, and res.url is copied because the target lists still
    // need it.
    LinkRecord& rec = records_->emplace_back();
    rec.Source = row_.URL;
    rec.Target = res.url;
    rec.Anchor = anchor;
    rec.Text = std::move(anchor);
    rec.ImageAlt = std::move(alt);
    rec.Type = hasImage ? "image" : "html";
    rec.IsInternal = !res.outside;
    rec.Nofollow = nofollow;
    rec.Sponsored = hasRelToken(rel, "sponsored");
    rec.UGC = hasRelToken(rel, "ugc");
    rec.Rel = std::move(rel);
    // Records keep repeats while targets are distinct: three anchors to one address give three
    // records but raise Links by one and add one target.
    if (w_.seenTargets.insert(res.url).second) {
      row_.Links++;
      if (res.outside) {
        w_.outsideTargets.push_back(std::move(res.url));
      } else {
        w_.internalTargets.push_back(std::move(res.url));
        // Pushed together with the target above, so that both lists keep the same index for the
        // same link.
        w_.internalInCrawlForm.push_back(res.crawlForm);
      }
    }
  }

  void image(Node* n) {
    row_.ImgCount++;
    std::string src = absolute(attrOr(n, "src"));
    auto alt = attr(n, "alt");
    // Missing, valueless and blank alt texts are all counted as no alt, including a deliberate
    // alt="".
    bool hasAlt = alt && !utf8::isBlank(*alt);
    // Images, style sheets and scripts share this list and its limit of 80, so what comes first in
    // the document takes the room.
    if (opts_.StoreImages) addLimited(w_.resources, src, 80);
    countMixed(src);
    if (!hasAlt) row_.ImgNoAlt++;
  }

  // Adds a record only. Canonical and hreflang addresses do not enter seenTargets, the target
  // lists or Links, so this walk does not offer them as page links.
  void recordLinkElement(const std::string& target, const std::string& rel, const char* type, std::string anchor) {
    LinkRecord& rec = records_->emplace_back();
    rec.Source = row_.URL;
    rec.Target = target;
    rec.Anchor = rec.Text = std::move(anchor);
    rec.Type = type;
    rec.Rel = rel;
    rec.IsInternal = isInternalAbs(target, scope_);
  }

  void linkElement(Node* n) {
    std::string rel = utf8::toLower(attrOr(n, "rel"));
    std::string hreflang = utf8::trim(attrOr(n, "hreflang"));
    std::string target = absolute(attrOr(n, "href"));
    // The rel checks are independent, not exclusive: an element with rel="canonical alternate" and
    // an hreflang produces two records.
    if (hasRelToken(rel, "canonical") && !target.empty()) {
      addLimited(row_.CanonicalLinks, target, 10);
      // The first canonical wins, while CanonicalLinks gathers up to 10, which shows when a page
      // names several.
      if (row_.Canonical.empty()) row_.Canonical = target;
      recordLinkElement(target, rel, "canonical", "canonical");
    }
    if (hasRelToken(rel, "prev") && row_.RelPrev.empty()) row_.RelPrev = target;
    if (hasRelToken(rel, "next") && row_.RelNext.empty()) row_.RelNext = target;
    if (hasRelToken(rel, "amphtml") && row_.AMPHTML.empty()) row_.AMPHTML = target;
    if (hasRelToken(rel, "alternate") && !hreflang.empty()) {
      // Each entry is the language, a space and the address; completePageRow joins them with " |
      // ". An entry without an address is still listed but gets no record.
      addLimited(w_.hreflang, hreflang + " " + target, 60);
      if (!target.empty()) recordLinkElement(target, rel, "hreflang", hreflang);
    }
    if (hasRelToken(rel, "icon")) row_.HasFavicon = true;
    if (hasRelToken(rel, "stylesheet")) {
      if (opts_.StoreCSS) addLimited(w_.resources, target, 80);
      countMixed(target);
      // A style sheet without an address counts as internal.
      if (!target.empty() && !sameHostOnly(target, row_.URL)) w_.extStyles++;
      else w_.intStyles++;
    }
  }

  void meta(Node* n) {
    std::string name = utf8::toLower(attrOr(n, "name"));
    std::string property = utf8::toLower(attrOr(n, "property"));
    std::string equiv = utf8::toLower(attrOr(n, "http-equiv"));
    std::string_view content = attrOr(n, "content");
    std::string_view charset = attrOr(n, "charset");
    // The charset attribute and the http-equiv form fill the same field, and a value already in
    // the row is kept.
    if (!charset.empty() && row_.Charset.empty()) row_.Charset = utf8::toUpper(charset);
    if (equiv == "content-type" && row_.Charset.empty()) {
      std::string lc = utf8::toLower(content);
      size_t k = lc.find("charset=");
      // In "text/html; charset=utf-8" the key is found at 11, so the value starts at 19 and is
      // stored as "UTF-8". The value is cut from the lowered copy because the position belongs to
      // that copy.
      if (k != std::string::npos) row_.Charset = utf8::toUpper(utf8::trimSpace(std::string_view(lc).substr(k + 8)));
    }
    if (equiv == "refresh" && !content.empty() && row_.MetaRefresh.empty()) row_.MetaRefresh = utf8::trim(content);
    if (name == "description" && row_.Desc.empty()) row_.Desc = utf8::trim(content);
    if (name == "robots") {
      // "no" is final: a later robots tag can turn "yes" into "no" but never back, and a "no" set
      // before the walk also stays.
      if (hasRobotsDirective(content, "none") || hasRobotsDirective(content, "noindex")) row_.Indexed = "no";
      else if (row_.Indexed.empty()) row_.Indexed = "yes";
    }
    if (name == "viewport" && row_.Viewport.empty()) row_.Viewport = std::string(content);
    if (property == "og:title" && row_.OGTitle.empty()) row_.OGTitle = utf8::trim(content);
    if (property == "og:description" && row_.OGDesc.empty()) row_.OGDesc = utf8::trim(content);
    if (property == "og:image" && row_.OGImage.empty()) row_.OGImage = utf8::trim(content);
    if (property == "og:type" && row_.OGType.empty()) row_.OGType = utf8::trim(content);
    // A tag is filed under its name first, then its property, then its http-equiv. One that
    // carries only a charset has no key and is left out.
    const std::string& key = !name.empty() ? name : !property.empty() ? property : equiv;
    if (!key.empty() && !content.empty()) w_.meta.push_back(MetaTag{key, std::string(content)});
  }

  void form(Node* n) {
    std::string action = absolute(attrOr(n, "action"));
    // The action is made absolute first, so the scheme tested is that of the resolved address and
    // not of the text in the attribute.
    if (row_.IsHTTPS && action.size() > 6 && startsWith(action, "http://")) row_.InsecureForms++;
  }

  void script(Node* n) {
    auto src = attr(n, "src");
    std::string_view type = attrOr(n, "type");
    // Searching within the type also accepts one with parameters after it. Structured data is not
    // code, so this branch returns before the script counters and the resource list.
    if (type.find("application/ld+json") != std::string_view::npos) {
      row_.HasSchema = true;
      if (Node* c = myhtml_node_child(n)) {
        std::string t = schemaTypeOf(textOf(c));
        if (!t.empty()) {
          // Each block adds at most one type and repeats are kept, so two Organization blocks give
          // "Organization, Organization".
          if (!row_.SchemaTypes.empty()) row_.SchemaTypes += ", ";
          row_.SchemaTypes += t;
        }
      }
      return;
    }
    // Only a missing src makes a script inline; an empty one is resolved like an address.
    if (!src) {
      w_.intScripts++;
      return;
    }
    std::string abs = absolute(*src);
    if (opts_.StoreJS) addLimited(w_.resources, abs, 80);
    countMixed(abs);
    if (!abs.empty() && !sameHostOnly(abs, row_.URL)) w_.extScripts++;
    else w_.intScripts++;
  }

  std::string_view scope_;
  const CrawlOptions& opts_;
  PageResult& row_;
  PageWalk& w_;
  url::URL base_;
  bool baseParsed_ = false;
  // Points to the per-thread list of run() and is set before the first visit, since link() and
  // recordLinkElement() use it unchecked.
  std::vector<LinkRecord>* records_ = nullptr;
};

}  // namespace

std::string nodeText(Node* node) {
  std::string out;
  appendNodeText(node, out);
  return out;
}

std::string visibleText(Node* node) {
  std::string out;
  appendVisibleText(node, out);
  return out;
}

std::pair<std::string, bool> firstImageAlt(Node* node) {
  // The search starts at node itself, so an img passed in is its own result.
  for (Node* n = node; n; n = nextInOrder(n, node)) {
    if (myhtml_node_tag_id(n) == MyHTML_TAG_IMG) return {utf8::trim(attrOr(n, "alt")), true};
  }
  return {"", false};
}

Node* nextNodeInOrder(Node* n, Node* root) { return nextInOrder(n, root); }

// Compares whole tokens of letters, digits and hyphens, ignoring case. "noindex, max-snippet:20"
// splits into noindex, max-snippet and 20, so asking for "index" does not match inside "noindex".
// An empty directive never matches.
bool hasRobotsDirective(std::string_view value, std::string_view directive) {
  std::string d = utf8::toLower(utf8::trimSpace(directive));
  std::string v = utf8::toLower(value);
  auto tokenChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && !tokenChar(v[i])) ++i;
    size_t j = i;
    while (j < v.size() && tokenChar(v[j])) ++j;
    if (j > i && std::string_view(v).substr(i, j - i) == d) return true;
    i = j;
  }
  return false;
}

std::vector<std::string> collectPatternMatches(std::string_view patternIn, std::string_view text, int64_t limit,
                                               bool captureGroups) {
  std::vector<std::string> out;
  std::string_view pattern = utf8::trimSpace(patternIn);
  if (pattern.empty() || text.empty() || limit <= 0) return out;
  RE2::Options ro;
  // A pattern that does not compile is an expected case, handled by the plain-text search below,
  // so it is not logged.
  ro.set_log_errors(false);
  RE2 re(pattern, ro);
  if (re.ok()) {
    const int groups = re.NumberOfCapturingGroups();
    // Slot 0 takes the whole match and slots 1 to groups the capture groups.
    std::vector<re2::StringPiece> sub(static_cast<size_t>(groups) + 1);
    std::vector<std::string> taken;
    size_t pos = 0;
    // Starts at -1, which no position equals, so an empty match at the very start is accepted.
    ptrdiff_t prevEnd = -1;
    // The limit counts raw matches here, whereas the plain-text search below counts the results
    // kept.
    while (static_cast<int64_t>(taken.size()) < limit && pos <= text.size()) {
      // The whole text is passed with a start position, not a shortened text, so anchors and word
      // boundaries still see what comes before pos.
      if (!re.Match(text, pos, text.size(), RE2::UNANCHORED, sub.data(), groups + 1)) break;
      size_t s = static_cast<size_t>(sub[0].data() - text.data());
      size_t e = s + sub[0].size();
      // With a* on "baac" the matches taken are an empty one at 0, "aa" from 1 to 3 and an empty
      // one at 4. The empty match at 3 touches the end of "aa" and is passed over.
      if (e == s && static_cast<ptrdiff_t>(s) == prevEnd) {
        // An empty match right after the previous match does not count.
        if (s >= text.size()) break;
        size_t len = 1;
        utf8::decode(text, s, len);
        pos = s + len;
        continue;
      }
      std::string value;
      if (captureGroups && groups > 0) {
        for (int g = 1; g <= groups; ++g) {
          // The separator is written for groups that took no part too, so the parts keep their
          // places: (x)?(y) on "y" gives " | y".
          if (g > 1) value += " | ";
          // Such a group has a null data pointer, replaced here by an empty string.
          value += std::string_view(sub[static_cast<size_t>(g)].data() ? sub[static_cast<size_t>(g)].data() : "",
                                    sub[static_cast<size_t>(g)].size());
        }
      } else {
        value = std::string(sub[0].data(), sub[0].size());
      }
      taken.push_back(std::move(value));
      prevEnd = static_cast<ptrdiff_t>(e);
      if (e > s) {
        pos = e;
      } else {
        // An empty match does not advance by itself. Moving on by one decoded character prevents
        // an endless loop and keeps the next start out of the middle of a multi-byte character.
        if (s >= text.size()) break;
        size_t len = 1;
        utf8::decode(text, s, len);
        pos = s + len;
      }
    }
    for (auto& t : taken) addLimited(out, clipText(t, 240), limit);
    return out;
  }
  // Not an expression: a case-insensitive plain-text search with excerpts around each hit.
  std::string lowText = utf8::toLower(text);
  std::string lowPat = utf8::toLower(pattern);
  size_t from = 0;
  while (static_cast<int64_t>(out.size()) < limit) {
    size_t at = lowText.find(lowPat, from);
    if (at == std::string::npos) break;
    // A 5-byte pattern found at 100 gives the excerpt from 20 to 225, cut short where the text
    // ends. The comparison comes before the subtraction because size_t would wrap below zero.
    size_t start = at > 80 ? at - 80 : 0;
    size_t end = std::min(text.size(), at + lowPat.size() + 120);
    if (start < end) addLimited(out, clipText(text.substr(start, end - start), 240), limit);
    // The search resumes after the hit, so hits do not overlap: "aa" in "aaaa" is found at 0 and
    // 2.
    from = at + std::max<size_t>(1, lowPat.size());
  }
  return out;
}

void walkPageTree(myhtml_tree_t* tree, std::string_view scopeURL, const CrawlOptions& opts, PageResult& row,
                  PageWalk& walk) {
  // Without a tree or a document node, the row and the walk stay as they were.
  if (!tree) return;
  Node* root = myhtml_tree_get_document(tree);
  if (!root) return;
  Walker(scopeURL, opts, row, walk).run(root);
}

void completePageRow(PageResult& row, PageWalk& walk, std::string_view body, bool bodyCut, const CrawlOptions& opts,
                     PageExtras& extras) {
  if (row.Indexed.empty()) row.Indexed = "yes";
  // The lists are copied, not moved, so the walk remains usable by the caller.
  row.Outlinks = walk.internalTargets;
  row.ExternalOut = walk.outsideTargets;
  row.Resources = walk.resources;
  // Cleared first because the loop appends; a second call would otherwise double the list.
  row.Hreflang.clear();
  for (size_t i = 0; i < walk.hreflang.size(); ++i) {
    if (i) row.Hreflang += " | ";
    row.Hreflang += walk.hreflang[i];
  }
  // The helpers below collapse white space themselves; the collapsed text gives them the same
  // result with less to scan.
  const std::string& collapsed = walk.collapsedText;
  row.TextSnippet = clipText(collapsed, 8000);
  if (!bodyCut) {
    // The lower-cased text goes to a per-thread buffer.
    thread_local std::string lowered;
    lowered.clear();
    // Lower case on collapsed text means pages that differ only in letter case or spacing get the
    // same hash.
    utf8::appendLower(lowered, collapsed);
    row.TextHash = shortSHA256(lowered);
    clearBuffer(lowered);
  }
  row.Readability = roughReadability(collapsed);
  // The joined text can be large, so it is built only when a custom pattern is set. The 4 in the
  // reservation is for the newlines between the five parts.
  if (!utf8::isBlank(opts.CustomSearch) || !utf8::isBlank(opts.CustomExtract)) {
    std::string text;
    text.reserve(body.size() + walk.visibleText.size() + row.Title.size() + row.Desc.size() + row.H1.size() + 4);
    text.append(body).append("\n").append(walk.visibleText).append("\n").append(row.Title).append("\n");
    text.append(row.Desc).append("\n").append(row.H1);
    // A blank pattern returns an empty list, so when only one of the two settings is used, the
    // other field is emptied.
    row.CustomHits = collectPatternMatches(opts.CustomSearch, text, 20, false);
    row.CustomData = collectPatternMatches(opts.CustomExtract, text, 20, true);
  }
  extras.H2s = walk.h2s;
  extras.H3s = walk.h3s;
  extras.AllMeta = walk.meta;
  extras.ExtScripts = walk.extScripts;
  extras.IntScripts = walk.intScripts;
  extras.ExtStyles = walk.extStyles;
  extras.IntStyles = walk.intStyles;
  extras.NofollowLinks = walk.nofollowLinks;
}

}  // namespace zv
