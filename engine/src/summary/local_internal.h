// The JSON-level pieces of the local servers and of lms, shared by the
// local_*.cpp files (HTTP, probing, chat, lms, planning), providers.cpp and
// the tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/context.h"
#include "base/json/value.h"
#include "base/result.h"
#include "summary/providers.h"

namespace summary {

using base::json::Value;

inline constexpr uint64_t u64_max = std::numeric_limits<uint64_t>::max();

inline bool is_null_or_absent(const Value* v) { return !v || v->is_null(); }

inline void sort_unique(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

inline bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The entries of lms ls --json, each an object.
base::Result<Value> lms_list(const base::Context& ctx, std::chrono::seconds deadline, std::string_view label);

// The single HTTP exchange with a local server on 127.0.0.1: GET without a
// body, POST of the JSON body otherwise. A context that ends aborts the
// transfer (Canceled). Non-2xx answers become the server error kinds.
base::Result<Value> local_request(uint16_t port, std::string_view path, const Value* body,
                                  std::optional<std::chrono::nanoseconds> timeout, const base::Context* ctx = nullptr);

inline constexpr size_t local_body_limit = 8 * 1024 * 1024;

// A JSON number written as an integer from 0 to 2^64-1.
std::optional<uint64_t> as_u64(const Value* v);

// Whether an lms JSON model entry names the model (modelKey or identifier).
bool matches_model_entry(const Value& entry, std::string_view model);

struct LoadedLookup {
  enum class State { NotLoaded, Loaded, Unknown };
  State state = State::Unknown;
  Value instance;
};
LoadedLookup lms_find_loaded(const base::Context& ctx, std::string_view model);
bool lms_is_idle(const Value& instance);
struct Length {
  bool found = false;
  uint64_t value = 0;
};
Length positive_length(const Value& object, std::string_view key);
// Kept key of an lms ls entry, or nothing.
std::optional<std::string> lms_list_filter(const Value& entry);
// The arguments of the load command.
std::vector<std::string> lms_load_args(std::string_view model, uint64_t length);
struct Estimate {
  bool found = false;
  uint64_t bytes = 0;
};
base::Result<Estimate> lms_estimate(const base::Context& ctx, const std::vector<std::string>& args);

// A child context that ends when the deadline passes (waited through
// deadline_wait).
struct Watchdog {
  base::Context child;
  base::CancelHandle cancel;
  std::thread thread;
  Watchdog(const base::Context& parent, std::chrono::seconds deadline) {
    auto pair = base::Context::with_cancel(parent);
    child = pair.first;
    cancel = pair.second;
    thread = std::thread([c = child, h = cancel, deadline]() mutable {
      if (!deadline_wait(c, deadline)) h();
    });
  }
  // Whether the child had ended; releases the watchdog.
  bool finish() {
    bool ended = child.is_done();
    cancel();
    if (thread.joinable()) thread.join();
    return ended;
  }
  ~Watchdog() {
    cancel();
    if (thread.joinable()) thread.join();
  }
};

// "{label} timed out after {seconds} seconds"
inline base::Error timed_out(std::string_view label, std::chrono::seconds deadline) {
  return base::Error(fmt::format("{} timed out after {} seconds", label, deadline.count()));
}

// local_chat with a context that aborts the request when it ends.
base::Result<std::string> local_chat_ctx(const base::Context& ctx, uint16_t port, Provider kind,
                                         const std::string& model, const std::string& system, const std::string& user,
                                         bool send_context, uint64_t context_length);

}  // namespace summary
