// What the quit check leads to once the engine has answered, failed or
// stayed silent.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "protocol/records.h"

namespace velmora::quit {

// How long the quit check waits for the engine's answer.
inline constexpr std::chrono::seconds kAnswerLimit{2};

enum class Step { Confirm, Finish };

// The engine's answer decides; without one (an error, no answer in time,
// no engine) the job list does, so a running transcription is never
// stopped unasked.
Step step_after_check(std::optional<bool> engine_says_running, const std::vector<Job>& jobs);

// The confirmation's body for the job list: the first running job by name.
std::string confirmation_body(const std::vector<Job>& jobs);

std::string failed_text(const std::string& error);  // "prepareQuit failed: {}"
std::string timed_out_text();                       // "the engine didn't answer prepareQuit in 2 s"

}  // namespace velmora::quit
