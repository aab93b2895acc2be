#pragma once
// Stamps the product's display name and version into a page document.

#include <string>
#include <string_view>

namespace zv {

// Every "{{APP_DISPLAY_NAME}}" becomes the display name, then every "{{APP_VERSION}}" the version.
std::string applyReleaseBranding(std::string_view page);

}  // namespace zv
