/*
 * Turns pasted text and dropped paths into the strings to queue and words the notices about what
 * was left out. Text goes through inputs_from_text, which hands each piece to normalize_input;
 * has_link and links_only then ask parse_web_link about the results. Dropped paths go through
 * split_paths, which puts each into one bucket of a PathSplit, and drop_notes reads that. Nothing
 * here keeps state between calls, and only split_paths looks at the file system.
 */
#include "input/split.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "text/links.h"
#include "text/unicode.h"

namespace velmora {

namespace {

bool is_path(std::string_view piece) {
  if (piece.empty()) return false;
  const char first = piece.front();
  // The first character alone decides, so ".hidden" counts as a path as much as "./a.mp4" does.
  if (first == '.' || first == '/' || first == '\\' || first == '~') return true;
  return piece.size() >= 3 && unicode::is_ascii_alpha(static_cast<unsigned char>(first)) && piece[1] == ':' &&
         (piece[2] == '\\' || piece[2] == '/');
}

// The last component when it is a plain name, else the whole path.
std::string_view last_component(std::string_view path) {
  std::string_view p = path;
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  const std::size_t slash = p.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  // "/" leaves an empty name, so the whole path comes back rather than nothing; "/a/b//" gives
  // "b".
  if (name.empty() || name == "." || name == "..") return path;
  return name;
}

}  // namespace

std::string normalize_input(std::string_view piece) {
  if (unicode::starts_with_ascii_ci(piece, "http://") || unicode::starts_with_ascii_ci(piece, "https://") ||
      is_path(piece))
    return std::string(piece);
  return fmt::format("https://{}", piece);
}

std::vector<std::string> inputs_from_text(std::string_view text) {
  std::vector<std::string> inputs;
  for (std::string_view piece : unicode::split_white_space(text)) inputs.push_back(normalize_input(piece));
  return inputs;
}

bool has_link(std::string_view text) {
  for (const std::string& input : inputs_from_text(text))
    if (parse_web_link(input)) return true;
  return false;
}

std::vector<std::string> links_only(std::string_view text) {
  std::vector<std::string> pieces = inputs_from_text(text);
  bool link = false;
  for (const std::string& piece : pieces) {
    if (piece.find('.') == std::string::npos) return {};
    link = link || parse_web_link(piece);
  }
  if (!link) return {};
  return pieces;
}

PathSplit split_paths(const std::vector<std::string>& paths) {
  PathSplit split;
  for (const std::string& path : paths) {
    // Tested before the folder lookup, so a folder whose name is not UTF-8 lands in unreadable and
    // leaves had_folder alone.
    if (!unicode::is_valid_utf8(path)) {
      split.unreadable.push_back(unicode::sanitize_utf8(last_component(path)));
      continue;
    }
    struct stat st {};
    // A failed lookup is not an error: a missing path falls through and is sorted by its name like
    // a file.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      split.had_folder = true;
      continue;
    }
    if (is_tldr_file(path))
      split.tldr_files.push_back(file_name_of(path));
    else
      split.paths.push_back(path);
  }
  return split;
}

bool is_tldr_file(std::string_view path) {
  const std::string lower = unicode::to_lower(path);
  if (!lower.ends_with(".md")) return false;
  const std::string_view stem = std::string_view(lower).substr(0, lower.size() - 3);
  // The last ".tldr" counts: "a.tldr.tldr.md" leaves an empty rest, and "talk.tldr-12.md" leaves
  // "-12", whose digits are checked below.
  const std::size_t at = stem.rfind(".tldr");
  if (at == std::string_view::npos) return false;
  const std::string_view rest = stem.substr(at + 5);
  if (rest.empty()) return true;
  // The size test turns down a lone "-", which would otherwise pass the digit search with nothing
  // to look at.
  if (rest.size() < 2 || rest.front() != '-') return false;
  return rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

std::string file_name_of(std::string_view path) {
  std::string_view p = path;
  while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.remove_suffix(1);
  const std::size_t sep = p.find_last_of("/\\");
  const std::string_view name = sep == std::string_view::npos ? p : p.substr(sep + 1);
  // A path made only of separators has no name left and is returned as given.
  return std::string(name.empty() ? path : name);
}

std::string short_list(const std::vector<std::string>& names) {
  switch (names.size()) {
    case 0: return {};
    case 1: return names[0];
    case 2: return fmt::format("{} and {}", names[0], names[1]);
    // At least three names here, so the subtraction gives 1 or more.
    default: return fmt::format("{}, {} and {} more", names[0], names[1], names.size() - 2);
  }
}

std::vector<std::string> drop_notes(const PathSplit& split) {
  std::vector<std::string> notes;
  if (!split.tldr_files.empty()) notes.push_back(fmt::format("Already a TLDR: {}", short_list(split.tldr_files)));
  if (!split.unreadable.empty()) notes.push_back(fmt::format("Couldn't read {}", short_list(split.unreadable)));
  if (split.had_folder) notes.push_back("Folders can't be added");
  return notes;
}

}  // namespace velmora
