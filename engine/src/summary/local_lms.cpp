// LM Studio's lms command line: listing, loaded instances, memory estimates
// and the load arguments, each run under a deadline.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "execx/execx.h"
#include "summary/local.h"
#include "summary/local_internal.h"
#include "summary/text.h"

namespace summary {

// The first line that begins with the heading decides the result: if it is malformed, the search
// ends with no value and later lines are not tried. "Estimated Total Memory: 4.5 GiB" gives 4.5 *
// 1073741824 = 4831838208 bytes.
std::optional<uint64_t> parse_memory_estimate(std::string_view output) {
  constexpr std::string_view head = "Estimated Total Memory:";
  for (std::string_view line : text::lines(output)) {
    line = text::trim_space(line);
    if (line.substr(0, head.size()) == head) {
      std::istringstream fields{std::string(line.substr(head.size()))};
      std::string number, unit, extra;
      // Exactly two fields may follow the heading, so a third word rejects the line.
      if (!(fields >> number >> unit) || (fields >> extra)) return std::nullopt;
      char* end = nullptr;
      double v = std::strtod(number.c_str(), &end);
      // strtod stops at the first character it can't read, so the end check rejects numbers such
      // as "1,024". Zero, negative, infinite and NaN values are refused too.
      if (end != number.c_str() + number.size() || !std::isfinite(v) || v <= 0) return std::nullopt;
      double mult = 0;
      if (unit == "GiB")
        mult = 1073741824.0;
      else if (unit == "MiB")
        mult = 1048576.0;
      else
        return std::nullopt;
      double bytes = v * mult;
      // Converting a double that doesn't fit into uint64_t is undefined behaviour, so huge values
      // saturate before the cast.
      if (bytes >= 18446744073709551615.0) return u64_max;
      return static_cast<uint64_t>(bytes);
    }
  }
  return std::nullopt;
}

namespace {

bool is_array_of_objects(const Value& v) {
  if (!v.is_array()) return false;
  for (const auto& e : v.elements())
    if (!e.is_object()) return false;
  return true;
}

}  // namespace

// The checks after the run are ordered: cancellation by the caller wins over the deadline, and the
// deadline wins over the command's own status. Output counts only when none of the three applies.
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

// The same callback is passed for both line parameters of the run, and the lock keeps found and
// bytes in step should calls overlap. If several lines parse, the last one wins. A run that prints
// no estimate still succeeds, so callers must test found before using bytes.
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

// Gives the model key of an entry that can be used here, or nothing. The type must be "llm" and
// deviceIdentifier null or absent. A key with a leading dash is refused because keys end up as lms
// arguments, where it would read as an option.
std::optional<std::string> lms_list_filter(const Value& entry) {
  auto type = entry.string_member("type");
  if (!type || *type != "llm") return std::nullopt;
  if (!is_null_or_absent(entry.find("deviceIdentifier"))) return std::nullopt;
  auto key = entry.string_member("modelKey");
  if (!key || key->empty() || (*key)[0] == '-') return std::nullopt;
  return key;
}

// One element that isn't an object rejects the whole listing, so callers can look up members on
// each entry without checking its kind.
base::Result<Value> lms_list(const base::Context& ctx, std::chrono::seconds deadline, std::string_view label) {
  auto out = lms_run(ctx, {"ls", "--json"}, deadline, label);
  if (!out.ok()) return out.error();
  auto doc = Value::parse(*out);
  if (!doc.ok()) return base::Error::wrap("unexpected lms ls output", doc.error());
  if (!is_array_of_objects(*doc)) return base::Error("unexpected lms ls output");
  return doc;
}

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

// Only two outcomes set a state: no matching entry gives NotLoaded, and one entry that matches
// fully gives Loaded. A failed command, unexpected output or several matches return the lookup as
// it was constructed, which callers must not read as "not loaded".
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
  // A match on one name is not enough. An instance of model "a" loaded under the identifier "b"
  // matches a search for "a" but is not reported as Loaded, since later commands such as unload
  // address the instance by the model name.
  if (id && *id == model && key && *key == model && is_null_or_absent(match->find("deviceIdentifier"))) {
    r.state = LoadedLookup::State::Loaded;
    r.instance = *match;
  }
  return r;
}

// A missing status or an unreadable queue count means not idle, so doubt keeps an instance from
// being unloaded.
bool lms_is_idle(const Value& instance) {
  auto status = instance.string_member("status");
  auto queued = as_u64(instance.find("queued"));
  return status && *status == "idle" && queued && *queued == 0;
}

// Zero counts as absent, and a value above max_context_length is lowered to it rather than
// refused.
Length positive_length(const Value& object, std::string_view key) {
  auto n = as_u64(object.find(key));
  if (!n || *n == 0) return {};
  return {true, std::min<uint64_t>(*n, max_context_length)};
}

// The planner uses this list both for the real load and, with one more flag, for the estimate, so
// the two describe the same load. The model must not begin with a dash; callers check that first.
std::vector<std::string> lms_load_args(std::string_view model, uint64_t length) {
  return {"load", std::string(model), "--context-length", std::to_string(length), "--parallel", "1", "--ttl", "600",
          "--yes"};
}
}  // namespace summary
