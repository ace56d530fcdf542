/*
 * Turns titles into plain ASCII file names and finds the first unused numbered path for a file.
 * transcript_path builds the name with slug and hands it to create_free; create_free and
 * move_to_free both run on first_free, each passing it an action that claims one candidate path.
 * first_free splits the wanted path once, puts a number before the extension and stops at the
 * first candidate its action accepts. No lock or list of names is kept: the file system is the
 * only shared state, so the action has to fail with an already-exists error when another writer
 * was faster.
 */
#include "filenames/filename.h"

#include <fcntl.h>
#include <unicode/uchar.h>

#include <fmt/format.h>

#include <optional>
#include <unordered_map>

#include "base/filepath.h"
#include "base/unicode.h"

namespace filenames {

namespace {

// Accented lower-case letters and their ASCII stand-ins.
const std::unordered_map<char32_t, std::string_view>& fold_table() {
  // Built on first use, which C++ makes thread-safe, and never deleted, so code that runs during
  // static destruction can still use it. The views point at string literals, which live as long as
  // the program.
  static const auto* table = [] {
    auto* t = new std::unordered_map<char32_t, std::string_view>();
    struct Row {
      std::string_view to;
      std::u32string_view from;
    };
    const Row rows[] = {
        {"a", U"àáâãäåāăą"},  {"c", U"çćĉċč"},     {"d", U"ďđ"},  {"e", U"èéêëēĕėęě"}, {"g", U"ĝğġģ"},
        {"h", U"ĥħ"},         {"i", U"ìíîïĩīĭįı"}, {"j", U"ĵ"},   {"k", U"ķ"},         {"l", U"ĺļľŀł"},
        {"n", U"ñńņňŉ"},      {"o", U"òóôõöøōŏő"}, {"r", U"ŕŗř"}, {"s", U"śŝşšș"},     {"t", U"ţťŧț"},
        {"u", U"ùúûüũūŭůűų"}, {"w", U"ŵ"},         {"y", U"ýÿŷ"}, {"z", U"źżž"},       {"ss", U"ß"},
        {"ae", U"æ"},         {"oe", U"œ"},
    };
    for (const auto& r : rows)
      for (char32_t c : r.from) t->emplace(c, r.to);
    return t;
  }();
  return *table;
}

// Maps one code point to one code point, so folding to several letters is left to the table:
// U+1E9E becomes ß here and "ss" there. 0xD7, the multiplication sign, lies inside the accented
// capitals but has no lower case.
char32_t slug_lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x130) return U'i';
  if (c >= 0x100) return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return c;
}

bool is_ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The last element of the path when it is an ordinary name.
std::optional<size_t> name_start(std::string_view path) {
  // Gives an offset instead of the name, so that split_ext can cut the full path: 3 for
  // "/t/talk.md", 0 for "talk.md", nothing for "/t/".
  size_t slash = path.rfind('/');
  size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view name = path.substr(start);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return start;
}

}  // namespace

std::string slug(std::string_view title) {
  const auto& table = fold_table();
  std::string out;
  // Skips a leading "-" and merges runs: "a, b" has two separators in a row but gives "a-b".
  auto separator = [&] {
    if (!out.empty() && out.back() != '-') out += '-';
  };
  auto put = [&](char32_t c) {
    if (is_ascii_alnum(c))
      out += static_cast<char>(c);
    else
      separator();
  };
  std::string_view rest = title;
  while (!rest.empty()) {
    base::DecodedChar d = base::decode_char(rest);
    // At least one byte is consumed each round, or the loop would never end on a width of 0.
    int width = d.width > 0 ? d.width : 1;
    rest.remove_prefix(static_cast<size_t>(width));
    if (!d.valid) {
      separator();
      continue;
    }
    char32_t c = slug_lower(d.ch);
    // The lookup comes after lower-casing, so the table needs no capitals: "Æ" becomes "æ", then
    // "ae".
    auto it = table.find(c);
    if (it != table.end()) {
      for (char r : it->second) put(static_cast<unsigned char>(r));
    } else {
      put(c);
    }
  }
  // Cut first, trim second: 79 letters and " c" make 81 bytes, the cut leaves a "-" at the end,
  // and the trim gives 79. All bytes are ASCII here, so the cut cannot split a character.
  if (out.size() > 80) out.resize(80);
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.empty()) out = "transcript";
  return out;
}

std::pair<std::string, std::string> split_ext(std::string_view path) {
  auto start = name_start(path);
  if (!start) return {std::string(path), std::string()};
  std::string_view name = path.substr(*start);
  // Searched in the name only, so the dot in "/t.d/notes" does not count. In each case the two
  // parts joined give the path again.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {std::string(path), std::string()};
  if (dot > 0) return {std::string(path.substr(0, *start + dot)), std::string(name.substr(dot))};
  // A name that is only a dot and an extension: all of it is the extension.
  return {std::string(path.substr(0, *start)), std::string(name)};
}

base::Result<std::string> first_free(const base::Context& ctx, const std::string& wanted,
                                     const std::vector<std::string>& further_suffixes, const FreeAction& action) {
  auto [base, ext] = split_ext(wanted);
  for (int n = 1; n <= max_free_tries; ++n) {
    // Number 1 is the wanted path itself; for /t/talk.md, n = 2 gives the stem /t/talk-2 and the
    // candidate /t/talk-2.md.
    std::string stem = n == 1 ? base : fmt::format("{}-{}", base, n);
    std::string candidate = stem + ext;
    // A quick pre-test only: the action's exclusive step decides.
    if (base::lstat(candidate).ok()) continue;
    bool taken = false;
    for (const auto& suffix : further_suffixes) {
      // Suffixes go on the stem, not on the candidate: for song.md and ".16k.wav" this looks for
      // song.16k.wav.
      if (base::lstat(stem + suffix).ok()) {
        taken = true;
        break;
      }
    }
    if (taken) continue;
    base::Status st = action(candidate);
    if (st.ok()) return candidate;
    if (!is_already_exists(st.error())) return st.error();
    // The context is looked at only after an action has lost its name to another writer.
    if (ctx.is_done()) return base::canceled_error();
  }
  return base::Error(fmt::format("no free file name for {} after {} tries", wanted, max_free_tries));
}

base::Result<CreatedFile> create_free(const std::string& wanted, const std::vector<std::string>& further_suffixes) {
  // Filled by the action just before it reports success, so it holds a file whenever `chosen` is
  // ok.
  std::optional<base::File> created;
  auto chosen = first_free(base::Context::background(), wanted, further_suffixes,
                           [&](const std::string& candidate) -> base::Status {
                             // O_EXCL makes the system refuse an existing name, symbolic links
                             // included, in the same step that creates the file.
                             auto f = base::File::open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                             if (!f.ok()) return f.error();
                             created.emplace(std::move(*f));
                             return base::ok();
                           });
  if (!chosen.ok()) return chosen.error();
  return CreatedFile{std::move(*created), std::move(*chosen)};
}

base::Result<std::string> move_to_free(const base::Context& ctx, const std::string& wanted,
                                       const std::vector<std::string>& further_suffixes, const std::string& source) {
  return first_free(ctx, wanted, further_suffixes,
                    [&](const std::string& candidate) { return base::move_file(source, candidate); });
}

base::Result<CreatedFile> transcript_path(const std::string& folder, std::string_view title, std::string_view extension,
                                          const std::vector<std::string>& further_suffixes) {
  // An empty folder means a path relative to the working directory, with nothing to make.
  if (!folder.empty()) BASE_TRY(base::mkdir_all(folder, 0755));
  std::string name = fmt::format("{}.{}", slug(title), extension);
  std::string path = folder.empty() ? name : base::join_path(folder, name);
  return create_free(path, further_suffixes);
}

}  // namespace filenames
