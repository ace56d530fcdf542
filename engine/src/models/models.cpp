/*
 * Turns a model alias or path into a local file, fetching it with libcurl when the folder has no
 * usable copy. ensure_model looks at the disk first, then starts a detached thread running
 * download_model and waits for its result or the end of the context. During the transfer,
 * header_cb, write_cb and xferinfo_cb pass curl's events to one Transfer, which records the
 * status, the temporary file, the byte counts and the cause of a stop. Once curl returns,
 * download_model turns those records into one error, or renames the checked temporary file to its
 * final name.
 */
#include "models/models.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <strings.h>
#include <mutex>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/errors.h"
#include "base/filepath.h"
#include "base/os.h"
#include "base/strconv.h"
#include "base/url.h"

namespace models {

namespace {

constexpr size_t kChunk = 32 * 1024;
// How long a cancelled ensure_model waits for the download thread to stop
// and remove its temporary file.
constexpr std::chrono::seconds kCancelCleanupWait{5};

// Searched by exact match, and listed in this order in the unknown-model error. "turbo" and
// "large-v3-turbo" share one file, so fetching either makes both count as downloaded.
const std::vector<Alias> kAliases = {
    {"base", "ggml-base.bin"},
    {"base.en", "ggml-base.en.bin"},
    {"large-v1", "ggml-large-v1.bin"},
    {"large-v2", "ggml-large-v2.bin"},
    {"large-v3", "ggml-large-v3.bin"},
    {"large-v3-turbo", "ggml-large-v3-turbo.bin"},
    {"medium", "ggml-medium.bin"},
    {"medium.en", "ggml-medium.en.bin"},
    {"small", "ggml-small.bin"},
    {"small.en", "ggml-small.en.bin"},
    {"tiny", "ggml-tiny.bin"},
    {"tiny.en", "ggml-tiny.en.bin"},
    {"turbo", "ggml-large-v3-turbo.bin"},
};

// Each alias here must also be in kAliases, or model_catalogue could not give its file name.
const std::vector<ModelEntry> kEntries = {
    {"tiny", 75, 100, 30},    {"base", 142, 90, 44},   {"small", 466, 70, 62},
    {"medium", 1500, 34, 80}, {"turbo", 1600, 62, 93}, {"large-v3", 3100, 14, 100},
};

// The standard reason phrase of an HTTP status code.
std::string_view status_text(long code) {
  // An unlisted code gives an empty text, and download_model then shows the number alone: 404
  // reads "404 Not Found", 599 just "599".
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

// Makes concurrent first downloads wait until one global initialisation is complete before they
// create handles.
void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

base::Error download_error(base::Error cause) { return base::Error::wrap("downloading model", std::move(cause)); }

// Used for failures before a final answer has arrived; later ones get only the download_error
// wrapping.
base::Error get_error(const std::string& address, base::Error cause) {
  return base::Error::wrap("Get " + base::quote(address), std::move(cause));
}

// What one transfer needs in curl's callbacks.
struct Transfer {
  // Borrowed pointers: download_model keeps this object on its stack and its callbacks run only
  // during curl_easy_perform, while the context and settings are still alive.
  const base::Context* ctx = nullptr;
  const DownloadSettings* settings = nullptr;
  std::string file_name;
  std::shared_ptr<std::atomic<bool>> answered;
  CURL* curl = nullptr;

  // Stays 0 until a final answer's headers end; a 100 answer and followed redirects leave it
  // untouched.
  long status = 0;
  std::string location;  // Location header of the current response
  bool headers_done = false;
  // Set by our callbacks when they stop for the context, because curl's own result would only tell
  // of an aborted transfer.
  bool canceled = false;
  std::optional<base::Error> failure;       // our own failure (write, redirect)
  std::optional<base::Error> temp_failure;  // the .part file could not be created
  // -1 means that no length was declared; the percentage and the final length check are then left
  // out.
  int64_t total = -1;
  int64_t done = 0;
  // Starts below 0 so that the first report, at 0%, is not taken for a repeat.
  int64_t last_pct = -1;
  base::TempFile tmp;
  bool have_tmp = false;

  // Called at the end of each response's headers: settles the final status
  // and opens the temporary file for a 200 answer.
  bool on_headers_end() {
    // Returning false makes header_cb report 0 bytes, at which curl aborts the transfer.
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    // A 3xx answer without a Location header, such as a 304, is not a redirect here: it goes on as
    // a final status and ends as an HTTP error.
    if (code >= 300 && code < 400 && !location.empty()) {
      // curl follows redirects to https addresses only; refuse any other
      // here so the failure says why.
      char* next = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
      std::string target = next != nullptr ? std::string(next) : location;
      auto u = base::parse_url(target);
      // Cleared on both paths so that the next response in a redirect chain does not inherit this
      // one's address.
      location.clear();
      if (u && u->scheme == "https") return true;
      failure = base::Error("redirect to " + base::quote(base::strip_url_user(target)) +
                            " refused: only https addresses are followed");
      return false;
    }
    location.clear();
    // After 100 Continue the real response follows with its own header block, so nothing is
    // settled yet.
    if (code == 100) return true;
    status = code;
    headers_done = true;
    // Set for error statuses too: ensure_model reads it only to choose the wording of a cancel
    // error.
    answered->store(true);
    // Stopping here skips the body of an error page. The abort also gives curl a failing result,
    // which is why download_model looks at the status before it looks at rc.
    if (status != 200) return false;
    curl_off_t len = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    total = len >= 0 ? static_cast<int64_t>(len) : -1;
    // Made in the models folder, where ensure_model also places the final path, so the later
    // rename stays within one folder.
    auto t = base::create_temp(settings->models_dir, file_name + ".*.part");
    if (!t.ok()) {
      temp_failure = t.error();
      return false;
    }
    tmp = std::move(*t);
    have_tmp = true;
    return true;
  }

  // Returning false makes write_cb report 0 bytes, which curl treats as a write error that ends
  // the transfer.
  bool on_body(const char* data, size_t n) {
    if (ctx->is_done()) {
      canceled = true;
      return false;
    }
    if (!have_tmp) return false;
    auto st = tmp.file.write_all(std::string_view(data, n));
    if (!st.ok()) {
      failure = base::path_error("write", tmp.path, st.error());
      return false;
    }
    done += static_cast<int64_t>(n);
    // A total of 0 or -1 allows no percentage, so the hook then gets -1 for each piece and the
    // writer gets no line.
    if (total > 0) {
      // Integer division rounds down, and nothing is reported until the whole number changes: with
      // a total of 400, byte 150 gives 37 and the next report comes at byte 152 with 38.
      int64_t pct = done * 100 / total;
      if (pct != last_pct) {
        last_pct = pct;
        if (settings->writer)
          settings->writer->write_line(
              fmt::format("\r    downloading {} {:3}% ({}/{} MB)", file_name, pct, done / 1048576, total / 1048576));
        if (settings->progress) settings->progress(done, total);
      }
    } else if (settings->progress) {
      settings->progress(done, -1);
    }
    return true;
  }
};

// curl passes one complete header line per call. An empty line ends a header block, so in a
// redirect chain on_headers_end runs once for each response.
size_t header_cb(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  if (line == "\r\n" || line == "\n") {
    if (!t->on_headers_end()) return 0;
  } else if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
    // Skips the 9 characters of "location:", matched in any letter case, then trims both ends:
    // "Location: /x\r\n" leaves "/x".
    std::string_view v = line.substr(9);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
    t->location = std::string(v);
  }
  return len;
}

size_t write_cb(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  return t->on_body(data, len) ? len : 0;
}

// Ends the transfer as soon as the job's context ends, even while it waits
// on a slow or silent server.
int xferinfo_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes curl abort. This covers the times when no data arrives and on_body is
  // not called.
  auto* t = static_cast<Transfer*>(user);
  if (t->ctx->is_done()) {
    t->canceled = true;
    return 1;
  }
  return 0;
}

// Linux allows 15 characters in a thread name; "model download" has 14.
void set_thread_name(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace

const std::vector<Alias>& aliases() { return kAliases; }
const std::vector<ModelEntry>& model_entries() { return kEntries; }

base::Result<std::string> model_catalogue(std::string_view alias) {
  for (const auto& a : kAliases)
    if (a.alias == alias) return std::string(a.file_name);
  std::string valid;
  for (const auto& a : kAliases) {
    if (!valid.empty()) valid += ", ";
    valid += a.alias;
  }
  return base::Error(
      fmt::format("unknown model {} (valid: {}, or a path to a ggml .bin file)", base::quote(alias), valid));
}

base::Result<std::string> models_dir() {
  auto cache = base::user_cache_dir();
  if (!cache.ok()) return cache.error();
  return base::join_path(*cache, "velmora", "models");
}

bool check_model_magic(const std::string& path) {
  auto f = base::File::open(path, O_RDONLY);
  if (!f.ok()) return false;
  char b[4];
  size_t got = 0;
  // A read may give fewer bytes than asked for, so it repeats until four are in. End of file or an
  // error leaves got short, and the check fails.
  while (got < sizeof b) {
    auto r = f->read(b + got, sizeof b - got);
    if (!r.ok() || *r == 0) break;
    got += *r;
  }
  // The count is tested first, so memcmp never looks at bytes that were not read.
  return got == sizeof b && std::memcmp(b, "lmgg", sizeof b) == 0;
}

bool model_downloaded(const std::string& models_folder, std::string_view alias) {
  auto file = model_catalogue(alias);
  // An unknown alias counts as not downloaded rather than as an error.
  if (!file.ok()) return false;
  return check_model_magic(base::join_path(models_folder, *file));
}

base::Status download_model(const base::Context& ctx, const DownloadSettings& settings, const std::string& address,
                            const std::string& file_name, const std::string& path,
                            const std::shared_ptr<std::atomic<bool>>& answered) {
  curl_init_once();
  auto url = base::parse_url(address);
  bool loopback_http = url && url->scheme == "http" && is_loopback_host(base::url_host(*url));
  if (!url || (url->scheme != "https" && !loopback_http))
    return download_error(get_error(address, base::Error("unsupported protocol scheme; need https")));

  CURL* curl = curl_easy_init();
  if (curl == nullptr) return download_error(get_error(address, base::Error("cannot start the HTTP client")));
  // curl is given the address of this object, so it must stay in place until the transfer is over.
  Transfer t;
  t.ctx = &ctx;
  t.settings = &settings;
  t.file_name = file_name;
  t.answered = answered;
  t.curl = curl;
  // Must live as long as the handle uses it. It starts empty so that, when curl writes no detail,
  // the general text for rc is used instead.
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  // Holds curl itself to the scheme check made above; plain http is added only for a loopback
  // address.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, loopback_http ? "http,https" : "https");
  // A redirect may only lead to an https address.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals for its timeouts, which would be unsuitable in a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // Gives up when the speed stays below 1 byte per second for 120 seconds. There is no limit on
  // the total time, so a slow but moving download of several GB can still finish.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 120L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kChunk));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "velmora-engine");
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_cb);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, xferinfo_cb);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  // curl calls xferinfo_cb only when this option is 0.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  // Blocks until the transfer ends and runs the callbacks on this thread, so Transfer needs no
  // lock.
  CURLcode rc = curl_easy_perform(curl);
  std::string curl_text = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  curl_easy_cleanup(curl);

  // Does nothing when no file was opened, so the error paths can call it without a test of their
  // own.
  auto drop_tmp = [&] {
    if (t.have_tmp) {
      (void)t.tmp.file.close();
      (void)base::remove(t.tmp.path);
      t.have_tmp = false;
    }
  };

  // No final answer came: the connection failed, a redirect was refused or the job was cancelled.
  // Our own causes are tested first, because curl's text would describe only the resulting abort.
  if (!t.headers_done) {
    drop_tmp();
    if (t.canceled || ctx.is_done()) return download_error(get_error(address, base::canceled_error()));
    if (t.failure) return download_error(get_error(address, *t.failure));
    return download_error(get_error(address, base::Error(curl_text)));
  }
  if (t.status != 200) {
    drop_tmp();
    std::string_view reason = status_text(t.status);
    std::string status = reason.empty() ? std::to_string(t.status) : fmt::format("{} {}", t.status, reason);
    return base::Error(fmt::format("downloading model {}: HTTP {}", address, status));
  }
  // Not a transfer failure: returned as it is.
  if (t.temp_failure) return *t.temp_failure;
  // A failed write also makes curl fail, so the recorded cause is reported before rc is looked at.
  if (t.failure) {
    drop_tmp();
    return download_error(*t.failure);
  }
  // Once curl has succeeded, a context that ends now no longer cancels: the finished file goes on
  // to the checks and is kept.
  if (t.canceled || (rc != CURLE_OK && ctx.is_done())) {
    drop_tmp();
    return download_error(base::canceled_error());
  }
  if (rc != CURLE_OK) {
    drop_tmp();
    return download_error(base::Error(curl_text));
  }
  // A body shorter than its declared length is a failed download, even when
  // the connection closed cleanly.
  if (t.total >= 0 && t.done != t.total) {
    drop_tmp();
    return download_error(base::Error(fmt::format("unexpected end of body: {} of {} bytes", t.done, t.total)));
  }
  if (!t.have_tmp) {
    auto created = base::create_temp(settings.models_dir, file_name + ".*.part");
    if (!created.ok()) return created.error();
    t.tmp = std::move(*created);
    t.have_tmp = true;
  }
  std::string tmp_path = t.tmp.path;
  // Closed before the check and the rename, because close can be the first call to report a failed
  // write.
  auto closed = t.tmp.file.close();
  // Ends the progress line, which redraws itself with "\r" and has no newline of its own.
  if (settings.writer) settings.writer->write_line("\n");
  if (!closed.ok()) {
    (void)base::remove(tmp_path);
    return download_error(closed.error());
  }
  // A web page from a proxy can arrive with status 200 and the right length, so the content itself
  // has to be tested.
  if (!check_model_magic(tmp_path)) {
    (void)base::remove(tmp_path);
    return base::Error(
        fmt::format("downloading model {}: response is not a whisper.cpp model (captive portal or proxy?)", address));
  }
  // The final name appears only now, after the length and magic checks. A process that dies
  // earlier leaves at most a ".part" file, which the alias lookup does not consider.
  auto renamed = base::rename(tmp_path, path);
  if (!renamed.ok()) {
    (void)base::remove(tmp_path);
    return renamed.error();
  }
  return {};
}

base::Result<std::string> ensure_model(const base::Context& ctx, const DownloadSettings& settings,
                                       std::string_view model) {
  {
    // A path wins over an alias: a file called "base" in the working directory is returned as it
    // stands, without the magic check. A folder of that name does not hide the alias.
    auto st = base::stat(model);
    if (st.ok() && !st->is_dir()) return std::string(model);
  }
  auto file = model_catalogue(model);
  if (!file.ok()) return file.error();
  const std::string path = base::join_path(settings.models_dir, *file);
  // A file that is there but lacks the magic counts as missing and is downloaded again.
  if (check_model_magic(path)) return path;
  auto made = base::mkdir_all(settings.models_dir, 0755);
  if (!made.ok()) return made.error();

  // Joined as plain text, so base_url must end with a slash, as the default does.
  const std::string address = settings.base_url + *file;
  if (ctx.is_done()) return download_error(get_error(address, base::canceled_error()));

  // Owned jointly through a shared_ptr, because the detached thread may outlive this call. The
  // mutex guards all the other members.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool finished = false;
    bool ctx_ended = false;
    base::Status result;
  };
  auto shared = std::make_shared<Shared>();
  // Atomic because the download thread sets it inside a curl callback, without holding the mutex.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // std::thread throws when the system cannot start another thread; the caller gets that as an
  // ordinary error.
  try {
    // Captures copies only, since the caller's references may be gone while the thread still runs.
    // The lambda is mutable so that it can empty its own settings.
    std::thread([shared, answered, ctx, settings = DownloadSettings(settings), address, file_name = *file,
                 path]() mutable {
      set_thread_name("model download");
      auto st = download_model(ctx, settings, address, file_name, path, answered);
      // Drop the progress callbacks before reporting, so nothing of the job
      // is held once the waiter returns.
      settings.progress = nullptr;
      settings.writer.reset();
      std::lock_guard<std::mutex> lk(shared->mu);
      shared->result = std::move(st);
      shared->finished = true;
      shared->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) { return download_error(base::Error(e.what())); }

  // Registered before the mutex is taken, because the callback locks it too.
  auto stop = ctx.after_done([shared] {
    std::lock_guard<std::mutex> lk(shared->mu);
    shared->ctx_ended = true;
    shared->cv.notify_all();
  });
  // Declared after stop, so the early returns below release the lock before stop is destroyed.
  std::unique_lock<std::mutex> lk(shared->mu);
  shared->cv.wait(lk, [&] { return shared->finished || shared->ctx_ended; });
  // Tested first, so when both flags are set the download's own result wins over the cancel.
  if (shared->finished) {
    if (!shared->result.ok()) return shared->result.error();
    return path;
  }
  // The context ended first. The download thread stops at its next curl
  // callback (at least about once a second) and removes its ".part" file;
  // wait for that, so that the job does not end (and the engine does not
  // exit) with a partial file still in the models folder.
  const bool had_answer = answered->load();
  // Limited to five seconds, so a stuck thread cannot hold up the job for longer. The result is
  // not read: a download that completes in this time is still reported as cancelled, but its file
  // stays for the next call.
  shared->cv.wait_for(lk, kCancelCleanupWait, [&] { return shared->finished; });
  // Released before stop.stop(), since the callback needs the same mutex.
  lk.unlock();
  stop.stop();
  if (!had_answer) return download_error(get_error(address, base::canceled_error()));
  return download_error(base::canceled_error());
}

}  // namespace models
