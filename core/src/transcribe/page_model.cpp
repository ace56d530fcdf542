/*
 * Works out what the Transcribe page shows and sends, as plain values without any drawing.
 * Settings arrive as an optional because the page exists before they load, and each function that
 * takes them has an answer for that case. Jobs are first sorted into sections by queue_sections;
 * running_card_model then describes a running job and job_row_model a row with its lines, buttons
 * and menu. Changes made by the user come back as a patch holding a single field, or as nothing
 * when there is nothing to change.
 */
#include "transcribe/page_model.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "input/split.h"
#include "text/format.h"
#include "text/languages.h"
#include "text/libtext.h"
#include "text/model_choice.h"

namespace velmora::transcribe {

LinkPlan link_plan(std::string_view text) {
  LinkPlan plan;
  plan.has_link = has_link(text);
  if (plan.has_link) plan.inputs = inputs_from_text(text);
  return plan;
}

AddOutcome add_outcome(bool ready, bool settings_loaded, bool engine_failed) {
  // An engine that isn't ready but hasn't failed may still come up, so the request is held,
  // whatever the settings. A ready engine without settings refuses it instead of holding it.
  if (ready) return settings_loaded ? AddOutcome::Sent : AddOutcome::Refused;
  return engine_failed ? AddOutcome::Refused : AddOutcome::Held;
}

std::vector<SelectItem> model_items(const std::vector<ModelInfo>& models, const std::optional<Settings>& settings) {
  std::string current = settings ? settings->model : std::string();
  std::vector<SelectItem> out;
  for (const ModelInfo& m : model_choices(models, current)) out.push_back({m.alias, m.alias, model_detail(m)});
  return out;
}

std::vector<SelectItem> language_items(const std::optional<Settings>& settings) {
  // Until the settings load, the list is built as if "auto" were chosen.
  std::string current = settings ? settings->language : std::string("auto");
  std::vector<SelectItem> out;
  for (const LanguageChoice& l : language_choices(current)) out.push_back({l.code, l.name, {}});
  return out;
}

std::optional<Patch> choice_patch(ChoiceField field, std::string_view value, const std::optional<Settings>& settings) {
  // No result means there is nothing to send, either because the settings are missing or because
  // the value is the one already set. Picking the current entry again therefore causes no change.
  if (!settings) return std::nullopt;
  Patch patch;
  switch (field) {
    case ChoiceField::Model:
      if (value == settings->model) return std::nullopt;
      patch.model = std::string(value);
      break;
    case ChoiceField::Language:
      if (value == settings->language) return std::nullopt;
      patch.language = std::string(value);
      break;
    // The value is text here, and anything other than "true" turns the TLDR off. tldr_patch makes
    // the same two checks for missing settings and an unchanged value.
    case ChoiceField::Tldr: return tldr_patch(value == "true", settings);
  }
  return patch;
}

std::optional<Patch> tldr_patch(bool on, const std::optional<Settings>& settings) {
  if (!settings || settings->tldr == on) return std::nullopt;
  Patch patch;
  patch.tldr = on;
  return patch;
}

std::string tldr_privacy_note(std::string_view tldr_model) {
  auto choice = parse_model_choice(tldr_model);
  // A model text that doesn't parse still gets a full sentence, so the note never leaves out that
  // the transcript goes somewhere.
  std::string_view phrase = choice.ok() ? provider_description(choice->provider) : "an unavailable provider";
  return fmt::format("The title, channel, language and full transcript go to {}.", phrase);
}

std::vector<ToolStatus> missing_tools_rows(const std::vector<ToolStatus>& tools,
                                           const std::optional<Settings>& settings) {
  std::vector<ToolStatus> rows = shown_tools(tools, settings.value_or(Settings{}));
  // One missing tool brings back the whole list, the found ones included; with none missing the
  // result is empty. Before the settings load, default settings decide which tools are looked at.
  bool missing = std::any_of(rows.begin(), rows.end(), [](const ToolStatus& t) { return !t.found; });
  if (!missing) return {};
  return rows;
}

QueueSections queue_sections(const std::vector<Job>& jobs) {
  QueueSections s;
  for (const Job& job : jobs) {
    // Each job lands in one section and keeps its order there. The running place holds one job, so
    // a second running one joins those up next: running A, queued B, running C gives A, then B and
    // C. There is no default case, so a state added without a line here would drop its jobs from
    // the page.
    switch (job.state) {
      case JobState::Running:
        if (!s.running) {
          s.running = job;
        } else {
          s.up_next.push_back(job);
        }
        break;
      case JobState::Queued:
      case JobState::Waiting:
      case JobState::Confirm:
      case JobState::Unknown: s.up_next.push_back(job); break;
      case JobState::Done:
      case JobState::DoneWarning:
      case JobState::Failed:
      case JobState::Cancelled: s.finished.push_back(job); break;
    }
  }
  return s;
}

bool tldr_step_allowed(const Job& job, const std::vector<ToolStatus>& tools) {
  return usable_provider(job.settings.tldrModel, tools).has_value();
}

RunningCardModel running_card_model(const Job& job, bool tldr_allowed) {
  RunningCardModel card;
  card.title = job_title(job);
  card.source_line = job_source_line(job);
  // The bar follows the transcription, so the stages after it show as full.
  if (job.stage == Stage::Saving || job.stage == Stage::Summarizing) {
    card.fraction = 1;
  } else if (job.stage == Stage::Transcribing) {
    card.fraction = std::clamp(static_cast<double>(job.pct) / 100.0, 0.0, 1.0);
  }
  // The TLDR step needs both: the job asks for it, and the caller found a usable provider for it.
  card.steps = job_steps(job, tldr_allowed && job.settings.tldr);
  if (job.stage == Stage::Model) {
    // job_steps has no step for the model and returns the others as pending, so this active one
    // goes in front of them.
    card.steps.insert(card.steps.begin(), JobStep{fmt::format("{} model", job.settings.model), StepState::Active});
    if (job.modelTotal >= 1) {
      double pct = static_cast<double>(job.modelDone) / static_cast<double>(job.modelTotal) * 100.0;
      // Rounded to a whole percent and capped so that the bar agrees with the number in
      // model_download_line: 1 of 3 bytes gives 33 and a fraction of 0.33. Without a total there
      // is nothing to divide by, and the card is marked indeterminate.
      card.fraction = static_cast<double>(std::clamp<std::int64_t>(round_half_up(pct), 0, 100)) / 100.0;
    } else {
      card.indeterminate = true;
    }
    card.stage_line = model_download_line(job);
  } else {
    card.stage_line = stage_text(job);
  }
  card.status_line = stage_detail(job);
  if (job.stage == Stage::Transcribing) card.latest_line = job.line.empty() ? std::string("Listening\u2026") : job.line;
  // The low 32 bits of the id serve as the seed, so a job without peaks keeps its made-up waveform
  // each time the card is built.
  card.bars = waveform_bars(job.peaks, kWaveBars, static_cast<std::uint32_t>(job.id & 0xffffffff));
  return card;
}

SourceKind source_kind(const Job& job) {
  // TLDR-only jobs count as imported too, whatever their input is.
  if (job.kind != JobKind::Media) return SourceKind::Imported;
  return is_link(job.input) ? SourceKind::Link : SourceKind::LocalFile;
}

std::vector<JobAction> row_actions(const Job& job) {
  if (job.state == JobState::Unknown) return {JobAction::Remove};
  return job_actions(job);
}

std::string action_element_id(JobAction action, std::int64_t id) {
  // Built from the action's standard label, not the one on the button, so the id stays the same
  // when the button changes to "Hide Details" or "Retry with" a provider.
  return fmt::format("{}-{}", job_action_label(action), id);
}

std::optional<RetryOverride> retry_override(const Job& job, const std::optional<Settings>& settings) {
  // The override is for retries that write a TLDR, and only if the model now set differs from the
  // one the job used. Otherwise there is no result and the button keeps its usual label.
  if (!job.retryTldr && job.kind != JobKind::Tldr) return std::nullopt;
  if (!settings || settings->tldrModel.empty() || settings->tldrModel == job.settings.tldrModel) return std::nullopt;
  auto choice = parse_model_choice(settings->tldrModel);
  RetryOverride o;
  o.spec = settings->tldrModel;
  // A provider we can't name keeps the plain label; the model chosen is
  // still the one sent, and the tooltip says where it goes.
  if (choice.ok()) o.label = fmt::format("Retry with {}", provider_display_name(choice->provider));
  o.tooltip = fmt::format("{} \u00b7 {}", model_choice_label(o.spec), tldr_privacy_note(o.spec));
  return o;
}

namespace {

std::vector<std::string> status_lines(const Job& job, const DateTime& now) {
  // Queued, running and unknown jobs leave the switch and get the source line at the end. A failed
  // job's error is passed on as it is, so an empty error gives one empty line.
  switch (job.state) {
    case JobState::Confirm: return {already_in_library(job)};
    case JobState::Waiting: {
      std::vector<std::string> lines{job_source_line(job)};
      if (!job.waitingFor.empty()) lines.push_back(fmt::format("Waiting for {}", join_list(job.waitingFor)));
      return lines;
    }
    case JobState::Done: return {finished_line(job, now)};
    case JobState::DoneWarning: {
      std::vector<std::string> lines{finished_line(job, now)};
      if (!job.warning.empty()) lines.push_back(job.warning);
      return lines;
    }
    case JobState::Failed: return {job.error};
    case JobState::Cancelled: return {cancelled_line(job)};
    case JobState::Queued:
    case JobState::Running:
    case JobState::Unknown: break;
  }
  return {job_source_line(job)};
}

}  // namespace

JobRowModel job_row_model(const Job& job, const std::optional<Settings>& settings, bool narrow, bool details_open,
                          const DateTime& now) {
  JobRowModel row;
  row.element_id = fmt::format("job-row-{}", job.id);
  row.source = source_kind(job);
  row.title = job_title(job);
  row.lines = status_lines(job, now);
  row.warning_lines = job.state == JobState::DoneWarning;
  // Has to come before the loop, where the retry buttons take their label and tooltip from it.
  row.retry = retry_override(job, settings);
  if (details_open) row.details = job.details;
  for (JobAction action : row_actions(job)) {
    RowButton b;
    b.action = action;
    b.id = action_element_id(action, job.id);
    b.label = std::string(job_action_label(action));
    switch (action) {
      case JobAction::Remove:
        b.icon_only = true;
        b.tooltip = "Remove";
        break;
      case JobAction::Open:
      case JobAction::ShowTranscript:
        // In a narrow row the button shrinks to its icon, and the tooltip takes over from the
        // text.
        if (narrow) {
          b.icon_only = true;
          b.tooltip = "Open in Library";
        }
        break;
      case JobAction::Details:
        b.icon_only = true;
        b.label = details_open ? "Hide Details" : "Details";
        b.tooltip = b.label;
        break;
      case JobAction::Retry:
      case JobAction::RetryTldr:
        if (row.retry) {
          // An empty label means the provider couldn't be named, so the standard label stays while
          // the tooltip is still replaced.
          if (!row.retry->label.empty()) b.label = row.retry->label;
          b.tooltip = row.retry->tooltip;
        }
        break;
      default: break;
    }
    // Copied after the switch, so button and menu entry carry the same label and tooltip. Details
    // is left out of the menu.
    row.buttons.push_back(b);
    if (action != JobAction::Details) row.menu.push_back(b);
  }
  return row;
}

}  // namespace velmora::transcribe
