/*
 * Finds web links in free text and rebuilds video links with a start time. Both find_links and
 * timestamped_link rely on parse_web_link to accept a candidate, so they agree on what a link is.
 * The scan first takes in everything up to a terminator, then cuts punctuation off the end, and
 * keeps the text as written.
 */
#include "text/links.h"

#include <cmath>

#include <fmt/format.h>

#include "text/format.h"
#include "text/unicode.h"

namespace velmora {

namespace {

bool is_terminator(const unicode::Char& c) {
  // Bytes that do not decode do not end a link; parse_web_link judges the result.
  if (!c.valid) return false;
  switch (c.cp) {
    case '<':
    case '>':
    case '"':
    case '\'':
    case '`': return true;
    default: return unicode::is_white_space(c.cp);
  }
}

bool is_trailing_punctuation(char c) { return std::string_view(".,!?)]}:;").find(c) != std::string_view::npos; }

}  // namespace

bool is_youtube_host(std::string_view host) {
  const std::string h = unicode::ascii_lower(host);
  // The dot in the suffix matters: "notyoutube.com" does not match, "m.youtube.com" does.
  return h == "youtube.com" || h.ends_with(".youtube.com") || h == "youtu.be";
}

std::optional<Url> parse_web_link(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return std::nullopt;
  if (url->scheme != "http" && url->scheme != "https") return std::nullopt;
  if (!url->host || url->host->empty()) return std::nullopt;
  return url;
}

std::vector<std::string> find_links(std::string_view text) {
  std::vector<std::string> links;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = text.find("http", pos);
    if (at == std::string_view::npos) break;
    std::size_t scheme_end;
    if (text.substr(at).starts_with("https://"))
      scheme_end = at + 8;
    else if (text.substr(at).starts_with("http://"))
      scheme_end = at + 7;
    else {
      pos = at + 4;
      continue;
    }
    std::size_t end = scheme_end;
    while (end < text.size()) {
      const unicode::Char c = unicode::decode_at(text, end);
      if (is_terminator(c)) break;
      end = c.end;
    }
    // Nothing follows the scheme, so there is no link to test.
    if (end == scheme_end) {
      pos = scheme_end;
      continue;
    }
    // Punctuation inside a link stays, only a run at its end goes: a link followed by ")." loses
    // both characters.
    std::size_t trimmed = end;
    while (trimmed > at && is_trailing_punctuation(text[trimmed - 1])) --trimmed;
    const std::string_view candidate = text.substr(at, trimmed - at);
    if (parse_web_link(candidate)) links.emplace_back(candidate);
    // Going on after the whole run keeps an "http" inside a link's path or query from being
    // reported as a second link.
    pos = end;
  }
  return links;
}

std::optional<std::string> timestamped_link(std::string_view link, double seconds) {
  auto url = parse_web_link(link);
  if (!url || !is_youtube_host(*url->host)) return std::nullopt;
  std::string query;
  std::string_view rest = url->query ? std::string_view(*url->query) : std::string_view();
  auto add = [&query](std::string_view piece) {
    if (!query.empty()) query += '&';
    query += piece;
  };
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    // Drops any earlier start time. With 42.7 seconds, "v=abc&t=10&list=x" becomes
    // "v=abc&list=x&t=42s"; the other pieces keep their order, and empty ones vanish.
    if (!piece.empty() && piece.substr(0, piece.find('=')) != "t") add(piece);
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  // Seconds are rounded down, and a negative start becomes 0.
  add(fmt::format("t={}s", std::max<std::int64_t>(0, saturating_whole(std::floor(seconds)))));
  const std::string port = url->port ? fmt::format(":{}", *url->port) : std::string();
  const std::string fragment =
      url->fragment && !url->fragment->empty() ? fmt::format("#{}", *url->fragment) : std::string();
  return fmt::format("{}://{}{}{}?{}{}", url->scheme, *url->host, port, url->path_text(), query, fragment);
}

}  // namespace velmora
