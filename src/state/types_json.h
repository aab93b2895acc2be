#pragma once
// The JSON form of every shared record of state/types.h, over the program's one writer and its
// readers (base/json.h).
//
//   toJSON(record[, indent]) and write(Writer&, record) exist for every record that has a JSON
//   form, and for vectors of them. Fields are written in declaration order, each by its own
//   emptiness rule (see base/json.h); lists that are always written and empty are `null` for
//   some fields (for example CompareReport rows and the always-written lists of SiteInfo) and
//   `[]` for others.
//   fromJSON(doc, record) fills a record tolerantly: the record is reset first, missing keys,
//   null and values of the wrong type leave the field at its zero value (a wrong-typed list
//   element reads as the element's zero value), unknown keys are ignored. readJSON(text,
//   record) reads the same straight from the text with the pull reader.
//   IssueRecord also reads the older keys "issue_code", "affected_urls" and "affected_count".

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "state/link_list.h"
#include "state/types.h"

namespace zv::json {

// ---------------------------------------------------------------------------------------------
// Writing

void write(Writer& w, const PageResult& v);
void write(Writer& w, const LinkRecord& v);
void write(Writer& w, const MetaTag& v);
void write(Writer& w, const CrawlParams& v);
void write(Writer& w, const SitemapDiscoveryError& v);
void write(Writer& w, const SitemapDiscoveryLimit& v);
void write(Writer& w, const SitemapDiscoveryMetadata& v);
void write(Writer& w, const SiteInfo& v);
void write(Writer& w, const RedirectIssue& v);
void write(Writer& w, const CanonicalIssue& v);
void write(Writer& w, const HreflangIssue& v);
void write(Writer& w, const SitemapIssue& v);
void write(Writer& w, const IssueRecord& v);
void write(Writer& w, const CompareRow& v);
void write(Writer& w, const CompareReport& v);

// A page row written as write(w, p) would write it with its inlink count, header text and
// cookie text replaced, without copying the row (stored rows are shared and immutable).
struct PageReplacements {
  int64_t Inlinks = 0;
  std::string_view HeaderText;
  std::string_view CookiesText;
};
void write(Writer& w, const PageResult& p, const PageReplacements& with);

// Record i of a link list written as write(w, links[i]) would write it, straight from the list's
// texts (no record is filled).
void write(Writer& w, const LinkList::View& links, size_t i);

// ---------------------------------------------------------------------------------------------
// Reading a document

void fromJSON(const nlohmann::json& j, PageResult& out);
void fromJSON(const nlohmann::json& j, LinkRecord& out);
void fromJSON(const nlohmann::json& j, MetaTag& out);
void fromJSON(const nlohmann::json& j, CrawlParams& out);
void fromJSON(const nlohmann::json& j, SitemapDiscoveryError& out);
void fromJSON(const nlohmann::json& j, SitemapDiscoveryLimit& out);
void fromJSON(const nlohmann::json& j, SitemapDiscoveryMetadata& out);
void fromJSON(const nlohmann::json& j, SiteInfo& out);
void fromJSON(const nlohmann::json& j, RedirectIssue& out);
void fromJSON(const nlohmann::json& j, CanonicalIssue& out);
void fromJSON(const nlohmann::json& j, HreflangIssue& out);
void fromJSON(const nlohmann::json& j, SitemapIssue& out);
void fromJSON(const nlohmann::json& j, IssueRecord& out);
void fromJSON(const nlohmann::json& j, CompareRow& out);
void fromJSON(const nlohmann::json& j, CompareReport& out);

// A list of records; anything but an array reads as an empty list.
template <class T>
  requires requires(const nlohmann::json& j, T& t) { fromJSON(j, t); }
void fromJSON(const nlohmann::json& j, std::vector<T>& out) {
  out.clear();
  if (!j.is_array()) return;
  out.resize(j.size());
  size_t i = 0;
  for (const auto& item : j) fromJSON(item, out[i++]);
}

// ---------------------------------------------------------------------------------------------
// Record readers over the pull reader (the fast path of readJSON).
void read(Reader& r, PageResult& out);
void read(Reader& r, LinkRecord& out);
// A link record read as read(r, LinkRecord&) reads it, its texts as views (Reader::readText).
void read(Reader& r, LinkRecordView& out, std::deque<std::string>& spill);
void read(Reader& r, MetaTag& out);
void read(Reader& r, CrawlParams& out);
void read(Reader& r, SitemapDiscoveryError& out);
void read(Reader& r, SitemapDiscoveryLimit& out);
void read(Reader& r, SitemapDiscoveryMetadata& out);
void read(Reader& r, SiteInfo& out);
void read(Reader& r, RedirectIssue& out);
void read(Reader& r, CanonicalIssue& out);
void read(Reader& r, HreflangIssue& out);
void read(Reader& r, SitemapIssue& out);
void read(Reader& r, IssueRecord& out);
void read(Reader& r, CompareRow& out);
void read(Reader& r, CompareReport& out);

}  // namespace zv::json
