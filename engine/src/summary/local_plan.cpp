// Planning: the context a local model gets for a summary, from the setting,
// what the server has loaded and the memory to spare, and the section size
// that follows from it.
#include <algorithm>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "base/os.h"
#include "summary/local.h"
#include "summary/local_internal.h"

namespace summary {
namespace {

// Guards meminfo_path, which can be replaced while another thread is measuring memory.
std::mutex meminfo_mu;
std::string meminfo_path = "/proc/meminfo";

constexpr uint64_t gib = 1073741824ULL;

}  // namespace

void set_meminfo_path(std::string path) {
  std::lock_guard<std::mutex> lk(meminfo_mu);
  meminfo_path = std::move(path);
}

// Works out the bytes a model may use, keeping 2 GiB back for the rest of the system. A
// MemAvailable of 8388608 kB is 8 GiB and yields 6 GiB; anything up to 2 GiB yields 0.
uint64_t spare_memory_from(std::string_view meminfo) {
  std::istringstream in{std::string(meminfo)};
  std::string line;
  bool have_available = false;
  uint64_t available = 0, mem_free = 0, buffers = 0, cached = 0, reclaimable = 0, shmem = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string key;
    uint64_t kb = 0;
    // Lines without a number in second place are skipped, as are numbers too large for 64 bits.
    if (!(f >> key >> kb)) continue;
    // The kB figure is multiplied only when the product fits, and saturates otherwise.
    uint64_t bytes = kb > u64_max / 1024 ? u64_max : kb * 1024;
    // The flag, rather than a nonzero value, records that the line was seen, so a reported 0 stays
    // 0 and does not trigger the fallback sum.
    if (key == "MemAvailable:")
      have_available = true, available = bytes;
    else if (key == "MemFree:")
      mem_free = bytes;
    else if (key == "Buffers:")
      buffers = bytes;
    else if (key == "Cached:")
      cached = bytes;
    else if (key == "SReclaimable:")
      reclaimable = bytes;
    else if (key == "Shmem:")
      shmem = bytes;
  }
  if (!have_available) {
    // Without MemAvailable the figure is approximated from free and reclaimable memory. Shmem is
    // subtracted because Linux counts it in Cached although it can't simply be dropped. The sum of
    // four 64-bit values needs the wider type, and the comparison stops the subtraction from
    // wrapping.
    unsigned __int128 sum = static_cast<unsigned __int128>(mem_free) + buffers + cached + reclaimable;
    sum = sum > shmem ? sum - shmem : 0;
    available = sum > u64_max ? u64_max : static_cast<uint64_t>(sum);
  }
  return available > 2 * gib ? available - 2 * gib : 0;
}

uint64_t spare_memory() {
  std::string path;
  {
    // The path is copied under the lock so that the file is read without holding it.
    std::lock_guard<std::mutex> lk(meminfo_mu);
    path = meminfo_path;
  }
  auto meminfo = base::read_file(path);
  // An unreadable file counts as no spare memory, which makes the planner decline to load or
  // enlarge anything.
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

// Counts two ASCII bytes as one token and every other byte as a whole token. "héllo" has 6 bytes,
// 4 of them ASCII, so it counts as 6 - 2 = 4.
uint64_t estimate_tokens(std::string_view t) { return t.size() - ascii_bytes(t) / 2; }

// Picks the smallest step that holds the input and leaves 512 to 4096 tokens over for the prompt
// and the answer: 1536 still gets 2048, while 1537 gets 4096. Title and channel count at a full
// token per byte. Input beyond the last step also gets 131072 and is then cut into sections.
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

// Turns a token budget into the bytes of transcript one request may carry. A quarter of the
// budget, at most 4096, is reserved, and title and channel are taken off. With a budget of 8192
// and 92 bytes of title and channel, 8192 - 2048 - 92 = 6052 tokens remain, or 12104 bytes of pure
// ASCII.
uint64_t section_bytes(uint64_t budget, const summary_request& req) {
  uint64_t reserve = std::min<uint64_t>(budget / 4, 4096);
  uint64_t used = reserve + req.title.size() + req.channel.size();
  uint64_t available = budget > used ? budget - used : 0;
  uint64_t len = req.text.size(), ascii = ascii_bytes(req.text);
  uint64_t bytes;
  if (ascii == len) {
    bytes = available > u64_max / 2 ? u64_max : available * 2;
  } else {
    // The divisor is the token estimate of the whole text, so the result follows the text's own
    // bytes per token. For 100 bytes with 40 ASCII it is 80, and 4000 available tokens become 5000
    // bytes. The product is taken in 128 bits because it can pass 64.
    uint64_t divisor = len - ascii / 2;
    if (divisor < 1) divisor = 1;
    unsigned __int128 prod = static_cast<unsigned __int128>(available) * len / divisor;
    bytes = prod > u64_max ? u64_max : static_cast<uint64_t>(prod);
  }
  // Even when title and channel use up the budget, a section gets 1024 bytes, so splitting makes
  // progress.
  return std::max<uint64_t>(bytes, 1024);
}

namespace {

using Budget = std::optional<uint64_t>;

// Encodes an absent member like a null one, so that the two compare as equal.
std::string encoded_or_null(const Value* v) { return v ? v->encode() : Value().encode(); }

void show(const StatusLine& status, const std::string& line) {
  if (status) status(line);
}

// Decides the context for an LM Studio model and, where allowed, loads it. A w of 0 means keep
// whatever is loaded. No value means the length is unknown, and the caller then falls back to the
// provider's default section size. A loaded instance is replaced only if it is idle, the larger
// context fits in memory and the user agrees.
Budget lmstudio_budget(const base::Context& ctx, const std::string& m, uint64_t w, const AskContext& ask,
                       const StatusLine& status) {
  if (!m.empty() && m[0] == '-') return std::nullopt;
  LoadedLookup l = lms_find_loaded(ctx, m);
  if (l.state == LoadedLookup::State::Unknown) return std::nullopt;
  const bool loaded = l.state == LoadedLookup::State::Loaded;
  Length cur;
  auto current = [&]() -> Budget { return cur.found ? Budget(cur.value) : std::nullopt; };
  if (loaded) {
    cur = positive_length(l.instance, "contextLength");
    // Nothing is reloaded when no particular size is wanted or the loaded context is already large
    // enough.
    if (w == 0 || (cur.found && w <= cur.value)) return current();
    if (!lms_is_idle(l.instance) || !ask) return current();
  } else if (w == 0) {
    return std::nullopt;
  }
  auto doc = lms_list(ctx, std::chrono::seconds(15), "LM Studio");
  if (!doc.ok()) return std::nullopt;
  const Value* entry = nullptr;
  for (const auto& e : doc->elements()) {
    // The filter returns an optional, and an empty one never equals the model name, so refused
    // entries can't match.
    if (lms_list_filter(e) == m) {
      entry = &e;
      break;
    }
  }
  if (!entry) return std::nullopt;
  Length largest = positive_length(*entry, "maxContextLength");
  if (!largest.found) return std::nullopt;
  uint64_t target = std::min(w, largest.value);
  // Capping at the model's maximum can make a reload pointless: with 131072 wanted, a maximum of
  // 32768 and 32768 already loaded, the instance stays.
  if (loaded && cur.found && cur.value >= target) return cur.value;
  // The listing describes another variant than the one loaded, so a reload could swap the variant
  // as well as the context.
  if (loaded && encoded_or_null(l.instance.find("selectedVariant")) != encoded_or_null(entry->find("selectedVariant")))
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
  // Unloading the current instance gives its memory back, so its size counts as room for the
  // replacement.
  if (loaded) {
    uint64_t size = as_u64(l.instance.find("sizeBytes")).value_or(0);
    room = room > u64_max - size ? u64_max : room + size;
  }
  if (est->bytes > room) return fallback();
  if (loaded) {
    if (!cur.found) return std::nullopt;
    // The question can stay open for a long time, so cancellation is checked again after it. A
    // refusal keeps the present context.
    if (ctx.is_done() || !ask(ctx, cur.value, target) || ctx.is_done()) return cur.value;
    // The server may have changed while the user was deciding. The instance is looked up again and
    // unloaded only if it is still idle, with the same variant and context length; otherwise the
    // length it has now is used.
    LoadedLookup l2 = lms_find_loaded(ctx, m);
    if (l2.state != LoadedLookup::State::Loaded) return std::nullopt;
    bool same =
        lms_is_idle(l2.instance) &&
        encoded_or_null(l2.instance.find("selectedVariant")) == encoded_or_null(l.instance.find("selectedVariant")) &&
        encoded_or_null(l2.instance.find("contextLength")) == encoded_or_null(l.instance.find("contextLength"));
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

// Returns how much text each request may carry and whether Ollama is to be given a context length.
// An empty plan is a valid answer and leaves the provider's defaults in place. The four providers
// that aren't local servers get one before any status is shown or any server is asked.
base::Result<ContextPlan> plan_context(const base::Context& ctx, const summary_request& req,
                                       std::string_view model_choice, ContextSetting setting,
                                       const AskContext& ask_context, const StatusLine& set_status_line) {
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
    // llama-server's context is only read, never changed. For Ollama there is nothing to work out
    // when no size is wanted or the loaded context already suffices.
    bool stop = p == Provider::llamacpp || w == 0 || (info->loaded && w <= info->loaded_length);
    if (!stop) {
      uint64_t spare = spare_memory();
      // A loaded model already occupies its memory, so only one still to be loaded has its size
      // deducted from the spare amount.
      uint64_t m = info->loaded ? spare : (spare > info->size ? spare - info->size : 0);
      // Budgets 256 KiB of memory for each token of context and rounds down to a multiple of 1024:
      // memory for 10000 tokens gives 9216.
      uint64_t limit = std::min<uint64_t>(m / 262144, max_context_length) / 1024 * 1024;
      // Without a usable native length the context is held to 8192.
      uint64_t x = std::min({info->native ? info->native_length : uint64_t{8192}, w, limit});
      if (x >= 2048) {
        if (!info->loaded) {
          plan.override = true;
          plan.override_length = x;
          b = x;
        } else if (ask_context && x > info->loaded_length && ask_context(ctx, info->loaded_length, x)) {
          plan.override = true;
          plan.override_length = x;
          b = x;
        }
      }
    }
  }
  if (ctx.is_done()) return base::canceled_error();
  // A fixed setting is also an upper bound: with 8192 set and 32768 loaded, the budget is 8192.
  // llama-server is exempt and keeps its loaded length.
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
