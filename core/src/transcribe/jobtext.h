// Texts of a job row on the Transcribe page: title, source line, stage and
// detail, steps, end lines, the keep-audio texts and the waveform bars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/records.h"

namespace velmora {

enum class StepState { Done, Active, Pending };

struct JobStep {
  std::string label;
  StepState state = StepState::Pending;

  bool operator==(const JobStep&) const = default;
};

struct KeepAudioTexts {
  std::string status;
  std::string action;
  bool enabled = false;

  bool operator==(const KeepAudioTexts&) const = default;
};

// The first line of a row: the title, a link without its scheme and "www.",
// or the file name.
std::string job_title(const Job& job);
// The second line: what the source is, with its length where known.
std::string job_source_line(const Job& job);
std::string stage_text(const Job& job);
// The line under the stage text; empty for most stages.
std::string stage_detail(const Job& job);
// with_tldr: the page's own TLDR flag combined with the job's settings.
std::vector<JobStep> job_steps(const Job& job, bool with_tldr);
// `now` carries the user's current UTC offset, in which times are shown.
std::string finished_line(const Job& job, const DateTime& now);
std::string model_download_line(const Job& job);
std::string cancelled_line(const Job& job);
std::string already_in_library(const Job& job);
KeepAudioTexts keep_audio_texts(const Settings& settings);
// Whether jobs write a transcript file (and so can keep their audio).
inline bool file_is_saved(const Settings& settings) { return !settings.fileFormat.empty(); }

// Bar heights in percent of the row's height. Without peaks the seed picks a
// made-up waveform that is the same every time.
std::vector<float> waveform_bars(std::span<const float> peaks, std::size_t count, std::uint32_t seed);

enum class NoticeKind { Finished, Problem, Already };

struct JobNotice {
  std::string title;
  std::optional<std::string> body;
  NoticeKind kind = NoticeKind::Finished;

  bool operator==(const JobNotice&) const = default;
};

// The notice for a job that has just entered a notable state, if any.
std::optional<JobNotice> job_notice(const Job& job);
// The question asked before quitting while a job may be running.
std::string quit_question(const std::optional<Job>& running);

}  // namespace velmora
