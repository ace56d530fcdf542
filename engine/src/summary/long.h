// Summarising one transcript: the prompts, the sections of a long transcript,
// context-overflow recovery, and the TLDR step that stores the summary in the
// library and in a ".tldr.md" side file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/os.h"
#include "jobs/hooks.h"
#include "jobs/record.h"
#include "jobs/settings.h"
#include "summary/providers.h"
#include "transcriptfile/transcriptfile.h"

namespace summary {

// A TLDR job that failed; the cause says why.
inline constexpr std::string_view kind_tldr_error = "TldrError";
base::Error tldr_error(base::Error cause);  // "TLDR failed: {cause}"

// What a summary is asked with.
struct summary_request {
  std::string title;
  std::string channel;
  std::string language;  // language code as stored, or "auto"
  std::string text;      // the transcript text (join_paragraphs)
};

// Asks the user whether a running local model may get a larger context.
using AskContext = std::function<bool(const base::Context& ctx, uint64_t current, uint64_t requested)>;
using StatusLine = std::function<void(const std::string& line)>;

// The section prompt, the notes suffix and the overflow phrases.
extern const std::string_view section_system_prompt;
extern const std::string_view notes_suffix;
extern const std::vector<std::string_view> context_overflow_phrases;

std::string tldr_system_prompt(std::string_view language);
std::string user_prompt(const summary_request& req, std::string_view label, std::string_view text);

// Consecutive pieces of at most `budget` bytes (except a piece that cannot be
// cut), never inside a UTF-8 character; together they are the text.
std::vector<std::string_view> split_sections(std::string_view text, uint64_t budget);

bool is_context_overflow(const base::Error& err);
bool is_context_overflow_text(std::string_view text);

struct BudgetStep {
  bool give_up = true;
  base::Error error;    // with give_up
  uint64_t budget = 0;  // without give_up
};
BudgetStep next_budget_after_error(const base::Error& err, uint64_t sent_length);

struct SummaryCall {
  std::string claude_command = "claude";
  summary_request request;
  std::string model_choice;
  ContextPlan plan;
  Provider provider = Provider::claude;
};
base::Result<std::string> summarize_once(const base::Context& ctx, const SummaryCall& call,
                                         std::string_view system_prompt, std::string_view label, std::string_view text);

// The TLDR of one transcript with the provider of the model choice.
base::Result<std::string> summarize(const base::Context& ctx, const summary_request& req, std::string_view model_choice,
                                    ContextSetting context, const AskContext& ask_context,
                                    const StatusLine& set_status_line);

// ---- The TLDR step ----

// Paragraph texts joined with "\n\n".
std::string join_paragraphs(const std::vector<std::string>& paragraphs);
std::string join_paragraphs(const std::vector<transcriptfile::Paragraph>& paragraphs);

// Writes all of the content (interrupted writes repeated), always closes the
// file; on failure removes it when asked and gives "write {path}: {cause}".
base::Status write_and_close(base::File file, const std::string& path, std::string_view content,
                             bool remove_on_failure);

// Summarises, stores the TLDR on the library entry (with the model choice and
// the time) and, when transcript files are written, puts it into a side file
// next to the transcript file at a free name; sets record.tldr_path.
base::Status generate_tldr(const base::Context& ctx, const jobs::JobSettings& settings, const jobs::JobHooks& hooks,
                           jobs::TranscriptRecord& record, const std::string& text, const std::string& transcript_path);

struct TldrFromLibrary {
  jobs::TranscriptRecord record;
  base::Status status;
};
// The TLDR job: reads the stored transcript and runs generate_tldr on it.
TldrFromLibrary tldr_from_library(const base::Context& ctx, int64_t transcript_id, const jobs::JobSettings& settings,
                                  const jobs::JobHooks& hooks);

}  // namespace summary
