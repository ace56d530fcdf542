#pragma once
// A URL parser of our own following the WHATWG URL Standard. Hosts of
// special schemes go through IDNA (UTS #46). The engine parses links by
// Go's rules instead (engine/src/base/url.h), so the two stay apart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class HostKind { Domain, IPv4, IPv6, Opaque, Empty };

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized (IPv6 in brackets); absent: no host
  HostKind host_kind = HostKind::Empty;
  std::optional<std::uint16_t> port;  // absent also when it is the scheme's default
  bool opaque_path = false;
  std::string opaque;                   // the path when opaque_path
  std::vector<std::string> path;        // segments otherwise
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  bool special() const;
  std::string path_text() const;  // the serialized path
  std::string href() const;       // the whole serialized URL
};

bool is_special_scheme(std::string_view scheme);

// No result where the standard reports failure. Without a base, only
// absolute URLs parse; with one, relative references resolve against it.
std::optional<Url> parse_url(std::string_view input);
std::optional<Url> parse_url(std::string_view input, const Url& base);
std::optional<Url> parse_url(std::string_view input, const Url* base);

// Host parsing on its own (percent-decoding, IDNA, IPv4, IPv6, opaque hosts).
struct Host {
  HostKind kind = HostKind::Domain;
  std::string text;  // serialized
};
std::optional<Host> parse_host(std::string_view input, bool not_special);

}  // namespace velmora
