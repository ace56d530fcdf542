#include "prefs/prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "client/log.h"
#include "prefs/repeated_key.h"
#include "protocol/json.h"
#include "text/unicode.h"

namespace velmora {

namespace fs = std::filesystem;

std::string_view appearance_name(Appearance appearance) {
  switch (appearance) {
    case Appearance::Light: return "light";
    case Appearance::Dark: return "dark";
    case Appearance::System: break;
  }
  return "system";
}

Appearance appearance_by_name(std::string_view name) {
  if (name == "dark") return Appearance::Dark;
  if (name == "light") return Appearance::Light;
  return Appearance::System;
}

namespace {

// Shortest text that reads back as the same float, always with a fraction
// or an exponent ("18.0", "1e+20" stays as to_chars writes it).
std::string float32_text(float v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s = ec == std::errc() ? std::string(buf, end) : std::string("0");
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string json_string(const std::string& s) { return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace); }

float sane_or(float v, float lo, float hi, float fallback) {
  return std::isfinite(v) && v >= lo && v <= hi ? v : fallback;
}

}  // namespace

std::string render_prefs(const Prefs& p) {
  // NaN or infinity cannot be written as JSON; the operations refuse them,
  // this only keeps the file readable whatever reaches it.
  float reader = std::isfinite(p.reader_size) ? p.reader_size : kDefaultReaderSize;
  float width = std::isfinite(p.list_width) ? p.list_width : kDefaultListWidth;
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string groups;
  if (p.collapsed_groups.empty()) {
    groups = "[]";
  } else {
    groups = "[\n";
    for (size_t i = 0; i < p.collapsed_groups.size(); ++i) {
      groups += "    " + json_string(p.collapsed_groups[i]);
      groups += i + 1 < p.collapsed_groups.size() ? ",\n" : "\n";
    }
    groups += "  ]";
  }
  return fmt::format(
      "{{\n"
      "  \"appearance\": \"{}\",\n"
      "  \"theme\": {},\n"
      "  \"readerSize\": {},\n"
      "  \"timestamps\": {},\n"
      "  \"minimap\": {},\n"
      "  \"checkUpdates\": {},\n"
      "  \"listWidth\": {},\n"
      "  \"listOpen\": {},\n"
      "  \"groupLibrary\": {},\n"
      "  \"collapsedGroups\": {}\n"
      "}}",
      appearance_name(p.appearance), json_string(p.theme), float32_text(reader), flag(p.timestamps), flag(p.minimap),
      flag(p.check_updates), float32_text(width), flag(p.list_open), flag(p.group_library), groups);
}

namespace {

Result<float> read_size(const Json& v, float lo, float hi, float fallback) {
  auto f = read_f32(v);
  if (!f) return fail(f.error());
  return sane_or(*f, lo, hi, fallback);
}

}  // namespace

Result<Prefs> parse_prefs(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return fail(parsed.error());
  const Json& root = *parsed;
  if (!root.is_object()) return fail(invalid_type(root, "struct Prefs"));
  if (auto key = first_repeated_key(text, KeyScope::Root)) return fail(duplicate_field(*key));

  Prefs p;
  for (auto it = root.begin(); it != root.end(); ++it) {
    const std::string& key = it.key();
    const Json& v = it.value();
    if (key == "appearance") {
      auto name = read_text(v);
      if (!name) return fail(name.error());
      if (*name == "system")
        p.appearance = Appearance::System;
      else if (*name == "light")
        p.appearance = Appearance::Light;
      else if (*name == "dark")
        p.appearance = Appearance::Dark;
      else
        return fail(unknown_variant(*name, {"system", "light", "dark"}));
    } else if (key == "theme") {
      auto t = read_text(v);
      if (!t) return fail(t.error());
      p.theme = *t;
    } else if (key == "readerSize") {
      auto s = read_size(v, kMinReaderSize, kMaxReaderSize, kDefaultReaderSize);
      if (!s) return fail(s.error());
      p.reader_size = *s;
    } else if (key == "listWidth") {
      auto s = read_size(v, kMinListWidth, kMaxListWidth, kDefaultListWidth);
      if (!s) return fail(s.error());
      p.list_width = *s;
    } else if (key == "timestamps" || key == "minimap" || key == "checkUpdates" || key == "listOpen" ||
               key == "groupLibrary") {
      auto b = read_flag(v);
      if (!b) return fail(b.error());
      bool& field = key == "timestamps"     ? p.timestamps
                    : key == "minimap"      ? p.minimap
                    : key == "checkUpdates" ? p.check_updates
                    : key == "listOpen"     ? p.list_open
                                            : p.group_library;
      field = *b;
    } else if (key == "collapsedGroups") {
      if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
      std::vector<std::string> groups;
      for (const Json& e : v) {
        auto g = read_text(e);
        if (!g) return fail(g.error());
        groups.push_back(std::move(*g));
      }
      p.collapsed_groups = std::move(groups);
    }
  }
  return p;
}

std::optional<fs::path> config_dir_from(const char* home, const char* xdg) {
  if (xdg && *xdg) return fs::path(xdg);
  if (home) return fs::path(home) / ".config";
  return std::nullopt;
}

std::optional<fs::path> config_dir() { return config_dir_from(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME")); }

PrefsPaths prefs_paths_in(const fs::path& base) {
  return {base / "velmora-gui" / "prefs.json", base / "velmora-gpui-kit" / "prefs.json"};
}

std::optional<fs::path> prefs_path() {
  auto base = config_dir();
  if (!base) return std::nullopt;
  return prefs_paths_in(*base).primary;
}

namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

enum class ReadOutcome { Read, Missing, Unreadable, NotRegular, TooLarge };

struct FileRead {
  ReadOutcome outcome = ReadOutcome::Missing;
  std::string text;
  std::string why;  // why it was not read, for the warning
};

// Reads a regular file of at most kMaxPrefsFileBytes. The open does not
// block (a named pipe would hold start-up for ever) and nothing past the
// cap is read (a link to /dev/zero, a huge file).
FileRead read_capped_file(const fs::path& path) {
  FileRead out;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return out;
    out.outcome = ReadOutcome::Unreadable;
    out.why = errno_text(err);
    return out;
  }
  struct ::stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    out.outcome = ReadOutcome::NotRegular;
    out.why = "not a regular file";
    return out;
  }
  auto too_large = [&] {
    ::close(fd);
    out.outcome = ReadOutcome::TooLarge;
    out.why = fmt::format("larger than {} bytes", kMaxPrefsFileBytes);
    out.text.clear();
    return out;
  };
  if (st.st_size > static_cast<off_t>(kMaxPrefsFileBytes)) return too_large();
  // One byte past the cap tells a file that grew meanwhile.
  std::string text(kMaxPrefsFileBytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      out.outcome = ReadOutcome::Unreadable;
      out.why = errno_text(err);
      return out;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxPrefsFileBytes) return too_large();
  ::close(fd);
  text.resize(got);
  out.outcome = ReadOutcome::Read;
  out.text = std::move(text);
  return out;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The file a save replaces: the end of the chain when the path is a
// symbolic link (a linked prefs.json is kept a link), else the path.
fs::path write_target(const fs::path& path) {
  fs::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    fs::path next = fs::read_symlink(p, ec);
    if (ec) return p;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p;
}

// Writes `text` to `target` through "<target>.tmp" and a rename. The
// temporary file is made anew and never followed: a link planted under
// that name is removed, not written through. An existing target keeps its
// permission bits; a target we may not write to is left alone.
std::optional<std::string> replace_file(const fs::path& target, const std::string& text) {
  struct ::stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && ::access(target.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)) return errno_text(errno);
  fs::path tmp = target;
  tmp += ".tmp";
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(tmp.c_str(), flags, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Left by an earlier save that failed, or something else under our name.
    if (::unlink(tmp.c_str()) == 0) fd = ::open(tmp.c_str(), flags, 0666);
  }
  if (fd < 0) return errno_text(errno);
  auto fail = [&](int err) {
    ::unlink(tmp.c_str());
    return errno_text(err);
  };
  if (exists && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
  if (!write_all(fd, text) || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  return std::nullopt;
}

// Keeps what stood at `primary` as "prefs.json.invalid" before it is
// replaced. A link to a readable file gives a copy of that file (the link
// stays, to be written through); anything else is moved aside whole, so
// that a pipe or a device is never opened for writing.
std::optional<std::string> keep_invalid_aside(const fs::path& primary) {
  std::error_code ec;
  auto st = fs::symlink_status(primary, ec);
  if (ec || !fs::exists(st)) return std::nullopt;
  fs::path aside = primary;
  aside += ".invalid";
  if (fs::is_symlink(st)) {
    FileRead linked = read_capped_file(primary);
    if (linked.outcome == ReadOutcome::Read) return replace_file(aside, linked.text);
  }
  if (::rename(primary.c_str(), aside.c_str()) != 0) return errno_text(errno);
  return std::nullopt;
}

}  // namespace

PrefsLoad load_prefs_from(const PrefsPaths& paths) {
  PrefsLoad out;
  std::string text;
  for (const fs::path* path : {&paths.primary, &paths.legacy}) {
    const bool primary = path == &paths.primary;
    FileRead r = read_capped_file(*path);
    if (r.outcome == ReadOutcome::Read && !unicode::is_valid_utf8(r.text)) {
      r.outcome = ReadOutcome::Unreadable;
      r.why = "not valid UTF-8";
    }
    if (r.outcome == ReadOutcome::Read) {
      out.read_from = *path;
      text = std::move(r.text);
      break;
    }
    if (r.outcome == ReadOutcome::Missing) continue;
    if (out.warning.empty()) out.warning = fmt::format("ignoring {}: {}", path->string(), r.why);
    // Kept aside at the first save rather than lost.
    if (primary) out.primary_invalid = true;
    // Not a regular file of sane size: the defaults. Unreadable: the earlier file.
    if (r.outcome != ReadOutcome::Unreadable) return out;
  }
  if (!out.read_from) return out;
  auto parsed = parse_prefs(text);
  if (parsed) {
    out.prefs = std::move(*parsed);
  } else {
    out.warning = fmt::format("ignoring {}: {}", out.read_from->string(), parsed.error());
    if (*out.read_from == paths.primary) out.primary_invalid = true;
  }
  return out;
}

std::optional<std::string> save_prefs_to(const fs::path& primary, const Prefs& prefs, bool move_invalid_aside) {
  auto failure = [&](const std::string& why) { return fmt::format("couldn't save {}: {}", primary.string(), why); };
  std::error_code ec;
  fs::create_directories(primary.parent_path(), ec);
  if (ec) return failure(ec.message());
  if (move_invalid_aside)
    if (auto why = keep_invalid_aside(primary)) return failure(*why);
  if (auto why = replace_file(write_target(primary), render_prefs(prefs))) return failure(*why);
  return std::nullopt;
}

namespace {

std::mutex g_file_mutex;
// The preferences file that was found invalid at load; moved aside once.
std::optional<fs::path> g_invalid_primary;

bool scene_mode() { return std::getenv("VELMORA_SCENE") != nullptr; }

}  // namespace

Prefs Prefs::load() {
  if (scene_mode()) return Prefs{};
  auto base = config_dir();
  if (!base) return Prefs{};
  PrefsLoad loaded = load_prefs_from(prefs_paths_in(*base));
  if (!loaded.warning.empty()) log_warn(kPrefsLogTarget, loaded.warning);
  std::lock_guard lock(g_file_mutex);
  g_invalid_primary.reset();
  if (loaded.primary_invalid) g_invalid_primary = prefs_paths_in(*base).primary;
  return loaded.prefs;
}

std::optional<std::string> Prefs::save(const Prefs& prefs) {
  if (scene_mode()) return std::nullopt;
  auto path = prefs_path();
  if (!path) return std::nullopt;
  std::lock_guard lock(g_file_mutex);
  bool move_aside = g_invalid_primary && *g_invalid_primary == *path;
  if (auto error = save_prefs_to(*path, prefs, move_aside)) {
    log_warn(kPrefsLogTarget, *error);
    return error;
  }
  g_invalid_primary.reset();
  return std::nullopt;
}

std::string prefs_not_saved_text(std::string_view save_error) {
  std::string text(save_error);
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return text + ". Changes last until Velmora quits.";
}

// The steps go by thresholds, so a hand-edited size between two table
// sizes moves as far as the next threshold (19 grows to 22).
float larger_reader_size(float size) {
  if (!std::isfinite(size)) return kDefaultReaderSize;
  if (size > 24) return size;  // never smaller than it was
  if (size <= 15) return 16;
  if (size <= 16) return 17;
  if (size <= 17) return 18;
  if (size <= 18) return 20;
  if (size <= 20) return 22;
  return 24;
}

float smaller_reader_size(float size) {
  if (!std::isfinite(size)) return kDefaultReaderSize;
  if (size < 15) return size;  // never larger than it was
  if (size <= 16) return 15;
  if (size <= 17) return 16;
  if (size <= 18) return 17;
  if (size <= 20) return 18;
  if (size <= 22) return 20;
  return 22;
}

std::string reader_size_value_text(float size) {
  std::string s = float32_text(size);
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

std::optional<float> read_reader_size_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  float v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

namespace prefs_edit {

void set_appearance(Prefs& p, Appearance value) { p.appearance = value; }
void set_appearance_by_name(Prefs& p, std::string_view name) { p.appearance = appearance_by_name(name); }
void switch_light_dark(Prefs& p, bool is_dark_now) {
  p.appearance = is_dark_now ? Appearance::Light : Appearance::Dark;
}
void set_theme(Prefs& p, std::string name) { p.theme = std::move(name); }
void set_reader_size(Prefs& p, float px) {
  if (std::isfinite(px)) p.reader_size = px;
}
void reader_larger(Prefs& p) { p.reader_size = larger_reader_size(p.reader_size); }
void reader_smaller(Prefs& p) { p.reader_size = smaller_reader_size(p.reader_size); }
void set_timestamps(Prefs& p, bool on) { p.timestamps = on; }
void toggle_timestamps(Prefs& p) { p.timestamps = !p.timestamps; }
void toggle_minimap(Prefs& p) { p.minimap = !p.minimap; }
void set_check_updates(Prefs& p, bool on) { p.check_updates = on; }
void set_list_width(Prefs& p, float px) {
  if (std::isfinite(px)) p.list_width = px;
}
void toggle_list_open(Prefs& p) { p.list_open = !p.list_open; }
void set_group_library(Prefs& p, bool on) { p.group_library = on; }
void enable_group_library(Prefs& p) { p.group_library = true; }

}  // namespace prefs_edit

}  // namespace velmora
