/*
 * Turns a job record into the texts and bar heights of its row. job_title and stage_text are the
 * base: the step list, the cancelled line, the notices and the quit question build on them, so new
 * wording there shows up in those places too. The functions keep no state and work from their
 * arguments alone, so they can be called in any order, with the current time passed in as `now`.
 * Missing data mostly shortens a text instead of failing: a length, percentage or reason is added
 * where the job has one.
 */
#include "transcribe/jobtext.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "input/split.h"
#include "text/format.h"
#include "text/libtext.h"
#include "text/links.h"
#include "text/model_choice.h"
#include "text/unicode.h"
#include "text/url.h"

namespace velmora {
namespace {

// Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
double round_half(double x) { return std::floor(x + 0.5); }

// The host a link job is shown by: "YouTube" for the video service, else the
// host in lower case without "www."; empty when the input has no host, the
// input itself when it does not parse.
std::string site_of(std::string_view input) {
  auto url = parse_url(input);
  if (!url) return std::string(input);
  if (!url->host) return "";
  std::string host = unicode::ascii_lower(*url->host);
  if (host.starts_with("www.")) host.erase(0, 4);
  if (is_youtube_host(host)) return "YouTube";
  return host;
}

// Whole seconds as a clock: "3:05" below an hour, else "1:02:09".
std::string clock_text(std::int64_t seconds) {
  // Expects zero or more seconds; stage_detail clamps before it calls. For 3729 the hour is 3729 /
  // 3600 = 1, the minutes are 129 / 60 = 2 and the seconds 3729 % 60 = 9, so "1:02:09".
  if (seconds < 3600) return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
  return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

std::string_view pending_label(Stage code) {
  switch (code) {
    case Stage::Downloading: return "Download";
    case Stage::Converting: return "Convert";
    case Stage::Transcribing: return "Transcribe";
    case Stage::Saving: return "Import";
    case Stage::Summarizing: return "TLDR";
    default: return "";
  }
}

std::string_view done_label(Stage code) {
  switch (code) {
    case Stage::Downloading: return "Downloaded";
    case Stage::Converting: return "Converted";
    case Stage::Transcribing: return "Transcribed";
    case Stage::Saving: return "Imported";
    case Stage::Summarizing: return "TLDR written";
    default: return "";
  }
}

// Seconds from one moment to another, counted to the millisecond.
double seconds_between(const DateTime& from, const DateTime& to) {
  // The nanosecond part may be negative and then takes back some of the whole seconds: from 10.9 s
  // to 12.1 s gives 2 whole seconds and -800 ms, so 1200 ms or 1.2. The result is negative when
  // `to` is the earlier moment, which finished_line relies on.
  std::int64_t whole = to.unix_seconds() - from.unix_seconds();
  std::int64_t nanos = static_cast<std::int64_t>(to.nanosecond) - static_cast<std::int64_t>(from.nanosecond);
  std::int64_t millis = whole * 1000 + nanos / 1000000;
  return static_cast<double>(millis) / 1000.0;
}

// The largest value, NaN ignored; nothing when every value is NaN.
std::optional<float> largest(std::span<const float> values) {
  // Starts empty instead of at 0, so that a list of negative values still gives its true maximum.
  std::optional<float> best;
  for (float v : values) {
    if (std::isnan(v)) continue;
    if (!best || v > *best) best = v;
  }
  return best;
}

}  // namespace

std::string job_title(const Job& job) {
  if (!job.title.empty()) return job.title;
  if (is_link(job.input)) {
    std::string_view rest = job.input;
    if (auto slashes = rest.find("//"); slashes != std::string_view::npos) rest.remove_prefix(slashes + 2);
    if (unicode::starts_with_ascii_ci(rest, "www.")) rest.remove_prefix(4);
    if (rest.empty()) return "";
    if (rest.ends_with('/')) rest.remove_suffix(1);
    return std::string(rest);
  }
  if (!job.input.empty()) return file_name_of(job.input);
  return "A transcript in your library";
}

std::string job_source_line(const Job& job) {
  // The length carries its own leading comma, so the lines below can append it without checking
  // whether it is known.
  std::string length = job.durationS > 0 ? ", " + minutes_text(job.durationS) : "";
  // The kind is tested before the input, so an import or TLDR job gets its fixed text even if its
  // input is a link.
  if (job.kind == JobKind::Import) {
    return job.settings.tldr ? "Transcript file, imported with a TLDR" : "Transcript file, imported as it is";
  }
  if (job.kind == JobKind::Tldr) return "Existing transcript, TLDR only";
  if (!is_link(job.input)) return fmt::format("Local file{}", length);
  // One of the two is enough to go on: a title without a channel gives "On YouTube", a channel
  // gives "Name on YouTube".
  if (job.title.empty() && job.channel.empty()) return "The title appears when the download starts";
  std::string prefix = job.channel.empty() ? "On " : fmt::format("{} on ", job.channel);
  return prefix + site_of(job.input) + length;
}

std::string stage_text(const Job& job) {
  // The wording is shared: job_steps uses it as the active step's label, and cancelled_line puts
  // it in lower case after "Cancelled while". A new text has to read well in both.
  switch (job.stage) {
    case Stage::Model: {
      std::string text = fmt::format("Getting the {} model", job.settings.model);
      if (job.modelTotal > 0) {
        // Not clamped: the engine may count more bytes than it announced.
        double pct = static_cast<double>(job.modelDone) / static_cast<double>(job.modelTotal) * 100.0;
        text = fmt::format("{} {}%", text, round_half_up(pct));
      }
      return text;
    }
    case Stage::Downloading: return "Downloading\u2026";
    case Stage::Converting: return "Converting";
    case Stage::Transcribing: return fmt::format("Transcribing {}%", job.pct);
    case Stage::Saving: return "Saving";
    case Stage::Summarizing: return "Writing the TLDR";
    case Stage::None:
    case Stage::Unknown: break;
  }
  return "Starting";
}

std::string stage_detail(const Job& job) {
  switch (job.stage) {
    case Stage::Downloading: return "Audio only";
    case Stage::Converting: return "To 16 kHz mono for whisper";
    case Stage::Transcribing: {
      std::string left = job.etaS > 0 ? eta_text(job.etaS) : "";
      // Without a length there is no position to show, so the remaining time stands alone and
      // needs its capital. It is empty when that is unknown too.
      if (!(job.durationS > 0)) return capitalize_first(left);
      // The position is derived from the percentage: 50% of 370 s is 185 s, shown as "3:05 of
      // 6:10". Both values are kept from going below zero because clock_text would print a minus
      // sign in several fields.
      std::int64_t position =
          std::max<std::int64_t>(0, round_half_up(static_cast<double>(job.pct) * job.durationS / 100.0));
      std::int64_t total = std::max<std::int64_t>(0, round_half_up(job.durationS));
      std::string detail = fmt::format("{} of {}", clock_text(position), clock_text(total));
      if (!left.empty()) detail = fmt::format("{}, {}", detail, left);
      return detail;
    }
    case Stage::Summarizing: {
      std::string label = model_choice_label(job.settings.tldrModel);
      if (!job.line.empty()) return fmt::format("{} \u00b7 {}", label, job.line);
      return fmt::format("{} is reading the transcript", label);
    }
    default: return "";
  }
}

std::vector<JobStep> job_steps(const Job& job, bool with_tldr) {
  // The steps are planned from the kind of job first, and the current stage is then looked up in
  // that plan. What stands before it is done, what comes after is pending. A link job at 40% of
  // its transcription gives "Downloaded", "Converted", "Transcribing 40%" and, with a TLDR,
  // "TLDR".
  std::vector<Stage> codes;
  if (job.kind == JobKind::Media) {
    if (is_link(job.input)) codes.push_back(Stage::Downloading);
    codes.push_back(Stage::Converting);
    codes.push_back(Stage::Transcribing);
  } else if (job.kind == JobKind::Import) {
    codes.push_back(Stage::Saving);
  }
  if (job.kind == JobKind::Tldr || with_tldr) codes.push_back(Stage::Summarizing);

  // A media job has no saving step: its saving shows on the transcribing one.
  Stage current = (job.kind == JobKind::Media && job.stage == Stage::Saving) ? Stage::Transcribing : job.stage;
  // A stage outside the plan, such as Model or None, leaves the position empty, and all steps are
  // then pending. running_card_model counts on this when it puts its own active model step in
  // front.
  auto at = std::find(codes.begin(), codes.end(), current);
  std::optional<std::size_t> position;
  if (at != codes.end()) position = static_cast<std::size_t>(at - codes.begin());

  std::string active;
  // The label follows the job's real stage, not the mapped one, so a media job that is saving
  // shows "Saving" in the place of its transcribing step.
  if (job.stage == Stage::Saving) {
    active = job.kind == JobKind::Import ? "Importing" : "Saving";
  } else {
    active = stage_text(job);
  }

  std::vector<JobStep> steps;
  steps.reserve(codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (position && i == *position) {
      steps.push_back(JobStep{active, StepState::Active});
    } else if (position && i < *position) {
      steps.push_back(JobStep{std::string(done_label(codes[i])), StepState::Done});
    } else {
      steps.push_back(JobStep{std::string(pending_label(codes[i])), StepState::Pending});
    }
  }
  return steps;
}

std::string finished_line(const Job& job, const DateTime& now) {
  std::string line = "Finished";
  if (job.finished) {
    line =
        fmt::format("Finished {}", relative_date(job.finished->unix_seconds(), now.unix_seconds(), now.offset_seconds));
    if (job.started) {
      double took = seconds_between(*job.started, *job.finished);
      // A negative duration, as after the clock was set back, is left out instead of shown. Below
      // 60 s there is a fixed phrase, so 59.9 s doesn't go through minutes_text.
      if (took >= 0) {
        line += fmt::format(", took {}", took < 60 ? std::string("less than a minute") : minutes_text(took));
      }
    }
  }
  if (job.kind == JobKind::Tldr || job.retryTldr) {
    line += fmt::format(" \u00b7 TLDR \u00b7 {}", model_choice_label(job.settings.tldrModel));
  }
  return line;
}

std::string model_download_line(const Job& job) {
  std::string name = fmt::format("Downloading {} model", job.settings.model);
  // Three forms, by what is known: percentage and size, the bytes so far, or the name alone. Sizes
  // are passed on in units of 1,000,000 bytes. The percentage stops at 100 here, while stage_text
  // lets it run past: 105 bytes of 100 read "100%" here and "105%" there.
  if (job.modelTotal > 0) {
    double pct = static_cast<double>(job.modelDone) / static_cast<double>(job.modelTotal) * 100.0;
    return fmt::format("{}, {}% of {}", name, std::min<std::int64_t>(100, round_half_up(pct)),
                       size_text(static_cast<double>(job.modelTotal) / 1000000.0));
  }
  if (job.modelDone > 0) {
    return fmt::format("{}, {} so far", name, size_text(static_cast<double>(job.modelDone) / 1000000.0));
  }
  return name;
}

std::string cancelled_line(const Job& job) {
  std::string stage = stage_text(job);
  // Three bytes in UTF-8, and size() counts bytes, so the erase removes the whole character:
  // "Downloading…" becomes "Cancelled while downloading".
  constexpr std::string_view ellipsis = "\u2026";
  if (stage.ends_with(ellipsis)) stage.erase(stage.size() - ellipsis.size());
  return fmt::format("Cancelled while {}", unicode::to_lower(stage));
}

std::string already_in_library(const Job& job) {
  if (job.existing) return fmt::format("Already in your library ({})", short_date(job.existing->date));
  return "Already in your library";
}

KeepAudioTexts keep_audio_texts(const Settings& settings) {
  // Tested before keepAudio, which has no effect while no file is saved. In this disabled case the
  // second text gives the reason; in the other two it names the change to the opposite setting,
  // while the first text tells the present one.
  if (!file_is_saved(settings)) { return {"deleted afterwards", "Audio can be kept only when a file is saved", false}; }
  if (settings.keepAudio) return {"kept next to the file", "Delete the audio afterwards", true};
  return {"deleted afterwards", "Keep the audio next to the file", true};
}

std::vector<float> waveform_bars(std::span<const float> peaks, std::size_t count, std::uint32_t seed) {
  std::vector<float> bars;
  bars.reserve(count);
  if (peaks.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      // The same seed and index give the same bar on each call. Seeds that follow each other give
      // the same curve moved by three bars: bar 3 of seed 1 and bar 0 of seed 2 both have c = 6.
      double c = 3.0 * static_cast<double>(seed) + static_cast<double>(i);
      double wave = std::sin(1.17 * c) * std::cos(0.12 * c) + 0.35 * std::sin(0.45 * c);
      // The formula itself gives whole heights from 8 (where the wave is 0) to at most 97, so the
      // clamp below matters once its numbers are changed.
      double h = std::floor(2.0 * ((16.0 + 17.0 * std::fabs(std::sin(0.079 * c))) * std::fabs(wave) + 4.0) + 0.5);
      bars.push_back(static_cast<float>(std::clamp(h, 8.0, 100.0)));
    }
    return bars;
  }

  // A silent (or level-less) recording scales by 1, so every bar is the floor.
  double scale = 1.0;
  // Scaling by the loudest peak of the whole recording makes its bar 100 and keeps the others in
  // proportion, however quiet the recording is.
  if (auto top = largest(peaks); top && *top > 0.0f) scale = *top;
  const std::size_t n = peaks.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The slices cover the peaks without gaps: 10 peaks in 4 bars give 0-2, 2-5, 5-7 and 7-10,
    // each without its end. With fewer peaks than bars, start + 1 keeps a slice from being empty:
    // 3 peaks in 6 bars show each peak twice. A count of 0 never reaches the division.
    std::size_t start = n * i / count;
    std::size_t end = std::min(n, std::max(start + 1, n * (i + 1) / count));
    auto top = largest(peaks.subspan(start, end - start));
    // A slice of nothing but NaN counts as 0 and, like other low values, is raised to the floor of
    // 8.
    double h = top ? round_half(static_cast<double>(*top) / scale * 100.0) : 0.0;
    bars.push_back(static_cast<float>(std::max(8.0, h)));
  }
  return bars;
}

std::optional<JobNotice> job_notice(const Job& job) {
  std::string name = job_title(job);
  switch (job.state) {
    case JobState::Confirm: return JobNotice{"Already in your library", name, NoticeKind::Already};
    case JobState::DoneWarning:
      // After a TLDR retry the warning is the outcome itself, so it is reported as a problem. The
      // body is the job's name unless a usable reason is found: "TLDR failed: timeout" gives
      // "timeout". The limit of 180 counts bytes, so text outside ASCII reaches it sooner.
      if (job.retryTldr) {
        std::optional<std::string> body = name;
        constexpr std::string_view prefix = "TLDR failed: ";
        if (std::string_view warning = job.warning; warning.starts_with(prefix)) {
          std::string_view reason = warning.substr(prefix.size());
          // A short one-line reason reads well in a notice; anything else
          // stays in the job's row.
          if (reason.find('\n') == std::string_view::npos && reason.size() <= 180) body = std::string(reason);
        }
        return JobNotice{fmt::format("No TLDR from {}", model_choice_label(job.settings.tldrModel)), body,
                         NoticeKind::Problem};
      }
      // Other warnings still left a finished job, so they get the same notice as Done; the warning
      // text isn't part of it.
      [[fallthrough]];
    case JobState::Done:
      if (job.kind == JobKind::Tldr) return JobNotice{"TLDR written", name, NoticeKind::Finished};
      return JobNotice{fmt::format("{} is transcribed", name), std::nullopt, NoticeKind::Finished};
    case JobState::Failed: {
      // Without an error text the body stays absent, not empty.
      std::optional<std::string> body;
      if (!job.error.empty()) body = job.error;
      return JobNotice{fmt::format("{} failed", name), body, NoticeKind::Problem};
    }
    default: return std::nullopt;
  }
}

std::string quit_question(const std::optional<Job>& running) {
  if (running) {
    return fmt::format("\u201c{}\u201d is {}% done. Quitting stops it.", job_title(*running), running->pct);
  }
  return "A transcription may still be running. Quitting stops it.";
}

}  // namespace velmora
