// Unpacks a tar archive (ustar, GNU long names, pax paths) into a folder
// that must not exist yet. Only regular files, folders and symbolic links
// are taken; absolute names, ".." and links that lead outside the folder
// are refused, and nothing is written through a link.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/result.h"

namespace velmora::updates {

Result<Unit> unpack_tar(const std::filesystem::path& archive, const std::filesystem::path& into);

// The parts of an archive name, or an error for an unsafe one.
Result<std::vector<std::string>> safe_entry_path(std::string_view name);

}  // namespace velmora::updates
