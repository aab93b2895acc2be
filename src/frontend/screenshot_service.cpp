#include "frontend/screenshot_service.h"

#include "state/service_bases.h"
#include "storage/xml_escape.h"

namespace zv {

namespace {

// The service is reached only once the user enters an access key on the report page; which
// service it is stays a setting of the build, so the default names none.
constexpr std::string_view kDefaultScreenshotBase = "https://screenshots.invalid";

}  // namespace

std::string screenshotServiceBase() {
  std::string base = serviceBase(OutsideService::Screenshot, kDefaultScreenshotBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string stampScreenshotService(std::string page, std::string_view base) {
  size_t at = page.find(kScreenshotServiceMeta);
  if (at == std::string::npos) return page;
  std::string stamped = "<meta name=\"screenshot-service\" content=\"" + xmlEsc(base) + "\">";
  page.replace(at, kScreenshotServiceMeta.size(), stamped);
  return page;
}

}  // namespace zv
