// Simulated jobs: how the demo queue's jobs come into being, move through
// their stages one step at a time, and turn into library items.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "demo/state.h"
#include "protocol/records_json.h"

namespace velmora::demo {

// The sample progress lines; also the paragraphs of a simulated transcript.
extern const std::array<std::string_view, 4> sample_lines;
inline constexpr std::string_view link_title = "Talk from the sample backend";
std::string generic_tldr();

// Queues a line; delivered when the request or step ends.
void demo_emit(DemoState& state, std::string_view event, Json data);
void demo_emit_job(DemoState& state, const Job& job);

// One simulation step (Normal mode only; frozen otherwise).
void demo_step(DemoState& state, Instant now);

// The answer entry for one input: a queued or confirm job, a refused job,
// or nothing when the input is skipped.
std::optional<Job> add_input(DemoState& state, std::string_view input, const Settings& settings);
// The open TLDR job of the transcript or a new one; nothing when there is
// no live transcript with the id.
std::optional<Job> generate_tldr(DemoState& state, int64_t id, const Settings& settings);
// False when no job with the id can be retried.
bool retry_job(DemoState& state, int64_t id, std::string_view tldrModel);
void cancel_job(DemoState& state, int64_t id, Instant now);
void remove_job(DemoState& state, int64_t id);

bool is_link(std::string_view input);
// The last path part without its extension.
std::string file_stem(std::string_view input);

}  // namespace velmora::demo
