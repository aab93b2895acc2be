// The two page documents, branded per request, and the three static assets, each served from
// memory under exactly one file name.

#include "frontend/page_routes.h"

#include <string_view>

#include "frontend/frontend_assets.h"
#include "frontend/release_branding.h"
#include "frontend/screenshot_service.h"

namespace zv {

namespace {

constexpr std::string_view kAssetCache = "public, max-age=31536000, immutable";

void writePage(http::ResponseWriter& w, const std::string& page) {
  w.header().set("Content-Type", "text/html; charset=utf-8");
  w.writeHeader(200);
  w.write(page);
}

// The last segment of the path once trailing slashes are dropped; the folders are not looked at.
std::string_view assetFileName(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void serveAsset(http::ResponseWriter& w, const http::Request& r, std::string_view fileName,
                std::string_view contentType, std::string_view bytes) {
  if (assetFileName(r.path) != fileName) {
    http::writeError(w, 404, "404 page not found");
    return;
  }
  w.header().set("Content-Type", std::string(contentType));
  w.header().set("Cache-Control", std::string(kAssetCache));
  w.writeHeader(200);
  w.write(bytes);
}

}  // namespace

void handleIndex(http::ResponseWriter& w, http::Request&) {
  writePage(w, applyReleaseBranding(frontend_assets::mainPage()));
}

void handleReport(http::ResponseWriter& w, http::Request&) {
  writePage(w, stampScreenshotService(applyReleaseBranding(frontend_assets::reportPage()), screenshotServiceBase()));
}

void handleFontAsset(http::ResponseWriter& w, http::Request& r) {
  serveAsset(w, r, "SpaceGrotesk-VariableFont_wght.ttf", "font/ttf", frontend_assets::fontTtf());
}

void handleIconAsset(http::ResponseWriter& w, http::Request& r) {
  serveAsset(w, r, "kestrum.svg", "image/svg+xml", frontend_assets::logoSvg());
}

void handleVendorAsset(http::ResponseWriter& w, http::Request& r) {
  serveAsset(w, r, "three.module.min.js", "text/javascript; charset=utf-8",
             frontend_assets::threeModule());
}

}  // namespace zv
