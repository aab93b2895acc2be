// The page routes through the desktop route table: which document or asset each path gets,
// the branding of both documents and the exact headers of every answer form.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "api/api.h"
#include "frontend/frontend_assets.h"
#include "frontend/release_branding.h"
#include "frontend/screenshot_service.h"
#include "platform/http.h"
#include "state/service_bases.h"

using namespace zv;

namespace {

// One answer of the route table, reduced to what the tests compare. Where a test expects no
// Cache-Control, it compares cache with the empty string.
struct Answer {
  int status;
  std::string contentType;
  std::string cache;
  std::string nosniff;
  std::string body;
};

// Sends one request straight to the desktop handler, with no socket between. The handler is built
// on the first call and shared by all later ones, so a service base changed between two calls has
// to be picked up per request to show in the answer.
Answer get(const std::string& target, const std::string& method = "GET") {
  static const http::Handler handler = buildDesktopHandler();
  http::Request r;
  r.method = method;
  EXPECT_TRUE(r.setTarget(target)) << target;
  http::BufferedWriter w;
  handler(w, r);
  return {w.status(), w.headers().get("Content-Type"), w.headers().get("Cache-Control"),
          w.headers().get("X-Content-Type-Options"), w.body()};
}

// Big-endian reads from a font's bytes.
uint32_t be16(std::string_view b, size_t at) {
  // A read past the end gives 0 instead of touching memory outside the font. The casts to uint8_t
  // keep bytes from 0x80 up from being sign-extended; the bytes 01 2C give 300.
  return at + 2 <= b.size() ? static_cast<uint32_t>(static_cast<uint8_t>(b[at]) << 8 | static_cast<uint8_t>(b[at + 1])) : 0;
}
// Each half is checked against the end on its own, so a value cut off in the middle keeps its
// upper 16 bits and gets zeros below.
uint32_t be32(std::string_view b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// The offset of a table of an sfnt font, 0 when it has none.
size_t fontTable(std::string_view font, std::string_view tag) {
  // The table count is at byte 4 of the 12-byte sfnt header. Records of 16 bytes follow, with the
  // tag first and the table's offset at byte 8, so the record for i = 2 starts at 44.
  const uint32_t count = be16(font, 4);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t rec = 12 + 16 * i;
    if (font.substr(rec, 4) == tag) return be32(font, rec + 8);
  }
  // No real table can start at 0, because the sfnt header is there, so 0 is free to mean a missing
  // table.
  return 0;
}

// The glyph of a character in the font's Windows Unicode (format 4) map; 0 when it has none.
uint32_t fontGlyphOf(std::string_view font, uint32_t code) {
  // Encoding records of 8 bytes start 4 bytes into the table; their offsets count from the start
  // of cmap, not of the font.
  const size_t cmap = fontTable(font, "cmap");
  for (uint32_t i = 0, n = be16(font, cmap + 2); i < n; ++i) {
    const size_t rec = cmap + 4 + 8 * i;
    // Platform 3 with encoding 1 is the Windows map for Unicode's first 65536 characters.
    if (be16(font, rec) != 3 || be16(font, rec + 2) != 1) continue;
    const size_t sub = cmap + be32(font, rec + 4);
    if (be16(font, sub) != 4) continue;
    // The font stores twice the segment count.
    const uint32_t segs = be16(font, sub + 6) / 2;
    // Four parallel arrays of 16-bit values, with 2 reserved bytes after the end codes. With 3
    // segments they start at sub + 14, sub + 22, sub + 28 and sub + 34.
    const size_t ends = sub + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs, offsets = deltas + 2 * segs;
    for (uint32_t k = 0; k < segs; ++k) {
      // Segments are sorted by end code, so the first one that ends at or after the character is
      // the only one that can hold it.
      if (code > be16(font, ends + 2 * k)) continue;
      // The character falls in the gap before this segment, and no later segment can hold it.
      if (code < be16(font, starts + 2 * k)) return 0;
      const uint32_t offset = be16(font, offsets + 2 * k);
      // The delta is added modulo 65536, which lets it act as a negative number: 0x41 with delta
      // 0xFFE0 gives 0x10021, masked to glyph 0x21.
      if (offset == 0) return (code + be16(font, deltas + 2 * k)) & 0xFFFF;
      // The offset counts bytes from its own entry in the offsets array, not from the start of the
      // map. With offset 4, the segment's third character is read 8 bytes past that entry.
      const uint32_t glyph = be16(font, offsets + 2 * k + offset + 2 * (code - be16(font, starts + 2 * k)));
      // A 0 in the glyph array means no glyph, so the delta must not be added to it.
      return glyph == 0 ? 0 : (glyph + be16(font, deltas + 2 * k)) & 0xFFFF;
    }
  }
  return 0;
}

const std::string kMain = applyReleaseBranding(frontend_assets::mainPage());
// Holds the screenshot service base in force at program start. A test that overrides the base has
// to put it back, or a later comparison of /report with this text fails.
const std::string kReport =
    stampScreenshotService(applyReleaseBranding(frontend_assets::reportPage()), screenshotServiceBase());

}  // namespace

TEST(PageRoutes, EveryPathButReportAndAssetsGetsTheMainPage) {
  // The method plays no part here, and the report path must match exactly: with a trailing slash
  // it gets the main page.
  for (auto [method, path] : {std::pair{"GET", "/"}, {"GET", "/anything/else"}, {"POST", "/"},
                              {"GET", "/report/"}, {"GET", "/favicon.ico"}}) {
    Answer a = get(path, method);
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(a.contentType, "text/html; charset=utf-8") << path;
    EXPECT_EQ(a.cache, "") << path;
    EXPECT_EQ(a.body, kMain) << method << " " << path;
  }
  Answer report = get("/report");
  EXPECT_EQ(report.status, 200);
  EXPECT_EQ(report.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(report.body, kReport);
  // Without this difference the body checks above could not tell the two pages apart.
  EXPECT_NE(kReport, kMain);
}

TEST(PageRoutes, BothDocumentsAreBrandedWithNoPlaceholderLeft) {
  for (const std::string* page : {&kMain, &kReport}) {
    // Any double opening brace counts as a leftover placeholder, so neither page may use one in
    // its own script or style.
    EXPECT_EQ(page->find("{{"), std::string::npos);
    EXPECT_NE(page->find("ZerurIVU 5.1.2"), std::string::npos);
  }
  EXPECT_NE(kMain.find("<title>ZerurIVU 5.1.2</title>"), std::string::npos);
  EXPECT_NE(kReport.find("<title>ZerurIVU 5.1.2 Report</title>"), std::string::npos);
  EXPECT_NE(kMain.find("data:image/svg+xml;base64,"), std::string::npos);
  // The import names the path that the asset tests below fetch; if the two drift apart, the page
  // cannot load the library.
  EXPECT_NE(kMain.find("import * as THREE from '/assets/vendor/three.module.min.js'"), std::string::npos);
}

TEST(PageRoutes, TextsNameTheProductOrTheDisplayNameWhereEachBelongs) {
  // The start screen's explanation names the product alone, in both languages.
  const std::string ru = "ZerurIVU сам найдёт страницы сайта по внутренним ссылкам.";
  const std::string en = "ZerurIVU discovers pages automatically by following internal links.";
  EXPECT_NE(kMain.find("<div class=\"start-mode-sub\" id=\"startModeSub\">" + ru + "</div>"), std::string::npos);
  EXPECT_NE(kMain.find("tr('" + ru + "', '" + en + "')"), std::string::npos);
  // These two fail if the display name, which carries the version, is put where the product name
  // belongs.
  EXPECT_EQ(kMain.find("ZerurIVU 5.1.2 сам найдёт"), std::string::npos);
  EXPECT_EQ(kMain.find("ZerurIVU 5.1.2 discovers"), std::string::npos);
  // The assistant's note names the display name where it speaks of the program.
  EXPECT_NE(kMain.find("<div class=\"tovak-muted\">AI даёт рекомендации. Ты сам решаешь, какие доступы подключать и "
                       "какие изменения применять; ZerurIVU 5.1.2 и ассистент не отвечают за последствия изменений, "
                       "которые ты применяешь.</div>"),
            std::string::npos);
  EXPECT_EQ(kMain.find("продукт и ассистент"), std::string::npos);
}

TEST(PageRoutes, BrandingReplacesEveryPlaceholderNameFirst) {
  // The display name stands at both ends, so a replacement that stops after its first match fails.
  EXPECT_EQ(applyReleaseBranding("{{APP_DISPLAY_NAME}} v{{APP_VERSION}} {{APP_DISPLAY_NAME}}"),
            "ZerurIVU 5.1.2 v5.1.2 ZerurIVU 5.1.2");
  // A placeholder without its closing braces is plain text and stays as it is.
  EXPECT_EQ(applyReleaseBranding("{{APP_VERSION"), "{{APP_VERSION");
  EXPECT_EQ(applyReleaseBranding(""), "");
}

// Extra folders before the file name and slashes after it do not change the answer. The first
// folder does count, as the not-found test below shows.
TEST(PageRoutes, AssetsAnswerByTheirLastSegmentWithAYearsCache) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/assets/fonts/SpaceGrotesk-VariableFont_wght.ttf", "font/ttf"},
      {"/assets/fonts/x/y/SpaceGrotesk-VariableFont_wght.ttf", "font/ttf"},
      {"/assets/fonts/SpaceGrotesk-VariableFont_wght.ttf/", "font/ttf"},
      {"/assets/fonts/SpaceGrotesk-VariableFont_wght.ttf///", "font/ttf"},
      {"/assets/icons/kestrum.svg", "image/svg+xml"},
      {"/assets/vendor/three.module.min.js", "text/javascript; charset=utf-8"},
  };
  for (const auto& c : cases) {
    Answer a = get(c.path);
    EXPECT_EQ(a.status, 200) << c.path;
    EXPECT_EQ(a.contentType, c.type) << c.path;
    EXPECT_EQ(a.cache, "public, max-age=31536000, immutable") << c.path;
  }
  Answer font = get("/assets/fonts/SpaceGrotesk-VariableFont_wght.ttf");
  ASSERT_GE(font.body.size(), 4u);
  // The explicit length is needed because the text starts with a zero byte; without it the
  // expected string would be empty.
  EXPECT_EQ(font.body.substr(0, 4), std::string("\x00\x01\x00\x00", 4));  // an sfnt TrueType font
  EXPECT_EQ(font.body, frontend_assets::fontTtf());
  Answer logo = get("/assets/icons/kestrum.svg");
  EXPECT_NE(logo.body.find("viewBox=\"0 0 512 512\""), std::string::npos);
  Answer three = get("/assets/vendor/three.module.min.js");
  EXPECT_NE(three.body.find("const t=\"160\""), std::string::npos);  // the release constant
}

TEST(PageRoutes, TheFontIsOneVariableFontForEveryLetterOfTheFamily) {
  const std::string_view font = frontend_assets::fontTtf();
  ASSERT_EQ(font.substr(0, 4), std::string_view("\x00\x01\x00\x00", 4));
  for (const char* tag : {"glyf", "gvar", "fvar", "HVAR", "GSUB", "GPOS", "GDEF"}) EXPECT_NE(fontTable(font, tag), 0u) << tag;
  // The glyph count follows the 4-byte version at the start of maxp.
  EXPECT_EQ(be16(font, fontTable(font, "maxp") + 4), 730u);  // the glyphs of all three subsets
  // One weight axis from 300 to 700.
  const size_t fvar = fontTable(font, "fvar");
  // The axis records' offset, at byte 4, counts from the start of fvar.
  const size_t axis = fvar + be16(font, fvar + 4);
  EXPECT_EQ(be16(font, fvar + 8), 1u);
  EXPECT_EQ(font.substr(axis, 4), "wght");
  // Axis limits are 16.16 fixed-point numbers, so the shift drops the fraction: 300 is stored as
  // 0x012C0000. The minimum is at byte 4 of the record and the maximum at byte 12.
  EXPECT_EQ(be32(font, axis + 4) >> 16, 300u);
  EXPECT_EQ(be32(font, axis + 12) >> 16, 700u);
  // Latin, Latin Extended and Vietnamese letters each have a glyph of their own.
  std::set<uint32_t> glyphs;
  for (uint32_t code : {0x41u, 0x7Au, 0xE9u, 0x0141u, 0x0103u, 0x021Bu, 0x01A1u, 0x1EA1u, 0x1EC7u, 0x20ABu}) {
    const uint32_t glyph = fontGlyphOf(font, code);
    EXPECT_NE(glyph, 0u) << std::hex << code;
    glyphs.insert(glyph);
  }
  // The set drops repeats, so two letters sharing a glyph would leave fewer than ten.
  EXPECT_EQ(glyphs.size(), 10u);
  EXPECT_EQ(fontGlyphOf(font, 0x0416), 0u);  // no Cyrillic in this family
}

TEST(PageRoutes, OtherAssetNamesGetThePlainNotFoundWithoutCache) {
  // Wrong letter case, no file name, real names under another asset's folder, and a real name with
  // a suffix added.
  for (const char* path : {"/assets/fonts/spacegrotesk-variablefont_wght.ttf", "/assets/fonts/",
                           "/assets/icons/three.module.min.js", "/assets/vendor/kestrum.svg",
                           "/assets/icons/kestrum.svg.bak"}) {
    Answer a = get(path);
    EXPECT_EQ(a.status, 404) << path;
    EXPECT_EQ(a.body, "404 page not found\n") << path;
    EXPECT_EQ(a.contentType, "text/plain; charset=utf-8") << path;
    EXPECT_EQ(a.nosniff, "nosniff") << path;
    EXPECT_EQ(a.cache, "") << path;
  }
}

TEST(PageRoutes, TheReportPageCarriesTheScreenshotServiceBaseAsAMetaValue) {
  EXPECT_NE(frontend_assets::reportPage().find(kScreenshotServiceMeta), std::string_view::npos);
  EXPECT_NE(get("/report").body.find("<meta name=\"screenshot-service\" content=\"https://screenshots.invalid\">"),
            std::string::npos);
  EXPECT_EQ(get("/").body.find("screenshot-service"), std::string::npos);

  struct Case {
    const char* base;
    const char* content;
  } cases[] = {
      {"http://127.0.0.1:8123//", "http://127.0.0.1:8123"},
      {"https://shots.test/v1", "https://shots.test/v1"},
      // A base that would close the attribute stays inside it.
      {"https://x.test/\"><script>window.__xss=1</script>", "https://x.test/&#34;&gt;&lt;script&gt;window.__xss=1&lt;/script&gt;"},
  };
  for (const auto& c : cases) {
    // The handler already exists by now, so these cases also show that the base is read for each
    // request. The first case loses both of its trailing slashes.
    overrideServiceBase(OutsideService::Screenshot, c.base);
    std::string body = get("/report").body;
    EXPECT_NE(body.find(std::string("<meta name=\"screenshot-service\" content=\"") + c.content + "\">"), std::string::npos) << c.base;
    EXPECT_EQ(body.find("<script>window.__xss"), std::string::npos) << c.base;
  }
  // The override holds for the whole process. This puts back the base expected at the top of the
  // test, so the tests pass in any order.
  overrideServiceBase(OutsideService::Screenshot, "https://screenshots.invalid");
}
