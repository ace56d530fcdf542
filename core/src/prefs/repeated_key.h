#pragma once
// Finding a key written twice, for the readers of the prefs and theme files
// (the JSON value keeps only the last of them).

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

enum class KeyScope { Root, AnyObject };

// The first key that occurs twice in one object of a text already known to
// be valid JSON: in the root object only, or in any object.
std::optional<std::string> first_repeated_key(std::string_view text, KeyScope scope);

}  // namespace velmora
