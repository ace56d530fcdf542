#pragma once
// Web links: the one acceptance test, finding links in free text and video
// links that start at a given second.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/url.h"

namespace velmora {

// An absolute http or https URL with a non-empty host.
std::optional<Url> parse_web_link(std::string_view text);

// The links in a text, as written there, in order.
std::vector<std::string> find_links(std::string_view text);

// The video-service link rebuilt to start at `seconds`; nothing for other sites.
std::optional<std::string> timestamped_link(std::string_view link, double seconds);

// The video service's hosts: its main domain, any subdomain of it, and its
// short-link domain. `host` is compared in lower case.
bool is_youtube_host(std::string_view host);

}  // namespace velmora
