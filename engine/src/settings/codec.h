// JSON forms of the settings records: the decoders (for the settings file
// and for the settings and patch members of requests) and the writer.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/decoder.h"
#include "base/json/encoder.h"
#include "settings/settings.h"

namespace settings {

inline constexpr std::string_view settings_short_name = "Settings";
inline constexpr std::string_view settings_type = "settings.Settings";
inline constexpr std::string_view patch_short_name = "Patch";
inline constexpr std::string_view patch_type = "settings.Patch";

// The twelve member names in field order.
const base::json::FieldTable& settings_fields();
// The ten patchable member names.
const base::json::FieldTable& patch_fields();

// Decodes an object into `s` (null leaves it as it is). KeepFirst skips a
// member of the wrong type, remembers the first such error in *first_error
// and goes on; Stop returns it.
base::Status decode_settings_record(base::json::Decoder& d, std::string_view type_text, Settings& s,
                                    base::json::Mode mode = base::json::Mode::Stop,
                                    base::Status* first_error = nullptr);
// Absent and null members stay absent.
base::Status decode_patch_record(base::json::Decoder& d, std::string_view type_text, Patch& p);

// Whole-input decoding of a text, starting from `s` as given.
base::Status decode_settings(std::string_view text, Settings& s);
base::Status decode_patch(std::string_view text, Patch& p);

// (member name, JSON value) of every member written, in field order;
// groupingModel and tldrContext left out when empty.
std::vector<std::pair<std::string, std::string>> encoded_members(const Settings& s);
// The compact object as a value of `w` (e.g. after w.key("settings")).
void write_settings(base::json::Writer& w, const Settings& s);

}  // namespace settings
