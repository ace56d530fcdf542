/*
 * Fetches a document into a string or a file with one GET. get_text() and download() both go
 * through perform(), which checks the address, sets up libcurl and hands the body piece by piece
 * to the caller's sink. The sink enforces the size limit and stops the transfer by returning
 * false. libcurl reports such a stop as a general write error, so the reason travels in flags that
 * the sink shares with its caller, and these are read before the curl result.
 */
#include "updates/http.h"

#include <curl/curl.h>

#include <fmt/format.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

#include "text/unicode.h"

namespace velmora::updates {
namespace {

void global_init() {
  // curl_global_init must not run twice at the same moment on every libcurl build, so clients in
  // several threads share this one call.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

// Uses libcurl's own parser, so the scheme and host that are checked are read as the transfer will
// read them. Without a scheme the address is refused, since no flag asks for a default one.
bool split_url(std::string_view url, UrlParts& out) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u) return false;
  std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  // Null at first, because a failed first call skips the second; curl_free accepts null, so both
  // are freed on each path.
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
  if (ok) {
    out.scheme = scheme;
    out.host = host;
  }
  curl_free(scheme);
  curl_free(host);
  return ok;
}

bool loopback_host(std::string_view host) {
  // The URL API returns an IPv6 host with its brackets, hence "[::1]".
  if (host == "localhost" || host == "[::1]") return true;
  // 127.a.b.c, digits and dots only.
  if (host.substr(0, 4) != "127.") return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

using Sink = std::function<bool(const char* data, size_t size)>;

// libcurl takes any count other than the one it offered as an error and aborts, so 0 is how a sink
// stops the transfer.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  return (*sink)(data, size * count) ? size * count : 0;
}

// One GET; `sink` takes the body in pieces and returns false to stop.
// `over` is set by the sink when it stopped for the size limit.
Result<Unit> perform(const HttpOptions& options, std::string_view url, std::string_view accept, Sink sink,
                     const bool& over, std::uint64_t max_bytes) {
  global_init();
  UrlParts parts;
  if (!split_url(url, parts)) return fail("not a valid address");
  const bool plain = parts.scheme == "http";
  if (parts.scheme != "https" && !(plain && loopback_host(parts.host))) return fail("only https addresses are allowed");

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("the HTTP client did not start");
  CURL* c = curl.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  // A string_view need not end in a zero byte, but libcurl expects a C string.
  std::string target(url);
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // A loopback test server never redirects; a real forge may send the
  // download to its storage host, on https only.
  if (plain) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  } else {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  // Statuses from 400 up fail the transfer, so the sink doesn't get the body of an error page.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for timeouts, which would disturb a program with threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "velmora-updater");
  // Refuses early when the server announces a length that is too large; the sink's own count
  // covers replies that announce none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // libcurl doesn't copy the header list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  if (!accept.empty()) {
    headers.reset(curl_slist_append(nullptr, fmt::format("Accept: {}", accept).c_str()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  }
  CURLcode rc = curl_easy_perform(c);
  // Tested before the general error, which would call a stop by the sink a failed write.
  if (over || rc == CURLE_FILESIZE_EXCEEDED) return fail(fmt::format("the reply is larger than {} bytes", max_bytes));
  if (rc != CURLE_OK) return fail(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
  // A redirect that was not followed is no document either.
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  // With redirects off, a 302 passes both FAILONERROR and the result check above, and is turned
  // away here.
  if (code < 200 || code > 299) return fail(fmt::format("the server answered with status {}", code));
  return Unit{};
}

}  // namespace

Result<std::string> HttpClient::get_text(std::string_view url, std::string_view accept, std::size_t max_bytes) const {
  std::string body;
  bool over = false;
  auto r = perform(
      options_, url, accept,
      [&](const char* data, size_t size) {
        // Checked before the piece is added, so the body can't pass the limit: with 8 bytes held,
        // a limit of 10 and a piece of 4, the transfer stops at 8.
        if (body.size() + size > max_bytes) {
          over = true;
          return false;
        }
        body.append(data, size);
        return true;
      },
      over, max_bytes);
  if (!r) return fail(r.error());
  // Checked on the whole body, since one character may be split between two pieces.
  if (!unicode::is_valid_utf8(body)) return fail("the reply is not UTF-8 text");
  return body;
}

Result<std::uint64_t> HttpClient::download(std::string_view url, const std::filesystem::path& path,
                                           std::uint64_t max_bytes) const {
  // Opened before the request, so an existing file is emptied even if the transfer then fails.
  // Removing a partial file is left to the caller.
  std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) return fail(fmt::format("can't write {}", path.string()));
  std::uint64_t total = 0;
  bool over = false;
  bool write_failed = false;
  auto r = perform(
      options_, url, "application/octet-stream",
      [&](const char* data, size_t size) {
        if (total + size > max_bytes) {
          over = true;
          return false;
        }
        if (std::fwrite(data, 1, size, f.get()) != size) {
          write_failed = true;
          return false;
        }
        total += size;
        return true;
      },
      over, max_bytes);
  // Comes before the transfer's own result, which would hide the disk as the cause.
  if (write_failed) return fail(fmt::format("can't write {}", path.string()));
  if (!r) return fail(r.error());
  // fwrite may leave data in the buffer, so a full disk can first show up here.
  if (std::fflush(f.get()) != 0) return fail(fmt::format("can't write {}", path.string()));
  return total;
}

}  // namespace velmora::updates
