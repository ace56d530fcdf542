// Version texts of the form MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD].
#pragma once

#include <string_view>

namespace velmora::updates {

// True when the part before the first "+" contains "-".
bool is_prerelease_version(std::string_view version);

// Semantic-version order: numeric parts compared as numbers, a prerelease
// before its release, build metadata ignored. <0, 0 or >0. Texts that do
// not read as versions order before those that do and among themselves
// byte by byte.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace velmora::updates
