// A live switch between light and dark reaches the colours the frame and
// the pages took from the palette when they were built.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "appearance/appearance.h"
#include "base/prefs_store.h"
#include "frame_support.h"
#include "model/app_model.h"
#include "shell_support.h"
#include "themes/kit_themes.h"
#include "transcribe/transcribe_page.h"
#include "ui/pieces.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

void switch_to(LiveAppearance& appearance, const char* mode) {
  testing::ScopedEnv env("VELMORA_APPEARANCE", std::string(mode));
  appearance.apply(true);
  QApplication::processEvents();
}

QColor text_color(QWidget* w) { return w->palette().color(w->foregroundRole()); }

class AppearanceSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    switch_to(appearance_, "light");
    AppModel::Options options;
    options.source = EngineSource::demo_mode(DemoMode::Still);
    model_ = std::make_unique<AppModel>(std::move(options));
    window_ = std::make_unique<QMainWindow>();
    ws_ = test::show_workspace(window_.get(), model_.get(), /*menu_bar=*/false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    model_->start_engine();
    ASSERT_TRUE(testing::wait_until([&] { return model_->ready(); }));
    testing::spin(std::chrono::milliseconds(150));
  }
  void TearDown() override {
    switch_to(appearance_, "light");
    model_->set_quitting();
    window_.reset();
    model_->finish_shutdown(std::chrono::milliseconds(500));
  }
  LiveAppearance appearance_;
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<QMainWindow> window_;
  Workspace* ws_ = nullptr;
};

TEST_F(AppearanceSwitchTest, KeyCapsMutedLabelsAndIconsFollowTheSwitch) {
  auto* cap = ws_->findChild<QWidget*>("open-palette")->findChild<QLabel*>("key-cap");
  auto* queue_status = ws_->findChild<QWidget*>("queue-status");
  auto* page = ws_->findChild<transcribe::TranscribePage*>();
  ASSERT_TRUE(cap && queue_status && page);
  auto* heading = page->findChild<QLabel*>("section-heading");
  auto* menu = ws_->findChild<QAbstractButton*>("main-menu");
  ASSERT_TRUE(heading && menu);
  // A label the page made muted: its text colour is the muted one.
  EXPECT_EQ(text_color(heading), ui::muted_color());

  auto* step = page->findChild<QLabel*>("step");
  ASSERT_TRUE(step);
  const QColor step_color = text_color(step);
  const QString cap_sheet = cap->styleSheet();
  const QColor status = text_color(queue_status), head = text_color(heading);
  const QImage icon = menu->icon().pixmap(16).toImage();
  const QColor light_window = QApplication::palette().color(QPalette::Window);
  test::save_grab(window_.get(), "appearance-light");

  switch_to(appearance_, "dark");
  ASSERT_NE(QApplication::palette().color(QPalette::Window), light_window);
  test::save_grab(window_.get(), "appearance-dark");
  EXPECT_NE(cap->styleSheet(), cap_sheet);
  EXPECT_TRUE(cap->styleSheet().contains(ui::muted_color().name())) << cap->styleSheet().toStdString();
  EXPECT_NE(text_color(queue_status), status);
  EXPECT_EQ(text_color(queue_status), ui::muted_color());
  EXPECT_NE(text_color(heading), head);
  EXPECT_EQ(text_color(heading), ui::muted_color());
  EXPECT_NE(menu->icon().pixmap(16).toImage(), icon);
  EXPECT_NE(text_color(step), step_color);

  // And back: the light colours return.
  switch_to(appearance_, "light");
  EXPECT_EQ(cap->styleSheet(), cap_sheet);
  EXPECT_EQ(text_color(heading), head);
}

// An appearance follows the stored choice and its desktop from its first
// apply until it is gone; each one asks its own desktop.
TEST(LiveAppearance, FollowsThePreferencesFromItsFirstApplyUntilItIsGone) {
  testing::ScopedEnv theme("VELMORA_THEME", std::nullopt);
  testing::ScopedEnv mode("VELMORA_APPEARANCE", std::nullopt);
  const Prefs saved = current_prefs();
  auto store = [](Appearance appearance) {
    Prefs p = current_prefs();
    p.theme = "Velmora";
    p.appearance = appearance;
    PrefsStore::instance().replace(p);
  };
  store(Appearance::Light);
  {
    std::optional<bool> desktop = true;
    LiveAppearance appearance([&] { return desktop; });
    LiveAppearance light_desktop([] { return std::optional<bool>(false); });
    EXPECT_TRUE(appearance.systemPrefersDark());
    EXPECT_FALSE(light_desktop.systemPrefersDark());
    // Not applied yet: a change of the preferences is not followed.
    const std::string before = current_kit_theme().name;
    store(Appearance::Dark);
    EXPECT_EQ(current_kit_theme().name, before);
    store(Appearance::Light);
    appearance.apply(true);
    EXPECT_EQ(current_kit_theme().name, "Velmora Light");
    store(Appearance::System);
    EXPECT_EQ(current_kit_theme().name, "Velmora Dark");
    desktop = std::nullopt;  // no answer: light
    appearance.apply();
    EXPECT_EQ(current_kit_theme().name, "Velmora Light");
    store(Appearance::Dark);
    EXPECT_EQ(current_kit_theme().name, "Velmora Dark");
  }
  // Gone: a change of the preferences leaves the theme in effect as it is.
  store(Appearance::Light);
  EXPECT_EQ(current_kit_theme().name, "Velmora Dark");
  PrefsStore::instance().replace(saved);
  LiveAppearance().apply(true);
}

}  // namespace
}  // namespace velmora
