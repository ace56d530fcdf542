// The command palette's groups for a query: links to add, transcripts to
// open, the search item, the command table and the appearance choices.
// Everything here is pure: the app hands in what it knows (the query, the
// transcript index, whether a transcript is open, the theme names) and
// shows the groups it gets back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/records.h"
#include "text/fold.h"
#include "workspace/actions.h"

namespace velmora::palette {

using workspace::ActionId;

// One row of the fixed command table.
struct Command {
  std::string_view icon;
  std::string_view title;
  std::string_view keys;  // key hint in binding notation, empty for none
  ActionId action;
  bool focus_reader = false;  // the reader takes the focus before dispatch
  bool needs_transcript = false;
};

inline constexpr std::size_t kCommandCount = 31;
const std::array<Command, kCommandCount>& command_table();
// The row at `index`, none past the end.
const Command* command_at(std::size_t index);

// What choosing an item does.
struct AddLinks {
  std::vector<std::string> inputs;
  friend bool operator==(const AddLinks&, const AddLinks&) = default;
};
struct OpenTranscript {
  std::int64_t id = 0;
  friend bool operator==(const OpenTranscript&, const OpenTranscript&) = default;
};
struct SearchLibrary {
  std::string text;
  friend bool operator==(const SearchLibrary&, const SearchLibrary&) = default;
};
struct RunCommand {
  std::size_t index = 0;  // into the full command table
  friend bool operator==(const RunCommand&, const RunCommand&) = default;
};
struct SetTheme {
  std::string name;
  friend bool operator==(const SetTheme&, const SetTheme&) = default;
};
struct SetAppearance {
  int mode = 0;  // 0 System, 1 Light, 2 Dark
  friend bool operator==(const SetAppearance&, const SetAppearance&) = default;
};
using Choice = std::variant<AddLinks, OpenTranscript, SearchLibrary, RunCommand, SetTheme, SetAppearance>;

// "system", "light", "dark" for the modes 0, 1, 2; "system" otherwise.
std::string_view appearance_value(int mode);

struct Item {
  std::string icon;
  std::string title;
  std::string subtitle;     // a transcript's channel; empty for the rest
  std::string keys;         // key hint, empty for none
  bool transcript = false;  // drawn as a transcript row (title over channel)
  Choice choice;
  // Byte ranges of `title` that the query's words match, sorted and merged
  // (transcript rows only).
  std::vector<MatchRange> highlights;
};

struct Group {
  std::string title;
  std::vector<Item> items;
};

// Every white-space word of the query begins a word of the text (folded);
// a query without words never matches.
bool words_match(std::string_view text, std::string_view query);

// Where the words of the query match the text, each word as a term of its
// own that may begin a word; sorted and merged.
std::vector<MatchRange> query_ranges(std::string_view text, std::string_view query);

struct PaletteState {
  std::string_view query;                          // as typed
  const std::vector<IndexEntry>* index = nullptr;  // may be null: no entries
  bool transcript_open = false;                    // the Library's reader holds one
  std::vector<std::string> themes;                 // theme family names, registry order
};

// The groups for the state, in order "Add", "Recent transcripts" or
// "Transcripts", "Actions", "Appearance"; a group without items is left out.
std::vector<Group> palette_items(const PaletteState& state);

// A copy of the choice at (group, item); none when either is out of range.
std::optional<Choice> palette_choice_at(const std::vector<Group>& groups, std::size_t group, std::size_t item);

}  // namespace velmora::palette
