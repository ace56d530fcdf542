/*
 * Cleans the text of a local model's answer, reads memory figures from command output and from
 * meminfo text, and sizes requests for a model's context. The sizing functions share one
 * weighting, two ASCII bytes or one other byte per token: context_bucket goes from text to tokens,
 * section_bytes from a token budget back to bytes, so a change to one must be matched in the
 * other. The ports and the meminfo path are process-wide settings behind one mutex.
 */
#include "summary/local.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "summary/text.h"

namespace summary {
namespace {

// Guards both settings below. Readers take copies under the lock, so no reference to shared state
// escapes.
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

golike::Error allocation_refused_error() {
  return golike::Error("The local server could not allocate the requested context",
                       kind_allocation_refused);
}

golike::Error server_status_error(long status) {
  return golike::Error(fmt::format("local server returned {}", status));
}

golike::Error local_overflow_error() { return golike::Error("local model context length exceeded"); }

// Keeps only what follows the last cursor-show sequence, then what follows the last closing think
// tag: "<think>a</think> b" gives "b". An answer that opens a think block without closing it is an
// error, since it holds reasoning and no answer. Empty input gives an empty string, not an error.
golike::Result<std::string> clean_answer(std::string_view raw) {
  std::string_view s = raw;
  constexpr std::string_view show_cursor = "\x1b[?25h";
  size_t p = s.rfind(show_cursor);
  if (p != std::string_view::npos) s.remove_prefix(p + show_cursor.size());
  s = text::trim_space(s);
  size_t think = s.rfind("</think>");
  if (think != std::string_view::npos)
    return std::string(text::trim_space(s.substr(think + 8)));
  if (s.substr(0, 7) == "<think>")
    return golike::Error("Local model returned unfinished reasoning");
  return std::string(s);
}

// The first line that starts with the heading decides the result; if its value is malformed, later
// lines are not tried. The value must be exactly a positive finite number and a unit, GiB or MiB:
// "Estimated Total Memory: 4.5 GiB" gives 4831838208, while a third word or another unit gives
// nothing.
std::optional<uint64_t> parse_memory_estimate(std::string_view output) {
  constexpr std::string_view head = "Estimated Total Memory:";
  size_t pos = 0;
  while (pos <= output.size()) {
    size_t nl = output.find('\n', pos);
    std::string_view line =
        output.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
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
      // As a double this literal rounds to 2^64, so every product that would not fit is caught
      // before the cast, which would be undefined for it.
      if (bytes >= 18446744073709551615.0) return u64_max;
      return static_cast<uint64_t>(bytes);
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return std::nullopt;
}

// Reads "key number" lines, taking the numbers as KiB, and skips lines that do not parse.
// MemAvailable wins when present; otherwise the figure is built from the other counters. With
// MemAvailable at 8388608 kB, which is 8 GiB, the result is 6 GiB.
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
    // Saturates instead of wrapping, so a huge figure cannot turn into a small one.
    uint64_t bytes = kb > u64_max / 1024 ? u64_max : kb * 1024;
    if (key == "MemAvailable:") have_available = true, available = bytes;
    else if (key == "MemFree:") mem_free = bytes;
    else if (key == "Buffers:") buffers = bytes;
    else if (key == "Cached:") cached = bytes;
    else if (key == "SReclaimable:") reclaimable = bytes;
    else if (key == "Shmem:") shmem = bytes;
  }
  if (!have_available) {
    // Four 64-bit counters can exceed 64 bits together, so they are added in 128 bits and clamped
    // afterwards.
    unsigned __int128 sum = static_cast<unsigned __int128>(mem_free) + buffers + cached + reclaimable;
    // The kernel counts shared memory within Cached although it cannot simply be dropped, so it is
    // taken off again, stopping at 0.
    sum = sum > shmem ? sum - shmem : 0;
    available = sum > u64_max ? u64_max : static_cast<uint64_t>(sum);
  }
  return available > 2 * gib ? available - 2 * gib : 0;
}

uint64_t spare_memory() {
  std::string path;
  {
    // Only the path is copied under the lock; the file is read after it is released.
    std::lock_guard<std::mutex> lk(config_mu);
    path = meminfo_path;
  }
  std::ifstream f(path);
  // A file that cannot be opened counts as no spare memory.
  if (!f) return 0;
  std::stringstream ss;
  ss << f.rdbuf();
  return spare_memory_from(ss.str());
}

namespace {
uint64_t ascii_bytes(std::string_view s) {
  uint64_t n = 0;
  for (unsigned char c : s)
    if (c < 128) ++n;
  return n;
}
}  // namespace

// Counts each ASCII byte as half a token, rounded up in total, and each other byte as a whole one:
// "abcde" gives 5 - 2 = 3.
uint64_t estimate_tokens(std::string_view t) { return t.size() - ascii_bytes(t) / 2; }

// Picks the smallest bucket that leaves room for the answer: a quarter of the bucket, at most 4096
// tokens, the same reserve section_bytes takes. So 6144 tokens still fit 8192, and 6145 move up to
// 16384. Title and channel count one token per byte. Anything above 61440 gets 131072, even if it
// is larger than that.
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

// Turns a token budget into the bytes of text one section may hold, after the reserve, title and
// channel. With a budget of 8192 and 100 bytes of title and channel, 8192 - 2048 - 100 = 6044
// tokens remain, or 12088 bytes of pure ASCII.
uint64_t section_bytes(uint64_t budget, const summary_request& req) {
  uint64_t reserve = std::min<uint64_t>(budget / 4, 4096);
  uint64_t used = reserve + req.title.size() + req.channel.size();
  uint64_t available = budget > used ? budget - used : 0;
  uint64_t len = req.text.size(), ascii = ascii_bytes(req.text);
  uint64_t bytes;
  if (ascii == len) {
    bytes = available > u64_max / 2 ? u64_max : available * 2;
  } else {
    // Mixed text scales by its own bytes per token: 3000 bytes of which 1000 are ASCII make 2500
    // tokens, so 6044 tokens allow 7252 bytes.
    uint64_t divisor = len - ascii / 2;
    if (divisor < 1) divisor = 1;
    unsigned __int128 prod = static_cast<unsigned __int128>(available) * len / divisor;
    bytes = prod > u64_max ? u64_max : static_cast<uint64_t>(prod);
  }
  // The floor keeps sections from shrinking to nothing when title and channel use up the budget;
  // the result may then exceed what the budget allows.
  return std::max<uint64_t>(bytes, 1024);
}

// A failed listing still yields a record, with no models and the error message as its detail.
LocalProvider local_provider_record(Provider kind,
                                    const golike::Result<std::vector<std::string>>& listing,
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

// ---- Not yet wired to HTTP and lms ----

golike::Result<ModelList> list_local_models(Provider, const std::optional<std::string>&) {
  return golike::not_available_error();
}

std::optional<ModelContext> local_model_context(Provider, std::string_view) { return std::nullopt; }

std::vector<LocalProvider> local_providers(bool) { return {}; }

std::vector<std::string> read_lmstudio_cache(const std::string&) { return {}; }

golike::Result<std::string> local_summary(const golike::Context&, Provider, const std::string&,
                                          const std::string&, const std::string&, bool, uint64_t) {
  return golike::not_available_error();
}

golike::Result<std::string> local_chat(uint16_t, Provider, const std::string&, const std::string&,
                                       const std::string&, bool, uint64_t) {
  return golike::not_available_error();
}

golike::Result<std::string> lms_run(const golike::Context&, const std::vector<std::string>&,
                                    std::chrono::seconds, std::string_view) {
  return golike::not_available_error();
}

golike::Result<std::vector<std::string>> lms_discover(const golike::Context&) {
  return golike::not_available_error();
}

golike::Result<ContextPlan> plan_context(const golike::Context& ctx, const summary_request&,
                                         std::string_view model_choice, ContextSetting,
                                         const AskContext&, const StatusLine&) {
  auto choice = parse_model_choice(model_choice);
  if (!choice.ok()) return choice.error();
  if (ctx.is_done()) return golike::canceled_error();
  return ContextPlan{};
}

}  // namespace summary
