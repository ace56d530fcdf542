/*
 * Finds web links in free text, recognises YouTube links and rewrites a link's query to start at a
 * given second. find_links passes each raw match through trim_link_end before accepting it.
 * youtube_url compares hosts after to_lower, and link_at_time uses query_part_kept to drop an old
 * start time before adding the new one.
 */
#include "server/links.h"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "base/unicode.h"

namespace server {

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    base::DecodedChar c = base::decode_char(text);
    if (!c.valid) {
      // An invalid byte is copied unchanged and skipped alone, so the loop still advances and the
      // text after it is decoded.
      out += text[0];
      text.remove_prefix(1);
      continue;
    }
    char32_t lower = c.ch < 0x80 ? static_cast<char32_t>(c.ch >= 'A' && c.ch <= 'Z' ? c.ch + 32 : c.ch)
                                 : static_cast<char32_t>(u_tolower(static_cast<UChar32>(c.ch)));
    base::append_utf8(out, lower);
    text.remove_prefix(static_cast<size_t>(c.width));
  }
  return out;
}

std::optional<base::Url> youtube_url(std::string_view source) {
  if (!base::is_web_link(source)) return std::nullopt;
  auto u = base::parse_url(source);
  if (!u) return std::nullopt;
  std::string host = to_lower(base::url_host(*u));
  static constexpr std::string_view site = "youtube.com";
  static constexpr std::string_view short_site = "youtu.be";
  // The byte before the suffix must be a dot: "m.youtube.com" passes, while "notyoutube.com" has a
  // "t" there and fails. The size test comes first so that the index can't wrap below zero.
  bool sub = host.size() > site.size() && host.ends_with(site) && host[host.size() - site.size() - 1] == '.';
  if (host == site || sub || host == short_site) return u;
  return std::nullopt;
}

bool query_part_kept(std::string_view part) {
  if (part.empty()) return false;
  // Without "=", find gives npos and the key is the whole part, so a bare "t" is dropped like
  // "t=5", while "tab=1" stays.
  std::string_view key = part.substr(0, part.find('='));
  return key != "t";
}

std::string link_at_time(base::Url url, int64_t at_seconds) {
  std::string query;
  std::string_view raw = url.raw_query;
  size_t start = 0;
  // start may equal the size, for an empty query or after a final "&"; the empty part is then
  // dropped.
  while (start <= raw.size()) {
    size_t amp = raw.find('&', start);
    std::string_view part = raw.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (query_part_kept(part)) {
      query.append(part);
      query += '&';
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  // Each kept part already ends in "&", so "v=a&t=5" at second 90 becomes "v=a&t=90s".
  query += "t=" + std::to_string(std::max<int64_t>(at_seconds, 0)) + "s";
  url.raw_query = query;
  return base::url_text_without_user(url);
}

namespace {
bool trailing_punct(std::string_view s, size_t& len) {
  // Some entries are several bytes long, so len reports the match's size and the caller cuts a
  // whole character, not one byte.
  static const std::string_view set[] = {
      ".", ",", ";", ":", "!", "?", "\"", "'", "`", "\xE2\x80\x9D", "\xE2\x80\x99", "\xC2\xBB", "\xE2\x80\xBA"};
  for (auto p : set)
    if (s.ends_with(p)) {
      len = p.size();
      return true;
    }
  return false;
}
}  // namespace

std::string trim_link_end(std::string link) {
  while (!link.empty()) {
    char last = link.back();
    char open = last == ')' ? '(' : last == ']' ? '[' : last == '}' ? '{' : 0;
    if (open) {
      auto closes = std::count(link.begin(), link.end(), last);
      auto opens = std::count(link.begin(), link.end(), open);
      // Only a surplus closing bracket goes. "x_(y))." loses the dot, then one ")" because two
      // closes exceed one open, and then stops balanced.
      if (closes > opens) {
        link.pop_back();
        continue;
      }
      break;
    }
    size_t len = 0;
    if (trailing_punct(link, len)) {
      link.resize(link.size() - len);
      continue;
    }
    break;
  }
  return link;
}

std::vector<std::string> find_links(std::string_view text) {
  // Kept for the life of the process (never destroyed under a request).
  static const RE2* pattern = new RE2("(https?://[^\\t\\n\\f\\r <>\"'`]+)");
  std::vector<std::string> out;
  re2::StringPiece input(text.data(), text.size());
  std::string match;
  while (RE2::FindAndConsume(&input, *pattern, &match)) {
    std::string link = trim_link_end(match);
    if (base::is_web_link(link)) out.push_back(std::move(link));
  }
  return out;
}

}  // namespace server
