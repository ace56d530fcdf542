/*
 * Turns settings records and change records into JSON and back. Decoding runs from the text
 * through decode_json_struct to a record decoder, which gets a member's index in a name table and
 * stores the value in the field that index stands for. Encoding runs through encoded_members,
 * whose result serves both write_settings here and the file text built in store.cpp. Name tables
 * and switches are tied together by position alone, so they must change together.
 */
#include "settings/codec.h"

#include <fmt/format.h>

namespace settings {

using base::json::Decoder;
using base::json::Mode;

// A name's position is the index decode_settings_record switches on: "folder" is sixth, so it
// arrives as 5. Inserting a name in the middle shifts the cases after it. The store also looks
// names up here to tell the settings' own members from foreign ones.
const base::json::FieldTable& settings_fields() {
  static const base::json::FieldTable table{"model",         "language",    "tldr",           "tldrModel",
                                            "fileFormat",    "folder",      "fileTimestamps", "keepAudio",
                                            "groupingModel", "tldrContext", "windowWidth",    "windowHeight"};
  return table;
}

// Follows the order of the first ten settings names, so cases 0 to 9 mean the same member in both
// decoders.
const base::json::FieldTable& patch_fields() {
  static const base::json::FieldTable table{"model",  "language",       "tldr",      "tldrModel",     "fileFormat",
                                            "folder", "fileTimestamps", "keepAudio", "groupingModel", "tldrContext"};
  return table;
}

base::Status decode_settings_record(Decoder& d, std::string_view type_text, Settings& s, Mode mode,
                                    base::Status* first_error) {
  using namespace base::json;
  return decode_record(
      d, type_text, settings_fields(),
      [&](Decoder& d, size_t field) -> base::Status {
        switch (field) {
          case 0: return decode_string(d, s.model);
          case 1: return decode_string(d, s.language);
          case 2: return decode_bool(d, s.tldr);
          case 3: return decode_string(d, s.tldrModel);
          case 4: return decode_string(d, s.fileFormat);
          case 5: return decode_string(d, s.folder);
          case 6: return decode_bool(d, s.fileTimestamps);
          case 7: return decode_bool(d, s.keepAudio);
          case 8: return decode_string(d, s.groupingModel);
          case 9: return decode_string(d, s.tldrContext);
          case 10: return decode_int(d, s.windowWidth, "int");
          case 11: return decode_int(d, s.windowHeight, "int");
        }
        // Reached for an index without a case, which then counts as decoded and leaves s alone.
        return {};
      },
      mode, first_error);
}

// The optionals let apply_patch tell a given false or empty text from an absent member:
// {"tldr":false} turns the flag off, {} leaves the setting alone.
base::Status decode_patch_record(Decoder& d, std::string_view type_text, Patch& p) {
  using namespace base::json;
  return decode_record(d, type_text, patch_fields(), [&](Decoder& d, size_t field) -> base::Status {
    switch (field) {
      case 0: return decode_optional_text(d, p.model);
      case 1: return decode_optional_text(d, p.language);
      case 2: return decode_optional_flag(d, p.tldr);
      case 3: return decode_optional_text(d, p.tldrModel);
      case 4: return decode_optional_text(d, p.fileFormat);
      case 5: return decode_optional_text(d, p.folder);
      case 6: return decode_optional_flag(d, p.fileTimestamps);
      case 7: return decode_optional_flag(d, p.keepAudio);
      case 8: return decode_optional_text(d, p.groupingModel);
      case 9: return decode_optional_text(d, p.tldrContext);
    }
    return {};
  });
}

// Runs in Stop mode, so the first bad member ends it with an error; members decoded before that
// may already have changed s.
base::Status decode_settings(std::string_view text, Settings& s) {
  return base::json::decode_json_struct(
      text, false, std::string(settings_short_name), std::string(settings_type),
      [&](Decoder& d, std::string_view type) { return decode_settings_record(d, type, s); });
}

base::Status decode_patch(std::string_view text, Patch& p) {
  return base::json::decode_json_struct(
      text, false, std::string(patch_short_name), std::string(patch_type),
      [&](Decoder& d, std::string_view type) { return decode_patch_record(d, type, p); });
}

// The values are finished JSON text, with strings already quoted.
std::vector<std::pair<std::string, std::string>> encoded_members(const Settings& s) {
  std::vector<std::pair<std::string, std::string>> out;
  auto text = [&](const char* name, const std::string& v) { out.emplace_back(name, base::json::quote_string(v)); };
  auto flag = [&](const char* name, bool v) { out.emplace_back(name, v ? "true" : "false"); };
  auto integer = [&](const char* name, int64_t v) { out.emplace_back(name, fmt::format("{}", v)); };
  text("model", s.model);
  text("language", s.language);
  flag("tldr", s.tldr);
  text("tldrModel", s.tldrModel);
  text("fileFormat", s.fileFormat);
  text("folder", s.folder);
  flag("fileTimestamps", s.fileTimestamps);
  flag("keepAudio", s.keepAudio);
  if (!s.groupingModel.empty()) text("groupingModel", s.groupingModel);
  if (!s.tldrContext.empty()) text("tldrContext", s.tldrContext);
  integer("windowWidth", s.windowWidth);
  integer("windowHeight", s.windowHeight);
  return out;
}

// Written raw because the values are encoded already; quoting once more would turn true into the
// string "true".
void write_settings(base::json::Writer& w, const Settings& s) {
  w.begin_object();
  for (const auto& [name, value] : encoded_members(s)) w.key(name).raw(value);
  w.end_object();
}

}  // namespace settings

namespace settings {

std::string to_json(const Settings& s) {
  std::string out;
  base::json::Writer w(out);
  write_settings(w, s);
  return out;
}

}  // namespace settings
