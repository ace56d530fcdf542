#include "summary/local.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <set>
#include <system_error>
#include <thread>

#include "execx/execx.h"
#include "base/json/value.h"
#include "base/os.h"
#include "summary/local_internal.h"
#include "summary/text.h"

namespace summary {
namespace {

std::mutex config_mu;
LocalPorts ports_config;
std::string meminfo_path = "/proc/meminfo";

constexpr uint64_t u64_max = std::numeric_limits<uint64_t>::max();
constexpr uint64_t gib = 1073741824ULL;

}  // namespace

LocalPorts local_ports() {
  std::lock_guard<std::mutex> lk(config_mu);
  return ports_config;
}

void set_local_ports(LocalPorts ports) {
  std::lock_guard<std::mutex> lk(config_mu);
  ports_config = std::move(ports);
}

void set_meminfo_path(std::string path) {
  std::lock_guard<std::mutex> lk(config_mu);
  meminfo_path = std::move(path);
}

base::Error allocation_refused_error() {
  return base::Error("The local server could not allocate the requested context",
                       kind_allocation_refused);
}

base::Error server_status_error(long status) {
  return base::Error(fmt::format("local server returned {}", status));
}

base::Error local_overflow_error() { return base::Error("local model context length exceeded"); }

base::Result<std::string> clean_answer(std::string_view raw) {
  std::string_view s = raw;
  constexpr std::string_view show_cursor = "\x1b[?25h";
  size_t p = s.rfind(show_cursor);
  if (p != std::string_view::npos) s.remove_prefix(p + show_cursor.size());
  s = text::trim_space(s);
  size_t think = s.rfind("</think>");
  if (think != std::string_view::npos)
    return std::string(text::trim_space(s.substr(think + 8)));
  if (s.substr(0, 7) == "<think>")
    return base::Error("Local model returned unfinished reasoning");
  return std::string(s);
}

std::optional<uint64_t> parse_memory_estimate(std::string_view output) {
  constexpr std::string_view head = "Estimated Total Memory:";
  for (std::string_view line : text::lines(output)) {
    line = text::trim_space(line);
    if (line.substr(0, head.size()) == head) {
      std::istringstream fields{std::string(line.substr(head.size()))};
      std::string number, unit, extra;
      if (!(fields >> number >> unit) || (fields >> extra)) return std::nullopt;
      char* end = nullptr;
      double v = std::strtod(number.c_str(), &end);
      if (end != number.c_str() + number.size() || !std::isfinite(v) || v <= 0) return std::nullopt;
      double mult = 0;
      if (unit == "GiB")
        mult = 1073741824.0;
      else if (unit == "MiB")
        mult = 1048576.0;
      else
        return std::nullopt;
      double bytes = v * mult;
      if (bytes >= 18446744073709551615.0) return u64_max;
      return static_cast<uint64_t>(bytes);
    }
  }
  return std::nullopt;
}

uint64_t spare_memory_from(std::string_view meminfo) {
  std::istringstream in{std::string(meminfo)};
  std::string line;
  bool have_available = false;
  uint64_t available = 0, mem_free = 0, buffers = 0, cached = 0, reclaimable = 0, shmem = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string key;
    uint64_t kb = 0;
    if (!(f >> key >> kb)) continue;
    uint64_t bytes = kb > u64_max / 1024 ? u64_max : kb * 1024;
    if (key == "MemAvailable:") have_available = true, available = bytes;
    else if (key == "MemFree:") mem_free = bytes;
    else if (key == "Buffers:") buffers = bytes;
    else if (key == "Cached:") cached = bytes;
    else if (key == "SReclaimable:") reclaimable = bytes;
    else if (key == "Shmem:") shmem = bytes;
  }
  if (!have_available) {
    unsigned __int128 sum = static_cast<unsigned __int128>(mem_free) + buffers + cached + reclaimable;
    sum = sum > shmem ? sum - shmem : 0;
    available = sum > u64_max ? u64_max : static_cast<uint64_t>(sum);
  }
  return available > 2 * gib ? available - 2 * gib : 0;
}

uint64_t spare_memory() {
  std::string path;
  {
    std::lock_guard<std::mutex> lk(config_mu);
    path = meminfo_path;
  }
  auto meminfo = base::read_file(path);
  return meminfo.ok() ? spare_memory_from(*meminfo) : 0;
}

namespace {
uint64_t ascii_bytes(std::string_view s) {
  uint64_t n = 0;
  for (unsigned char c : s)
    if (c < 128) ++n;
  return n;
}
}  // namespace

uint64_t estimate_tokens(std::string_view t) { return t.size() - ascii_bytes(t) / 2; }

uint64_t context_bucket(const summary_request& req) {
  uint64_t n = req.title.size() + req.channel.size() + estimate_tokens(req.text);
  if (n <= 1536) return 2048;
  if (n <= 3072) return 4096;
  if (n <= 6144) return 8192;
  if (n <= 12288) return 16384;
  if (n <= 28672) return 32768;
  if (n <= 61440) return 65536;
  return 131072;
}

uint64_t section_bytes(uint64_t budget, const summary_request& req) {
  uint64_t reserve = std::min<uint64_t>(budget / 4, 4096);
  uint64_t used = reserve + req.title.size() + req.channel.size();
  uint64_t available = budget > used ? budget - used : 0;
  uint64_t len = req.text.size(), ascii = ascii_bytes(req.text);
  uint64_t bytes;
  if (ascii == len) {
    bytes = available > u64_max / 2 ? u64_max : available * 2;
  } else {
    uint64_t divisor = len - ascii / 2;
    if (divisor < 1) divisor = 1;
    unsigned __int128 prod = static_cast<unsigned __int128>(available) * len / divisor;
    bytes = prod > u64_max ? u64_max : static_cast<uint64_t>(prod);
  }
  return std::max<uint64_t>(bytes, 1024);
}

LocalProvider local_provider_record(Provider kind,
                                    const base::Result<std::vector<std::string>>& listing,
                                    std::string_view empty_text) {
  LocalProvider rec;
  rec.provider = kind;
  if (!listing.ok()) {
    rec.detail = listing.error().message();
    return rec;
  }
  rec.models = *listing;
  if (rec.models.empty())
    rec.detail = std::string(empty_text);
  else if (rec.models.size() == 1)
    rec.detail = "1 local model";
  else
    rec.detail = fmt::format("{} local models", rec.models.size());
  return rec;
}

// ---- HTTP ----

namespace {

struct Transfer {
  std::string body;
  bool too_long = false;
  const base::Context* ctx = nullptr;
};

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

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (t->ctx && t->ctx->is_done()) ? 1 : 0;
}

void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr std::string_view allocation_phrases[] = {"num_ctx", "out of memory",
                                                   "requires more system memory",
                                                   "unable to allocate", "failed to allocate"};

}  // namespace

base::Result<Value> local_request(uint16_t port, std::string_view path, const Value* body,
                                    std::optional<std::chrono::nanoseconds> timeout,
                                    const base::Context* ctx) {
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
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
#endif
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 300L);
  if (timeout) {
    long ms = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(*timeout).count());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms < 1 ? 1L : ms);
  }
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(local_body_limit));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  if (ctx) {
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
    if (now < end && end - now < std::chrono::milliseconds(10)) std::this_thread::sleep_until(end);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  if (ctx && ctx->is_done()) return base::canceled_error();
  if (rc != CURLE_OK) {
    std::string what = (t.too_long || rc == CURLE_FILESIZE_EXCEEDED)
                           ? std::string("response body larger than 8 MiB")
                           : (errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc));
    return base::Error(fmt::format("{} \"{}\": {}", body ? "Post" : "Get", url, what));
  }
  if (status >= 200 && status <= 299) return Value::parse(t.body);
  std::string lower = text::ascii_lower(t.body);
  if (path == "/api/chat" && (status == 400 || status == 422 || status == 500 || status == 503)) {
    for (auto phrase : allocation_phrases)
      if (lower.find(phrase) != std::string::npos) return allocation_refused_error();
  }
  if (status == 413 || is_context_overflow_text(lower)) return local_overflow_error();
  return server_status_error(status);
}

std::optional<uint64_t> as_u64(const Value* v) {
  if (!v || !v->is_number()) return std::nullopt;
  const std::string& lit = v->text();
  if (lit.empty() || lit.size() > 20) return std::nullopt;
  uint64_t n = 0;
  for (char ch : lit) {
    if (ch < '0' || ch > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(ch - '0');
    if (n > (u64_max - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

namespace {

std::optional<uint64_t> length_in_range(const Value* v) {
  auto n = as_u64(v);
  if (!n || *n < 1 || *n > max_context_length) return std::nullopt;
  return n;
}

bool is_null_or_absent(const Value* v) { return !v || v->is_null(); }

bool is_cloud_name(const std::string& name) {
  std::string lower = text::ascii_lower(name);
  auto ends = [&](std::string_view suf) {
    return lower.size() >= suf.size() && lower.compare(lower.size() - suf.size(), suf.size(), suf) == 0;
  };
  return ends("-cloud") || ends(":cloud") || lower.find(":cloud-") != std::string::npos;
}

bool has_remote(const Value& v) {
  for (auto key : {"remote_model", "remote_host"}) {
    auto s = v.string_member(key);
    if (s && !s->empty()) return true;
  }
  return false;
}

void sort_unique(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

base::Error cannot_reach(Provider kind) {
  return base::Error(fmt::format(
      "Cannot reach {}. Start its local server and refresh the model list.", display_name(kind)));
}

Value model_body(std::string_view model) {
  Value b = Value::object();
  b.set("model", Value::string(std::string(model)));
  return b;
}

constexpr auto probe_timeout = std::chrono::seconds(2);

base::Result<ModelList> list_ollama(const std::optional<std::string>& filter) {
  uint16_t port = local_ports().ollama;
  auto tags = local_request(port, "/api/tags", nullptr, probe_timeout);
  if (!tags.ok()) return cannot_reach(Provider::ollama);
  const Value* models = tags->find("models");
  if (!models || !models->is_array()) return cannot_reach(Provider::ollama);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  ModelList list;
  list.port = port;
  for (const auto& entry : models->elements()) {
    auto name = entry.string_member("name");
    if (!name) name = entry.string_member("model");
    if (!name || name->empty()) continue;
    if (filter && *name != *filter) continue;
    if (is_cloud_name(*name) || has_remote(entry)) continue;
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) break;
    Value body = model_body(*name);
    auto show = local_request(port, "/api/show", &body,
                              std::min<std::chrono::nanoseconds>(left, probe_timeout));
    if (!show.ok() || has_remote(*show)) continue;
    const Value* caps = show->find("capabilities");
    bool completion = false;
    if (caps && caps->is_array())
      for (const auto& cap : caps->elements())
        completion = completion || (cap.is_string() && cap.text() == "completion");
    if (completion) list.names.push_back(*name);
  }
  sort_unique(list.names);
  return list;
}

base::Result<ModelList> list_llamacpp() {
  for (uint16_t port : local_ports().llamacpp) {
    auto models = local_request(port, "/v1/models", nullptr, probe_timeout);
    if (!models.ok()) continue;
    const Value* data = models->find("data");
    if (!data || !data->is_array()) continue;
    auto owned = [](const Value& e) {
      auto o = e.string_member("owned_by");
      return o && *o == "llamacpp";
    };
    if (data->elements().empty()) {
      auto props = local_request(port, "/props", nullptr, probe_timeout);
      if (!props.ok()) continue;
      auto alias = props->string_member("model_alias");
      if (!alias || *alias != "llama-server") continue;
    } else {
      bool any = false;
      for (const auto& e : data->elements()) any = any || owned(e);
      if (!any) continue;
    }
    ModelList list;
    list.port = port;
    for (const auto& e : data->elements()) {
      if (!owned(e)) continue;
      auto id = e.string_member("id");
      if (!id || id->empty()) continue;
      const Value* arch = e.find("architecture");
      const Value* mods = arch ? arch->find("output_modalities") : nullptr;
      if (mods && mods->is_array()) {
        bool text_out = false;
        for (const auto& m : mods->elements()) text_out = text_out || (m.is_string() && m.text() == "text");
        if (!text_out) continue;
      }
      list.names.push_back(*id);
    }
    sort_unique(list.names);
    return list;
  }
  return cannot_reach(Provider::llamacpp);
}

// The first entry whose "name" or "model" is the model.
const Value* named_entry(const Value& list, std::string_view model) {
  for (const auto& e : list.elements()) {
    auto name = e.string_member("name");
    auto key = e.string_member("model");
    if ((name && *name == model) || (key && *key == model)) return &e;
  }
  return nullptr;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

base::Result<ModelList> list_local_models(Provider kind, const std::optional<std::string>& filter) {
  if (kind == Provider::ollama) return list_ollama(filter);
  if (kind == Provider::llamacpp) return list_llamacpp();
  return base::Error(fmt::format("{} is not a local server", display_name(kind)));
}

std::optional<ModelContext> local_model_context(Provider kind, std::string_view model) {
  auto list = list_local_models(kind, std::string(model));
  if (!list.ok() || !contains(list->names, model)) return std::nullopt;
  ModelContext mc;
  if (kind == Provider::llamacpp) {
    auto props = local_request(list->port, "/props", nullptr, probe_timeout);
    if (!props.ok()) return std::nullopt;
    const Value* settings = props->find("default_generation_settings");
    if (auto n = length_in_range(settings ? settings->find("n_ctx") : nullptr)) {
      mc.loaded = true;
      mc.loaded_length = *n;
    }
    return mc;
  }
  uint16_t port = list->port;
  auto ps = local_request(port, "/api/ps", nullptr, probe_timeout);
  if (!ps.ok()) return std::nullopt;
  const Value* running = ps->find("models");
  if (!running || !running->is_array()) return std::nullopt;
  if (const Value* inst = named_entry(*running, model)) {
    auto n = length_in_range(inst->find("context_length"));
    if (!n) return std::nullopt;
    mc.loaded = true;
    mc.loaded_length = *n;
  }
  Value body = model_body(model);
  auto show = local_request(port, "/api/show", &body, probe_timeout);
  if (!show.ok()) return std::nullopt;
  const Value* info = show->find("model_info");
  auto arch = info ? info->string_member("general.architecture") : std::nullopt;
  if (!arch) return std::nullopt;
  if (auto native = as_u64(info->find(*arch + ".context_length"))) {
    mc.native_length = *native;
    mc.native = *native >= 1 && *native <= max_context_length;
  }
  auto tags = local_request(port, "/api/tags", nullptr, probe_timeout);
  if (!tags.ok()) return std::nullopt;
  const Value* models = tags->find("models");
  if (!models || !models->is_array()) return std::nullopt;
  const Value* entry = named_entry(*models, model);
  if (!entry) return std::nullopt;
  auto size = as_u64(entry->find("size"));
  if (!size) return std::nullopt;
  mc.size = *size;
  return mc;
}

std::vector<std::string> read_lmstudio_cache(const std::string& home) {
  if (home.empty()) return {};
  auto content = base::read_file(home + "/.lmstudio/.internal/model-index-cache.json");
  if (!content.ok()) return {};
  auto doc = Value::parse(*content);
  if (!doc.ok()) return {};
  const Value* models = doc->find("models");
  if (!models || !models->is_array()) return {};
  std::set<std::string> hub_dirs;
  for (const auto& e : models->elements()) {
    auto type = e.string_member("sourceDirectoryType");
    auto dir = e.string_member("concreteModelDirAbsolutePath");
    if (type && *type == "hub" && dir) hub_dirs.insert(*dir);
  }
  std::vector<std::string> out;
  for (const auto& e : models->elements()) {
    auto domain = e.string_member("domain");
    if (!domain || *domain != "llm") continue;
    if (!is_null_or_absent(e.find("deviceIdentifier"))) continue;
    auto id = e.string_member("indexedModelIdentifier");
    if (!id || id->empty() || (*id)[0] == '-' || id->find('@') != std::string::npos) continue;
    auto dir = e.string_member("concreteModelDirAbsolutePath");
    if (!dir || dir->empty() || (*dir)[0] != '/') continue;
    auto st = base::stat(*dir);
    if (!st.ok() || !st->is_dir()) continue;
    auto type = e.string_member("sourceDirectoryType");
    if (type && *type == "user" && hub_dirs.count(*dir)) continue;
    out.push_back(*id);
  }
  sort_unique(out);
  return out;
}

std::vector<LocalProvider> local_providers(bool start_lmstudio) {
  std::vector<LocalProvider> out;
  if (execx::look_path("lms").ok()) {
    if (start_lmstudio) {
      base::Result<std::vector<std::string>> listing = lms_discover(base::Context::background());
      out.push_back(local_provider_record(Provider::lmstudio, listing, "Download a chat model in LM Studio."));
    } else {
      base::Result<std::vector<std::string>> listing = read_lmstudio_cache(base::getenv("HOME"));
      out.push_back(local_provider_record(Provider::lmstudio, listing,
                                          "Refresh to check downloads with the LM Studio CLI."));
    }
  }
  struct Server {
    Provider kind;
    const char* program;
    const char* installed;
  };
  for (const Server& s : {Server{Provider::ollama, "ollama", "Installed. Start Ollama on port 11434."},
                          Server{Provider::llamacpp, "llama-server",
                                 "Installed. Start llama-server on port 9931 or 8080."}}) {
    bool found = execx::look_path(s.program).ok();
    auto list = list_local_models(s.kind);
    if (list.ok()) {
      base::Result<std::vector<std::string>> names = list->names;
      out.push_back(local_provider_record(s.kind, names, "No local chat models available."));
    } else if (found) {
      out.push_back(LocalProvider{s.kind, {}, s.installed});
    }
  }
  return out;
}

// ---- Chat ----

base::Result<std::string> local_chat_ctx(const base::Context& ctx, uint16_t port, Provider kind,
                                           const std::string& model, const std::string& system,
                                           const std::string& user, bool send_context,
                                           uint64_t context_length) {
  Value body = Value::object();
  body.set("model", Value::string(model));
  body.set("stream", Value::boolean(false));
  Value messages = Value::array();
  Value sys = Value::object();
  sys.set("role", Value::string("system"));
  sys.set("content", Value::string(system));
  Value usr = Value::object();
  usr.set("role", Value::string("user"));
  usr.set("content", Value::string(user));
  messages.push(std::move(sys));
  messages.push(std::move(usr));
  body.set("messages", std::move(messages));
  const bool ollama = kind == Provider::ollama;
  if (ollama && send_context) {
    Value options = Value::object();
    options.set("num_ctx", Value::number_literal(std::to_string(context_length)));
    body.set("options", std::move(options));
  }
  auto reply = local_request(port, ollama ? "/api/chat" : "/v1/chat/completions", &body,
                             std::chrono::seconds(600), &ctx);
  if (!reply.ok()) return reply.error();
  const Value* message = nullptr;
  const Value* stop = nullptr;
  if (ollama) {
    message = reply->find("message");
    stop = reply->find("done_reason");
    if (send_context) {
      auto used = as_u64(reply->find("prompt_eval_count"));
      if (used && *used >= context_length) return local_overflow_error();
    }
  } else {
    const Value* choices = reply->find("choices");
    if (choices && choices->is_array() && !choices->elements().empty()) {
      const Value& first = choices->elements().front();
      message = first.find("message");
      stop = first.find("finish_reason");
    }
  }
  if (stop && stop->is_string() && stop->text() == "length")
    return base::Error("model reached its output limit");
  const Value* content = message ? message->find("content") : nullptr;
  if (!content || !content->is_string()) return base::Error("missing local model answer");
  return clean_answer(content->text());
}

base::Result<std::string> local_chat(uint16_t port, Provider kind, const std::string& model,
                                       const std::string& system, const std::string& user,
                                       bool send_context, uint64_t context_length) {
  return local_chat_ctx(base::Context::background(), port, kind, model, system, user,
                        send_context, context_length);
}

namespace {

// A channel with room for one message.
struct Slot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<base::Result<std::string>> message;
  bool closed = false;
  void put(base::Result<std::string> r) {
    std::lock_guard<std::mutex> lk(mu);
    if (message || closed) return;
    message.emplace(std::move(r));
    cv.notify_all();
  }
  void close() {
    std::lock_guard<std::mutex> lk(mu);
    closed = true;
    cv.notify_all();
  }
};

base::Result<std::string> local_summary_thread(const base::Context& ctx, Provider kind,
                                                 const std::string& model, const std::string& system,
                                                 const std::string& user, bool send_context,
                                                 uint64_t context_length) {
  auto list = list_local_models(kind, model);
  if (!list.ok()) return list.error();
  if (!contains(list->names, model))
    return base::Error(
        fmt::format("{} model {} is not available locally", display_name(kind), model));
  if (ctx.is_done()) return base::canceled_error();
  auto r = local_chat_ctx(ctx, list->port, kind, model, system, user, send_context, context_length);
  if (!r.ok())
    return base::Error::wrap(fmt::format("{} summary failed", display_name(kind)), r.error());
  return r;
}

}  // namespace

base::Result<std::string> local_summary(const base::Context& ctx, Provider kind,
                                          const std::string& model, const std::string& system,
                                          const std::string& user, bool send_context,
                                          uint64_t context_length) {
  if (ctx.is_done()) return base::canceled_error();
  auto slot = std::make_shared<Slot>();
  auto on_cancel = ctx.after_done([slot] { slot->put(base::canceled_error()); });
  try {
    std::thread([slot, ctx, kind, model, system, user, send_context, context_length] {
      pthread_setname_np(pthread_self(), "local summary");
      try {
        slot->put(local_summary_thread(ctx, kind, model, system, user, send_context, context_length));
      } catch (...) {
      }
      slot->close();
    }).detach();
  } catch (const std::system_error& e) {
    on_cancel.stop();
    return base::Error(e.what());
  }
  base::Result<std::string> result = base::Error("receiving on a closed channel");
  {
    std::unique_lock<std::mutex> lk(slot->mu);
    slot->cv.wait(lk, [&] { return slot->message.has_value() || slot->closed; });
    if (slot->message) result = *slot->message;
  }
  on_cancel.stop();
  return result;
}

// ---- lms ----

namespace {

bool is_array_of_objects(const Value& v) {
  if (!v.is_array()) return false;
  for (const auto& e : v.elements())
    if (!e.is_object()) return false;
  return true;
}

std::string encoded_or_null(const Value* v) { return v ? v->encode() : Value().encode(); }

}  // namespace

base::Result<std::string> lms_run(const base::Context& ctx, const std::vector<std::string>& args,
                                    std::chrono::seconds deadline, std::string_view label) {
  Watchdog dog(ctx, deadline);
  auto out = execx::run_output(dog.child, "lms", args);
  bool ended = dog.finish();
  if (ctx.is_done()) return base::canceled_error();
  if (ended) return timed_out(label, deadline);
  if (!out.ok()) return out.status.error();
  return out.text;
}

base::Result<Estimate> lms_estimate(const base::Context& ctx, const std::vector<std::string>& args) {
  constexpr std::chrono::seconds deadline(15);
  Watchdog dog(ctx, deadline);
  std::mutex mu;
  Estimate est;
  auto line = [&](const std::string& l) {
    if (auto b = parse_memory_estimate(l)) {
      std::lock_guard<std::mutex> lk(mu);
      est.found = true;
      est.bytes = *b;
    }
  };
  auto st = execx::run(dog.child, "lms", args, line, line);
  bool ended = dog.finish();
  if (ctx.is_done()) return base::canceled_error();
  if (ended) return timed_out("LM Studio estimate", deadline);
  if (!st.ok()) return st.error();
  return est;
}

std::optional<std::string> lms_list_filter(const Value& entry) {
  auto type = entry.string_member("type");
  if (!type || *type != "llm") return std::nullopt;
  if (!is_null_or_absent(entry.find("deviceIdentifier"))) return std::nullopt;
  auto key = entry.string_member("modelKey");
  if (!key || key->empty() || (*key)[0] == '-') return std::nullopt;
  return key;
}

namespace {

// The entries of lms ls --json.
base::Result<Value> lms_list(const base::Context& ctx, std::chrono::seconds deadline,
                               std::string_view label) {
  auto out = lms_run(ctx, {"ls", "--json"}, deadline, label);
  if (!out.ok()) return out.error();
  auto doc = Value::parse(*out);
  if (!doc.ok()) return base::Error::wrap("unexpected lms ls output", doc.error());
  if (!is_array_of_objects(*doc)) return base::Error("unexpected lms ls output");
  return doc;
}

}  // namespace

base::Result<std::vector<std::string>> lms_discover(const base::Context& ctx) {
  auto doc = lms_list(ctx, std::chrono::seconds(20), "LM Studio discovery");
  if (!doc.ok()) return doc.error();
  std::vector<std::string> keys;
  for (const auto& e : doc->elements())
    if (auto k = lms_list_filter(e)) keys.push_back(*k);
  sort_unique(keys);
  return keys;
}

bool matches_model_entry(const Value& entry, std::string_view model) {
  auto key = entry.string_member("modelKey");
  auto id = entry.string_member("identifier");
  return (key && *key == model) || (id && *id == model);
}

LoadedLookup lms_find_loaded(const base::Context& ctx, std::string_view model) {
  LoadedLookup r;
  auto out = lms_run(ctx, {"ps", "--json"}, std::chrono::seconds(10), "LM Studio");
  if (!out.ok()) return r;
  auto doc = Value::parse(*out);
  if (!doc.ok() || !is_array_of_objects(*doc)) return r;
  const Value* match = nullptr;
  int count = 0;
  for (const auto& e : doc->elements()) {
    if (matches_model_entry(e, model)) {
      ++count;
      match = &e;
    }
  }
  if (count == 0) {
    r.state = LoadedLookup::State::NotLoaded;
    return r;
  }
  if (count > 1) return r;
  auto id = match->string_member("identifier");
  auto key = match->string_member("modelKey");
  if (id && *id == model && key && *key == model && is_null_or_absent(match->find("deviceIdentifier"))) {
    r.state = LoadedLookup::State::Loaded;
    r.instance = *match;
  }
  return r;
}

bool lms_is_idle(const Value& instance) {
  auto status = instance.string_member("status");
  auto queued = as_u64(instance.find("queued"));
  return status && *status == "idle" && queued && *queued == 0;
}

Length positive_length(const Value& object, std::string_view key) {
  auto n = as_u64(object.find(key));
  if (!n || *n == 0) return {};
  return {true, std::min<uint64_t>(*n, max_context_length)};
}

std::vector<std::string> lms_load_args(std::string_view model, uint64_t length) {
  return {"load", std::string(model), "--context-length", std::to_string(length), "--parallel", "1",
          "--ttl", "600", "--yes"};
}

// ---- Planning ----

namespace {

using Budget = std::optional<uint64_t>;

void show(const StatusLine& status, const std::string& line) {
  if (status) status(line);
}

Budget lmstudio_budget(const base::Context& ctx, const std::string& m, uint64_t w,
                       const AskContext& ask, const StatusLine& status) {
  if (!m.empty() && m[0] == '-') return std::nullopt;
  LoadedLookup l = lms_find_loaded(ctx, m);
  if (l.state == LoadedLookup::State::Unknown) return std::nullopt;
  const bool loaded = l.state == LoadedLookup::State::Loaded;
  Length cur;
  auto current = [&]() -> Budget { return cur.found ? Budget(cur.value) : std::nullopt; };
  if (loaded) {
    cur = positive_length(l.instance, "contextLength");
    if (w == 0 || (cur.found && w <= cur.value)) return current();
    if (!lms_is_idle(l.instance) || !ask) return current();
  } else if (w == 0) {
    return std::nullopt;
  }
  auto doc = lms_list(ctx, std::chrono::seconds(15), "LM Studio");
  if (!doc.ok()) return std::nullopt;
  const Value* entry = nullptr;
  for (const auto& e : doc->elements()) {
    if (lms_list_filter(e) == m) {
      entry = &e;
      break;
    }
  }
  if (!entry) return std::nullopt;
  Length largest = positive_length(*entry, "maxContextLength");
  if (!largest.found) return std::nullopt;
  uint64_t target = std::min(w, largest.value);
  if (loaded && cur.found && cur.value >= target) return cur.value;
  if (loaded && encoded_or_null(l.instance.find("selectedVariant")) !=
                    encoded_or_null(entry->find("selectedVariant")))
    return current();
  auto fallback = [&]() -> Budget {
    show(status, "Using provider settings \u00b7 insufficient or unknown memory");
    return loaded ? current() : std::nullopt;
  };
  auto args = lms_load_args(m, target);
  auto est_args = args;
  est_args.emplace_back("--estimate-only");
  auto est = lms_estimate(ctx, est_args);
  if (!est.ok() || !est->found) return fallback();
  uint64_t room = spare_memory();
  if (loaded) {
    uint64_t size = as_u64(l.instance.find("sizeBytes")).value_or(0);
    room = room > u64_max - size ? u64_max : room + size;
  }
  if (est->bytes > room) return fallback();
  if (loaded) {
    if (!cur.found) return std::nullopt;
    if (ctx.is_done() || !ask(ctx, cur.value, target) || ctx.is_done()) return cur.value;
    LoadedLookup l2 = lms_find_loaded(ctx, m);
    if (l2.state != LoadedLookup::State::Loaded) return std::nullopt;
    bool same = lms_is_idle(l2.instance) &&
                encoded_or_null(l2.instance.find("selectedVariant")) ==
                    encoded_or_null(l.instance.find("selectedVariant")) &&
                encoded_or_null(l2.instance.find("contextLength")) ==
                    encoded_or_null(l.instance.find("contextLength"));
    if (!same) {
      Length now = positive_length(l2.instance, "contextLength");
      return now.found ? Budget(now.value) : std::nullopt;
    }
    if (ctx.is_done()) return cur.value;
    if (!lms_run(ctx, {"unload", m}, std::chrono::seconds(30), "LM Studio").ok()) return cur.value;
  }
  show(status, fmt::format("Loading a {}-token context", target));
  (void)lms_run(ctx, args, std::chrono::seconds(180), "LM Studio");
  LoadedLookup l3 = lms_find_loaded(ctx, m);
  if (l3.state != LoadedLookup::State::Loaded) return std::nullopt;
  Length after = positive_length(l3.instance, "contextLength");
  return after.found ? Budget(after.value) : std::nullopt;
}

}  // namespace

base::Result<ContextPlan> plan_context(const base::Context& ctx, const summary_request& req,
                                         std::string_view model_choice, ContextSetting setting,
                                         const AskContext& ask_context,
                                         const StatusLine& set_status_line) {
  auto choice = parse_model_choice(model_choice);
  if (!choice.ok()) return choice.error();
  const Provider p = choice->provider;
  if (p == Provider::claude || p == Provider::codex || p == Provider::grok || p == Provider::opencode)
    return ContextPlan{};
  if (ctx.is_done()) return base::canceled_error();
  uint64_t w = 0;
  switch (setting.mode) {
    case ContextSetting::Mode::automatic: w = context_bucket(req); break;
    case ContextSetting::Mode::provider: w = 0; break;
    case ContextSetting::Mode::fixed: w = setting.tokens; break;
  }
  show(set_status_line, "Checking model context");
  ContextPlan plan;
  Budget b;
  if (p == Provider::lmstudio) {
    b = lmstudio_budget(ctx, choice->model, w, ask_context, set_status_line);
  } else {
    auto info = local_model_context(p, choice->model);
    if (!info) return ContextPlan{};
    if (info->loaded) b = info->loaded_length;
    bool stop = p == Provider::llamacpp || w == 0 || (info->loaded && w <= info->loaded_length);
    if (!stop) {
      uint64_t spare = spare_memory();
      uint64_t m = info->loaded ? spare : (spare > info->size ? spare - info->size : 0);
      uint64_t limit = std::min<uint64_t>(m / 262144, max_context_length) / 1024 * 1024;
      uint64_t x = std::min({info->native ? info->native_length : uint64_t{8192}, w, limit});
      if (x >= 2048) {
        if (!info->loaded) {
          plan.override = true;
          plan.override_length = x;
          b = x;
        } else if (ask_context && x > info->loaded_length &&
                   ask_context(ctx, info->loaded_length, x)) {
          plan.override = true;
          plan.override_length = x;
          b = x;
        }
      }
    }
  }
  if (ctx.is_done()) return base::canceled_error();
  if (setting.mode == ContextSetting::Mode::fixed && p != Provider::llamacpp && b && *b > setting.tokens)
    b = setting.tokens;
  if (b) {
    show(set_status_line, fmt::format("Using a {}-token budget", *b));
    plan.has_budget = true;
    plan.section_bytes = section_bytes(*b, req);
  }
  return plan;
}

}  // namespace summary
