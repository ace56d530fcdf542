/*
 * Orders version texts and tells prereleases apart. compare_versions parses both texts, compares
 * their numbers first and looks at the prerelease identifiers only when those tie. The parsed
 * identifiers are views into the caller's text, so they must not outlive it.
 */
#include "updates/versions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::updates {
namespace {

struct Parsed {
  std::vector<std::uint64_t> core;
  std::vector<std::string_view> pre;
};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    size_t p = s.find(sep);
    out.push_back(s.substr(0, p));
    if (p == std::string_view::npos) break;
    s.remove_prefix(p + 1);
  }
  return out;
}

// The build part is cut off first, so a "-" inside it isn't taken for a prerelease:
// "v1.2.0-rc.1+a-b" gives core 1, 2, 0 and pre "rc", "1". Empty pieces fail, as in "1..2" or
// "1.0-".
std::optional<Parsed> parse(std::string_view v) {
  if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.remove_prefix(1);
  v = v.substr(0, v.find('+'));
  Parsed p;
  size_t dash = v.find('-');
  std::string_view main = v.substr(0, dash);
  for (std::string_view part : split(main, '.')) {
    // Eighteen digits fit in 64 bits, so stoull can't overflow and throw.
    if (!all_digits(part) || part.size() > 18) return std::nullopt;
    p.core.push_back(std::stoull(std::string(part)));
  }
  if (dash != std::string_view::npos) {
    p.pre = split(v.substr(dash + 1), '.');
    for (std::string_view id : p.pre)
      if (id.empty()) return std::nullopt;
  }
  return p;
}

int cmp_ident(std::string_view a, std::string_view b) {
  bool na = all_digits(a) && a.size() <= 18, nb = all_digits(b) && b.size() <= 18;
  // Compared as numbers, beta.2 comes before beta.10; as text it would come after.
  if (na && nb) {
    auto x = std::stoull(std::string(a)), y = std::stoull(std::string(b));
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers sort first
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

bool is_prerelease_version(std::string_view version) {
  return version.substr(0, version.find('+')).find('-') != std::string_view::npos;
}

int compare_versions(std::string_view a, std::string_view b) {
  auto pa = parse(a), pb = parse(b);
  if (!pa || !pb) {
    if (pa) return 1;
    if (pb) return -1;
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  size_t n = std::max(pa->core.size(), pb->core.size());
  for (size_t i = 0; i < n; ++i) {
    // Missing parts count as 0, so 1.2 equals 1.2.0.
    std::uint64_t x = i < pa->core.size() ? pa->core[i] : 0;
    std::uint64_t y = i < pb->core.size() ? pb->core[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  if (pa->pre.empty() != pb->pre.empty()) return pa->pre.empty() ? 1 : -1;
  for (size_t i = 0; i < std::min(pa->pre.size(), pb->pre.size()); ++i)
    if (int c = cmp_ident(pa->pre[i], pb->pre[i])) return c;
  // All shared identifiers tie here, so the shorter list comes first: 1.0-rc before 1.0-rc.1.
  if (pa->pre.size() != pb->pre.size()) return pa->pre.size() < pb->pre.size() ? -1 : 1;
  return 0;
}

}  // namespace velmora::updates
