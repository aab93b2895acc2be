#pragma once
// The outside screenshot service that the report page asks for a site picture: its base address
// is a setting (the harness and the tests point it at a loopback stub), stamped into the report
// page as the content of one meta element on every delivery.

#include <string>
#include <string_view>

namespace zv {

// The meta element of the report page that carries the service's base address.
inline constexpr std::string_view kScreenshotServiceMeta = "<meta name=\"screenshot-service\" content=\"\">";

// The base address in use: the override of the screenshot service, else the default, without
// trailing "/".
std::string screenshotServiceBase();

// The page with the meta element's content set to the escaped base address.
std::string stampScreenshotService(std::string page, std::string_view base);

}  // namespace zv
