#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::workspace {

using PathExists = std::function<bool(const std::string&)>;

// Whether the file system has an entry at the path (links followed).
bool path_exists(const std::string& path);

// Trims Unicode white space at both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

// The local paths named in pasted text, one per line, in order: a leading
// "file://" is dropped, the line must be absolute and name an existing entry.
// The literal path is tried first, then its percent-decoded form (file
// managers copy "a b" as "a%20b").
std::vector<std::string> paths_in_text(std::string_view text, const PathExists& exists = path_exists);

// The text with every "file:" token (any case) taken out, so that a file
// URL that named no existing file is never read as a web link.
std::string without_file_tokens(std::string_view text);

// What the clipboard held: text entries in order and local file paths.
struct ClipboardContents {
  std::vector<std::string> texts;
  std::vector<std::string> paths;
};

// What pasting does with it.
struct PasteDecision {
  enum class Kind { Nothing, AddFiles, AddFromText, NoLinks } kind = Kind::Nothing;
  std::vector<std::string> paths;  // AddFiles
  std::string text;                // AddFromText
};

// The core tests that decide a paste: links in text, and the inputs the
// splitter finds in it.
struct PasteTests {
  PathExists exists = path_exists;
  std::function<bool(std::string_view)> has_links;
  std::function<std::size_t(std::string_view)> count_inputs;
};

PasteDecision classify_clipboard(const ClipboardContents& clip, const PasteTests& tests);

// The core's own tests: a link is one written out with its scheme; an input
// is a piece of text that reads as a web address once normalised and names
// a host with a dot in it ("youtu.be/x"), so a lone word is neither.
PasteTests default_paste_tests();

// Files dropped, chosen or pasted, sorted for adding: the files to queue
// and one message per kind of path that can't be added.
struct FilesToAdd {
  std::vector<std::string> files;
  std::vector<std::string> messages;
};
FilesToAdd sort_files_to_add(const std::vector<std::string>& paths);

}  // namespace velmora::workspace
