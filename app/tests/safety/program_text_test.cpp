// Outside text in the real program's window: a folder whose name looks
// like markup, as Preferences and the Transcribe page show it.

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "model/app_model.h"
#include "outside_text.h"
#include "preferences/preferences_window.h"
#include "shell_support.h"
#include "startup/app_start.h"
#include "ui/pieces.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

using testing::ScopedEnv;
using testing::wait_until;

class ProgramText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    app_ = start_app(EngineSource::demo_mode(DemoMode::Still));
    ASSERT_TRUE(app_.window);
    ASSERT_TRUE(wait_until([&] { return app_.model->ready() && app_.model->effective_settings().has_value(); }));
    workspace_ = Workspace::of(app_.window.get());
    ASSERT_NE(workspace_, nullptr);
  }
  void TearDown() override {
    app_.window.reset();
    AppModel::set_instance(nullptr);
    app_.model.reset();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  void choose_folder(const QString& folder) {
    workspace_->choose_folder_dialog = [folder](QWidget*, Workspace::FolderChoice done) { done({folder}); };
    auto* button = app_.window->findChild<QWidget*>("choose-folder");
    ASSERT_NE(button, nullptr);
    QMetaObject::invokeMethod(button, "click");
    settle();
    ASSERT_TRUE(wait_until([&] { return app_.model->effective_settings()->folder == folder.toStdString(); }));
    settle();
  }

  QTemporaryDir home_;
  ScopedEnv home_env_{"HOME", home_.path().toStdString()};
  ScopedEnv xdg_env_{"XDG_CONFIG_HOME", home_.path().toStdString() + "/cfg"};
  ScopedEnv scene_env_{"VELMORA_SCENE", std::nullopt};
  Started app_;
  Workspace* workspace_ = nullptr;
};

// The folder named "<img src=/dev/zero>" once made the app read /dev/zero
// when the pointer rested on it in Preferences › Files.
TEST_F(ProgramText, AFolderThatLooksLikeMarkupIsShownAsWritten) {
  for (const QString& markup : testing::markup_samples()) {
    const QString folder = "/srv/" + markup;
    open_preferences(workspace_, PreferencesPage::Files);
    settle();
    // Files are written, so the Transcribe page names their folder.
    auto* format = app_.window->findChild<QComboBox*>("file-format-select");
    ASSERT_NE(format, nullptr);
    format->setCurrentIndex(format->findData("md"));
    emit format->activated(format->currentIndex());
    settle();
    choose_folder(folder);
    auto* card = app_.window->findChild<PreferencesCard*>();
    ASSERT_NE(card, nullptr);
    QWidget* row = card->findChild<QWidget*>("item-folder-row");
    ASSERT_NE(row, nullptr);
    auto* value = row->findChild<ui::ElidedLabel*>("value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(testing::seen_label_text(value), value->text());
    EXPECT_EQ(value->fullText(), folder);
    EXPECT_EQ(testing::seen_text(value->toolTip()), folder) << value->toolTip().toStdString();

    // The Transcribe page says where transcripts go.
    auto* saved = app_.window->findChild<ui::ElidedLabel*>("saved-to-text");
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(testing::seen_text(saved->toolTip()).contains(folder)) << saved->toolTip().toStdString();
    EXPECT_TRUE(saved->fullText().contains(folder)) << saved->fullText().toStdString();
  }
}

}  // namespace
}  // namespace velmora
