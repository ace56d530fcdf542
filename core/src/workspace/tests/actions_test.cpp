#include <set>

#include <gtest/gtest.h>

#include "workspace/actions.h"

namespace velmora::workspace {
namespace {

TEST(ActionRegistry, FortyActionsInDeclaredOrderWithUniqueNames) {
  const auto& reg = action_registry();
  ASSERT_EQ(reg.size(), 40u);
  EXPECT_EQ(reg.front().name, "velmora::ShowAbout");
  EXPECT_EQ(reg[5].name, "velmora::Quit");
  EXPECT_EQ(reg[22].name, "velmora::OpenPalette");
  EXPECT_EQ(reg.back().name, "velmora::FocusLink");
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < reg.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(reg[i].id), i) << reg[i].name;
    EXPECT_EQ(reg[i].name.substr(0, 9), "velmora::");
    names.insert(reg[i].name);
  }
  EXPECT_EQ(names.size(), 40u);
}

TEST(ActionRegistry, NameAndIdRoundTrip) {
  for (const ActionInfo& info : action_registry()) {
    EXPECT_EQ(action_name(info.id), info.name);
    EXPECT_EQ(action_from_name(info.name), info.id);
  }
  EXPECT_EQ(action_from_name("input::Copy"), ActionId::InputCopy);
  EXPECT_EQ(action_name(ActionId::InputCopy), "input::Copy");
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
  for (const Case& c : cases) EXPECT_EQ(action_doc(c.id), c.doc) << action_name(c.id);
  EXPECT_EQ(action_doc(ActionId::ShowAbout), std::nullopt);
  EXPECT_EQ(action_doc(ActionId::Quit), std::nullopt);
  EXPECT_EQ(action_doc(ActionId::InputCopy), std::nullopt);
  int documented = 0;
  for (const ActionInfo& info : action_registry()) documented += info.doc.empty() ? 0 : 1;
  EXPECT_EQ(documented, 15);
}

TEST(ActionRegistry, FromJsonIgnoresTheValue) {
  using nlohmann::ordered_json;
  const ordered_json values[] = {nullptr, ordered_json::object({{"id", 3}, {"x", "y"}}), 42,
                                 ordered_json::array({1, 2}), "text"};
  for (const ordered_json& v : values) {
    EXPECT_EQ(action_from_json("velmora::ShowLibrary", v), ActionId::ShowLibrary) << v.dump();
    EXPECT_EQ(action_from_json("velmora::Nope", v), std::nullopt) << v.dump();
  }
}

}  // namespace
}  // namespace velmora::workspace
