// The interface preferences: a small record the app owns (light or dark,
// the colour family, the reader's text, update checks and the library
// list's layout), kept in "prefs.json" in the folder "velmora-gui" of the
// configuration folder. The record is a plain value: a change copies it,
// edits the copy with one of the operations below and saves it whole.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/result.h"

namespace velmora {

inline constexpr std::string_view kPrefsLogTarget = "velmora_gui::appearance";

enum class Appearance { System, Light, Dark };

// "system", "light", "dark".
std::string_view appearance_name(Appearance appearance);
// "dark" gives Dark, "light" Light, any other text System.
Appearance appearance_by_name(std::string_view name);

inline constexpr float kDefaultReaderSize = 18.0f;
inline constexpr float kDefaultListWidth = 340.0f;
// The reader's text sizes in px; the steps and the "Text size" choice use them.
inline constexpr std::array<float, 7> kReaderSizes{15, 16, 17, 18, 20, 22, 24};

// Values from the file outside these ranges (or not finite) read as the
// defaults, so a hand-edited size cannot make the window unusable.
inline constexpr float kMinReaderSize = 6.0f;
inline constexpr float kMaxReaderSize = 96.0f;
inline constexpr float kMinListWidth = 120.0f;
inline constexpr float kMaxListWidth = 4000.0f;

struct Prefs {
  Appearance appearance = Appearance::System;
  std::string theme = "Velmora";
  float reader_size = kDefaultReaderSize;
  bool timestamps = true;
  bool minimap = true;
  bool check_updates = true;
  float list_width = kDefaultListWidth;
  bool list_open = true;
  bool group_library = false;
  std::vector<std::string> collapsed_groups;

  friend bool operator==(const Prefs&, const Prefs&) = default;

  // The file's record, or the defaults (see load_prefs_from). With
  // VELMORA_SCENE present no file is read. An invalid preferences file is
  // remembered so that the first save moves it aside.
  static Prefs load();
  // Writes the file; a failure is logged and its text given back. With
  // VELMORA_SCENE present, or without a configuration folder, nothing is
  // written.
  static std::optional<std::string> save(const Prefs& prefs);
};

// The file text: pretty-printed, keys in the record's order, no final newline.
std::string render_prefs(const Prefs& prefs);
// Reads a file text; keys may come in any order, unknown keys are skipped,
// missing keys take their defaults. A repeated key, a value of the wrong
// type or an unknown appearance name make the whole text invalid.
Result<Prefs> parse_prefs(std::string_view text);

// XDG_CONFIG_HOME when set and not empty, else HOME/.config, else none.
std::optional<std::filesystem::path> config_dir();
std::optional<std::filesystem::path> config_dir_from(const char* home, const char* xdg_config_home);

struct PrefsPaths {
  std::filesystem::path primary;  // base/velmora-gui/prefs.json
  std::filesystem::path legacy;   // base/velmora-gpui-kit/prefs.json, read only
};
PrefsPaths prefs_paths_in(const std::filesystem::path& base);
std::optional<std::filesystem::path> prefs_path();

// No real preferences file comes near this; a larger one is not read.
inline constexpr std::size_t kMaxPrefsFileBytes = 1 << 20;

struct PrefsLoad {
  Prefs prefs;
  // The file that was read, when it was.
  std::optional<std::filesystem::path> read_from;
  // Set when the file read was invalid: "ignoring {}: {}".
  std::string warning;
  // The preferences file is there but was not used (invalid, unreadable,
  // not UTF-8, not a regular file, too large): the first save keeps it as
  // "prefs.json.invalid". The legacy file never counts.
  bool primary_invalid = false;
};
// The preferences file; when it is missing, unreadable or not UTF-8, the
// legacy file; when neither, the defaults. Only a regular file of at most
// kMaxPrefsFileBytes is read, opened without blocking; anything else, and
// an invalid file, gives the defaults and a warning and does not lead to
// the legacy file.
PrefsLoad load_prefs_from(const PrefsPaths& paths);

// Writes the record to `primary` through "prefs.json.tmp" (made anew,
// never followed) and a rename, creating the folder. A `primary` that is a
// symbolic link is written through to its target; a read-only file is not
// replaced. With `move_invalid_aside`, what stands there is first kept as
// "prefs.json.invalid". Gives "couldn't save {}: {}" on failure.
std::optional<std::string> save_prefs_to(const std::filesystem::path& primary, const Prefs& prefs,
                                         bool move_invalid_aside = false);

// The notice shown when a change could not be saved, from the save's
// "couldn't save {}: {}".
inline constexpr const char* kPrefsNotSavedTitle = "Preferences not saved";
std::string prefs_not_saved_text(std::string_view save_error);

// The next size up or down the table. A size above the table is never made
// smaller by "larger", nor one below it larger by "smaller".
float larger_reader_size(float size);
float smaller_reader_size(float size);

// The "Text size" value text of a size: the shortest decimal ("18", "18.5").
std::string reader_size_value_text(float size);
// The value text read back as a float; none when it is not a number.
std::optional<float> read_reader_size_text(std::string_view text);

// The update-and-save operations' changes to a copy of the record.
namespace prefs_edit {
void set_appearance(Prefs& p, Appearance value);
void set_appearance_by_name(Prefs& p, std::string_view name);
// Light when the theme in effect is dark now, else Dark.
void switch_light_dark(Prefs& p, bool is_dark_now);
void set_theme(Prefs& p, std::string name);
// A size that is not finite is refused (the record keeps its value).
void set_reader_size(Prefs& p, float px);
void reader_larger(Prefs& p);
void reader_smaller(Prefs& p);
void set_timestamps(Prefs& p, bool on);
void toggle_timestamps(Prefs& p);
void toggle_minimap(Prefs& p);
void set_check_updates(Prefs& p, bool on);
// A width that is not finite is refused.
void set_list_width(Prefs& p, float px);
void toggle_list_open(Prefs& p);
void set_group_library(Prefs& p, bool on);
void enable_group_library(Prefs& p);
}  // namespace prefs_edit

}  // namespace velmora
