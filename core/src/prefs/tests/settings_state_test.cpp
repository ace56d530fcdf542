/*
 * Exercises a queue of settings patches laid over the last confirmed record. A proposal shows at
 * once, but is returned for sending only when no other patch is in flight. An acknowledgement
 * settles the patch in flight and returns the next queued one, if there is one. The tests play the
 * engine: they hand back the full record it would answer with, or an empty optional for a refusal.
 * A record has to be stored before proposals are accepted.
 */
#include "prefs/settings_state.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

Settings confirmed_settings() {
  Settings s;
  s.model = "base";
  s.language = "auto";
  s.tldr = false;
  s.fileFormat = "md";
  s.windowWidth = 1100;
  s.windowHeight = 720;
  return s;
}

// Sets one field only; the fields left unset mean "no change", which is how a patch differs from a
// full record.
Patch tldr_patch(bool on) {
  Patch p;
  p.tldr = on;
  return p;
}

TEST(SettingsState, NothingKnownNothingSent) {
  SettingsState state;
  EXPECT_FALSE(state.settings_effective());
  // With no record to lay it over, the proposal is dropped rather than queued, hence the zero
  // count below.
  EXPECT_FALSE(state.settings_propose(tldr_patch(true)));
  EXPECT_EQ(state.pending_count(), 0u);
  EXPECT_FALSE(state.in_flight());
  // The dropped change does not come back once settings are known.
  state.store_fetched(confirmed_settings());
  EXPECT_FALSE(state.settings_effective()->tldr);
}

TEST(SettingsState, TwoQuickChangesToOneField) {
  SettingsState state;
  state.store_fetched(confirmed_settings());

  auto first = state.settings_propose(tldr_patch(true));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->tldr, std::optional<bool>(true));
  EXPECT_TRUE(state.settings_effective()->tldr);

  // An empty return means "nothing to send now", not that the change was rejected.
  EXPECT_FALSE(state.settings_propose(tldr_patch(false)));  // waits its turn
  EXPECT_FALSE(state.settings_effective()->tldr);           // shown at once
  EXPECT_TRUE(state.in_flight());

  Settings answer = confirmed_settings();
  answer.tldr = true;
  auto second = state.settings_acknowledge(answer);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->tldr, std::optional<bool>(false));
  // The answer just stored says true, but the queued false still lies over it, so the late answer
  // does not flip the shown value back.
  EXPECT_FALSE(state.settings_effective()->tldr);

  answer.tldr = false;
  EXPECT_FALSE(state.settings_acknowledge(answer));
  EXPECT_FALSE(state.in_flight());
  EXPECT_EQ(state.pending_count(), 0u);
  EXPECT_FALSE(state.settings_effective()->tldr);
}

TEST(SettingsState, ChangesToDifferentFieldsAreSentInOrder) {
  SettingsState state;
  state.store_fetched(confirmed_settings());
  Patch model;
  model.model = "large-v3";
  Patch folder;
  folder.folder = "/home/ann/T";
  Patch language;
  language.language = "sk";

  ASSERT_TRUE(state.settings_propose(model));
  EXPECT_FALSE(state.settings_propose(folder));
  EXPECT_FALSE(state.settings_propose(language));
  Settings shown = *state.settings_effective();
  EXPECT_EQ(shown.model, "large-v3");
  EXPECT_EQ(shown.folder, "/home/ann/T");
  EXPECT_EQ(shown.language, "sk");

  // Each answer is a whole record that replaces the confirmed one, so this copy gathers the
  // accepted changes step by step. Leaving model out of a later answer would show the old model
  // again.
  Settings engine = confirmed_settings();
  engine.model = "large-v3";
  auto next = state.settings_acknowledge(engine);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->folder, std::optional<std::string>("/home/ann/T"));
  // Queued patches go out one by one and are not merged, so the second carries the folder alone.
  EXPECT_FALSE(next->model);
  engine.folder = "/home/ann/T";
  next = state.settings_acknowledge(engine);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->language, std::optional<std::string>("sk"));
  engine.language = "sk";
  EXPECT_FALSE(state.settings_acknowledge(engine));
  EXPECT_EQ(state.settings_effective()->language, "sk");
}

TEST(SettingsState, ErrorOnTheFirstOfTwoPatches) {
  SettingsState state;
  state.store_fetched(confirmed_settings());
  Patch format;
  format.fileFormat = "txt";
  ASSERT_TRUE(state.settings_propose(format));
  EXPECT_FALSE(state.settings_propose(tldr_patch(true)));
  EXPECT_EQ(state.settings_effective()->fileFormat, "txt");

  // The engine refuses the first change: it disappears, the second is sent.
  auto next = state.settings_acknowledge(std::nullopt);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->tldr, std::optional<bool>(true));
  EXPECT_FALSE(next->fileFormat);
  Settings shown = *state.settings_effective();
  // The refused value was never part of the confirmed record, so once its patch leaves the queue
  // the old "md" shows again.
  EXPECT_EQ(shown.fileFormat, "md");
  EXPECT_TRUE(shown.tldr);
  // The second patch has taken the place of the refused one, so the state is still waiting for an
  // answer.
  EXPECT_TRUE(state.in_flight());

  Settings engine = confirmed_settings();
  engine.tldr = true;
  EXPECT_FALSE(state.settings_acknowledge(engine));
  EXPECT_TRUE(state.settings_effective()->tldr);
  EXPECT_FALSE(state.in_flight());
}

TEST(SettingsState, TypedRepliesOfUpdateSettings) {
  SettingsState state;
  state.store_fetched(confirmed_settings());
  ASSERT_TRUE(state.settings_propose(tldr_patch(true)));
  Patch model;
  model.model = "small";
  EXPECT_FALSE(state.settings_propose(model));
  // A failed call counts as a refusal: the tldr patch is dropped and the model patch goes out
  // next.
  auto next = state.settings_acknowledge(CallResult<Settings>(CallError::stopped()));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->model, std::optional<std::string>("small"));
  EXPECT_FALSE(state.settings_effective()->tldr);
  Settings engine = confirmed_settings();
  engine.model = "small";
  EXPECT_FALSE(state.settings_acknowledge(CallResult<Settings>(engine)));
  EXPECT_EQ(state.settings_effective()->model, "small");
  EXPECT_FALSE(state.in_flight());
}

TEST(SettingsState, AcknowledgeWithAnEmptyQueueOnlyStores) {
  SettingsState state;
  Settings engine = confirmed_settings();
  engine.model = "small";
  // With no patch to settle, a record is still taken as the newest confirmed one, while the
  // refusal below has nothing to drop and leaves that record alone.
  EXPECT_FALSE(state.settings_acknowledge(engine));
  EXPECT_EQ(state.settings_effective()->model, "small");
  EXPECT_FALSE(state.settings_acknowledge(std::nullopt));
  EXPECT_EQ(state.settings_effective()->model, "small");
  EXPECT_FALSE(state.in_flight());
}

TEST(SettingsState, FetchedRecordKeepsQueuedChangesOverIt) {
  SettingsState state;
  state.store_fetched(confirmed_settings());
  ASSERT_TRUE(state.settings_propose(tldr_patch(true)));
  // This record still has tldr false, so the true expected below can only come from the queued
  // patch.
  Settings reloaded = confirmed_settings();
  reloaded.model = "medium";
  reloaded.windowWidth = 900;
  state.store_fetched(reloaded);
  Settings shown = *state.settings_effective();
  EXPECT_EQ(shown.model, "medium");
  EXPECT_TRUE(shown.tldr);
  EXPECT_EQ(shown.windowWidth, 900);
  // A fetch is not an answer to the patch in flight, which still waits for its own
  // acknowledgement.
  EXPECT_TRUE(state.in_flight());
}

TEST(SettingsState, WindowSizeAlwaysFromConfirmed) {
  SettingsState state;
  state.store_fetched(confirmed_settings());
  Patch all;
  all.model = "m";
  all.language = "de";
  all.tldr = true;
  all.tldrModel = "opus";
  all.groupingModel = "codex";
  all.tldrContext = "4096";
  // An empty string is a value here, not "no change": it has to replace "md", so the overlay must
  // test whether the field is set, not whether it is empty.
  all.fileFormat = "";
  all.folder = "/f";
  all.fileTimestamps = true;
  all.keepAudio = true;
  ASSERT_TRUE(state.settings_propose(all));
  Settings shown = *state.settings_effective();
  EXPECT_EQ(shown.windowWidth, 1100);
  EXPECT_EQ(shown.windowHeight, 720);
  EXPECT_EQ(shown.model, "m");
  EXPECT_EQ(shown.language, "de");
  EXPECT_TRUE(shown.tldr);
  EXPECT_EQ(shown.tldrModel, "opus");
  EXPECT_EQ(shown.groupingModel, "codex");
  EXPECT_EQ(shown.tldrContext, "4096");
  EXPECT_EQ(shown.fileFormat, "");
  EXPECT_EQ(shown.folder, "/f");
  EXPECT_TRUE(shown.fileTimestamps);
  EXPECT_TRUE(shown.keepAudio);
}

}  // namespace
}  // namespace velmora
