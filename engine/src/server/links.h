// Links in pasted text, YouTube links and the start-time link of a source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"

namespace server {

// Each character by its simple lower-case mapping (U+0130 becomes "i").
std::string to_lower(std::string_view text);

// The parsed link when the source is a YouTube link (the site's domain, a
// subdomain of it, or the short-link domain).
std::optional<base::Url> youtube_url(std::string_view source);

// False for an empty query part and for the part whose key is exactly "t".
bool query_part_kept(std::string_view part);

// The link with its query rebuilt to start at the second (0 when negative).
std::string link_at_time(base::Url url, int64_t at_seconds);

// Drops unbalanced closing brackets and trailing punctuation.
std::string trim_link_end(std::string link);

// The web links of a text, left to right, trimmed.
std::vector<std::string> find_links(std::string_view text);

}  // namespace server
