#pragma once
// The issue catalogue: the fixed severity, source and texts of every issue code. Consulted
// whenever an issue record is made or normalised, so records read from older crawl files take
// the texts of the current program.

#include <string>
#include <string_view>

namespace zv {

struct IssueMeta {
  std::string Severity;     // "critical", "high", "medium", "low" or "info"
  std::string Title;
  std::string Description;
  std::string HowToFix;
  std::string Source;       // "crawl", "sitemap", "security", "content", "redirect", ...
};

// Total: every code gets an answer. The code is compared exactly as passed (case-sensitive,
// not trimmed). Look-up order: the exact codes, then the redirect, canonical, hreflang and
// sitemap families with their special codes, then the general default. In the family and
// general defaults the title is the code itself.
IssueMeta issueMeta(std::string_view code);

}  // namespace zv
