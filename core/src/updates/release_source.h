// The release source the updater asks during a check: the newest releases of
// the repository on a Gitea-compatible forge, each with an optional signed
// feed "releases.{channel}.json" + ".minisig". Only feeds whose signature
// verifies against the built-in key count. Nothing is cached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/result.h"
#include "updates/http.h"
#include "updates/minisign.h"

namespace velmora::updates {

inline constexpr std::string_view kSourceLog = "velmora_gui::updates::source";
inline constexpr int kReleasesPerCheck = 10;

struct Asset {
  std::string name;
  std::string browser_download_url;
};

struct Release {
  bool prerelease = false;
  bool draft = false;
  std::optional<std::string> published_at;
  std::vector<Asset> assets;
};

// One update package of a feed document.
struct FeedPackage {
  std::string package_id;
  std::string version;
  std::string type;  // "Full" or "Delta"
  std::string file_name;
  std::string sha1;
  std::string sha256;  // hex
  std::uint64_t size = 0;
  std::string notes_markdown;
  std::string notes_html;
};

struct ReleaseFeed {
  std::vector<FeedPackage> assets;
};

// The build's settings.
std::string_view built_in_base_url();
std::string_view built_in_update_key();

// "the built-in update key: {}" when the text does not decode.
Result<PublicKey> load_update_key(std::string_view text = built_in_update_key());

// "https://host/owner/repo/" -> "https://host/api/v1/repos/owner/repo";
// both halves empty when the address has no "://" or no "/" after the host.
std::string derive_api_base(std::string_view base);

// A JSON list of releases; errors read "Json error: {}".
Result<std::vector<Release>> parse_release_list(std::string_view text);
// A feed document: an object whose "Assets" holds the packages.
Result<ReleaseFeed> parse_release_feed(std::string_view text);
// Draft releases and (unless allowed) prereleases dropped; newest first by
// `published_at` compared byte by byte, undated ones last in list order.
std::vector<Release> releases_to_examine(std::vector<Release> releases, bool allow_prerelease);

// What the updater framework calls.
class UpdateSource {
 public:
  virtual ~UpdateSource() = default;
  virtual Result<ReleaseFeed> get_release_feed(std::string_view channel) = 0;
  // Downloads the package file to `file`; size and hash are the caller's to check.
  virtual Result<Unit> download_release_entry(const FeedPackage& package, const std::filesystem::path& file) = 0;
};

// Finds a package file by name among the repository's releases.
class ForgeDownloadSource {
 public:
  ForgeDownloadSource(std::string api_base, bool allow_prerelease, HttpOptions http = {});
  Result<Unit> download(const FeedPackage& package, const std::filesystem::path& file) const;

 private:
  std::string api_base_;
  bool allow_prerelease_;
  HttpClient http_;
};

class ReleaseSource final : public UpdateSource {
 public:
  ReleaseSource(std::string_view base_address, PublicKey key, bool allow_prerelease, HttpOptions http = {});

  const std::string& api_base() const { return api_base_; }
  bool allow_prerelease() const { return allow_prerelease_; }

  // "{address}: {error}" on failure.
  Result<std::string> fetch_text(std::string_view address) const;

  Result<ReleaseFeed> get_release_feed(std::string_view channel) override;
  Result<Unit> download_release_entry(const FeedPackage& package, const std::filesystem::path& file) override;

 private:
  std::string api_base_;
  ForgeDownloadSource download_;
  PublicKey key_;
  HttpClient http_;
  bool allow_prerelease_;
};

}  // namespace velmora::updates
