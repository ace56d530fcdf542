/*
 * Turns jobs, tool lists, counts and model choices into the short English texts the model shows in
 * its notices. The functions keep no state and send nothing; the caller decides when a text
 * appears. Some results also steer the caller: job_notice returns nothing for a state that
 * deserves no notice, is_unfinished picks the jobs counted as lost, and grouping_tool names the
 * program that grouping depends on.
 */
#include "model/model_texts.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "text/format.h"
#include "text/libtext.h"
#include "text/model_choice.h"

namespace velmora::model_texts {

bool is_unfinished(const Job& job) {
  return job.state == JobState::Queued || job.state == JobState::Confirm || job.state == JobState::Waiting ||
         job.state == JobState::Running;
}

std::string loss_report(std::size_t lost) {
  if (lost == 1) return "The engine stopped. 1 job was lost; add it again.";
  return fmt::format("The engine stopped. {} jobs were lost; add them again.", lost);
}

std::string upper_first(const std::string& text) {
  if (text.empty()) return text;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(p, i, static_cast<int32_t>(text.size()), c);
  // U8_NEXT gives a negative value for malformed UTF-8; such text is returned unchanged.
  if (c < 0) return text;
  // The full mapping: one character may become several ("ß" → "SS").
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, c);
  UChar dst[8];
  UErrorCode err = U_ZERO_ERROR;
  // The empty locale is ICU's root locale, so the result does not follow the user's language: "i"
  // becomes "I" under Turkish too. A result too long for dst sets an error and leaves the text as
  // it was.
  int32_t n = u_strToUpper(dst, 8, src, src_len, "", &err);
  if (U_FAILURE(err)) return text;
  std::string out;
  for (int32_t k = 0; k < n;) {
    UChar32 u;
    U16_NEXT(dst, k, n, u);
    char buf[4];
    int32_t len = 0;
    U8_APPEND_UNSAFE(buf, len, u);
    out.append(buf, len);
  }
  // i is the byte offset after the first character: for "éa" it is 2, so "É" is followed by "a".
  out.append(text.substr(static_cast<size_t>(i)));
  return out;
}

namespace {

std::string display_name(const Job& job) {
  if (!job.title.empty()) return job.title;
  if (!job.label.empty()) return job.label;
  return job.input;
}

}  // namespace

std::optional<JobNoticeText> job_notice(const Job& job) {
  const std::string name = display_name(job);
  switch (job.state) {
    case JobState::Confirm:
      return JobNoticeText{"Already in your library", name, 2};
    case JobState::Done:
    case JobState::DoneWarning:
      // A DoneWarning without retryTldr falls through to the texts of a plain Done.
      if (job.state == JobState::DoneWarning && job.retryTldr) {
        std::string body = name;
        const std::string prefix = "TLDR failed: ";
        if (job.warning.rfind(prefix, 0) == 0) {
          std::string rest = job.warning.substr(prefix.size());
          // The reason replaces the name only if it is one line of at most 180 bytes: "TLDR
          // failed: timeout" gives the body "timeout".
          if (rest.find('\n') == std::string::npos && rest.size() <= 180) body = rest;
        }
        return JobNoticeText{fmt::format("No TLDR from {}", model_choice_label(job.settings.tldrModel)), body, 1};
      }
      if (job.kind == JobKind::Tldr) return JobNoticeText{"TLDR written", name, 0};
      return JobNoticeText{fmt::format("{} is transcribed", name), "", 0};
    case JobState::Failed:
      return JobNoticeText{fmt::format("{} failed", name), job.error, 1};
    default:
      return std::nullopt;
  }
}

std::string tools_recheck(const std::vector<ToolStatus>& tools, const Settings& settings) {
  (void)settings;
  std::vector<std::string> missing;
  for (const auto& t : tools)
    if (!t.found) missing.push_back(t.name);
  if (missing.empty()) return "All selected tools found. The queue continues.";
  if (missing.size() == 1) return fmt::format("{} is still not installed.", missing[0]);
  return fmt::format("{} are still not installed.", join_list(missing));
}

std::string grouping_result(const CategorizeResult& r) {
  return grouping_summary(r.categorized, static_cast<std::int64_t>(r.categories.size()));
}

std::string inputs_description(const std::vector<std::string>& inputs, const std::string& source_word) {
  // One input stands for itself; any other count, zero included, takes the plural, as in "0
  // links".
  if (inputs.size() == 1) return inputs[0];
  return fmt::format("{} {}s", inputs.size(), source_word);
}

std::string added_to_queue(std::size_t count, const std::string& source_word) {
  return fmt::format("Added {} {}{} to the queue", count, source_word, count == 1 ? "" : "s");
}

std::optional<std::string> grouping_tool(const std::string& model_text) {
  auto choice = parse_model_choice(model_text);
  if (!choice) return std::nullopt;
  switch (choice->provider) {
    case Provider::Claude: return std::string("claude");
    case Provider::Codex: return std::string("codex");
    case Provider::Grok: return std::string("grok");
    case Provider::OpenCode: return std::string("opencode");
    case Provider::LmStudio: return std::string("lms");
    // Empty, unlike no value, means the choice was understood but has no program to look for.
    default: return std::string();
  }
}

}  // namespace velmora::model_texts
