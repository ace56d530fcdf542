// Lexical operations on "/"-separated paths.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

// Shortest equivalent path: repeated "/", "." and resolvable ".." removed;
// ".." above the root is dropped; "" gives ".".
std::string clean_path(std::string_view p);

// Absolute path of p, cleaned; relative paths are joined to getwd(). Fails
// only when the working folder cannot be found.
Result<std::string> abs_path(std::string_view p);

// Last element after trailing slashes are removed; "" gives ".", slashes only "/".
std::string base_name(std::string_view p);
inline std::string filepath_base(std::string_view p) { return base_name(p); }

// All but the last element, cleaned; "." when there is no slash.
std::string dir_name(std::string_view p);

// The extension of the last element, from its last "." ("" when none).
std::string extension(std::string_view p);

bool is_abs(std::string_view p);

// Joins the non-empty elements with "/" and cleans the result; "" when all
// elements are empty.
std::string filepath_join(std::initializer_list<std::string_view> elems);
std::string filepath_join(const std::vector<std::string>& elems);
template <class... S>
std::string join_path(const S&... elems) {
  return filepath_join({std::string_view(elems)...});
}

}  // namespace base
