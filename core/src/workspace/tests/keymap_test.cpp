/*
 * Covers the way from a pressed key to an action. A keystroke text is parsed into a key with
 * modifiers, a context text into a predicate over the names active at the moment, and a binding
 * joins both to an action. The keymap then looks up a press in a set of contexts, or goes
 * backwards from an action to the keystroke text shown in tooltips. The tests follow that order,
 * ending with the default bindings as a whole.
 */
#include <gtest/gtest.h>

#include "workspace/keymap.h"

namespace velmora::workspace {
namespace {

// Fills in the keystroke by hand, so parser results are compared with something the parser didn't
// make. The ctrl flag is what "secondary" parses to.
Keystroke key(std::string k, bool ctrl = false, bool shift = false, bool alt = false) {
  Keystroke s;
  s.key = std::move(k);
  s.ctrl = ctrl;
  s.shift = shift;
  s.alt = alt;
  return s;
}

// A minus is both separator and key: "secondary--" is ctrl with "-", and "-" alone is a plain key.
// A parser that merely splits at each minus would fail on these rows.
TEST(ParseKeystroke, Forms) {
  struct Case {
    const char* text;
    Keystroke want;
  } cases[] = {
      {"secondary-shift-g", key("g", true, true)},
      {"secondary-k", key("k", true)},
      {"shift-?", key("?", false, true)},
      {"secondary--", key("-", true)},
      {"secondary-=", key("=", true)},
      {"secondary-+", key("+", true)},
      {"secondary-,", key(",", true)},
      {"/", key("/")},
      {"-", key("-")},
      {"up", key("up")},
      {"shift-enter", key("enter", false, true)},
      {"backspace", key("backspace")},
      {"alt-f4", key("f4", false, false, true)},
      {"t", key("t")},
  };
  for (const Case& c : cases) {
    std::string error;
    auto got = parse_keystroke(c.text, &error);
    // Guards the dereference below. A failure here leaves the whole test, so later rows aren't
    // tried.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << error;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// Each failure has its own message. A capital letter is refused instead of being read as shift,
// and "secondary-" has no key after its separator, so the whole text is reported as the unknown
// key.
TEST(ParseKeystroke, Errors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "empty keystroke"},
      {"hyper-k", "unknown modifier `hyper`"},
      {"secondary-secondary-k", "modifier `secondary` given twice"},
      {"secondary-enterr", "unknown key `enterr`"},
      {"secondary-K", "key `K` must be lower case"},
      {"secondary-", "unknown key `secondary-`"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_keystroke(c.text, &error).has_value()) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(KeystrokeLabel, CapsAndLines) {
  // The caps function needs a parsed keystroke and gives the pieces in order, modifiers first. The
  // label function takes the text, parses it itself and joins the pieces with "+".
  EXPECT_EQ(keystroke_caps(*parse_keystroke("secondary-shift-g")), (std::vector<std::string>{"Ctrl", "Shift", "G"}));
  EXPECT_EQ(keystroke_label("secondary-k"), "Ctrl+K");
  EXPECT_EQ(keystroke_label("secondary--"), "Ctrl+-");
  EXPECT_EQ(keystroke_label("shift-enter"), "Shift+Enter");
  EXPECT_EQ(keystroke_label("up"), "↑");
  EXPECT_EQ(keystroke_label("escape"), "Esc");
  EXPECT_EQ(keystroke_label("/"), "/");
  EXPECT_EQ(keystroke_label("not a key"), "not a key");  // shown unchanged
}

// A name is true when it is in the set, so further contexts do no harm unless the text negates
// them: "Workspace" matches {Workspace, Input}, while "Workspace && !Input" doesn't. Empty text
// matches even the empty set.
TEST(ContextPredicate, ParseAndMatch) {
  using Ctx = std::set<std::string>;
  struct Case {
    const char* text;
    Ctx contexts;
    bool want;
  } cases[] = {
      {"Workspace && !Input", {"Workspace"}, true},
      {"Workspace && !Input", {"Workspace", "Input"}, false},
      {"Workspace && !Input", {"Reader"}, false},
      {"Workspace", {"Workspace", "Input"}, true},
      {"LibraryList && !Input", {"Workspace", "LibraryList"}, true},
      {"Reader || LibraryList", {"LibraryList"}, true},
      {"!(Reader || LibraryList)", {"LibraryList"}, false},
      {"  Workspace&&!Input ", {"Workspace"}, true},
      {"A || B && C", {"A"}, true},  // && binds tighter
      {"A || B && C", {"B"}, false},
      {"", {}, true},
  };
  for (const Case& c : cases) {
    std::string error;
    auto p = ContextPredicate::parse(c.text, &error);
    ASSERT_TRUE(p.has_value()) << c.text << ": " << error;
    EXPECT_EQ(p->matches(c.contexts), c.want) << c.text;
  }
  // Covers missing operands, a single "&", an open parenthesis, a name starting with a digit and
  // two names with no operator between them. Each must fail with a message, whose wording is left
  // open.
  for (const char* bad : {"Workspace &&", "&& Input", "Workspace & Input", "(Reader", "!", "1abc", "Workspace Input"}) {
    std::string error;
    EXPECT_FALSE(ContextPredicate::parse(bad, &error).has_value()) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(MakeBinding, BadBindingIsFatalWithItsReason) {
  // Caught by hand because EXPECT_THROW checks only the type, and here the message has to name
  // both the keystroke and the reason.
  try {
    make_binding("secondary-wat", ActionId::Quit, "Workspace");
    FAIL() << "no error";
  } catch (const KeyBindingError& e) { EXPECT_STREQ(e.what(), "bad key binding secondary-wat: unknown key `wat`"); }
  // The keystroke is good this time; a bad context text alone raises the same exception type.
  EXPECT_THROW(make_binding("secondary-k", ActionId::Quit, "Workspace &&"), KeyBindingError);
}

TEST(DefaultKeymap, ThirtyFiveBindingsThatAllParse) {
  auto bindings = default_key_bindings();
  // The fixed positions below reach index 34, so the size must hold before they are read. They
  // also pin the order: inserting a binding in the middle shifts them.
  ASSERT_EQ(bindings.size(), 35u);
  EXPECT_EQ(bindings[0].keystroke_text, "secondary-k");
  EXPECT_EQ(bindings[0].action, ActionId::OpenPalette);
  EXPECT_EQ(bindings[11].keystroke_text, "secondary-q");
  // A null context means the binding applies everywhere, even where no context is active, as the
  // ctrl-q rows of the next test show.
  EXPECT_EQ(bindings[11].context, nullptr);
  EXPECT_EQ(bindings[26].action, ActionId::InputCopy);
  EXPECT_EQ(bindings[34].keystroke_text, "secondary-shift-g");
  EXPECT_EQ(bindings[34].context->text(), "Workspace");
  // Twelve actions are reached only through menus, the palette or buttons.
  std::set<ActionId> bound;
  // The set counts an action once however many keys it has, so the number of unbound actions can't
  // be had by subtracting 35 from the registry's size.
  for (const auto& b : bindings) bound.insert(b.action);
  int unbound = 0;
  for (const ActionInfo& info : action_registry()) unbound += bound.count(info.id) ? 0 : 1;
  EXPECT_EQ(unbound, 12);
}

TEST(DefaultKeymap, MatchInContexts) {
  Keymap km = default_keymap();
  using Ctx = std::set<std::string>;
  const Ctx ws{"Workspace"};
  // An input lies within the workspace, so both names are active together. Bindings that must
  // leave typing alone therefore have to exclude Input; naming Workspace isn't enough.
  const Ctx input{"Workspace", "Input"};
  const Ctx list{"Workspace", "LibraryList"};
  const Ctx reader{"Workspace", "Reader"};
  const Ctx reader_input{"Workspace", "Reader", "Input"};
  const Ctx outside{};
  struct Case {
    const char* what;
    Keystroke pressed;
    Ctx ctx;
    // An empty result means that no binding takes the key, which leaves it to the focused control.
    std::optional<ActionId> want;
  } cases[] = {
      {"ctrl-v in input stays", key("v", true), input, std::nullopt},
      {"ctrl-v outside input pastes", key("v", true), ws, ActionId::PasteLinks},
      {"/ in input stays", key("/"), input, std::nullopt},
      {"/ searches", key("/"), ws, ActionId::FocusSearch},
      {"? in input stays", key("?", false, true), input, std::nullopt},
      {"shift-? shows shortcuts", key("?", false, true), ws, ActionId::ShowShortcuts},
      {"ctrl-? with shift held", key("?", true, true), input, ActionId::ShowShortcuts},
      {"ctrl-/", key("/", true), input, ActionId::ShowShortcuts},
      {"ctrl-z in input stays", key("z", true), input, std::nullopt},
      {"ctrl-z undoes delete", key("z", true), ws, ActionId::UndoDelete},
      {"ctrl-k in input", key("k", true), input, ActionId::OpenPalette},
      {"ctrl-1 in input", key("1", true), input, ActionId::ShowTranscribe},
      {"ctrl-2 in input", key("2", true), input, ActionId::ShowLibrary},
      {"ctrl-f in input", key("f", true), input, ActionId::FindInTranscript},
      {"ctrl-q outside the workspace", key("q", true), outside, ActionId::Quit},
      {"ctrl-q in input", key("q", true), input, ActionId::Quit},
      {"ctrl-shift-q is not quit", key("q", true, true), ws, std::nullopt},
      {"delete in list", key("delete"), list, ActionId::DeleteTranscript},
      {"backspace in reader", key("backspace"), reader, ActionId::DeleteTranscript},
      {"delete in reader input", key("delete"), reader_input, std::nullopt},
      {"delete elsewhere", key("delete"), ws, std::nullopt},
      {"t in reader", key("t"), reader, ActionId::ToggleTimestamps},
      {"t in list", key("t"), list, std::nullopt},
      {"shift-t in reader", key("t", false, true), reader, std::nullopt},
      {"m in reader", key("m"), reader, ActionId::ToggleMinimap},
      {"ctrl-c in reader copies", key("c", true), reader, ActionId::InputCopy},
      {"ctrl-c elsewhere passes", key("c", true), ws, std::nullopt},
      {"ctrl-shift-c copies transcript", key("c", true, true), ws, ActionId::CopyTranscript},
      {"ctrl-=", key("=", true), ws, ActionId::ReaderLarger},
      {"ctrl-+ (shift held)", key("+", true, true), ws, ActionId::ReaderLarger},
      {"ctrl--", key("-", true), ws, ActionId::ReaderSmaller},
      {"ctrl-g", key("g", true), ws, ActionId::FindNext},
      {"ctrl-shift-g", key("g", true, true), ws, ActionId::FindPrevious},
      {"up in list", key("up"), list, ActionId::SelectPrevious},
      {"enter in list", key("enter"), list, ActionId::FocusReader},
      {"escape in reader", key("escape"), reader, ActionId::ClearSelection},
      {"ctrl-k outside the workspace", key("k", true), outside, std::nullopt},
  };
  // Modifiers count: ctrl-shift-q doesn't quit and shift-t toggles nothing. Characters typed with
  // shift held, such as "+" and "?", still find their actions. "delete" works in the reader but
  // not in an input inside it, since the Input context shuts it out.
  for (const Case& c : cases) EXPECT_EQ(km.match(c.pressed, c.ctx), c.want) << c.what;
}

TEST(DefaultKeymap, BindingTextForTooltips) {
  Keymap km = default_keymap();
  const std::set<std::string> ws{"Workspace"};
  EXPECT_EQ(km.binding_text(ActionId::ShowTranscribe, ws), "secondary-1");
  EXPECT_EQ(km.binding_text(ActionId::ToggleSidebar, ws), "secondary-b");
  EXPECT_EQ(km.binding_text(ActionId::ShowShortcuts, ws), "secondary-/");
  // This action does have keys, but only in the list and the reader, so a lookup for the bare
  // workspace finds none. An action without a usable key gives an empty optional, not empty text.
  EXPECT_EQ(km.binding_text(ActionId::DeleteTranscript, ws), std::nullopt);
  EXPECT_EQ(km.binding_text(ActionId::ShowAbout, ws), std::nullopt);
}

}  // namespace
}  // namespace velmora::workspace
