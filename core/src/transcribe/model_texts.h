#pragma once

// The texts the model shows, gathered in one place over the core's text
// functions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/records.h"
#include "text/languages.h"
#include "transcribe/jobtext.h"

namespace velmora::model_texts {

// Unfinished in the user interface: queued, confirm, waiting, running.
bool is_unfinished(const Job& job);

// "The engine stopped. 1 job was lost; add it again." / "… {} jobs were lost; add them again."
std::string loss_report(std::size_t lost);

// The first character upper-cased by the full mapping ("ß" → "SS").
std::string upper_first(const std::string& text);

struct JobNoticeText {
  std::string title;
  std::string body;
  NoticeKind kind = NoticeKind::Finished;
};
std::optional<JobNoticeText> job_notice(const Job& job);

// "All selected tools found. The queue continues." or the not-installed texts.
std::string tools_recheck(const std::vector<ToolStatus>& tools, const Settings& settings);

// "Nothing to group" / "Sorted {} into {}".
std::string grouping_result(const CategorizeResult& result);

// What an add request was about, before its failure message.
// One input as it stands, several as "{} {}s" with the source word.
std::string inputs_description(const std::vector<std::string>& inputs, const std::string& source_word);

// "Added {} {}{} to the queue" with the source word ("link", "file").
std::string added_to_queue(std::size_t count, const std::string& source_word);

// The notice for an action that needs the settings before they arrive.
inline constexpr const char* kSettingsNotLoaded = "The settings haven't loaded yet. Try again in a moment.";

// The notice when the settings file can't be read and the engine goes on
// with the settings it has.
std::string settings_file_unreadable(const std::string& message);

// The tool a grouping model's provider needs ("claude", "codex", "grok",
// "opencode", "lms"), empty when it needs none; none when the text names no
// provider.
std::optional<std::string> grouping_tool(const std::string& model_text);

}  // namespace velmora::model_texts
