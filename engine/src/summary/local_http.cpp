// The single HTTP exchange with a local model server, and the errors its
// answers turn into.
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include <curl/curl.h>

#include "base/strconv.h"
#include "summary/local.h"
#include "summary/local_internal.h"
#include "summary/text.h"

namespace summary {

base::Error allocation_refused_error() {
  return base::Error("The local server could not allocate the requested context", kind_allocation_refused);
}

base::Error server_status_error(long status) { return base::Error(fmt::format("local server returned {}", status)); }

base::Error local_overflow_error() { return base::Error("local model context length exceeded"); }

namespace {

struct Transfer {
  std::string body;
  bool too_long = false;
  const base::Context* ctx = nullptr;
};

// Returning less than was offered makes curl abort the transfer. too_long records the reason, as
// curl itself would only report a write error. Exactly 8 MiB is still accepted.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (t->body.size() + len > local_body_limit) {
    t->too_long = true;
    return 0;
  }
  t->body.append(data, len);
  return len;
}

// A nonzero return aborts the transfer, which is how a canceled context stops a request already
// under way.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (t->ctx && t->ctx->is_done()) ? 1 : 0;
}

// Global setup has to come before the first handle, and requests may start on several threads at
// once.
void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Compared with a lower-cased body, so entries must be lower case.
constexpr std::string_view allocation_phrases[] = {"num_ctx", "out of memory", "requires more system memory",
                                                   "unable to allocate", "failed to allocate"};

}  // namespace

// Performs one blocking request and sorts the outcome in a fixed order: cancellation, transport
// failure, parsed JSON for a 2xx status, then the server errors.
base::Result<Value> local_request(uint16_t port, std::string_view path, const Value* body,
                                  std::optional<std::chrono::nanoseconds> timeout, const base::Context* ctx) {
  curl_init_once();
  if (ctx && ctx->is_done()) return base::canceled_error();
  std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return base::Error("local request: cannot start the HTTP client");
  std::string url = fmt::format("http://127.0.0.1:{}{}", port, path);
  Transfer t;
  t.ctx = ctx;
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for timeouts, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Ignores proxy settings from the environment, so loopback requests go straight to the server.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // A redirect is not followed; its 3xx status ends up as a server status error.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
#endif
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 300L);
  if (timeout) {
    // Rounds up, so 1.2 ms becomes 2 ms, and uses at least 1, because curl takes 0 as no timeout
    // at all.
    long ms = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(*timeout).count());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms < 1 ? 1L : ms);
  }
  // Lets curl refuse a reply whose declared length is too large; on_body enforces the limit while
  // data arrives.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(local_body_limit));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  if (ctx) {
    // curl calls the progress function only when this is switched off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  }
  std::string payload;
  struct curl_slist* headers = nullptr;
  if (body) {
    payload = body->encode();
    headers = curl_slist_append(headers, "Content-Type: application/json");
    // No "Expect: 100-continue" round trip for larger prompts.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // curl keeps the pointer without copying, so payload must stay alive and unchanged until the
    // transfer ends. The explicit size below avoids relying on a terminating zero.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  }
  auto started = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(c);
  // curl's timer can fire a fraction of a millisecond early; a request given
  // the rest of a time budget must not end before that budget does, or the
  // caller would start one more. (A connect timeout ends far earlier and is
  // left alone.)
  if (rc == CURLE_OPERATION_TIMEDOUT && timeout) {
    auto end = started + *timeout;
    auto now = std::chrono::steady_clock::now();
    // With a 500 ms timeout, an end at 499.7 ms waits out the last 0.3 ms, while a connect timeout
    // at 300 ms is 200 ms short and returns at once.
    if (now < end && end - now < std::chrono::milliseconds(10)) std::this_thread::sleep_until(end);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  // Tested before rc, so an aborted transfer is reported as canceled rather than as a curl error.
  // A reply that finished just as the context ended is dropped too.
  if (ctx && ctx->is_done()) return base::canceled_error();
  if (rc != CURLE_OK) {
    // The size limit can show up in two ways, through on_body or through curl's own check; both
    // give the same message. Otherwise curl's detailed text is preferred, if it wrote one.
    std::string what = (t.too_long || rc == CURLE_FILESIZE_EXCEEDED)
                           ? std::string("response body larger than 8 MiB")
                           : (errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc));
    return base::Error(fmt::format("{} \"{}\": {}", body ? "Post" : "Get", url, what));
  }
  if (status >= 200 && status <= 299) return Value::parse(t.body);
  std::string lower = text::ascii_lower(t.body);
  // Allocation phrases are tried before the overflow test, so for these statuses a body that
  // matches both counts as a refused allocation.
  if (path == "/api/chat" && (status == 400 || status == 422 || status == 500 || status == 503)) {
    for (auto phrase : allocation_phrases)
      if (lower.find(phrase) != std::string::npos) return allocation_refused_error();
  }
  if (status == 413 || is_context_overflow_text(lower)) return local_overflow_error();
  return server_status_error(status);
}

// Accepts null, so the result of a find can be passed in directly. It parses the number's text,
// which avoids the rounding a double would bring above 2^53.
std::optional<uint64_t> as_u64(const Value* v) {
  if (!v || !v->is_number()) return std::nullopt;
  return base::parse_decimal_u64(v->text());
}
}  // namespace summary
