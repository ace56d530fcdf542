/*
 * Parses a URL, alone or against a base, into the parts of a Url, and joins such parts back into
 * text. parse_url runs a state machine over decoded code points: scheme, credentials, host, port,
 * path segments and query gather in one buffer until a delimiter ends them, and are then stored,
 * mostly percent-encoded. Host text goes through parse_host, which tells IPv6, IPv4, domain and
 * opaque hosts apart and returns their serialized form, so href can append it as it is. A failure
 * in any step ends the parse with nullopt. Apart from the IDNA converter, which is created once,
 * calls share no state.
 */
#include "text/url.h"

#include <array>
#include <memory>

#include <unicode/bytestream.h>
#include <unicode/idna.h>
#include <unicode/uidna.h>

#include "text/unicode.h"

namespace velmora {

namespace {

// Lies above U+10FFFF, so no decoded character equals it. It also fails the digit, letter and hex
// tests, which lets scanning loops stop at the end without a separate check.
constexpr char32_t kEof = 0xFFFFFFFF;

enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Tells whether a byte must be percent-encoded in the given part of a URL. The checks run from the
// smallest set to the largest, and each set returns as soon as its own characters are tested, so
// their order matters. The percent sign is in none of the sets: escapes already in the input are
// kept and not encoded twice.
bool in_set(unsigned char b, Set set) {
  if (b < 0x20 || b > 0x7E) return true;
  if (set == Set::C0) return false;
  auto one_of = [b](std::string_view chars) { return chars.find(static_cast<char>(b)) != std::string_view::npos; };
  if (set == Set::Fragment) return one_of(" \"<>`");
  // The query sets hold # but not the backtick, so they do not build on the fragment set, which
  // returned above.
  if (one_of(" \"#<>")) return true;
  if (set == Set::Query) return false;
  if (set == Set::SpecialQuery) return b == '\'';
  if (one_of("?^`{}")) return true;
  if (set == Set::Path) return false;
  return one_of("/:;=@[\\]|");
}

void percent_encode_byte(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

// Works on the UTF-8 bytes of the character, so one character can give several escapes: U+00E9 is
// C3 A9 and becomes %C3%A9.
void encode(std::string& out, char32_t c, Set set) {
  std::string bytes = unicode::to_utf8(c);
  for (unsigned char b : bytes) {
    if (in_set(b, set))
      percent_encode_byte(out, b);
    else
      out += static_cast<char>(b);
  }
}

std::string encode_all(std::u32string_view text, Set set) {
  std::string out;
  for (char32_t c : text) encode(out, c, set);
  return out;
}

std::string utf8_of(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) unicode::append_utf8(out, c);
  return out;
}

// Takes a full code point and returns -1 for anything that is not a hex digit, the end marker
// included.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// A percent sign without two hex digits after it is copied literally, so "%4" and "%zz" stay as
// they are. The result is raw bytes and may not be valid UTF-8.
std::string percent_decode(std::string_view input) {
  std::string out;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && hex_value(static_cast<unsigned char>(input[i + 1])) >= 0 &&
        hex_value(static_cast<unsigned char>(input[i + 2])) >= 0) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(input[i + 2])));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

bool is_forbidden_host(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Stricter than the opaque host check: it adds the remaining control characters, DEL and the
// percent sign.
bool is_forbidden_domain(char32_t c) { return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// IPv4 number: decimal, 0x hexadecimal or 0 octal. Values beyond 32 bits
// saturate (they fail later anyway).
std::optional<std::uint64_t> ipv4_number(std::string_view input) {
  // An empty part is an error, unlike a bare "0x", which counts as 0 below.
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char ch : input) {
    const int d = hex_value(static_cast<unsigned char>(ch));
    if (d < 0 || d >= radix) return std::nullopt;
    // Once the value reaches 2^40 it stops growing, which rules out overflow and still exceeds the
    // largest limit in parse_ipv4, 2^32. The digits that follow are still checked.
    if (value < (std::uint64_t{1} << 40)) value = value * radix + d;
  }
  return value;
}

// Returns at least one part, an empty one for empty input, so callers may use back() directly. The
// parts are views into s.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a domain has to be an IPv4 address. One trailing dot is ignored, so "1.2.3.4."
// qualifies.
bool ends_in_number(std::string_view input) {
  std::vector<std::string_view> parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // All-digit parts count even when they are no valid number: "a.09" is taken as numeric here, and
  // parse_ipv4 then rejects it instead of letting it pass as a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

// Accepts one to four parts, where the last one fills all the bytes the others leave. "127.1" has
// a limit of 2^24 for its last part and gives 1 + (127 << 24), which is 127.0.0.1.
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every part but the last stands for exactly one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  const std::size_t count = numbers.size();
  // With four parts the last must be below 2^8, with one part below 2^32. count is 1 to 4 here, so
  // the shift stays between 8 and 32.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

// Takes the text between the brackets. Pieces are stored from the left as they are read, and
// compress remembers the index just after a "::"; the pieces from there on are moved to the right
// end at the close.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> char32_t { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof; };
  // A leading colon is valid only as part of "::".
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    // A colon at the start of a piece is the second one of "::", since the first was consumed
    // after the previous piece. Only one such gap is allowed. It takes up a piece itself, so it
    // stands for at least one zero piece.
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != kEof && hex_value(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // A dot shows that the digits just read were decimal and not hex, so p goes back to read them
    // again as the start of an IPv4 tail.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      // The tail fills two pieces, so at most six may come before it.
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (!unicode::is_ascii_digit(at(p))) return std::nullopt;
        while (unicode::is_ascii_digit(at(p))) {
          const int number = static_cast<int>(at(p) - '0');
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the end promises a piece that never comes.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces read after "::" to the end by swapping them with zeros, last one first. For
  // "1::2" the 2 was stored at index 2 with piece at 3, so one swap puts it at index 7.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // The strict comparison keeps the first of equal runs, and best starting at 1 leaves a lone
    // zero uncompressed. 1:0:0:2:0:0:0:3 becomes [1:0:0:2::3].
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // The piece before the run has already written its colon, so one more makes "::"; at the
      // start both must be written.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    unsigned v = a[i];
    // A do loop, so that a zero piece still prints one digit.
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Creates the converter on first use and returns the same one from then on; static initialization
// runs once even with several threads. A failure is remembered too: the result then stays null,
// and each domain lookup fails.
const icu::IDNA* idna() {
  static const std::unique_ptr<icu::IDNA> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::IDNA> p(icu::IDNA::createUTS46Instance(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        status));
    if (U_FAILURE(status)) p.reset();
    return p;
  }();
  return instance.get();
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  const icu::IDNA* converter = idna();
  if (converter == nullptr) return std::nullopt;
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  icu::IDNAInfo info;
  UErrorCode status = U_ZERO_ERROR;
  converter->nameToASCII_UTF8(icu::StringPiece(domain.data(), static_cast<int32_t>(domain.size())), sink, info, status);
  if (U_FAILURE(status)) return std::nullopt;
  // Hyphen placement and DNS lengths are not checked for URLs.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.getErrors() & ~kIgnored) != 0) return std::nullopt;
  // Since empty labels are let through by the mask, an empty result has to be refused here.
  if (out.empty()) return std::nullopt;
  // Checked on the converted name, because percent-decoding and mapping can bring in forbidden
  // characters: "a%2Fb" arrives here with a real slash.
  for (unsigned char c : out)
    if (is_forbidden_domain(c)) return std::nullopt;
  return out;
}

// Hosts of non-special schemes are neither percent-decoded nor mapped. Forbidden characters fail,
// and only controls and non-ASCII are escaped, so letter case and existing escapes stay as
// written.
std::optional<Host> parse_opaque_host(std::string_view input) {
  std::string out;
  for (const unicode::Char& c : unicode::decode(input)) {
    if (is_forbidden_host(c.cp)) return std::nullopt;
    encode(out, c.cp, Set::C0);
  }
  return Host{HostKind::Opaque, out};
}

// Accepts "C:" and, unless normalized_only is set, "C|".
bool is_windows_drive_letter(std::u32string_view s, bool normalized_only = false) {
  return s.size() == 2 && unicode::is_ascii_alpha(s[0]) && (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

bool is_windows_drive_letter(std::string_view s, bool normalized_only = false) {
  return s.size() == 2 && unicode::is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

// The letter and its colon or bar must end the input or be followed by a delimiter: "C:/x"
// matches, "C:x" does not. A p near or at the end simply gives false.
bool starts_with_windows_drive_letter(const std::vector<char32_t>& cps, std::size_t p) {
  if (p + 2 > cps.size()) return false;
  if (!is_windows_drive_letter(std::u32string_view(&cps[p], 2))) return false;
  if (p + 2 == cps.size()) return true;
  const char32_t c = cps[p + 2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Schemes without an entry, "file" among them, give nullopt, which equals no port number.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Escaped dots count as dots, in either letter case, so "%2E" cannot slip through as an ordinary
// segment.
bool is_single_dot(std::string_view s) { return s == "." || unicode::ascii_lower(s) == "%2e"; }

bool is_double_dot(std::string_view s) {
  const std::string l = unicode::ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_windows_drive_letter(url.path[0], true)) return;
  if (!url.path.empty()) url.path.pop_back();
}

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment
};

}  // namespace

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool Url::special() const { return is_special_scheme(scheme); }

// Each segment gets a slash in front, so an empty last segment gives a trailing slash and a path
// without segments gives an empty text.
std::string Url::path_text() const {
  if (opaque_path) return opaque;
  std::string out;
  for (const std::string& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += path_text();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Brackets mean IPv6 for every scheme, and the text must also end in one. Otherwise non-special
// schemes take the opaque route, and special ones are decoded, mapped to ASCII and then tested for
// IPv4.
std::optional<Host> parse_host(std::string_view input, bool not_special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return Host{HostKind::IPv6, serialize_ipv6(*address)};
  }
  if (not_special) return parse_opaque_host(input);
  if (input.empty()) return std::nullopt;
  // Decoding comes first, so that escaped characters take part in the mapping; bytes that do not
  // form UTF-8 become U+FFFD.
  const std::string domain = unicode::sanitize_utf8(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  // Tested after the mapping, so digits written as escapes or in compatibility forms are seen. A
  // numeric-looking name that is no IPv4 address fails and does not fall back to a domain.
  if (ends_in_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::nullopt;
    return Host{HostKind::IPv4, serialize_ipv4(*v4)};
  }
  return Host{HostKind::Domain, *ascii};
}

std::optional<Url> parse_url(std::string_view raw) { return parse_url(raw, nullptr); }

std::optional<Url> parse_url(std::string_view raw, const Url& base) { return parse_url(raw, &base); }

// The base may be null, in which case only input with its own scheme can succeed. What is taken
// from the base is copied, so the result does not depend on its lifetime.
std::optional<Url> parse_url(std::string_view raw, const Url* base) {
  // Leading and trailing C0 controls and spaces go, and so do all tabs and
  // newlines inside.
  std::vector<char32_t> all;
  for (const unicode::Char& c : unicode::decode(raw)) all.push_back(c.cp);
  std::size_t first = 0, last = all.size();
  while (first < last && all[first] <= 0x20) ++first;
  while (last > first && all[last - 1] <= 0x20) --last;
  std::vector<char32_t> cps;
  cps.reserve(last - first);
  for (std::size_t i = first; i < last; ++i)
    if (all[i] != 0x09 && all[i] != 0x0A && all[i] != 0x0D) cps.push_back(all[i]);

  Url url;
  State state = State::SchemeStart;
  // Shared by the states. Each one clears it before moving on, except where a later state is meant
  // to take over its content.
  std::u32string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(cps.size());
  auto cp_at = [&](std::ptrdiff_t i) -> char32_t { return i >= 0 && i < n ? cps[i] : kEof; };

  // p advances after every round, so "--p" hands the same character to the next state and "++p"
  // skips one more. It is signed because the scheme state restarts the input by setting it to -1.
  for (std::ptrdiff_t p = 0;; ++p) {
    const char32_t c = cp_at(p);
    switch (state) {
      case State::SchemeStart:
        if (unicode::is_ascii_alpha(c)) {
          buffer += static_cast<char32_t>(unicode::ascii_lower(static_cast<char>(c)));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;
      case State::Scheme:
        if (unicode::is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
          buffer += static_cast<char32_t>(unicode::ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.scheme = utf8_of(buffer);
          buffer.clear();
          // Picks the route by scheme. "file" has its own rules; a special scheme equal to the
          // base's may still be relative, as in "http:page"; other special schemes need an
          // authority. The rest have an authority or a path list only after a slash, and otherwise
          // an opaque path, as in "mailto:x".
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.special() && base != nullptr && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (cp_at(p + 1) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          // Not a scheme after all: start over as a relative reference.
          buffer.clear();
          state = State::NoScheme;
          p = -1;
        }
        break;
      case State::NoScheme:
        // A relative reference needs a base, and a base with an opaque path can only take a new
        // fragment.
        if (base == nullptr || (base->opaque_path && c != '#')) return std::nullopt;
        if (base->opaque_path) {
          url.scheme = base->scheme;
          url.opaque_path = true;
          url.opaque = base->opaque;
          url.query = base->query;
          url.fragment = "";
          state = State::Fragment;
        } else {
          state = base->scheme == "file" ? State::File : State::Relative;
          --p;
        }
        break;
      case State::SpecialRelativeOrAuthority:
        if (c == '/' && cp_at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;
      // Reached only with a base, since the states leading here have checked for one.
      case State::Relative:
        url.scheme = base->scheme;
        if (c == '/' || (url.special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.host_kind = base->host_kind;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = State::Path;
            --p;
          }
        }
        break;
      case State::RelativeSlash:
        if (url.special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          // A single slash keeps the base's authority but starts a new path, so neither path nor
          // query is copied.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.host_kind = base->host_kind;
          url.port = base->port;
          state = State::Path;
          --p;
        }
        break;
      // Missing slashes are tolerated: "https:example.com" without a matching base still goes on
      // to read an authority.
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && cp_at(p + 1) == '/')
          ++p;
        else
          --p;
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::Authority:
        if (c == '@') {
          // An earlier @ turns out to belong to the credentials, so it is put back in escaped
          // form: "a@b@c" gives the user name "a%40b" and the host "c".
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t b : buffer) {
            // Only the first colon separates name from password and is dropped; later ones are
            // escaped, so "u:p:q@" gives the password "p%3Aq".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode(password_token_seen ? url.password : url.username, b, Set::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          // Credentials must be followed by a host.
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // The text since the last @ was the host after all. Going back by its length plus one,
          // with the loop's own step, lands on its first character. This works because the buffer
          // holds one entry for each input character read since then.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += c;
        }
        break;
      case State::Host:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(utf8_of(buffer), !url.special());
          if (!host) return std::nullopt;
          url.host = host->text;
          url.host_kind = host->kind;
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return std::nullopt;
          if (buffer.empty()) {
            url.host = "";
            url.host_kind = HostKind::Empty;
          } else {
            auto host = parse_host(utf8_of(buffer), !url.special());
            if (!host) return std::nullopt;
            url.host = host->text;
            url.host_kind = host->kind;
          }
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += c;
        }
        break;
      case State::Port:
        if (unicode::is_ascii_digit(c)) {
          buffer += c;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          // A colon with no digits after it leaves the port unset.
          if (!buffer.empty()) {
            std::uint32_t value = 0;
            for (char32_t d : buffer) {
              value = value * 10 + (d - '0');
              // Checked after each digit, so a long run of digits cannot overflow value.
              if (value > 65535) return std::nullopt;
            }
            if (default_port(url.scheme) == value)
              url.port.reset();
            else
              url.port = static_cast<std::uint16_t>(value);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;
      case State::File:
        url.scheme = "file";
        url.host = "";
        url.host_kind = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base != nullptr && base->scheme == "file") {
          url.host = base->host;
          url.host_kind = base->host_kind;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            // A reference that brings its own drive letter replaces the whole base path; any other
            // one replaces only the last segment.
            if (!starts_with_windows_drive_letter(cps, static_cast<std::size_t>(p)))
              shorten_path(url);
            else
              url.path.clear();
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base != nullptr && base->scheme == "file") {
            url.host = base->host;
            url.host_kind = base->host_kind;
            if (!starts_with_windows_drive_letter(cps, static_cast<std::size_t>(p)) && !base->path.empty() &&
                is_windows_drive_letter(std::string_view(base->path[0]), true))
              url.path.push_back(base->path[0]);
          }
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(std::u32string_view(buffer))) {
            // A drive letter is the path's first segment, not a host; the
            // buffer carries over into the path state.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = "";
            url.host_kind = HostKind::Empty;
            state = State::PathStart;
          } else {
            auto host = parse_host(utf8_of(buffer), false);
            if (!host) return std::nullopt;
            // In a file URL, localhost means the same as no host, so it is stored as empty.
            if (host->text == "localhost") {
              url.host = "";
              url.host_kind = HostKind::Empty;
            } else {
              url.host = host->text;
              url.host_kind = host->kind;
            }
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += c;
        }
        break;
      case State::PathStart:
        if (url.special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path:
        if (c == kEof || c == '/' || (url.special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (url.special() && c == '\\');
          const std::string segment = encode_all(buffer, Set::Path);
          // Compared after encoding, which leaves dots and percent signs alone, so "%2e%2e" is
          // recognized too.
          if (is_double_dot(segment)) {
            shorten_path(url);
            // A dot segment at the end leaves an empty segment behind to keep the trailing slash:
            // "/a/b/.." becomes "/a/".
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(segment)) {
            if (!slash) url.path.emplace_back();
          } else {
            std::string s = segment;
            // Only the first segment can be a drive letter; its bar is normalized here, so "C|" is
            // stored as "C:" and later checks can ask for the colon form.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(std::string_view(s))) s[1] = ':';
            url.path.push_back(std::move(s));
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer += c;
        }
        break;
      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c == ' ') {
          // A space stays a space unless a query or fragment follows it,
          // where it would read as the end of the path.
          const char32_t next = cp_at(p + 1);
          url.opaque += next == '?' || next == '#' ? "%20" : " ";
        } else if (c != kEof) {
          encode(url.opaque, c, Set::C0);
        }
        break;
      case State::Query:
        // Encoded once the query is complete. Special schemes also escape the apostrophe, so
        // "it's" becomes "it%27s". The states that lead here set query to an empty string first,
        // which the dereference relies on.
        if (c == '#' || c == kEof) {
          *url.query += encode_all(buffer, url.special() ? Set::SpecialQuery : Set::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer += c;
        }
        break;
      case State::Fragment:
        // Here too the optional was filled before the state was entered. Another # is ordinary
        // text in a fragment and is not escaped.
        if (c != kEof) encode(*url.fragment, c, Set::Fragment);
        break;
    }
    // A state that wants the end marker handled by its successor has moved p back below n, so the
    // loop runs again. It stops only when a state has consumed the marker.
    if (c == kEof && p >= n) break;
  }
  return url;
}

}  // namespace velmora
