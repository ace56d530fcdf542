#pragma once
// Work handed to the app as pasted text or dropped files, turned into the
// inputs that are queued, and the notices about what was left out.

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct PathSplit {
  std::vector<std::string> paths;       // to queue, unchanged, in order
  std::vector<std::string> tldr_files;  // file names of TLDR side files left out
  std::vector<std::string> unreadable;  // names that are not UTF-8, with U+FFFD
  bool had_folder = false;
  bool operator==(const PathSplit&) const = default;
};

// Pasted text split at white space, each piece made an input.
std::vector<std::string> inputs_from_text(std::string_view text);
// A link or path stays as written; anything else gets "https://" in front.
std::string normalize_input(std::string_view piece);
bool has_link(std::string_view text);
// The pieces of a text made only of links, some maybe written without
// "https://" (every piece has a dot and one at least is a web link);
// empty for any other text, prose included.
std::vector<std::string> links_only(std::string_view text);

// Paths are byte strings as the platform gives them; each is looked up
// (following symbolic links) to leave folders out.
PathSplit split_paths(const std::vector<std::string>& paths);

bool is_tldr_file(std::string_view path);
std::string file_name_of(std::string_view path);
std::string short_list(const std::vector<std::string>& names);
std::vector<std::string> drop_notes(const PathSplit& split);

}  // namespace velmora
