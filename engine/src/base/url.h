// URL references: a validating parser, percent-escaping per part of a link,
// web-link test, the parts of an absolute link and its text form. Texts are
// byte strings; a failure is an absent result (callers word the error).
// These are Go-style parsing rules, which the engine's links need; the app's
// core/src/text/url.h follows the WHATWG parser instead, so the two stay apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

enum class EscapeMode { Host, Zone, Path, Fragment, UserPassword };

struct Userinfo {
  std::string username;
  std::optional<std::string> password;
};

struct Url {
  std::string scheme;  // lower case
  std::string host;    // decoded, with ":port" when written, "[v6]" bracketed
  std::optional<Userinfo> user;
  std::string path;       // decoded
  std::string raw_path;   // as written, only when it differs from escape(path)
  std::string raw_query;  // after the first "?", never decoded
  bool force_query = false;
  std::string fragment;  // decoded
  std::string raw_fragment;
};

struct ReferenceParts {
  std::string scheme;
  std::string host;
};

bool url_should_escape(unsigned char c, EscapeMode mode);
std::string url_escape(std::string_view s, EscapeMode mode);
std::optional<std::string> url_unescape(std::string_view s, EscapeMode mode);
// The text between the brackets of an IPv6 host (with an optional "%zone").
bool valid_ip_literal(std::string_view s);

std::optional<ReferenceParts> parse_reference(std::string_view u);
// An http or https link with a host.
bool is_web_url(std::string_view text);
std::optional<Url> parse_absolute_url(std::string_view text);
// The host without its port and without IPv6 brackets.
std::string url_hostname(const Url& u);
// The link as text, user part included (only for the download itself).
std::string url_text(const Url& u);
// The link as text without its user part: the form to store, log or show.
std::string url_text_without_user(const Url& u);
// For any input text: when it is an absolute link with a user part, the link
// without it; otherwise the text unchanged.
std::string strip_url_user(std::string_view text);

// Names used by the pipeline and server callers.
inline std::optional<Url> parse_url(std::string_view text) { return parse_absolute_url(text); }
inline std::string url_host(const Url& u) { return url_hostname(u); }
inline bool is_web_link(std::string_view text) { return is_web_url(text); }

}  // namespace base
