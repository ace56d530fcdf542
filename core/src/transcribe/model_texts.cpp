/*
 * Gives the model its notice and status texts, mostly by handing its arguments to the shared text
 * functions and fitting the result to the types used here. The functions are independent of each
 * other and keep no state. upper_first is the one with work of its own, a round trip through
 * UTF-16 for ICU's case mapping.
 */
#include "transcribe/model_texts.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "text/format.h"
#include "text/languages.h"
#include "text/libtext.h"
#include "text/model_choice.h"
#include "transcribe/jobtext.h"

namespace velmora::model_texts {

bool is_unfinished(const Job& job) {
  // The states are listed one by one, so a state added later counts as finished until it is named
  // here. Unknown isn't among them, although queue_sections lists such jobs as up next.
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
  // Moves i past the first character, which may take up to four bytes, and makes c negative when
  // the bytes aren't valid UTF-8; the text is then returned untouched.
  U8_NEXT(p, i, static_cast<int32_t>(text.size()), c);
  if (c < 0) return text;
  // The full mapping: one character may become several ("ß" → "SS").
  UChar src[2];
  // A character above U+FFFF takes two UTF-16 units, hence the array of two and a length that
  // U16_APPEND_UNSAFE sets.
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, c);
  UChar dst[8];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = u_strToUpper(dst, 8, src, src_len, "", &err);
  // This also covers a result too long for dst, where n would exceed the 8 units there are; the
  // loop below may trust n only after this check.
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
  // The rest is copied byte for byte from i on, so it is neither changed nor checked: for "élan" i
  // is 2 and "lan" follows the capital.
  out.append(text.substr(static_cast<size_t>(i)));
  return out;
}

std::optional<JobNoticeText> job_notice(const Job& job) {
  // The qualifier is needed, as this function has the same name and parameter. An absent body
  // becomes an empty string, so callers here can't tell the two apart.
  auto n = velmora::job_notice(job);
  if (!n) return std::nullopt;
  return JobNoticeText{n->title, n->body.value_or(""), n->kind};
}

std::string tools_recheck(const std::vector<ToolStatus>& tools, const Settings& settings) {
  return tools_notice(tools, settings);
}

std::string grouping_result(const CategorizeResult& r) {
  return grouping_summary(r.categorized, static_cast<std::int64_t>(r.categories.size()));
}

std::string inputs_description(const std::vector<std::string>& inputs, const std::string& source_word) {
  // An empty list takes the plural form, "0 files". The plural is made by adding "s", so the
  // source word has to be one that allows it.
  if (inputs.size() == 1) return inputs[0];
  return fmt::format("{} {}s", inputs.size(), source_word);
}

std::string added_to_queue(std::size_t count, const std::string& source_word) {
  return fmt::format("Added {} {}{} to the queue", count, source_word, count == 1 ? "" : "s");
}

std::string settings_file_unreadable(const std::string& message) {
  return fmt::format(
      "Couldn't read the settings file ({}). The current settings stay in use; changing one writes a new file.",
      message);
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
    // A provider was recognised but has no tool in this list; callers must not treat this empty
    // string like the missing result above.
    default: return std::string();
  }
}

}  // namespace velmora::model_texts
