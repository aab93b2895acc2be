/*
 * Derives a page's security findings from its stored fields alone, keeping no state between calls.
 * The scheme is settled first and decides whether the header checks run; mixed content and
 * insecure forms are checked on either scheme. The label list is taken from the same findings, so
 * codes and labels cannot drift apart.
 */
#include "state/security.h"

#include "base/strfmt.h"
#include "base/utf8.h"

namespace zv {

bool pageUsesHTTPS(const PageResult& page) {
  std::string u = utf8::toLower(utf8::trimSpace(page.URL));
  if (u.rfind("https://", 0) == 0) return true;
  if (u.rfind("http://", 0) == 0) return false;
  return page.IsHTTPS;
}

bool cspProvidesFrameProtection(std::string_view policy) {
  std::string lowered = utf8::toLower(policy);
  std::string_view rest = lowered;
  // Only a directive's first word is compared, so "default-src 'self'; Frame-Ancestors 'none'"
  // matches on its second pass, while the same word among another directive's values does not. An
  // empty piece, as in ";;", has no words and is passed over.
  while (true) {
    size_t semi = rest.find(';');
    std::string_view directive = rest.substr(0, semi);
    auto words = utf8::fields(directive);
    if (!words.empty() && words[0] == "frame-ancestors") return true;
    if (semi == std::string_view::npos) return false;
    rest.remove_prefix(semi + 1);
  }
}

std::vector<pageSecurityFinding> pageSecurityFindings(const PageResult& page) {
  std::vector<pageSecurityFinding> out;
  bool https = pageUsesHTTPS(page);
  if (!https) out.push_back({"http_url", "HTTP без TLS"});
  // An HTTPS redirect or error page gets none of the header codes.
  if (https && page.Status == 200) {
    if (utf8::isBlank(page.HSTS)) out.push_back({"missing_hsts", "отсутствует HSTS"});
    if (utf8::isBlank(page.CSP)) out.push_back({"missing_csp", "отсутствует CSP"});
    // A blank CSP cannot stand in for X-Frame-Options, so a page lacking both gets missing_csp and
    // missing_x_frame.
    if (utf8::isBlank(page.XFrame) && !cspProvidesFrameProtection(page.CSP)) {
      out.push_back({"missing_x_frame", "отсутствует X-Frame-Options / CSP frame-ancestors"});
    }
    if (utf8::isBlank(page.XContent)) {
      out.push_back({"missing_x_content_type_options", "отсутствует X-Content-Type-Options"});
    }
    if (utf8::isBlank(page.Referrer)) {
      out.push_back({"missing_referrer_policy", "отсутствует Referrer-Policy"});
    }
  }
  if (page.MixedContent > 0) {
    out.push_back({"mixed_content", strf("mixed content: %lld", static_cast<long long>(page.MixedContent))});
  }
  if (page.InsecureForms > 0) {
    out.push_back({"insecure_forms",
                   strf("небезопасные формы: %lld", static_cast<long long>(page.InsecureForms))});
  }
  return out;
}

std::vector<std::string> reportSecurityFindings(const PageResult& page) {
  std::vector<std::string> labels;
  for (auto& f : pageSecurityFindings(page)) labels.push_back(std::move(f.Label));
  return labels;
}

}  // namespace zv
