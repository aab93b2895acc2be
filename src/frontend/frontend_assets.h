#pragma once
// The page documents and the static assets, compiled in at build time from src/frontend/web.

#include <string_view>

namespace zv::frontend_assets {

std::string_view mainPage();     // the main page, before branding
std::string_view reportPage();   // the stand-alone report page, before branding
std::string_view logoSvg();      // kestrum.svg
std::string_view fontTtf();      // SpaceGrotesk-VariableFont_wght.ttf
std::string_view threeModule();  // three.module.min.js

}  // namespace zv::frontend_assets
