/*
 * Decides what a paste does and sorts paths for adding. classify_clipboard looks for files first,
 * through the clipboard's own paths and then paths_in_text, and only then for links, in what
 * without_file_tokens leaves of the text. The tests for files, links and inputs come in as
 * functions, so the decision itself is tied to neither the disk nor the link parser.
 */
#include "workspace/clipboard.h"

#include <sys/stat.h>

#include <cctype>

#include "input/split.h"
#include "text/links.h"
#include "text/unicode.h"

namespace velmora::workspace {

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

namespace {

// Length of the Unicode white space character at the start of s, or 0.
std::size_t space_at(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // substr stops at the end of s, so a cut-off sequence just fails to match.
  auto is = [&](std::string_view seq) { return s.substr(0, seq.size()) == seq; };
  if (is("\xc2\x85") || is("\xc2\xa0")) return 2;
  if (is("\xe1\x9a\x80") || is("\xe2\x80\xa8") || is("\xe2\x80\xa9") || is("\xe2\x80\xaf") || is("\xe2\x81\x9f") ||
      is("\xe3\x80\x80"))
    return 3;
  // U+2000..U+200A
  if (s.size() >= 3 && c == 0xe2 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8a)
    return 3;
  return 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it stays as it is. There is one pass only: "%2520" becomes
// "%20", not a space.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool starts_with_file_scheme(std::string_view token) {
  if (token.size() < 5) return false;
  std::string head;
  for (char c : token.substr(0, 5)) head += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "file:";
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) { return unicode::trim(text); }

std::vector<std::string> paths_in_text(std::string_view text, const PathExists& exists) {
  std::vector<std::string> paths;
  while (true) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode_space(line);
    if (line.substr(0, 7) == "file://") line.remove_prefix(7);
    if (!line.empty() && line.front() == '/') {
      std::string literal(line);
      if (exists(literal)) {
        paths.push_back(std::move(literal));
      } else {
        std::string decoded = percent_decode(line);
        if (decoded != literal && exists(decoded)) paths.push_back(std::move(decoded));
      }
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return paths;
}

std::string without_file_tokens(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t sp = space_at(text.substr(i));
    if (sp) {
      out.append(text.substr(i, sp));
      i += sp;
      continue;
    }
    // The character at i isn't a space, so j moves on at least once and the outer loop ends.
    // Stepping by bytes works in UTF-8, since the sequences space_at looks for begin with a lead
    // byte and can't match inside another character.
    std::size_t j = i;
    while (j < text.size() && !space_at(text.substr(j))) ++j;
    std::string_view token = text.substr(i, j - i);
    if (!starts_with_file_scheme(token)) out.append(token);
    i = j;
  }
  return out;
}

PasteDecision classify_clipboard(const ClipboardContents& clip, const PasteTests& tests) {
  PasteDecision d;
  if (!clip.paths.empty()) {
    d.kind = PasteDecision::Kind::AddFiles;
    d.paths = clip.paths;
    return d;
  }
  std::string joined;
  for (const std::string& t : clip.texts) joined += t;
  std::string_view text = trim_unicode_space(joined);
  if (text.empty()) return d;
  std::vector<std::string> paths = paths_in_text(text, tests.exists);
  // One existing path is enough: the paste then adds files, and any other text in it, links
  // included, is ignored.
  if (!paths.empty()) {
    d.kind = PasteDecision::Kind::AddFiles;
    d.paths = std::move(paths);
    return d;
  }
  std::string rest = without_file_tokens(text);
  std::string_view trimmed = trim_unicode_space(rest);
  // Either test is enough for AddFromText; count_inputs runs only when has_links finds nothing. An
  // unset test counts as finding nothing.
  bool links = !trimmed.empty() && tests.has_links && tests.has_links(trimmed);
  if (!links && (trimmed.empty() || !tests.count_inputs || tests.count_inputs(trimmed) == 0)) {
    d.kind = PasteDecision::Kind::NoLinks;
    return d;
  }
  d.kind = PasteDecision::Kind::AddFromText;
  // trimmed is a view into the local rest, so the text must be copied before returning.
  d.text = std::string(trimmed);
  return d;
}

// exists isn't set here and keeps its default, path_exists.
PasteTests default_paste_tests() {
  PasteTests t;
  t.has_links = [](std::string_view text) { return !find_links(text).empty(); };
  t.count_inputs = [](std::string_view text) {
    std::size_t n = 0;
    for (const std::string& input : inputs_from_text(text)) {
      std::optional<Url> url = parse_web_link(input);
      if (url && url->host && url->host->find('.') != std::string::npos) ++n;
    }
    return n;
  };
  return t;
}

FilesToAdd sort_files_to_add(const std::vector<std::string>& paths) {
  PathSplit split = split_paths(paths);
  // Braced initialisers run left to right, so drop_notes gets split after its paths have been
  // moved out.
  return {std::move(split.paths), drop_notes(split)};
}

}  // namespace velmora::workspace
