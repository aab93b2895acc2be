/*
 * Compile-time application identity; kAppDisplayName spells out name and version again, so edit
 * them together.
 */
#pragma once

namespace zv {

inline constexpr const char* kAppName = "ZerurIVU";
inline constexpr const char* kAppVersion = "5.1.2";
inline constexpr const char* kAppDisplayName = "ZerurIVU 5.1.2";

}  // namespace zv
