/*
 * Fills the popup menus as plain lists of entries, and decides which path counts as an openable
 * transcript file. action_entry and handler_entry make the two kinds of entry; the menu functions
 * then set the check, enabled and mode fields where needed. A table is a snapshot of the arguments
 * it was built from, so a changed state needs a new table. Only openable_transcript_file asks the
 * file system.
 */
#include "palette/menus.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include <array>

#include <fmt/format.h>

#include "text/format.h"
#include "text/model_choice.h"
#include "text/unicode.h"

namespace velmora::menus {

namespace {

Entry action_entry(std::string label, std::string icon, ActionId action) {
  Entry e;
  e.label = std::move(label);
  e.icon = std::move(icon);
  e.action = action;
  return e;
}

// Leaves action unset, as action_entry leaves handler at None: an entry carries one of the two,
// and a separator neither.
Entry handler_entry(std::string label, std::string icon, Handler handler, std::string value = {}) {
  Entry e;
  e.label = std::move(label);
  e.icon = std::move(icon);
  e.handler = handler;
  e.value = std::move(value);
  return e;
}

}  // namespace

void add_separator(Table& table) {
  // A separator can still end up last, so call this only where another entry follows, as
  // reader_menu does.
  if (table.empty() || table.back().separator) return;
  Entry e;
  e.separator = true;
  table.push_back(std::move(e));
}

Table export_menu() {
  return {action_entry("Markdown (.md)\u2026", "", ActionId::ExportMarkdown),
          action_entry("Plain Text (.txt)\u2026", "", ActionId::ExportText)};
}

Table reader_menu(const ReaderFacts& facts) {
  Table t;
  t.push_back(action_entry(facts.has_tldr ? "Re-run TLDR" : "Generate TLDR", "sparkles", ActionId::GenerateTldr));
  // Without a file both entries are left out rather than disabled.
  if (facts.file) {
    t.push_back(handler_entry("Open File", "file", Handler::OpenFile, *facts.file));
    t.push_back(handler_entry("Show File", "folder-open", Handler::ShowFile, *facts.file));
  }
  add_separator(t);
  t.push_back(action_entry("Larger Text", "", ActionId::ReaderLarger));
  t.push_back(action_entry("Smaller Text", "", ActionId::ReaderSmaller));
  Entry minimap = action_entry("Minimap", "", ActionId::ToggleMinimap);
  minimap.checkable = true;
  minimap.checked = facts.minimap;
  t.push_back(std::move(minimap));
  add_separator(t);
  t.push_back(action_entry("Delete", "trash", ActionId::DeleteTranscript));
  return t;
}

Table text_context_menu(const std::optional<std::string>& selection, bool has_tldr) {
  Table t;
  if (selection && !selection->empty())
    t.push_back(handler_entry("Copy Selection", "", Handler::CopySelection, *selection));
  t.push_back(handler_entry("Select All Text", "", Handler::SelectAll));
  t.push_back(action_entry("Copy Transcript", "", ActionId::CopyTranscript));
  Entry tldr = action_entry("Copy TLDR", "", ActionId::CopyTldr);
  tldr.enabled = has_tldr;
  t.push_back(std::move(tldr));
  return t;
}

Table context_length_menu(int mode, std::string_view custom) {
  static constexpr std::array<std::string_view, 3> kLabels{"Automatic", "Use provider settings", "Custom\u2026"};
  Table t;
  for (int m = 0; m < 3; ++m) {
    // Only the custom row carries a value, whichever mode is current; the other two pass an empty
    // one.
    Entry e = handler_entry(std::string(kLabels[static_cast<std::size_t>(m)]), "", Handler::ContextMode,
                            m == 2 ? std::string(custom) : std::string());
    e.mode = m;
    e.checkable = true;
    // A mode outside 0 to 2 leaves all three rows unchecked.
    e.checked = m == mode;
    t.push_back(std::move(e));
  }
  return t;
}

std::string summary_model_label(std::string_view label, std::string_view spec) {
  if (spec.empty()) return std::string(label);
  const std::optional<Provider> provider = named_provider(spec);
  // An empty provider equals none of these names, so a spec that named_provider can't place falls
  // through to "Cloud".
  if (provider == Provider::OpenCode) return std::string(label);
  if (provider == Provider::LmStudio || provider == Provider::Ollama || provider == Provider::LlamaCpp)
    return fmt::format("Local \u00B7 {}", label);
  return fmt::format("Cloud \u00B7 {}", label);
}

Table summary_model_menu(const std::vector<ModelChoiceItem>& choices, std::string_view current) {
  Table t;
  for (const ModelChoiceItem& c : choices) {
    Entry e = handler_entry(summary_model_label(c.label, c.spec), "", Handler::SummaryModel, c.spec);
    e.checkable = true;
    // The spec identifies a choice, not its label; a current spec missing from the choices leaves
    // no row checked.
    e.checked = c.spec == current;
    t.push_back(std::move(e));
  }
  return t;
}

std::string speech_model_label(const ModelInfo& model) {
  return fmt::format("{}  \u00B7  {} \u00B7 Speed {}% \u00B7 Accuracy {}%", model.alias, size_text(model.sizeMB),
                     model.speed, model.accuracy);
}

Table speech_model_menu(const std::vector<ModelInfo>& models, std::string_view current) {
  Table t;
  for (const ModelInfo& m : models) {
    Entry e = handler_entry(speech_model_label(m), "", Handler::SpeechModel, m.alias);
    e.checkable = true;
    // The alias is both the value handed to the handler and the key compared with current.
    e.checked = m.alias == current;
    t.push_back(std::move(e));
  }
  return t;
}

std::optional<std::string> openable_transcript_file(std::string_view path) {
  // realpath takes a C string, so an embedded NUL would cut the path short and resolve another
  // name; a relative path would depend on the working directory.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  char* resolved = ::realpath(std::string(path).c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string real(resolved);
  // Given a null buffer, realpath allocates its result, and the caller has to free it.
  std::free(resolved);
  // The resolved name decides, so a link named ".md" can't reach a program.
  const std::string lower = unicode::to_lower(real);
  if (!lower.ends_with(".md") && !lower.ends_with(".txt")) return std::nullopt;
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // One execute bit for owner, group or others is enough to refuse: mode 0644 passes, 0744
  // doesn't.
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return std::nullopt;
  return real;
}

}  // namespace velmora::menus
