// Probing: which local servers run (Ollama, llama-server), which chat models
// they offer, how much context a model has, and LM Studio's downloads.
#include <algorithm>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "base/json/value.h"
#include "base/os.h"
#include "execx/execx.h"
#include "summary/local.h"
#include "summary/local_internal.h"
#include "summary/text.h"

namespace summary {
namespace {

// Guards ports_config; both functions below copy under the lock, so callers can make slow requests
// with their own copy.
std::mutex ports_mu;
LocalPorts ports_config;

}  // namespace

LocalPorts local_ports() {
  std::lock_guard<std::mutex> lk(ports_mu);
  return ports_config;
}

void set_local_ports(LocalPorts ports) {
  std::lock_guard<std::mutex> lk(ports_mu);
  ports_config = std::move(ports);
}

// The detail text carries the listing's error, the caller's hint for an empty list, or the number
// of models, so there is something to show in each case.
LocalProvider local_provider_record(Provider kind, const base::Result<std::vector<std::string>>& listing,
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

namespace {

// Unlike positive_length, this refuses a length above max_context_length instead of lowering it.
std::optional<uint64_t> length_in_range(const Value* v) {
  auto n = as_u64(v);
  if (!n || *n < 1 || *n > max_context_length) return std::nullopt;
  return n;
}

// Recognises names for models that run remotely, ignoring ASCII case. "name:120b-cloud",
// "name:cloud" and "name:cloud-x" all match, while "cloudy:7b" does not.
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

base::Error cannot_reach(Provider kind) {
  return base::Error(
      fmt::format("Cannot reach {}. Start its local server and refresh the model list.", display_name(kind)));
}

Value model_body(std::string_view model) {
  Value b = Value::object();
  b.set("model", Value::string(std::string(model)));
  return b;
}

constexpr auto probe_timeout = std::chrono::seconds(2);

// Lists the Ollama models that run locally and can chat. Names come from the tags listing, and
// each is confirmed by a request of its own for its details. With a filter, only the named model
// costs such a request.
base::Result<ModelList> list_ollama(const std::optional<std::string>& filter) {
  uint16_t port = local_ports().ollama;
  auto tags = local_request(port, "/api/tags", nullptr, probe_timeout);
  if (!tags.ok()) return cannot_reach(Provider::ollama);
  const Value* models = tags->find("models");
  if (!models || !models->is_array()) return cannot_reach(Provider::ollama);
  // One allowance of five seconds covers the detail requests of all models together, so a long
  // list can't stretch the probe without limit.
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
    // When the time is used up, the models confirmed so far are returned rather than an error, so
    // the list can be incomplete.
    if (left <= std::chrono::nanoseconds(0)) break;
    Value body = model_body(*name);
    // A request gets the smaller of the time left and the usual timeout: with 1.2 seconds left it
    // gets 1.2, not 2.
    auto show = local_request(port, "/api/show", &body, std::min<std::chrono::nanoseconds>(left, probe_timeout));
    // A failure here drops one model and not the listing. The remote check is repeated because the
    // details may name a remote that the tags entry did not.
    if (!show.ok() || has_remote(*show)) continue;
    const Value* caps = show->find("capabilities");
    bool completion = false;
    // A model without a capabilities array is left out, since nothing shows that it can complete
    // text.
    if (caps && caps->is_array())
      for (const auto& cap : caps->elements())
        completion = completion || (cap.is_string() && cap.text() == "completion");
    if (completion) list.names.push_back(*name);
  }
  sort_unique(list.names);
  return list;
}

// Tries the configured ports in order and returns the first that proves to be llama-server.
// Another program may be answering on such a port, so a valid reply alone isn't enough; its models
// must also name "llamacpp" as their owner.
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
    // An empty list has no owner to check, so the server has to identify itself through its
    // properties instead.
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
      // Output modalities are tested only when reported: a model without them is kept, and one
      // that lists them must include text.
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

}  // namespace

// The filter narrows the Ollama listing only. llama-server's full list comes back regardless, so
// callers must still check that their model is in it.
base::Result<ModelList> list_local_models(Provider kind, const std::optional<std::string>& filter) {
  if (kind == Provider::ollama) return list_ollama(filter);
  if (kind == Provider::llamacpp) return list_llamacpp();
  return base::Error(fmt::format("{} is not a local server", display_name(kind)));
}

// Gathers what the planner needs: the loaded length, the native length and the size. It returns
// nothing as soon as a needed reply is missing or malformed, and the planner then sets no budget.
std::optional<ModelContext> local_model_context(Provider kind, std::string_view model) {
  auto list = list_local_models(kind, std::string(model));
  if (!list.ok() || !contains(list->names, model)) return std::nullopt;
  ModelContext mc;
  if (kind == Provider::llamacpp) {
    auto props = local_request(list->port, "/props", nullptr, probe_timeout);
    if (!props.ok()) return std::nullopt;
    const Value* settings = props->find("default_generation_settings");
    // If the server doesn't report a usable length, the result is still returned but not marked as
    // loaded, which also leads to no budget.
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
  // Not being in the running list is normal and only means not loaded. A running model with an
  // unusable length ends the lookup, because the planner could not tell whether its context
  // suffices.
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
  // The key depends on the architecture: for "llama" it is "llama.context_length".
  if (auto native = as_u64(info->find(*arch + ".context_length"))) {
    mc.native_length = *native;
    // An out-of-range length is stored but not marked as native, so the planner falls back to its
    // own cap.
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

// Reads the downloads from LM Studio's cache file without running its command line. A missing
// file, bad JSON or an unexpected shape all give an empty list, so the caller can't tell them from
// having no downloads.
std::vector<std::string> read_lmstudio_cache(const std::string& home) {
  if (home.empty()) return {};
  auto content = base::read_file(home + "/.lmstudio/.internal/model-index-cache.json");
  if (!content.ok()) return {};
  auto doc = Value::parse(*content);
  if (!doc.ok()) return {};
  const Value* models = doc->find("models");
  if (!models || !models->is_array()) return {};
  // The hub directories are collected in a pass of their own because a matching "user" entry may
  // come earlier in the file. The second pass drops such entries, so one directory isn't offered
  // under two names.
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
    // The leading dash is refused for the same reason as in lms_list_filter.
    if (!id || id->empty() || (*id)[0] == '-' || id->find('@') != std::string::npos) continue;
    auto dir = e.string_member("concreteModelDirAbsolutePath");
    if (!dir || dir->empty() || (*dir)[0] != '/') continue;
    auto st = base::stat(*dir);
    // The cache can outlast the files it describes, so an entry counts only while its directory
    // exists.
    if (!st.ok() || !st->is_dir()) continue;
    auto type = e.string_member("sourceDirectoryType");
    if (type && *type == "user" && hub_dirs.count(*dir)) continue;
    out.push_back(*id);
  }
  sort_unique(out);
  return out;
}

// Builds the provider list for display. Without start_lmstudio the lms program is only looked up,
// never run, and the models come from the cache. LM Studio is left out when lms isn't on the path.
std::vector<LocalProvider> local_providers(bool start_lmstudio) {
  std::vector<LocalProvider> out;
  if (execx::look_path("lms").ok()) {
    if (start_lmstudio) {
      base::Result<std::vector<std::string>> listing = lms_discover(base::Context::background());
      out.push_back(local_provider_record(Provider::lmstudio, listing, "Download a chat model in LM Studio."));
    } else {
      base::Result<std::vector<std::string>> listing = read_lmstudio_cache(base::getenv("HOME"));
      out.push_back(
          local_provider_record(Provider::lmstudio, listing, "Refresh to check downloads with the LM Studio CLI."));
    }
  }
  struct Server {
    Provider kind;
    const char* program;
    const char* installed;
  };
  for (const Server& s :
       {Server{Provider::ollama, "ollama", "Installed. Start Ollama on port 11434."},
        Server{Provider::llamacpp, "llama-server", "Installed. Start llama-server on port 9931 or 8080."}}) {
    bool found = execx::look_path(s.program).ok();
    auto list = list_local_models(s.kind);
    // A running server is listed even if its program isn't on the path. One that is installed but
    // doesn't answer gets a hint on how to start it, and one that is neither is left out.
    if (list.ok()) {
      base::Result<std::vector<std::string>> names = list->names;
      out.push_back(local_provider_record(s.kind, names, "No local chat models available."));
    } else if (found) {
      out.push_back(LocalProvider{s.kind, {}, s.installed});
    }
  }
  return out;
}
}  // namespace summary
