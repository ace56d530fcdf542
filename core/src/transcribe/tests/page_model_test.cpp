/*
 * Checks how jobs, settings and tool statuses become what the page shows: links to add, patches
 * for a changed choice, queue sections, the card of the running job and the rows of the others.
 * The tests share no state; each builds its jobs and settings by hand, calls one or two functions
 * and compares whole values where it can. Settings are often passed as nullopt, which stands for
 * settings that aren't there yet, and the functions must cope with that.
 */
#include "transcribe/page_model.h"

#include <gtest/gtest.h>

#include "jobs_support.h"

#include <cmath>
#include <limits>

namespace velmora::transcribe {
namespace {

using velmora_test::job;
using velmora_test::job_ids;

using Strings = std::vector<std::string>;

// Drops the state of each step so that a whole row of steps can be compared with one list; tests
// that care about a state read steps[i] themselves.
Strings labels(const std::vector<JobStep>& steps) {
  Strings out;
  for (const auto& s : steps) out.push_back(s.label);
  return out;
}

// "turbo" and "auto" are the current values that the choice tests compare against, so changing
// them here turns "no change" cases into patches. Fields not set here keep their defaults.
Settings settings_with(std::string tldr_model) {
  Settings s;
  s.model = "turbo";
  s.language = "auto";
  s.tldrModel = std::move(tldr_model);
  return s;
}

TEST(LinkPlan, NormalisedTokensAndTheButton) {
  struct Case {
    const char* text;
    bool has_link;
    Strings inputs;
  } cases[] = {
      {"example.com/talk /home/ann/a.wav", true, {"https://example.com/talk", "/home/ann/a.wav"}},
      {"www.example.com/v", true, {"https://www.example.com/v"}},
      {"HTTPS://EXAMPLE.COM/A", true, {"HTTPS://EXAMPLE.COM/A"}},
      {"~/a.wav /tmp/b.mp4", false, {}},
      {"https://a.example/x https://a.example/x", true, {"https://a.example/x", "https://a.example/x"}},
      {"   ", false, {}},
  };
  for (const auto& c : cases) {
    LinkPlan plan = link_plan(c.text);
    EXPECT_EQ(plan.has_link, c.has_link) << c.text;
    EXPECT_EQ(plan.inputs, c.inputs) << c.text;
  }
}

TEST(AddOutcome, OnlyARefusedAddKeepsTheText) {
  // With the first flag set, the second tells Sent from Refused; with it clear, the third tells
  // Held from Refused.
  EXPECT_EQ(add_outcome(true, true, false), AddOutcome::Sent);
  EXPECT_EQ(add_outcome(true, false, false), AddOutcome::Refused);
  EXPECT_EQ(add_outcome(false, false, false), AddOutcome::Held);
  EXPECT_EQ(add_outcome(false, false, true), AddOutcome::Refused);
  EXPECT_TRUE(clears_entry(AddOutcome::Sent));
  // Held counts as taken, just like Sent, so the text goes from the entry although nothing was
  // sent yet.
  EXPECT_TRUE(clears_entry(AddOutcome::Held));
  EXPECT_FALSE(clears_entry(AddOutcome::Refused));
}

TEST(Choices, OneFieldPatchesAndNothingForTheCurrentValue) {
  std::optional<Settings> s = settings_with("sonnet");
  EXPECT_FALSE(choice_patch(ChoiceField::Model, "turbo", s));
  EXPECT_FALSE(choice_patch(ChoiceField::Language, "auto", s));
  // Without settings there is no current value to compare with, so even a real choice gives no
  // patch.
  EXPECT_FALSE(choice_patch(ChoiceField::Model, "small", std::nullopt));
  // The expected patch sets one field and leaves the others at their defaults, because a choice
  // must not write back settings the user didn't touch.
  Patch model;
  model.model = "small";
  EXPECT_EQ(choice_patch(ChoiceField::Model, "small", s), model);
  Patch language;
  language.language = "de";
  EXPECT_EQ(choice_patch(ChoiceField::Language, "de", s), language);
  Patch tldr;
  tldr.tldr = true;
  EXPECT_EQ(tldr_patch(true, s), tldr);
  // settings_with doesn't set tldr, so this pair relies on its default being off: true is a
  // change, false is not.
  EXPECT_FALSE(tldr_patch(false, s));
  EXPECT_FALSE(tldr_patch(true, std::nullopt));
}

TEST(Choices, ModelItemsKeepAnUnlistedCurrentModel) {
  std::vector<ModelInfo> models{{"base", 142, 90, 44, true}, {"small", 466, 70, 62, false}};
  Settings s = settings_with("");
  // "mine" is in neither listed model, so it is added after them with an empty description: 2 + 1
  // = 3 items. Without it the selector would have no entry for the value in use.
  s.model = "mine";
  auto items = model_items(models, s);
  ASSERT_EQ(items.size(), 3u);
  // The description is put together from the numbers 142, 90 and 44 of the first model, and its
  // last part comes from the true flag.
  EXPECT_EQ(items[0], (SelectItem{"base", "base", "142 MB \u00b7 Speed 90% \u00b7 Accuracy 44% \u00b7 Downloaded"}));
  EXPECT_EQ(items[2], (SelectItem{"mine", "mine", ""}));
  // With no settings there is no current model to keep, so the two listed ones remain.
  EXPECT_EQ(model_items(models, std::nullopt).size(), 2u);
  auto languages = language_items(std::nullopt);
  ASSERT_FALSE(languages.empty());
  // Detection comes first in the list, also when the settings are absent.
  EXPECT_EQ(languages[0], (SelectItem{"auto", "Detect", ""}));
}

TEST(Choices, PrivacyNoteNamesTheProvider) {
  struct Case {
    const char* spec;
    const char* phrase;
  } cases[] = {
      {"sonnet", "Anthropic through Claude Code"},  {"codex", "OpenAI through Codex"},
      {"ollama:llama3", "Ollama on this computer"}, {"lmstudio:qwen", "a local model in LM Studio"},
      {"nobody:thing", "an unavailable provider"},  {"ollama:", "an unavailable provider"},
  };
  // A known provider can still count as unavailable: "ollama:" names no model and gets the same
  // phrase as "nobody:thing", whereas "codex" needs no model name.
  for (const auto& c : cases) {
    EXPECT_EQ(tldr_privacy_note(c.spec),
              std::string("The title, channel, language and full transcript go to ") + c.phrase + ".")
        << c.spec;
  }
}

TEST(MissingTools, OnlyWhenANeededToolIsMissing) {
  std::vector<ToolStatus> tools{{"ffmpeg", true, "/usr/bin/ffmpeg", ""}, {"whisper-cli", false, "", ""}};
  auto rows = missing_tools_rows(tools, settings_with("sonnet"));
  // One missing tool brings the whole table, not just its own row: ffmpeg is found and still takes
  // row 0, with whisper-cli in row 1.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].name, "whisper-cli");
  // An empty status list shows nothing rather than reporting every tool as missing.
  EXPECT_TRUE(missing_tools_rows({}, std::nullopt).empty());
  tools[1].found = true;
  EXPECT_TRUE(missing_tools_rows(tools, std::nullopt).empty());
  // A summary provider that the settings don't use does not count.
  tools.push_back({"codex", false, "", "npm i -g codex"});
  EXPECT_TRUE(missing_tools_rows(tools, settings_with("sonnet")).empty());
  // Now codex is the summary provider, so its absence counts, and all three tools are listed
  // including the two that were found.
  EXPECT_EQ(missing_tools_rows(tools, settings_with("codex")).size(), 3u);
}

TEST(QueueSections, EveryJobIsShownSomewhere) {
  // Two running: the second is listed with the jobs to come.
  QueueSections two = queue_sections({job(1, JobState::Running), job(2, JobState::Queued), job(3, JobState::Running)});
  ASSERT_TRUE(two.running);
  EXPECT_EQ(two.running->id, 1);
  // The first running job gets the card. Job 3 also runs, so it joins job 2 in list order instead
  // of vanishing from the page.
  EXPECT_EQ(job_ids(two.up_next), (std::vector<std::int64_t>{2, 3}));
  EXPECT_TRUE(two.finished.empty());

  QueueSections unknown =
      queue_sections({job(1, JobState::Done), job(2, JobState::Unknown), job(3, JobState::Waiting)});
  EXPECT_FALSE(unknown.running);
  // A job in an unknown state lands here too, unlike in split_queue, which leaves such a job out
  // of its three parts.
  EXPECT_EQ(job_ids(unknown.up_next), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(job_ids(unknown.finished), (std::vector<std::int64_t>{1}));

  QueueSections finished = queue_sections(
      {job(4, JobState::Failed), job(5, JobState::Cancelled), job(6, JobState::DoneWarning), job(7, JobState::Done)});
  EXPECT_FALSE(finished.running);
  EXPECT_TRUE(finished.up_next.empty());
  // Failed, cancelled and both done states share one section and keep the order of the list; they
  // are not grouped by state.
  EXPECT_EQ(job_ids(finished.finished), (std::vector<std::int64_t>{4, 5, 6, 7}));

  QueueSections none = queue_sections({});
  EXPECT_FALSE(none.running);
  EXPECT_TRUE(none.up_next.empty());
  EXPECT_TRUE(none.finished.empty());
}

TEST(TldrStep, ProviderCommandMustBeFound) {
  Job j = job(1, JobState::Running);
  std::vector<ToolStatus> tools{{"claude", true, "/bin/claude", ""}, {"codex", false, "", ""}};
  j.settings.tldrModel = "sonnet";
  EXPECT_TRUE(tldr_step_allowed(j, tools));
  j.settings.tldrModel = "codex";
  EXPECT_FALSE(tldr_step_allowed(j, tools));
  // With no tool statuses at all nothing speaks against codex, so the step is allowed; only a
  // status that says "not found" forbids it above.
  EXPECT_TRUE(tldr_step_allowed(j, {}));
  j.settings.tldrModel = "ollama:llama3";
  // Ollama has no entry in this list and is allowed all the same, so a provider without a listed
  // command isn't held back.
  EXPECT_TRUE(tldr_step_allowed(j, tools));
  j.settings.tldrModel = "nobody:x";
  // An unrecognised provider is refused even with an empty list, where codex was allowed.
  EXPECT_FALSE(tldr_step_allowed(j, {}));
}

TEST(RunningCard, StepsBySourceAndStage) {
  Job local = job(1, JobState::Running);
  local.input = "/home/ann/talk.wav";
  local.settings.tldr = true;
  local.stage = Stage::Converting;
  // The job asks for a summary in both calls, so the second argument alone decides here whether
  // the TLDR step is shown.
  EXPECT_EQ(labels(running_card_model(local, true).steps), (Strings{"Converting", "Transcribe", "TLDR"}));
  EXPECT_EQ(labels(running_card_model(local, false).steps), (Strings{"Converting", "Transcribe"}));

  Job upper = local;
  upper.input = "HTTPS://EXAMPLE.COM/TALK";
  // The scheme is matched without regard to case. A link has a download before the conversion, so
  // at the converting stage that step already reads as done.
  EXPECT_EQ(labels(running_card_model(upper, true).steps), (Strings{"Downloaded", "Converting", "Transcribe", "TLDR"}));

  upper.stage = Stage::Saving;
  RunningCardModel saving = running_card_model(upper, true);
  // Labels follow the stage: past the conversion "Converting" reads "Converted", and the third
  // place, which held "Transcribe", now reads "Saving" and is the active one.
  EXPECT_EQ(labels(saving.steps), (Strings{"Downloaded", "Converted", "Saving", "TLDR"}));
  EXPECT_EQ(saving.steps[2].state, StepState::Active);
  EXPECT_EQ(saving.fraction, 1.0);
  // Saving has a full bar and no transcript line, since nothing more is being heard.
  EXPECT_FALSE(saving.latest_line);
}

TEST(RunningCard, ProgressLatestLineAndModelStage) {
  Job j = job(1, JobState::Running);
  j.input = "/a.wav";
  j.stage = Stage::Transcribing;
  j.pct = 150;
  // Percentages outside 0 to 100 are clamped: 150 gives 1.0 and -5 gives 0.0, so the bar can't
  // leave its frame.
  EXPECT_EQ(running_card_model(j, false).fraction, 1.0);
  j.pct = -5;
  RunningCardModel card = running_card_model(j, false);
  EXPECT_EQ(card.fraction, 0.0);
  // Until the first line of text arrives, a placeholder holds its place.
  EXPECT_EQ(card.latest_line, "Listening\u2026");
  j.line = "and then";
  EXPECT_EQ(running_card_model(j, false).latest_line, "and then");

  j.stage = Stage::Model;
  j.settings.model = "turbo";
  // A total of 0 means the size isn't known. The card then shows an indeterminate bar instead of
  // dividing by zero.
  j.modelTotal = 0;
  card = running_card_model(j, false);
  ASSERT_FALSE(card.steps.empty());
  EXPECT_EQ(card.steps[0].label, "turbo model");
  EXPECT_EQ(card.steps[0].state, StepState::Active);
  EXPECT_TRUE(card.indeterminate);
  EXPECT_EQ(card.stage_line, "Downloading turbo model");
  j.modelTotal = 3;
  j.modelDone = 2;
  card = running_card_model(j, false);
  EXPECT_FALSE(card.indeterminate);
  // 2 of 3 is 0.6667, and the expected 0.67 shows that the fraction is rounded to whole percents.
  EXPECT_DOUBLE_EQ(card.fraction, 0.67);
  j.modelDone = 9;
  // More done than the total, 9 of 3, is clamped to a full bar.
  EXPECT_DOUBLE_EQ(running_card_model(j, false).fraction, 1.0);
}

TEST(RunningCard, BarsFromFewPeaksAndOddValues) {
  Job j = job(7, JobState::Running);
  j.stage = Stage::Transcribing;
  float nan = std::numeric_limits<float>::quiet_NaN();
  // Heights are peaks times 100 with a floor of 8: 0.25 gives 25, 1.0 gives 100, and 0.01 would
  // give 1 and is raised to 8.
  j.peaks = {0.25f, nan, 1.0f, 0.01f};
  RunningCardModel card = running_card_model(j, false);
  ASSERT_EQ(card.bars.size(), kWaveBars);
  // A comparison with NaN is false, so this loop also fails if the NaN peak gets through to a bar.
  for (float h : card.bars) EXPECT_GE(h, 8.0f);
  // 96 bars over 4 peaks: each peak fills 24 bars in a row; NaN's slice is the floor.
  EXPECT_EQ(card.bars[0], 25.0f);
  EXPECT_EQ(card.bars[23], 25.0f);
  EXPECT_EQ(card.bars[24], 8.0f);
  EXPECT_EQ(card.bars[48], 100.0f);
  EXPECT_EQ(card.bars[95], 8.0f);
  // Without peaks the same job always shows the same made-up wave.
  j.peaks.clear();
  EXPECT_EQ(running_card_model(j, false).bars, running_card_model(j, false).bars);
  EXPECT_EQ(running_card_model(j, false).bars.size(), kWaveBars);

  // A length beyond any whole number still gives a line.
  j.durationS = 1e300;
  j.pct = 50;
  // In C++, converting 1e300 or infinity to an integer type is undefined, so both texts must be
  // made without such a plain cast. The wording is left open; the lines just may not be empty.
  EXPECT_FALSE(running_card_model(j, false).status_line.empty());
  j.durationS = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(running_card_model(j, false).source_line.empty());
}

TEST(JobRow, ActionsButtonsAndMenuByState) {
  // Builds job 5 in the given state, which is why the expected ids below end in "-5". The input is
  // a local file throughout.
  auto with = [](JobState state, std::int64_t library, bool retry_tldr, bool details) {
    Job j = job(5, state);
    j.input = "/a.wav";
    j.libraryId = library;
    j.retryTldr = retry_tldr;
    if (details) j.details = {"line one", "line two"};
    return j;
  };
  auto button_ids = [](const std::vector<RowButton>& buttons) {
    Strings out;
    for (const auto& b : buttons) out.push_back(b.id);
    return out;
  };
  // Buttons and menu hold the same actions but for one case: Details is a button and has no menu
  // entry. An unknown state offers Remove here although job_actions returns nothing for it.
  struct Case {
    Job job;
    Strings buttons;
    Strings menu;
  } cases[] = {
      {with(JobState::Queued, 0, false, false), {"Remove-5"}, {"Remove-5"}},
      {with(JobState::Confirm, 0, false, false),
       {"Open-5", "Transcribe Again-5", "Remove-5"},
       {"Open-5", "Transcribe Again-5", "Remove-5"}},
      {with(JobState::Running, 0, false, false), {"Cancel-5"}, {"Cancel-5"}},
      {with(JobState::Done, 0, false, false), {}, {}},
      {with(JobState::Done, 3, false, false), {"Open-5"}, {"Open-5"}},
      {with(JobState::DoneWarning, 3, true, false),
       {"Retry TLDR-5", "Open-5", "Remove-5"},
       {"Retry TLDR-5", "Open-5", "Remove-5"}},
      {with(JobState::Failed, 0, false, true), {"Details-5", "Retry-5", "Remove-5"}, {"Retry-5", "Remove-5"}},
      {with(JobState::Failed, 0, false, false), {"Retry-5", "Remove-5"}, {"Retry-5", "Remove-5"}},
      {with(JobState::Cancelled, 0, false, false), {"Retry-5", "Remove-5"}, {"Retry-5", "Remove-5"}},
      // Listed under "Up next", so it can be removed.
      {with(JobState::Unknown, 0, false, false), {"Remove-5"}, {"Remove-5"}},
  };
  // One default time is used for the whole table, so that no result depends on the clock.
  DateTime now;
  for (const auto& c : cases) {
    // No settings are passed, so no retry override can change a button. The two flags are the
    // narrow layout and the opened details.
    JobRowModel row = job_row_model(c.job, std::nullopt, false, false, now);
    EXPECT_EQ(row.element_id, "job-row-5");
    EXPECT_EQ(button_ids(row.buttons), c.buttons) << static_cast<int>(c.job.state);
    EXPECT_EQ(button_ids(row.menu), c.menu) << static_cast<int>(c.job.state);
  }
}

TEST(JobRow, LinesIconsAndButtonForms) {
  DateTime now;
  Job warn = job(2, JobState::DoneWarning);
  warn.input = "HTTP://EXAMPLE.COM/x";
  warn.libraryId = 4;
  warn.warning = "TLDR failed: no answer";
  JobRowModel row = job_row_model(warn, std::nullopt, true, false, now);
  EXPECT_EQ(row.source, SourceKind::Link);
  // The first line describes the source and the second is the job's warning, word for word.
  ASSERT_EQ(row.lines.size(), 2u);
  EXPECT_EQ(row.lines[1], "TLDR failed: no answer");
  EXPECT_TRUE(row.warning_lines);
  // Narrow: Open is an icon with its tooltip; Remove is always an icon.
  EXPECT_EQ(row.buttons[0], (RowButton{JobAction::Open, "Open-2", "Open", "Open in Library", true}));
  EXPECT_EQ(row.buttons[1], (RowButton{JobAction::Remove, "Remove-2", "Remove", "Remove", true}));
  // In the wide layout the same Open button shows its label again.
  EXPECT_FALSE(job_row_model(warn, std::nullopt, false, false, now).buttons[0].icon_only);

  Job waiting = job(3, JobState::Waiting);
  waiting.kind = JobKind::Import;
  waiting.input = "/notes.md";
  waiting.waitingFor = {"yt-dlp", "ffmpeg"};
  row = job_row_model(waiting, std::nullopt, false, false, now);
  EXPECT_EQ(row.source, SourceKind::Imported);
  // An import names what it is in place of a media source, and the tool names are joined with
  // "and" in the order of waitingFor.
  EXPECT_EQ(row.lines, (Strings{"Transcript file, imported as it is", "Waiting for yt-dlp and ffmpeg"}));

  Job failed = job(4, JobState::Failed);
  failed.error = "whisper-cli stopped";
  failed.details = {"a", "b"};
  EXPECT_EQ(job_row_model(failed, std::nullopt, false, false, now).source, SourceKind::LocalFile);
  EXPECT_EQ(job_row_model(failed, std::nullopt, false, false, now).lines, Strings{"whisper-cli stopped"});
  // The details stay out of the row until the last flag opens them; the row then carries them and
  // its first button turns into "Hide Details".
  EXPECT_TRUE(job_row_model(failed, std::nullopt, false, false, now).details.empty());
  row = job_row_model(failed, std::nullopt, false, true, now);
  EXPECT_EQ(row.details, (Strings{"a", "b"}));
  EXPECT_EQ(row.buttons[0].label, "Hide Details");
  EXPECT_EQ(row.buttons[0].tooltip, "Hide Details");
}

TEST(JobRow, RetryOverrideOnlyForAnotherKnownModel) {
  Job j = job(6, JobState::DoneWarning);
  j.retryTldr = true;
  j.settings.tldrModel = "sonnet";
  // Choosing the job's own model, an empty choice and absent settings all leave the retry as it
  // was: the job is tried again with the model it had.
  EXPECT_FALSE(retry_override(j, settings_with("sonnet")));
  EXPECT_FALSE(retry_override(j, settings_with("")));
  EXPECT_FALSE(retry_override(j, std::nullopt));
  // Not recognised: the button keeps its plain label but still sends the
  // model chosen, and its tooltip says where the text goes.
  auto unknown = retry_override(j, settings_with("nobody:x"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->spec, "nobody:x");
  EXPECT_EQ(unknown->label, "");
  EXPECT_EQ(unknown->tooltip,
            "nobody:x \u00b7 The title, channel, language and full transcript go to an unavailable provider.");
  // The empty label makes the row fall back to the plain text in both button and menu, while
  // row.retry still carries the chosen model for the command.
  JobRowModel plain_row = job_row_model(j, settings_with("nobody:x"), false, false, DateTime{});
  ASSERT_FALSE(plain_row.buttons.empty());
  EXPECT_EQ(plain_row.buttons[0].action, JobAction::RetryTldr);
  EXPECT_EQ(plain_row.buttons[0].label, "Retry TLDR");
  EXPECT_EQ(plain_row.menu[0].label, "Retry TLDR");
  ASSERT_TRUE(plain_row.retry);
  EXPECT_EQ(plain_row.retry->spec, "nobody:x");

  auto o = retry_override(j, settings_with("codex"));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->spec, "codex");
  EXPECT_EQ(o->label, "Retry with Codex");
  EXPECT_EQ(o->tooltip, "Codex \u00b7 The title, channel, language and full transcript go to OpenAI through Codex.");
  JobRowModel row = job_row_model(j, settings_with("codex"), false, false, DateTime{});
  EXPECT_EQ(row.buttons[0].label, "Retry with Codex");
  // The visible label changes with the provider but the id doesn't, so whatever finds the button
  // by id keeps working.
  EXPECT_EQ(row.buttons[0].id, "Retry TLDR-6");

  // A media job without a failed summary has no override.
  Job plain = job(7, JobState::Failed);
  EXPECT_FALSE(retry_override(plain, settings_with("codex")));
  Job tldr = job(8, JobState::Failed);
  tldr.kind = JobKind::Tldr;
  // A summary job needs no retryTldr flag: having failed is enough for the override, as the whole
  // job is the summary.
  EXPECT_TRUE(retry_override(tldr, settings_with("ollama:llama3")));
  EXPECT_EQ(retry_override(tldr, settings_with("ollama:llama3"))->label, "Retry with Ollama");
}

}  // namespace
}  // namespace velmora::transcribe
