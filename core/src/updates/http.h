// HTTP GET through libcurl for the update check. https only, with peer and
// host verification; redirects are few and stay on https. Plain http is
// allowed only to a loopback address (the tests' own server). An error
// status fails the request, so no error page is ever read as a document.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "protocol/result.h"

namespace velmora::updates {

inline constexpr std::size_t kMaxTextBytes = 10 * 1024 * 1024;

struct HttpOptions {
  std::chrono::milliseconds timeout{60'000};
  long max_redirects = 5;
};

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options = {}) : options_(options) {}

  // The body as text: at most `max_bytes`, valid UTF-8. Errors are the
  // client's own texts ("Timeout was reached", "The requested URL returned
  // error: 404", "the reply is not UTF-8 text", ...).
  Result<std::string> get_text(std::string_view url, std::string_view accept,
                               std::size_t max_bytes = kMaxTextBytes) const;
  // Writes the body to `path` (created or replaced), at most `max_bytes`.
  Result<std::uint64_t> download(std::string_view url, const std::filesystem::path& path,
                                 std::uint64_t max_bytes) const;

  const HttpOptions& options() const { return options_; }

 private:
  HttpOptions options_;
};

}  // namespace velmora::updates
