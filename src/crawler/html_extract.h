#pragma once
// One walk over a page's HTML tree fills the extraction fields of its row, its link records,
// its internal and outside link targets, its resources and its extras; the row is completed
// afterwards (snippets, hashes, readability, custom search and extraction).

#include <myhtml/api.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "state/types.h"

namespace zv {

// State of one walk; private to one fetch. The rendering step may add targets and records.
struct PageWalk {
  std::unordered_set<std::string> seenTargets;
  std::vector<std::string> internalTargets;  // distinct, document order
  // Whether internalTargets[i] is already in the form the crawl queues it (as normalizeCrawlURL
  // with the walk's options gives it back); targets beyond the end of this list are not known to be.
  std::vector<bool> internalInCrawlForm;
  std::vector<std::string> outsideTargets;
  // Every record, repeats included. SourceURL, TargetURL and LinkType are left empty: they repeat
  // Source, Target and Type, and take them as the records are stored (see PageLinks).
  std::vector<LinkRecord> linkRecords;
  std::vector<std::string> resources;         // at most 80
  std::vector<std::string> hreflang;          // at most 60
  std::vector<std::string> h2s, h3s;          // at most 20 each
  std::vector<MetaTag> meta;
  int64_t extScripts = 0, intScripts = 0, extStyles = 0, intStyles = 0, nofollowLinks = 0;
  std::string visibleText;                    // of the body element
  std::string collapsedText;                  // the same with white space collapsed
};

// Walks the tree and fills the row's extraction fields and the walk state. The row's URL and
// IsHTTPS must be set; Indexed may already be "no" from the X-Robots-Tag header.
void walkPageTree(myhtml_tree_t* tree, std::string_view scopeURL, const CrawlOptions& opts, PageResult& row,
                  PageWalk& walk);

// The last steps after the walk (and the rendering step): Indexed, link lists, hreflang,
// text snippet and hash (the hash only when the body was not cut), readability, custom search
// and extraction over body and texts, and the extras.
void completePageRow(PageResult& row, PageWalk& walk, std::string_view body, bool bodyCut, const CrawlOptions& opts,
                     PageExtras& extras);

// Text helpers of the walk.
std::string nodeText(myhtml_tree_node_t* node);
std::string visibleText(myhtml_tree_node_t* node);
// The trimmed alt of the first img at or below node, and whether there is one.
std::pair<std::string, bool> firstImageAlt(myhtml_tree_node_t* node);
bool hasRobotsDirective(std::string_view value, std::string_view directive);
// The node after n in document order (children first), staying below root; null at the end.
myhtml_tree_node_t* nextNodeInOrder(myhtml_tree_node_t* n, myhtml_tree_node_t* root);

// Custom search (capture groups off) and extraction (on): up to limit distinct results.
std::vector<std::string> collectPatternMatches(std::string_view pattern, std::string_view text, int64_t limit,
                                               bool captureGroups);

}  // namespace zv
