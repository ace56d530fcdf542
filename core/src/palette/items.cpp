/*
 * Builds the palette's rows from the query and gives each row a Choice that says what choosing it
 * does. palette_items trims the query, tries it as links, then fills the groups in a fixed order;
 * words_match filters commands, modes and themes, while palette_transcripts picks the transcripts.
 * A command row carries only its table index, which command_at turns back into the row. Empty
 * groups are removed last, so the positions palette_choice_at takes refer to the returned list.
 */
#include "palette/items.h"

#include <fmt/format.h>

#include "input/split.h"
#include "palette/transcripts.h"
#include "prefs/prefs.h"
#include "text/unicode.h"

namespace velmora::palette {

const std::array<Command, kCommandCount>& command_table() {
  using A = ActionId;
  // RunCommand addresses rows by position, so inserting a row shifts the index of those after it.
  // Keep kCommandCount in step: a surplus row doesn't compile, while a missing one leaves a blank
  // row at the end.
  static const std::array<Command, kCommandCount> table{{
      {"audio-lines", "Go to Transcribe", "secondary-1", A::ShowTranscribe, false, false},
      {"library", "Go to Library", "secondary-2", A::ShowLibrary, false, false},
      {"folder-open", "Add Files\u2026", "secondary-o", A::ChooseFiles, false, false},
      {"link", "Paste a Link", "secondary-l", A::FocusLink, false, false},
      {"import", "Add Links from the Clipboard", "secondary-v", A::PasteLinks, false, false},
      {"search", "Search the Library", "/", A::FocusSearch, false, false},
      {"text-search", "Find in Transcript", "secondary-f", A::FindInTranscript, true, true},
      {"copy", "Copy Transcript", "secondary-shift-c", A::CopyTranscript, true, true},
      {"copy", "Copy TLDR", "", A::CopyTldr, true, true},
      {"file-down", "Export as Markdown\u2026", "secondary-e", A::ExportMarkdown, true, true},
      {"file-down", "Export as Plain Text\u2026", "", A::ExportText, true, true},
      {"external-link", "Open Source", "", A::OpenSource, true, true},
      {"clock", "Timestamps On or Off", "t", A::ToggleTimestamps, true, true},
      {"map", "Minimap On or Off", "m", A::ToggleMinimap, true, true},
      {"sparkles", "Generate TLDR", "", A::GenerateTldr, true, true},
      {"trash", "Delete Transcript", "delete", A::DeleteTranscript, true, true},
      {"panel-left", "Show or Hide the List", "secondary-b", A::ToggleSidebar, false, false},
      {"list-tree", "Library Groups On or Off", "", A::ToggleGroups, false, false},
      {"wand-sparkles", "Regroup the Library", "", A::RegroupLibrary, false, false},
      {"plus", "Larger Text", "secondary-=", A::ReaderLarger, false, false},
      {"minus", "Smaller Text", "secondary--", A::ReaderSmaller, false, false},
      {"undo-2", "Undo Delete", "secondary-z", A::UndoDelete, false, false},
      {"delete", "Clear Finished Jobs", "", A::ClearFinished, false, false},
      {"refresh-cw", "Check Tools Again", "", A::CheckTools, false, false},
      {"sun-moon", "Switch Light and Dark", "secondary-shift-d", A::ToggleDarkMode, false, false},
      {"settings", "Preferences", "secondary-,", A::OpenPreferences, false, false},
      {"keyboard", "Keyboard Shortcuts", "secondary-/", A::ShowShortcuts, false, false},
      {"info", "About Velmora", "", A::ShowAbout, false, false},
      {"download", "Check for Updates", "", A::CheckForUpdates, false, false},
      {"rotate-ccw", "Restart to Update", "", A::RestartToUpdate, false, false},
      {"close", "Quit", "secondary-q", A::Quit, false, false},
  }};
  return table;
}

const Command* command_at(std::size_t index) {
  const auto& table = command_table();
  // The pointer leads into the static table, so it stays good after the call.
  return index < table.size() ? &table[index] : nullptr;
}

std::string_view appearance_value(int mode) { return appearance_name(static_cast<Appearance>(mode)); }

bool words_match(std::string_view text, std::string_view query) { return palette_matches(text, query); }

std::vector<MatchRange> query_ranges(std::string_view text, std::string_view query) {
  std::vector<SearchTerm> terms;
  // Each word is a term of its own: "cach sta" marks "Caching" and "stampede" in one title, though
  // they don't stand together.
  for (std::string_view word : unicode::split_white_space(query)) terms.push_back(SearchTerm{word, false});
  if (terms.empty()) return {};
  return find_matches(text, terms);
}

std::vector<Group> palette_items(const PaletteState& state) {
  // Trimming comes first, so a query of blanks counts as empty from here on, and "  cache  " is
  // searched as "cache".
  const std::string_view query = unicode::trim(state.query);
  // Split once per keystroke: the pieces are also what the item adds.
  std::vector<std::string> inputs = links_only(query);
  // Kept as a flag because inputs is moved into the Choice below and can't be asked afterwards.
  const bool links = !inputs.empty();
  std::vector<Group> groups;

  if (links) {
    Item item;
    item.icon = "link";
    item.title = inputs.size() == 1 ? std::string("Add 1 link to the queue")
                                    : fmt::format("Add {} links to the queue", inputs.size());
    item.choice = AddLinks{std::move(inputs)};
    groups.push_back({"Add", {std::move(item)}});
  }

  Group transcripts{query.empty() ? "Recent transcripts" : "Transcripts", {}};
  if (state.index) {
    for (const IndexEntry* e : palette_transcripts(*state.index, query)) {
      Item item;
      item.icon = "file-text";
      item.title = e->title.empty() ? std::string("Untitled") : e->title;
      item.subtitle = e->channel;
      item.transcript = true;
      item.choice = OpenTranscript{e->id};
      if (!query.empty() && !e->title.empty()) item.highlights = query_ranges(e->title, query);
      transcripts.items.push_back(std::move(item));
    }
  }
  // Added after the transcripts and even when none matched, so a query of words has at least this
  // row.
  if (!query.empty() && !links) {
    Item item;
    item.icon = "text-search";
    item.title = fmt::format("Search every word for \u201c{}\u201d", query);
    item.keys = "/";
    item.choice = SearchLibrary{std::string(query)};
    transcripts.items.push_back(std::move(item));
  }
  groups.push_back(std::move(transcripts));

  Group actions{"Actions", {}};
  const auto& table = command_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Command& c = table[i];
    if (c.needs_transcript && !state.transcript_open) continue;
    // words_match is false for a query without words, so the empty query is let through separately
    // and lists each command the state permits.
    if (!query.empty() && !words_match(c.title, query)) continue;
    // i counts the whole table, not the rows shown: "dar" leaves one row here, and it carries 24.
    actions.items.push_back(
        Item{std::string(c.icon), std::string(c.title), {}, std::string(c.keys), false, RunCommand{i}, {}});
  }
  groups.push_back(std::move(actions));

  if (!query.empty()) {
    Group appearance{"Appearance", {}};
    static constexpr std::array<std::string_view, 3> kModes{"System", "Light", "Dark"};
    // mode is both the index into kModes and the value SetAppearance carries, so the order of the
    // names must stay 0 System, 1 Light, 2 Dark.
    for (int mode = 0; mode < 3; ++mode) {
      std::string title = fmt::format("Appearance: {}", kModes[static_cast<std::size_t>(mode)]);
      if (!words_match(title, query)) continue;
      appearance.items.push_back(Item{"sun-moon", std::move(title), {}, {}, false, SetAppearance{mode}, {}});
    }
    for (const std::string& name : state.themes) {
      // The prefix is part of the matched text, so the query "theme" lists each theme whatever its
      // name.
      std::string title = fmt::format("Theme: {}", name);
      if (!words_match(title, query)) continue;
      appearance.items.push_back(Item{"palette", std::move(title), {}, {}, false, SetTheme{name}, {}});
    }
    groups.push_back(std::move(appearance));
  }

  std::erase_if(groups, [](const Group& g) { return g.items.empty(); });
  return groups;
}

std::optional<Choice> palette_choice_at(const std::vector<Group>& groups, std::size_t group, std::size_t item) {
  // The group has to be checked first, as groups[group] may be read only once it is known to
  // exist.
  if (group >= groups.size() || item >= groups[group].items.size()) return std::nullopt;
  return groups[group].items[item].choice;
}

}  // namespace velmora::palette
