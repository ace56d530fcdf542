#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmora {

// The folder a file dialog opens in: `wanted` when it is a folder, else its
// nearest existing parent, else `home`, else "/". A dialog given a missing
// folder would open in the program's working folder instead.
std::string dialog_start_folder(std::string_view wanted, std::string_view home,
                                const std::function<bool(const std::string&)>& is_dir);

// The same with the real file system.
std::string dialog_start_folder(std::string_view wanted, std::string_view home);

}  // namespace velmora
