// Lazy walks over record lists that keep some of the records, in list order.
// The input is never changed; callers collect what they keep (to_vector).
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/records.h"

namespace velmora {

// The elements of a range, copied into a new list.
template <std::ranges::input_range R>
auto to_vector(R&& range) {
  std::vector<std::ranges::range_value_t<R>> out;
  for (auto&& item : range) out.push_back(item);
  return out;
}

// The jobs whose state is in `states` (order and repeats of the set do not
// matter).
inline auto jobs_in_states(const std::vector<Job>& jobs, std::vector<JobState> states) {
  return jobs | std::views::filter([states = std::move(states)](const Job& job) {
           return std::find(states.begin(), states.end(), job.state) != states.end();
         });
}

// A job that has not ended yet: lost when the engine stops under it.
inline bool is_unfinished(const Job& job) {
  return job.state == JobState::Queued || job.state == JobState::Confirm || job.state == JobState::Waiting ||
         job.state == JobState::Running;
}

// A speech model is offered when it is the current setting, or when it is
// neither an English-only model (".en") nor one of the superseded large-v1
// and large-v2.
bool model_is_offered(std::string_view alias, std::string_view current);

inline auto models_offered(const std::vector<ModelInfo>& models, std::string current) {
  return models | std::views::filter([current = std::move(current)](const ModelInfo& model) {
           return model_is_offered(model.alias, current);
         });
}

// Passes over n elements that are not deleted and gives the next one that is
// not deleted, moving `pos` past it; nothing at the end of the list.
template <std::input_iterator It, std::sentinel_for<It> End, class IsDeleted>
std::optional<It> nth_live_transcript(It& pos, End end, std::size_t n, IsDeleted is_deleted) {
  for (; pos != end; ++pos) {
    if (is_deleted(*pos)) continue;
    if (n == 0) return pos++;
    --n;
  }
  return std::nullopt;
}

}  // namespace velmora
