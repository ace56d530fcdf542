/*
 * Reads the archive front to back in 512-byte blocks and writes entries as they come. Long-name
 * and pax entries produce no file; they leave a name, link target or size in local variables for
 * an entry that follows. Names go through safe_entry_path, and open_parent then walks to the
 * parent folder from one root descriptor. After the end marker, a second pass over the unpacked
 * tree resolves the links. An error returns at once and leaves what was already unpacked in place.
 */
#include "updates/tar_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::updates {
namespace {

namespace fs = std::filesystem;

// Sole owner of a file descriptor; -1 means it holds none.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  // Swapping hands the old descriptor to the moved-from object, whose destructor closes it. In
  // open_parent this closes each parent folder as the walk steps down.
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
};

// Skips leading spaces and NULs, then stops at the first character that is no octal digit:
// "0000644" gives 6*64 + 4*8 + 4 = 420. A field without digits gives 0.
std::uint64_t octal(const char* p, size_t n) {
  std::uint64_t v = 0;
  size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\0')) ++i;
  for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) v = v * 8 + static_cast<std::uint64_t>(p[i] - '0');
  return v;
}

// A tar field that fills its whole width has no closing NUL, so the length is capped at `n`.
std::string field(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

bool checksum_ok(const unsigned char* h) {
  unsigned sum = 0;
  // The sum was made before the checksum itself was stored, so its own eight bytes (148 to 155)
  // count as spaces.
  for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return sum == octal(reinterpret_cast<const char*>(h) + 148, 8);
}

// Opens the folder of `parts` (all but the last) below `root`, creating
// folders; never follows a link.
Result<Fd> open_parent(int root, const std::vector<std::string>& parts, bool create) {
  // A duplicate, so that closing `dir` during the walk leaves the caller's root open.
  Fd dir(::dup(root));
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // EEXIST may also mean a file or a link of that name; the openat below refuses both.
    if (create && ::mkdirat(dir.fd, parts[i].c_str(), 0755) != 0 && errno != EEXIST)
      return fail(fmt::format("can't create {}: {}", parts[i], std::strerror(errno)));
    // One part at a time, because O_NOFOLLOW guards only the last part of a path; opening "a/b" in
    // one call would follow a link at "a".
    Fd next(::openat(dir.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0) return fail(fmt::format("{} is not a folder", parts[i]));
    dir = std::move(next);
  }
  return dir;
}

// Pax records "LEN key=value\n".
void read_pax(const std::string& data, std::string& path, std::string& linkpath, std::optional<std::uint64_t>& size) {
  // LEN counts the whole record, its own digits and the newline included. For "17
  // path=abcdefgh\n", sp is 2, so rec takes 17 - 2 - 2 = 13 characters from offset 3:
  // "path=abcdefgh". Other keys are ignored, and a malformed length ends the parsing with the
  // earlier values kept.
  size_t pos = 0;
  while (pos < data.size()) {
    size_t sp = data.find(' ', pos);
    if (sp == std::string::npos) break;
    size_t len = std::strtoul(data.c_str() + pos, nullptr, 10);
    if (len == 0 || pos + len > data.size()) break;
    std::string rec = data.substr(sp + 1, pos + len - sp - 2);
    size_t eq = rec.find('=');
    if (eq != std::string::npos) {
      std::string k = rec.substr(0, eq), v = rec.substr(eq + 1);
      if (k == "path")
        path = v;
      else if (k == "linkpath")
        linkpath = v;
      else if (k == "size")
        size = std::strtoull(v.c_str(), nullptr, 10);
    }
    pos += len;
  }
}

}  // namespace

// "./bin//velmora" gives {"bin", "velmora"}. A ".." is refused wherever it stands, even in
// "a/../b", which would stay inside.
Result<std::vector<std::string>> safe_entry_path(std::string_view name) {
  if (name.empty()) return fail("an entry without a name");
  if (name.front() == '/') return fail(fmt::format("absolute path {}", name));
  std::vector<std::string> parts;
  size_t pos = 0;
  // `<=` lets a name with a trailing slash finish: for "bin/" the last round sees an empty part at
  // position 4 and skips it.
  while (pos <= name.size()) {
    size_t slash = name.find('/', pos);
    std::string_view part = name.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (part == "..") return fail(fmt::format("path {} leaves the folder", name));
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (parts.empty()) return fail(fmt::format("path {} names no file", name));
  return parts;
}

Result<Unit> unpack_tar(const fs::path& archive, const fs::path& into) {
  std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(archive.c_str(), "rb"), &std::fclose);
  if (!f) return fail(fmt::format("can't read {}", archive.string()));
  std::error_code ec;
  // create_directory returns false without an error when the folder exists, so both results are
  // tested. A retry after a failure therefore needs the folder removed first.
  if (!fs::create_directory(into, ec) || ec) return fail(fmt::format("can't create {}", into.string()));
  Fd root(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.fd < 0) return fail(fmt::format("can't open {}", into.string()));

  std::string long_name, long_link;
  std::optional<std::uint64_t> pax_size;
  unsigned char h[512];
  int zero_blocks = 0;
  bool ended = false;
  while (std::fread(h, 1, 512, f.get()) == 512) {
    bool all_zero = true;
    for (unsigned char c : h) all_zero = all_zero && c == 0;
    if (all_zero) {
      // Two zero blocks in a row mark the end. Running out of data before them leaves `ended`
      // false, which is how a truncated archive is told from a complete one.
      if (++zero_blocks == 2) {
        ended = true;
        break;
      }
      continue;
    }
    zero_blocks = 0;
    if (!checksum_ok(h)) return fail("the archive is damaged (bad header checksum)");
    const char* hc = reinterpret_cast<const char*>(h);
    const char type = hc[156];
    // A pax size replaces the header's field and is used up by the very next header.
    std::uint64_t size = pax_size ? *pax_size : octal(hc + 124, 12);
    pax_size.reset();
    std::string name = field(hc, 100);
    // POSIX ustar ("ustar\0") keeps a name prefix; GNU's "ustar " does not.
    if (std::memcmp(hc + 257, "ustar", 6) == 0) {
      std::string prefix = field(hc + 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    std::string link = field(hc + 157, 100);
    // These replace the header's name, prefix included. The explicit clear matters: a moved-from
    // string has no guaranteed content, and a leftover would rename the next entry.
    if (!long_name.empty()) name = std::move(long_name), long_name.clear();
    if (!long_link.empty()) link = std::move(long_link), long_link.clear();

    auto read_data = [&](std::string& out) -> bool {
      // These entries are held in memory whole, hence the 64 MiB cap; file contents are streamed
      // and have no such limit.
      if (size > (64u << 20)) return false;
      out.resize(size);
      if (size && std::fread(out.data(), 1, size, f.get()) != size) return false;
      std::uint64_t pad = (512 - size % 512) % 512;
      return std::fseek(f.get(), static_cast<long>(pad), SEEK_CUR) == 0;
    };

    if (type == 'L' || type == 'K' || type == 'x') {
      std::string data;
      if (!read_data(data)) return fail("the archive is damaged (short entry)");
      if (type == 'L')
        long_name = field(data.data(), data.size());
      else if (type == 'K')
        long_link = field(data.data(), data.size());
      else
        read_pax(data, long_name, long_link, pax_size);
      continue;
    }
    // Global pax settings are not applied, but their data must be read past to reach the next
    // header.
    if (type == 'g') {
      std::string skip;
      if (!read_data(skip)) return fail("the archive is damaged (short entry)");
      continue;
    }

    auto parts = safe_entry_path(name);
    if (!parts) return fail(parts.error());
    if ((*parts)[0] == ".update") return fail(fmt::format("path {} is reserved", name));
    // Drops set-id, sticky and group or other write bits: 0664 becomes 0644. Files get 0600 added
    // so the owner can always read and write them, and the fchmod after writing restores bits the
    // umask removed at creation.
    const int mode = static_cast<int>(octal(hc + 100, 8)) & 0755;

    if (type == '5') {
      auto parent = open_parent(root.fd, *parts, true);
      if (!parent) return fail(parent.error());
      if (::mkdirat(parent->fd, parts->back().c_str(), 0755) != 0 && errno != EEXIST)
        return fail(fmt::format("can't create {}: {}", name, std::strerror(errno)));
      struct stat st {};
      // An existing folder is fine, but a link to one is not, so the check looks at the entry
      // itself.
      if (::fstatat(parent->fd, parts->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
        return fail(fmt::format("{} is not a folder", name));
    } else if (type == '2') {
      if (link.empty() || link.front() == '/') return fail(fmt::format("link {} points outside the folder", name));
      // Lexically first; the whole tree is checked again once unpacked.
      std::vector<std::string> where(parts->begin(), parts->end() - 1);
      std::string_view t = link;
      bool escapes = false;
      size_t pos = 0;
      while (pos <= t.size()) {
        size_t slash = t.find('/', pos);
        std::string_view part = t.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        if (part == "..") {
          if (where.empty()) {
            escapes = true;
            break;
          }
          where.pop_back();
        } else if (!part.empty() && part != ".") {
          where.emplace_back(part);
        }
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
      }
      if (escapes) return fail(fmt::format("link {} points outside the folder", name));
      auto parent = open_parent(root.fd, *parts, true);
      if (!parent) return fail(parent.error());
      if (::symlinkat(link.c_str(), parent->fd, parts->back().c_str()) != 0)
        return fail(fmt::format("can't create {}: {}", name, std::strerror(errno)));
    } else if (type == '0' || type == '\0' || type == '7') {
      auto parent = open_parent(root.fd, *parts, true);
      if (!parent) return fail(parent.error());
      // O_EXCL makes a second entry of the same name fail instead of overwriting the first.
      Fd out(::openat(parent->fd, parts->back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      static_cast<mode_t>(mode | 0600)));
      if (out.fd < 0) return fail(fmt::format("can't create {}: {}", name, std::strerror(errno)));
      std::uint64_t left = size;
      char buf[65536];
      while (left > 0) {
        // Never reads more than `left`, so the padding stays for the seek below. A 700-byte file
        // is followed by 512 - 188 = 324 bytes of it; a 1024-byte file by none.
        size_t n = std::fread(buf, 1, static_cast<size_t>(std::min<std::uint64_t>(left, sizeof buf)), f.get());
        if (n == 0) return fail("the archive is damaged (short file)");
        for (size_t off = 0; off < n;) {
          ssize_t w = ::write(out.fd, buf + off, n - off);
          if (w <= 0) return fail(fmt::format("can't write {}: {}", name, std::strerror(errno)));
          off += static_cast<size_t>(w);
        }
        left -= n;
      }
      std::uint64_t pad = (512 - size % 512) % 512;
      if (std::fseek(f.get(), static_cast<long>(pad), SEEK_CUR) != 0) return fail("the archive is damaged");
      ::fchmod(out.fd, static_cast<mode_t>(mode | 0600));
    } else {
      return fail(fmt::format("entry {} has a type that is not taken ({})", name,
                              type == '1' ? "hard link" : std::string(1, type)));
    }
  }
  if (!ended) return fail("the archive is damaged (no end)");

  // Links checked against the real tree: none may lead out of it.
  const fs::path real_root = fs::canonical(into, ec);
  if (ec) return fail(fmt::format("can't open {}", into.string()));
  for (auto it = fs::recursive_directory_iterator(into, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    // The text check can't see links inside a target: a ".." after a link steps up from where that
    // link leads. Here the links are resolved; below /t/new, a result of /t/other gives "../other"
    // and is refused.
    fs::path target = fs::weakly_canonical(it->path(), ec);
    if (ec) return fail(fmt::format("link {} can't be resolved", it->path().string()));
    auto rel = target.lexically_relative(real_root);
    if (rel.empty() || *rel.begin() == "..")
      return fail(fmt::format("link {} points outside the folder", fs::relative(it->path(), into, ec).string()));
  }
  // The loop also stops when reading a folder fails, so an incomplete walk must not count as
  // success.
  if (ec) return fail(fmt::format("can't read {}", into.string()));
  return Unit{};
}

}  // namespace velmora::updates
