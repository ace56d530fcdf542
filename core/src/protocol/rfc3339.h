// RFC 3339 date-times as the engine writes them, for the protocol's
// timestamps and the library's "transcribed" texts. A year outside 0..9999
// is written with its sign (the engine's own texts pad to four digits).
#pragma once

#include <string>
#include <string_view>

#include "protocol/records.h"

namespace velmora {

// "2024-05-01T10:00:00+02:00", also with "t" or a blank for "T", an
// optional fraction of a second, and "Z"/"z" or a numeric offset under
// 24 hours. The offset is kept. Errors are one of: "input is out of range",
// "no possible date and time matching input", "input is not enough for
// unique date and time", "input contains invalid characters", "premature
// end of input", "trailing input", "bad or unsupported format string".
Result<DateTime> parse_rfc3339(std::string_view text);

// Whole seconds in the held offset: "2024-05-01T16:30:17+02:00", "…Z" for
// a zero offset.
std::string format_rfc3339(const DateTime& t);

// The wire text of no time.
inline constexpr std::string_view zero_time_text = "0001-01-01T00:00:00Z";

}  // namespace velmora
