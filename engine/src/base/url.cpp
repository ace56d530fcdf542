/*
 * Splits, checks, decodes and rebuilds links held as byte strings. parse_reference is the gate: it
 * checks the text before any "#" and yields scheme and host, and parse_absolute_url and is_web_url
 * both start from its answer. parse_absolute_url then cuts the same text again to fill in user,
 * path, query and fragment, so the cutting rules of the two functions have to agree.
 * url_should_escape holds the table of bytes per part that url_escape, url_unescape and
 * valid_encoded share. url_text goes the other way, from the parts back to text.
 */
#include "base/url.h"

#include "base/unicode.h"

namespace base {

namespace {

bool is_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_hex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a byte that is_hex has accepted; other bytes fall through to the last line and give a
// meaningless value. 'f' gives 5 + 10 = 15.
unsigned char unhex(unsigned char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return static_cast<unsigned char>(c - 'A' + 10);
}

bool in(std::string_view set, unsigned char c) { return set.find(static_cast<char>(c)) != std::string_view::npos; }

// True for empty text too, which lets a bare ":" count as a port; valid_ipv4 therefore tests for
// an empty part first.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "" or ":" followed by digits.
bool valid_optional_port(std::string_view p) {
  if (p.empty()) return true;
  return p[0] == ':' && all_digits(p.substr(1));
}

// The limit of three digits comes before the sum, so v stays at 999 or less and cannot overflow. A
// trailing dot, as in "1.2.3.", leaves an empty last part and fails.
bool valid_ipv4(std::string_view s) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t j = i;
    while (j < s.size() && s[j] != '.') ++j;
    std::string_view p = s.substr(i, j - i);
    if (p.empty() || p.size() > 3 || !all_digits(p)) return false;
    if (p.size() > 1 && p[0] == '0') return false;  // no octal-looking octets
    int v = 0;
    for (char c : p) v = v * 10 + (c - '0');
    if (v > 255) return false;
    ++parts;
    if (j == s.size()) break;
    i = j + 1;
  }
  return parts == 4;
}

// Counts 16-bit groups and notes whether "::" was seen. "::1" has one group and passes because
// "::" fills the rest; "1:2:3" has three groups, no "::", and fails.
bool valid_ipv6(std::string_view s) {
  const size_t n = s.size();
  if (n == 0) return false;
  int groups = 0;
  bool dbl = false;
  size_t i = 0;
  if (s.substr(0, 2) == "::") {
    dbl = true;
    i = 2;
    if (i == n) return true;
  } else if (s[0] == ':') {
    return false;
  }
  while (true) {
    size_t j = i;
    while (j < n && s[j] != ':') ++j;
    std::string_view tok = s.substr(i, j - i);
    // Only a third colon in a row, as in ":::", gets here with an empty token, since the "::"
    // cases step over both colons.
    if (tok.empty()) return false;
    if (tok.find('.') != std::string_view::npos) {
      if (j != n || !valid_ipv4(tok)) return false;
      groups += 2;
      break;
    }
    if (tok.size() > 4) return false;
    for (char c : tok)
      if (!is_hex(static_cast<unsigned char>(c))) return false;
    ++groups;
    if (groups > 8) return false;
    if (j == n) break;
    if (j + 1 < n && s[j + 1] == ':') {
      if (dbl) return false;
      dbl = true;
      i = j + 2;
      if (i == n) break;
    } else {
      i = j + 1;
      if (i == n) return false;
    }
  }
  // "::" has to stand for at least one group, so at most seven may be written beside it.
  return dbl ? groups <= 7 : groups == 8;
}

// "%" passes here without a look at its digits; parse_reference decodes name and password
// afterwards to check them.
bool valid_userinfo(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_alnum(c)) continue;
    if (!in("-._:~!$&'()*+,;=%@", c)) return false;
  }
  return true;
}

// Every byte is allowed in an already-escaped text of that part.
bool valid_encoded(std::string_view s, EscapeMode mode) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // These pass even where url_escape would encode them, so a path written as "/a[1]" can be
    // kept. Hex digits after "%" are not checked here; url_text does that by decoding the text as
    // well.
    if (in("!$%&'()*+,:;=@[]", c)) continue;
    if (url_should_escape(c, mode)) return false;
  }
  return true;
}

// Takes the authority without its user part and returns the decoded host with its port. An empty
// host is no failure and comes back as "", so callers that need a host test for it.
std::optional<std::string> parse_host(std::string_view h, std::string_view scheme) {
  const size_t lb = h.rfind('[');
  if (lb != std::string_view::npos && lb != 0) return std::nullopt;
  if (!h.empty() && h[0] == '[') {
    const size_t rb = h.rfind(']');
    if (rb == std::string_view::npos) return std::nullopt;
    const std::string_view colon_port = h.substr(rb + 1);
    if (!valid_optional_port(colon_port)) return std::nullopt;
    const std::string_view literal = h.substr(1, rb - 1);
    std::string joined;
    // The zone starts at an escaped "%" and has looser rules than the address, so the two are
    // decoded apart: "fe80::1%25eth0" becomes "fe80::1" and "%eth0", then "fe80::1%eth0".
    const size_t zone = literal.find("%25");
    if (zone != std::string_view::npos) {
      auto a = url_unescape(literal.substr(0, zone), EscapeMode::Host);
      auto b = url_unescape(literal.substr(zone), EscapeMode::Zone);
      if (!a || !b) return std::nullopt;
      joined = *a + *b;
    } else {
      auto a = url_unescape(literal, EscapeMode::Host);
      if (!a) return std::nullopt;
      joined = *a;
    }
    if (!valid_ip_literal(joined)) return std::nullopt;
    auto port = url_unescape(colon_port, EscapeMode::Host);
    if (!port) return std::nullopt;
    return "[" + joined + "]" + *port;
  }
  const size_t first = h.find(':');
  if (first != std::string_view::npos) {
    const size_t last = h.rfind(':');
    const bool web = scheme == "http" || scheme == "https";
    // For http and https the port starts at the first colon, so "a:b:80" fails on ":b:80"; other
    // schemes look only at the last one and accept ":80".
    const size_t port_at = (first != last && web) ? first : last;
    if (!valid_optional_port(h.substr(port_at))) return std::nullopt;
  }
  return url_unescape(h, EscapeMode::Host);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// Letters and digits stay bare in all parts; beyond them, each mode lists the bytes it leaves
// alone. The path list lacks "?", and the user list lacks ":", "/" and "@", because those would
// end the part early when read back. Bytes from 0x80 up are in no list.
bool url_should_escape(unsigned char c, EscapeMode mode) {
  if (is_alnum(c)) return false;
  switch (mode) {
    case EscapeMode::Host:
    case EscapeMode::Zone: return !in("-._~!$&'()*+,;=:[]<>\"", c);
    case EscapeMode::Path: return !in("-._~$&+,/:;=@", c);
    case EscapeMode::Fragment: return !in("-._~$&+,/:;=?@!()*", c);
    case EscapeMode::UserPassword: return !in("-._~$&+,;=", c);
  }
  return true;
}

// Works byte by byte, so "é" in UTF-8 gives "%C3%A9". "%" is in no list and becomes "%25", so pass
// decoded text only: escaped text would be escaped twice.
std::string url_escape(std::string_view s, EscapeMode mode) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (url_should_escape(c, mode)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

// Returns nothing on a cut-off or non-hex escape. "+" stays "+" in all modes; it is not read as a
// space.
std::optional<std::string> url_unescape(std::string_view s, EscapeMode mode) {
  const bool hostish = mode == EscapeMode::Host || mode == EscapeMode::Zone;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      const auto h1 = static_cast<unsigned char>(s[i + 1]);
      const auto h2 = static_cast<unsigned char>(s[i + 2]);
      if (!is_hex(h1) || !is_hex(h2)) return std::nullopt;
      const auto v = static_cast<unsigned char>(unhex(h1) << 4 | unhex(h2));
      const bool pct25 = s.substr(i, 3) == "%25";
      // In a host only bytes from 0x80 up may be written as escapes, so "%C3%A9" decodes while
      // "%41" fails; "%25" is the one exception.
      if (mode == EscapeMode::Host && v < 0x80 && !pct25) return std::nullopt;
      // A zone may also escape ASCII that a host could carry bare, and a space: "%41" and "%20"
      // pass, "%2F" fails.
      if (mode == EscapeMode::Zone && !pct25 && v != ' ' && url_should_escape(v, EscapeMode::Host)) return std::nullopt;
      out += static_cast<char>(v);
      i += 2;
      continue;
    }
    if (hostish && c < 0x80 && url_should_escape(c, mode)) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

// Takes decoded text, where the zone starts at a plain "%": "fe80::1%eth0" is judged by "fe80::1".
// The zone may not be empty.
bool valid_ip_literal(std::string_view s) {
  if (!is_valid_utf8(s)) return false;
  const size_t pct = s.find('%');
  if (pct != std::string_view::npos) {
    if (pct + 1 >= s.size()) return false;
    s = s.substr(0, pct);
  }
  return valid_ipv6(s);
}

// Expects the fragment to be cut off already. User part and path are decoded just to refuse bad
// escapes, and the results are dropped. A relative reference succeeds with both fields empty or
// only the host set.
std::optional<ReferenceParts> parse_reference(std::string_view u) {
  for (char ch : u) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  if (u == "*") return ReferenceParts{};
  ReferenceParts out;
  std::string_view rest = u;
  if (!u.empty()) {
    const auto c0 = static_cast<unsigned char>(u[0]);
    if ((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z')) {
      size_t i = 1;
      while (i < u.size()) {
        const auto c = static_cast<unsigned char>(u[i]);
        if (is_alnum(c) || c == '+' || c == '-' || c == '.') {
          ++i;
          continue;
        }
        break;
      }
      if (i < u.size() && u[i] == ':') {
        out.scheme = ascii_lower(u.substr(0, i));
        rest = u.substr(i + 1);
      }
    } else if (c0 == ':') {
      return std::nullopt;
    }
  }
  const size_t q = rest.find('?');
  if (!rest.empty() && rest.back() == '?' && q == rest.size() - 1)
    rest.remove_suffix(1);
  else if (q != std::string_view::npos)
    rest = rest.substr(0, q);

  // "mailto:a" ends here: without a "/" after the scheme there is no host to read.
  if (!out.scheme.empty() && (rest.empty() || rest[0] != '/')) return out;
  // Without a scheme, a colon in the first segment could be taken for the end of one, so "1a:b" is
  // refused while "./1a:b" passes.
  if (out.scheme.empty()) {
    const std::string_view seg = rest.substr(0, rest.find('/'));
    if (seg.find(':') != std::string_view::npos) return std::nullopt;
  }
  std::string_view path = rest;
  if (rest.substr(0, 2) == "//" && (!out.scheme.empty() || rest.substr(0, 3) != "///")) {
    std::string_view authority = rest.substr(2);
    const size_t slash = authority.find('/');
    path = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    if (slash != std::string_view::npos) authority = authority.substr(0, slash);
    // The last "@" divides, so "a@b@h" has the user "a@b" and the host "h".
    const size_t at = authority.rfind('@');
    std::string_view host_part = at == std::string_view::npos ? authority : authority.substr(at + 1);
    auto host = parse_host(host_part, out.scheme);
    if (!host) return std::nullopt;
    out.host = std::move(*host);
    if (at != std::string_view::npos) {
      const std::string_view user = authority.substr(0, at);
      if (!user.empty()) {
        if (!valid_userinfo(user)) return std::nullopt;
        const size_t colon = user.find(':');
        if (!url_unescape(user.substr(0, colon), EscapeMode::UserPassword)) return std::nullopt;
        if (colon != std::string_view::npos && !url_unescape(user.substr(colon + 1), EscapeMode::UserPassword))
          return std::nullopt;
      }
    }
  }
  if (!url_unescape(path, EscapeMode::Path)) return std::nullopt;
  return out;
}

bool is_web_url(std::string_view text) {
  // Without a "#" this is npos, and substr then takes the whole text.
  const size_t hash = text.find('#');
  auto ref = parse_reference(text.substr(0, hash));
  if (!ref) return false;
  if (hash != std::string_view::npos && !url_unescape(text.substr(hash + 1), EscapeMode::Fragment)) return false;
  return (ref->scheme == "http" || ref->scheme == "https") && !ref->host.empty();
}

std::optional<Url> parse_absolute_url(std::string_view text) {
  const size_t hash = text.find('#');
  const std::string_view before = text.substr(0, hash);
  const std::string_view raw_fragment = hash == std::string_view::npos ? std::string_view() : text.substr(hash + 1);
  auto ref = parse_reference(before);
  if (!ref || ref->scheme.empty() || ref->host.empty()) return std::nullopt;
  Url u;
  u.scheme = std::move(ref->scheme);
  u.host = std::move(ref->host);

  // The scheme is known not to be empty, so the first ":" is the one that ends it.
  std::string_view rest = before.substr(before.find(':') + 1);
  const size_t q = rest.find('?');
  if (!rest.empty() && rest.back() == '?' && q == rest.size() - 1) {
    u.force_query = true;
    rest.remove_suffix(1);
  } else if (q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) != "//") return std::nullopt;
  std::string_view authority = rest.substr(2);
  const size_t slash = authority.find('/');
  const std::string_view raw_path = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
  if (slash != std::string_view::npos) authority = authority.substr(0, slash);

  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view user = authority.substr(0, at);
    const size_t colon = user.find(':');
    auto name = url_unescape(user.substr(0, colon), EscapeMode::UserPassword);
    if (!name) return std::nullopt;
    Userinfo info{std::move(*name), std::nullopt};
    // "u:@h" gives an empty password and "u@h" an absent one; url_text writes the colon only for
    // the first.
    if (colon != std::string_view::npos) {
      auto pw = url_unescape(user.substr(colon + 1), EscapeMode::UserPassword);
      if (!pw) return std::nullopt;
      info.password = std::move(*pw);
    }
    u.user = std::move(info);
  }

  auto path = url_unescape(raw_path, EscapeMode::Path);
  if (!path) return std::nullopt;
  u.path = std::move(*path);
  // "/a%20b" decodes to "/a b" and escapes back to the same text, so raw_path stays empty.
  // "/a%2Fb" decodes to "/a/b", which would lose the escaped slash, so the written form is kept.
  if (url_escape(u.path, EscapeMode::Path) != raw_path) u.raw_path = std::string(raw_path);

  auto frag = url_unescape(raw_fragment, EscapeMode::Fragment);
  if (!frag) return std::nullopt;
  u.fragment = std::move(*frag);
  if (url_escape(u.fragment, EscapeMode::Fragment) != raw_fragment) u.raw_fragment = std::string(raw_fragment);
  return u;
}

std::string url_hostname(const Url& u) {
  std::string h = to_valid_utf8(u.host);
  // In "[::1]" the text after the last colon is "1]", not all digits, so the address stays whole;
  // "[::1]:80" loses ":80" first and its brackets next.
  const size_t colon = h.rfind(':');
  if (colon != std::string::npos && all_digits(std::string_view(h).substr(colon + 1))) h.resize(colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return h;
}

std::string url_text(const Url& u) {
  std::string out = u.scheme + "://";
  if (u.user) {
    out += url_escape(u.user->username, EscapeMode::UserPassword);
    if (u.user->password) out += ":" + url_escape(*u.user->password, EscapeMode::UserPassword);
    out += '@';
  }
  out += url_escape(u.host, EscapeMode::Host);
  // The written form counts only while it still decodes to path; if path was changed after
  // parsing, raw_path is ignored and path is escaped afresh.
  std::string path;
  if (!u.raw_path.empty() && valid_encoded(u.raw_path, EscapeMode::Path) &&
      url_unescape(u.raw_path, EscapeMode::Path) == u.path)
    path = u.raw_path;
  else if (u.path == "*")
    path = "*";
  else
    path = url_escape(u.path, EscapeMode::Path);
  // Without this slash a path such as "a" would run into the host.
  if (!path.empty() && path[0] != '/') out += '/';
  out += path;
  if (u.force_query || !u.raw_query.empty()) out += "?" + u.raw_query;
  if (!u.fragment.empty()) {
    out += '#';
    if (!u.raw_fragment.empty() && valid_encoded(u.raw_fragment, EscapeMode::Fragment) &&
        url_unescape(u.raw_fragment, EscapeMode::Fragment) == u.fragment)
      out += u.raw_fragment;
    else
      out += url_escape(u.fragment, EscapeMode::Fragment);
  }
  return out;
}

std::string url_text_without_user(const Url& u) {
  Url copy = u;
  copy.user.reset();
  return url_text(copy);
}

std::string strip_url_user(std::string_view text) {
  auto u = parse_absolute_url(text);
  if (!u || !u->user) return std::string(text);
  // Cut the user part out of the text as written, so nothing else changes.
  const size_t start = text.find("//") + 2;
  size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  const size_t at = text.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return url_text_without_user(*u);
  std::string out(text.substr(0, start));
  out.append(text.substr(start + at + 1));
  return out;
}

}  // namespace base
