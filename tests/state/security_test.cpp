/*
 * Tests on hand-built page rows how security findings follow from the URL, the status and the
 * response headers, and how cookies and credentials are taken out of rows and header text before
 * storage. The helpers build a row from a URL and a status and reduce the findings to their codes,
 * so a test can compare a whole list at once. These comparisons are ordered: a finding that moves
 * fails a test just as a missing one does.
 */
#include "state/security.h"

#include <gtest/gtest.h>

#include "state/storage_security.h"

namespace zv {
namespace {

using Labels = std::vector<std::string>;

PageResult page(std::string url, int64_t status) {
  PageResult p;
  p.URL = std::move(url);
  p.Status = status;
  return p;
}

std::vector<std::string> codes(const PageResult& p) {
  std::vector<std::string> out;
  for (const auto& f : pageSecurityFindings(p)) out.push_back(f.Code);
  return out;
}

TEST(PageUsesHTTPS, SchemeDecidesThenFlag) {
  PageResult p = page("  HTTP://Example.com/", 200);
  p.IsHTTPS = true;
  // The scheme is found despite the leading blanks and the capitals, and it wins over IsHTTPS; the
  // flag decides further down, where example.com/page has no scheme.
  EXPECT_FALSE(pageUsesHTTPS(p));
  p.URL = "HTTPS://example.com";
  p.IsHTTPS = false;
  EXPECT_TRUE(pageUsesHTTPS(p));
  p.URL = "example.com/page";
  EXPECT_FALSE(pageUsesHTTPS(p));
  p.IsHTTPS = true;
  EXPECT_TRUE(pageUsesHTTPS(p));
}

// A policy counts by the name that opens a directive, in either case and even without a value. The
// same word as a value, or as the start of a longer name, gives no protection.
TEST(CSPFrameProtection, DirectiveNameOnly) {
  struct {
    const char* csp;
    bool protects;
  } cases[] = {
      {"", false},
      {"default-src 'self'; FRAME-ANCESTORS 'none'", true},
      {"frame-ancestors", true},
      {"  frame-ancestors https://a.com ;", true},
      {"default-src frame-ancestors", false},
      {"frame-ancestors-x 'none'", false},
      {"script-src 'self'", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cspProvidesFrameProtection(c.csp), c.protects) << c.csp;
  }
}

TEST(PageSecurityFindings, MissingHeadersOnlyForHTTPS200) {
  EXPECT_EQ(codes(page("https://a.com/", 301)), Labels{});
  EXPECT_EQ(codes(page("https://a.com/", 0)), Labels{});
  EXPECT_EQ(reportSecurityFindings(page("https://a.com/", 200)),
            (Labels{"отсутствует HSTS", "отсутствует CSP",
                    "отсутствует X-Frame-Options / CSP frame-ancestors",
                    "отсутствует X-Content-Type-Options", "отсутствует Referrer-Policy"}));
  EXPECT_EQ(codes(page("https://a.com/", 200)),
            (Labels{"missing_hsts", "missing_csp", "missing_x_frame",
                    "missing_x_content_type_options", "missing_referrer_policy"}));

  PageResult secured = page("https://a.com/", 200);
  secured.HSTS = "max-age=31536000";
  secured.CSP = "default-src 'self'; Frame-Ancestors 'self'";
  secured.XContent = "nosniff";
  secured.Referrer = "no-referrer";
  EXPECT_EQ(codes(secured), Labels{});
  // Here frame-ancestors is a value of default-src, so the CSP is present but gives no frame
  // protection. XFrame alone then makes up for it.
  secured.CSP = "default-src frame-ancestors";
  EXPECT_EQ(codes(secured), Labels{"missing_x_frame"});
  secured.XFrame = "DENY";
  // A header that holds blanks only counts as absent.
  secured.HSTS = "  \t";
  EXPECT_EQ(codes(secured), Labels{"missing_hsts"});
}

TEST(PageSecurityFindings, CountsWhateverTheSchemeAndStatus) {
  PageResult p = page("http://a.com/form", 404);
  p.InsecureForms = 2;
  EXPECT_EQ(reportSecurityFindings(p), (Labels{"HTTP без TLS", "небезопасные формы: 2"}));
  p.MixedContent = 13;
  EXPECT_EQ(codes(p), (Labels{"http_url", "mixed_content", "insecure_forms"}));
  EXPECT_EQ(reportSecurityFindings(p)[1], "mixed content: 13");
}

TEST(StorageRedaction, DropsCookieAndCredentialLines) {
  std::string headers =
      "HTTP/1.1 200 OK\r\nSet-Cookie: sid=secret; HttpOnly\r\nX-Powered-By: PHP/8\r\n"
      "authorization: Bearer abc\r\n  Cookie : a=b\r\nProxy-Authorization: Basic xyz\r\n"
      "NoColonLine\r\n\r\n";
  // Header names are matched without regard to case or surrounding blanks, CRLF becomes LF and the
  // blank lines at the end go.
  EXPECT_EQ(redactSensitiveResponseHeaders(headers),
            "HTTP/1.1 200 OK\nX-Powered-By: PHP/8\nNoColonLine");
  EXPECT_EQ(redactSensitiveResponseHeaders("Set-Cookie: a=1\nX-A: 1"), "X-A: 1");
  EXPECT_EQ(redactSensitiveResponseHeaders(" \r\n "), "");
  EXPECT_EQ(redactSensitiveResponseHeaders("Set-Cookie: only"), "");
  // The whole name is compared, not its ending, and a lone CR does not end a line.
  EXPECT_EQ(redactSensitiveResponseHeaders("X-Set-Cookie: kept\rstill"), "X-Set-Cookie: kept\rstill");
}

TEST(StorageRedaction, CopiesRowsWithoutTouchingInput) {
  std::vector<PageResult> rows(2);
  rows[0].URL = "https://a.com/";
  rows[0].HeaderText = "Set-Cookie: s=1\r\nServer: nginx";
  rows[0].CookiesText = "s=1";
  rows[0].Title = "Главная";
  rows[1].URL = "https://a.com/b";
  auto stored = pageResultsForStorage(rows);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].HeaderText, "Server: nginx");
  EXPECT_EQ(stored[0].CookiesText, "");
  EXPECT_EQ(stored[0].Title, "Главная");
  EXPECT_EQ(stored[1].URL, "https://a.com/b");
  EXPECT_EQ(rows[0].CookiesText, "s=1");
  EXPECT_EQ(rows[0].HeaderText, "Set-Cookie: s=1\r\nServer: nginx");
  EXPECT_TRUE(pageResultsForStorage({}).empty());
}

}  // namespace
}  // namespace zv
