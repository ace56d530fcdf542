/*
 * Pins the action registry, the menu bar and the application menu to their expected contents.
 * Counts, order and texts are spelled out, so adding or moving an entry means updating the numbers
 * here too. The registry tests also establish that an ActionId's value is its index, which the
 * documentation test then uses for its lookups.
 */
#include <set>

#include <gtest/gtest.h>

#include "workspace/actions.h"

namespace velmora::workspace {
namespace {

TEST(ActionRegistry, FortyActionsInDeclaredOrderWithUniqueNames) {
  const auto& reg = action_registry();
  // ASSERT rather than EXPECT stops the test here, before front() and the fixed indexes are used
  // on a registry of the wrong size.
  ASSERT_EQ(reg.size(), 40u);
  EXPECT_EQ(reg.front().name, "velmora::ShowAbout");
  EXPECT_EQ(reg[5].name, "velmora::Quit");
  EXPECT_EQ(reg[22].name, "velmora::OpenPalette");
  EXPECT_EQ(reg.back().name, "velmora::FocusLink");
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < reg.size(); ++i) {
    // Position and enum value must agree, because lookups index the registry with the cast id.
    EXPECT_EQ(static_cast<std::size_t>(reg[i].id), i) << reg[i].name;
    EXPECT_EQ(reg[i].name.substr(0, 9), "velmora::");
    names.insert(reg[i].name);
  }
  // The set drops duplicates, so a size of 40 shows that the names are unique.
  EXPECT_EQ(names.size(), 40u);
}

TEST(ActionRegistry, NameAndIdRoundTrip) {
  for (const ActionInfo& info : action_registry()) {
    EXPECT_EQ(action_name(info.id), info.name);
    EXPECT_EQ(action_from_name(info.name), info.id);
  }
  // This name lies outside the "velmora::" prefix that the registry's entries share, so the loop
  // above does not cover it and both directions are checked separately.
  EXPECT_EQ(action_from_name("input::Copy"), ActionId::InputCopy);
  EXPECT_EQ(action_name(ActionId::InputCopy), "input::Copy");
  // Lookup is case-sensitive and needs the full name with its prefix; anything else yields none.
  EXPECT_EQ(action_from_name("velmora::quit"), std::nullopt);
  EXPECT_EQ(action_from_name("Quit"), std::nullopt);
  EXPECT_EQ(action_from_name(""), std::nullopt);
}

TEST(ActionRegistry, DocumentationTexts) {
  struct Case {
    ActionId id;
    const char* doc;
  } cases[] = {
      {ActionId::UndoDelete, "Undoes the newest delete."},
      {ActionId::ReaderLarger, "Text size in the reader."},
      {ActionId::RestartToUpdate, "Quits and installs the downloaded version, then starts again."},
      {ActionId::RegroupLibrary, "Sorts every transcript into groups afresh."},
      {ActionId::PasteLinks, "Adds the links (or files) on the clipboard."},
      {ActionId::FocusLink, "Focuses the link entry on the Transcribe page."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(action_registry()[static_cast<std::size_t>(c.id)].doc, c.doc) << action_name(c.id);
  EXPECT_EQ(action_registry()[static_cast<std::size_t>(ActionId::ShowAbout)].doc, "");
  EXPECT_EQ(action_registry()[static_cast<std::size_t>(ActionId::Quit)].doc, "");
  int documented = 0;
  for (const ActionInfo& info : action_registry()) documented += info.doc.empty() ? 0 : 1;
  // The total catches a documentation text gained or lost by an action that is not among the cases
  // above.
  EXPECT_EQ(documented, 15);
}

}  // namespace
}  // namespace velmora::workspace

#include "workspace/menus.h"

namespace velmora::workspace {
namespace {

TEST(MenuBar, FiveMenusFromTheTable) {
  const auto& menus = menu_bar();
  ASSERT_EQ(menus.size(), 5u);
  std::vector<std::string_view> titles;
  for (const auto& m : menus) titles.push_back(m.title);
  // The order counts as well, since the checks below reach the menus by index.
  EXPECT_EQ(titles, (std::vector<std::string_view>{"Velmora", "File", "Edit", "View", "Help"}));
  const Menu& edit = menus[2];
  ASSERT_EQ(edit.items.size(), 7u);
  EXPECT_TRUE(edit.items[1].separator());
  EXPECT_EQ(edit.items[2].label, "Copy");
  EXPECT_EQ(edit.items[2].action, ActionId::InputCopy);
  EXPECT_EQ(menus[3].items.size(), 10u);
  EXPECT_EQ(menus[4].items.back().action, ActionId::CheckForUpdates);
}

// The View menu's on-and-off items carry their state; the rest of the menu
// bar has none.
TEST(MenuBar, ToggleItemsShowTheirState) {
  Prefs on;
  on.timestamps = on.minimap = on.list_open = true;
  Prefs off;
  off.timestamps = off.minimap = off.list_open = false;
  std::vector<std::string_view> toggles;
  for (const Menu& m : menu_bar())
    for (const MenuItem& item : m.items) {
      // A separator has no action, so it must be skipped before item.action is dereferenced.
      if (item.separator()) continue;
      const std::optional<bool> a = menu_item_checked(*item.action, on), b = menu_item_checked(*item.action, off);
      // Whether an item is a toggle must not depend on the preference values, only what it shows.
      EXPECT_EQ(a.has_value(), b.has_value()) << item.label;
      if (!a) continue;
      toggles.push_back(item.label);
      EXPECT_TRUE(*a) << item.label;
      EXPECT_FALSE(*b) << item.label;
    }
  // Comparing the collected labels proves that no other item in the menu bar reports a state.
  EXPECT_EQ(toggles, (std::vector<std::string_view>{"Show or Hide the List", "Timestamps", "Minimap"}));
  // Each follows its own preference.
  Prefs mixed;
  // With the three preferences equal, as above, reading the wrong field would go unnoticed; here
  // minimap differs from the other two.
  mixed.timestamps = false;
  mixed.minimap = true;
  mixed.list_open = false;
  EXPECT_EQ(menu_item_checked(ActionId::ToggleTimestamps, mixed), false);
  EXPECT_EQ(menu_item_checked(ActionId::ToggleMinimap, mixed), true);
  EXPECT_EQ(menu_item_checked(ActionId::ToggleSidebar, mixed), false);
  EXPECT_EQ(menu_item_checked(ActionId::ToggleDarkMode, mixed), std::nullopt);
}

TEST(AppMenu, TwoSeparatorsAfterPaletteAndBeforeQuit) {
  const auto& items = app_menu();
  std::vector<std::size_t> seps;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].separator) seps.push_back(i);
  // The size must hold before seps[0] and seps[1] are read. They are 2 and 9 in the current table;
  // "Theme" at 5 has no action but does not count.
  ASSERT_EQ(seps.size(), 2u);
  EXPECT_EQ(items[seps[0] - 1].label, "Command Palette");
  EXPECT_EQ(items[seps[1] + 1].label, "Quit");
  EXPECT_EQ(items.back().action, ActionId::Quit);
}

}  // namespace
}  // namespace velmora::workspace
