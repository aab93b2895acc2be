#pragma once
// Rendering an audit template into report text: the blocks in their order, each shown or hidden
// by its condition, each written by the renderer of its type from the render context.

#include <cstdint>
#include <string>
#include <string_view>

#include "report/audit_template.h"
#include "report/report_view.h"
#include "report/template_context.h"

namespace zv {

// The template's report text; a template without an id renders the built-in one in its place.
// Neither argument is changed.
std::string renderAuditTemplate(const AuditTemplate& tmpl, const AuditReportView& report);

// One block's text by its type (without its page-break flags).
std::string renderTemplateBlock(const reportTemplateContext& ctx, const TemplateBlock& block);

std::string renderStaticBlock(const reportTemplateContext& ctx, const TemplateBlock& block);
std::string renderSummaryBlock(const reportTemplateContext& ctx);
std::string renderUniquenessBlock(const reportTemplateContext& ctx);
std::string renderIssueBlock(const reportTemplateContext& ctx, const TemplateBlock& block);
std::string renderRobotsBlock(const reportTemplateContext& ctx);
std::string renderSitemapBlock(const reportTemplateContext& ctx);
std::string renderTableBlock(const reportTemplateContext& ctx, const TemplateBlock& block);
std::string renderHTTPStatusBlock(const reportTemplateContext& ctx, const TemplateBlock& block);
std::string renderSecurityBlock(const reportTemplateContext& ctx, const TemplateBlock& block);
std::string renderDuplicateTitleBlock(const reportTemplateContext& ctx);
std::string renderDuplicateDescriptionBlock(const reportTemplateContext& ctx);
std::string renderExternalLinksBlock(const reportTemplateContext& ctx, int64_t limit);
std::string renderImagesBlock(const reportTemplateContext& ctx, const TemplateBlock& block);
std::string renderPageSpeedBlock(const reportTemplateContext& ctx);
std::string renderPriorityWorkBlock(const reportTemplateContext& ctx);
// A "summary" block that renders the work list (its id or table source is "priority_work").
bool isWorkListBlock(const TemplateBlock& block);

// Heading, "count format" with the total, at most 10 URLs of the groups; returns the total.
int64_t appendDupeSection(std::string& out, std::string_view heading, const char* countFormat,
                          const ValueURLs& values);

}  // namespace zv
