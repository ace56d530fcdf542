// Local model servers (Ollama, llama.cpp's llama-server on 127.0.0.1), LM
// Studio's lms command line, and the context planner that sizes the sections
// of a summary for a local model. One source file each: local_http.cpp,
// local_probe.cpp, local_chat.cpp, local_lms.cpp, local_plan.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "summary/long.h"
#include "summary/providers.h"

namespace summary {

// ---- Where the local servers listen ----
// The fixed ports are the defaults; tests point them elsewhere.
struct LocalPorts {
  uint16_t ollama = 11434;
  std::vector<uint16_t> llamacpp = {9931, 8080};
};
LocalPorts local_ports();
void set_local_ports(LocalPorts ports);

// ---- Errors ----
inline constexpr std::string_view kind_allocation_refused = "AllocationRefused";
// "The local server could not allocate the requested context"
base::Error allocation_refused_error();
// "local server returned {status}"
base::Error server_status_error(long status);
// "local model context length exceeded"
base::Error local_overflow_error();

// ---- Probing (Ollama and llama.cpp only) ----
struct ModelList {
  uint16_t port = 0;
  std::vector<std::string> names;  // sorted, unique
};
base::Result<ModelList> list_local_models(Provider kind, const std::optional<std::string>& filter = {});

struct ModelContext {
  bool loaded = false;
  uint64_t loaded_length = 0;
  bool native = false;
  uint64_t native_length = 0;
  uint64_t size = 0;
};
std::optional<ModelContext> local_model_context(Provider kind, std::string_view model);

struct LocalProvider {
  Provider provider = Provider::ollama;
  std::vector<std::string> models;
  std::string detail;
};
// LM Studio, Ollama, llama.cpp, each only when found. Never fails.
std::vector<LocalProvider> local_providers(bool start_lmstudio);
LocalProvider local_provider_record(Provider kind, const base::Result<std::vector<std::string>>& listing,
                                    std::string_view empty_text);
// Model identifiers from LM Studio's model index cache under the home folder.
std::vector<std::string> read_lmstudio_cache(const std::string& home);

// ---- Chat ----
base::Result<std::string> local_summary(const base::Context& ctx, Provider kind, const std::string& model,
                                        const std::string& system, const std::string& user, bool send_context,
                                        uint64_t context_length);
base::Result<std::string> local_chat(uint16_t port, Provider kind, const std::string& model, const std::string& system,
                                     const std::string& user, bool send_context, uint64_t context_length);
// Drops what comes before a cursor-show sequence and a closed think block.
base::Result<std::string> clean_answer(std::string_view raw);

// ---- LM Studio command line ----
// Runs lms under a deadline; the timeout message names the label.
base::Result<std::string> lms_run(const base::Context& ctx, const std::vector<std::string>& args,
                                  std::chrono::seconds deadline, std::string_view label = "LM Studio");
// Installed chat model keys, sorted.
base::Result<std::vector<std::string>> lms_discover(const base::Context& ctx);
// The bytes of an "Estimated Total Memory:" line, or nothing.
std::optional<uint64_t> parse_memory_estimate(std::string_view output);

// ---- Memory and planning ----
// Available memory minus 2 GiB, never below 0.
uint64_t spare_memory();
// The same figure from a text in the form of /proc/meminfo.
uint64_t spare_memory_from(std::string_view meminfo);
// Where spare_memory reads (default "/proc/meminfo"); tests point it at a file.
void set_meminfo_path(std::string path);

inline constexpr uint64_t max_context_length = 1048576;
uint64_t estimate_tokens(std::string_view text);
uint64_t context_bucket(const summary_request& req);
uint64_t section_bytes(uint64_t budget, const summary_request& req);

base::Result<ContextPlan> plan_context(const base::Context& ctx, const summary_request& req,
                                       std::string_view model_choice, ContextSetting setting,
                                       const AskContext& ask_context, const StatusLine& set_status_line);

}  // namespace summary
