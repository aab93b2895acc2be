#pragma once
// A read-only look at an audit report, either the plain AuditReport or the state's stored
// report whose rows are shared: the report builders read the rows in place through it and never
// copy them. A view must not outlive the report it looks at.

#include <cstddef>
#include <string>
#include <vector>

#include "state/state.h"
#include "state/types.h"

namespace zv {

// Page rows of either form.
class ReportRows {
 public:
  ReportRows(const std::vector<PageResult>& rows) : plain_(&rows) {}  // NOLINT: implicit on purpose
  ReportRows(const SharedRowList& rows) : shared_(&rows) {}            // NOLINT

  size_t size() const { return plain_ ? plain_->size() : shared_->size(); }
  bool empty() const { return size() == 0; }
  const PageResult& operator[](size_t i) const { return plain_ ? (*plain_)[i] : (*shared_)[i]; }

  class const_iterator {
   public:
    const_iterator(const ReportRows* rows, size_t i) : rows_(rows), i_(i) {}
    const PageResult& operator*() const { return (*rows_)[i_]; }
    const PageResult* operator->() const { return &(*rows_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const ReportRows* rows_;
    size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  const std::vector<PageResult>* plain_ = nullptr;
  const SharedRowList* shared_ = nullptr;
};

// The fields of the report that report text is made of.
struct AuditReportView {
  AuditReportView(const AuditReport& r)  // NOLINT: implicit on purpose
      : SiteURL(r.SiteURL),
        SiteInfo(r.SiteInfo),
        RobotsOK(r.RobotsOK),
        RobotsExists(r.RobotsExists),
        RobotsIssues(r.RobotsIssues),
        SitemapOK(r.SitemapOK),
        SitemapURLs(r.SitemapURLs),
        Rows(r.Rows),
        External(r.External),
        LinkCount(r.Links.size()),
        Issues(r.Issues),
        RedirectIssues(r.RedirectIssues),
        CanonicalIssues(r.CanonicalIssues),
        HreflangIssues(r.HreflangIssues),
        SitemapIssues(r.SitemapIssues) {}
  AuditReportView(const StoredAuditReport& r)  // NOLINT
      : SiteURL(r.SiteURL),
        SiteInfo(r.SiteInfo),
        RobotsOK(r.RobotsOK),
        RobotsExists(r.RobotsExists),
        RobotsIssues(r.RobotsIssues),
        SitemapOK(r.SitemapOK),
        SitemapURLs(r.SitemapURLs),
        Rows(r.Rows),
        External(r.External),
        LinkCount(r.Links.size()),
        Issues(r.Issues),
        RedirectIssues(r.RedirectIssues),
        CanonicalIssues(r.CanonicalIssues),
        HreflangIssues(r.HreflangIssues),
        SitemapIssues(r.SitemapIssues) {}

  const std::string& SiteURL;
  const zv::SiteInfo& SiteInfo;
  bool RobotsOK;
  bool RobotsExists;
  const std::vector<std::string>& RobotsIssues;
  bool SitemapOK;
  const std::vector<std::string>& SitemapURLs;
  ReportRows Rows;
  ReportRows External;
  size_t LinkCount;
  const std::vector<IssueRecord>& Issues;
  const std::vector<RedirectIssue>& RedirectIssues;
  const std::vector<CanonicalIssue>& CanonicalIssues;
  const std::vector<HreflangIssue>& HreflangIssues;
  const std::vector<SitemapIssue>& SitemapIssues;
};

}  // namespace zv
