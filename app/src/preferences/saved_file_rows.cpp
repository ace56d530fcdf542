/*
 * Shows two settings of the saved file, its folder and whether audio is kept, and sends changes of
 * them to the model. Both rows take their text and state from the current settings in sync(),
 * which their constructors also run once. A user's choice goes out as a patch of one field and
 * does not touch the row itself.
 */
#include "preferences/saved_file_rows.h"

#include "model/app_model.h"
#include "preferences/preferences_window.h"
#include "preferences/pref_controls.h"
#include "text/unicode.h"
#include "ui/widgets.h"
#include "workspace/workspace.h"

namespace velmora::prefs_ui {

FolderRow::FolderRow(const std::string& id, const RowLinks& links) : PrefsRow(id), links_(links) {
  QWidget* left = text_column("Folder", qs(folder_value_text(links_.settings(), home_dir())), true);
  // sync() uses value_ unchecked, so text_column must have made a child of this type named
  // "value".
  value_ = left->findChild<ui::ElidedLabel*>("value");
  button_ = outline_button("choose-folder", "Choose\u2026", "folder-open");
  connect(button_, &QPushButton::clicked, this, [this] { choose(); });
  setBody(ui::control_row(left, button_));
  sync();
}

void FolderRow::sync() {
  auto settings = links_.settings();
  value_->setFullText(qs(folder_value_text(settings, home_dir())));
  // Without settings the folder can't be chosen, so the button stays disabled until a later sync()
  // finds some.
  button_->setEnabled(settings.has_value());
}

void FolderRow::choose() {
  // The answer is applied even when the dialog closed meanwhile, as long
  // as the model (the application) is still there.
  auto apply = [model = links_.model](std::vector<QString> paths) {
    // Only the first path counts; an empty list or an empty path leaves the folder as it was.
    if (!model || paths.empty()) return;
    QByteArray bytes = paths.front().toUtf8();
    if (paths.front().isEmpty() || !unicode::is_valid_utf8(std::string_view(bytes.constData(), bytes.size()))) return;
    model->change_settings(text_patch(SettingField::Folder, bytes.toStdString()));
  };
  Workspace* workspace = links_.workspace;
  if (workspace && workspace->choose_folder_dialog) workspace->choose_folder_dialog(window(), apply);
}

KeepAudioRow::KeepAudioRow(const std::string& id, const RowLinks& links) : PrefsRow(id), links_(links) {
  KeepAudioView view = keep_audio_view(links_.settings());
  QWidget* left = text_column("Keep audio", qs(view.value), false);
  value_ = left->findChild<QLabel*>("value");
  switch_ = make_switch("keep-audio", view.checked, view.enabled);
  RowLinks send = links_;
  // clicked comes from the user alone; setChecked() in sync() doesn't emit it, so showing the
  // state never sends a patch.
  connect(switch_, &QCheckBox::clicked, this, [send](bool on) { send.send(flag_patch(SettingField::KeepAudio, on)); });
  setBody(ui::control_row(left, switch_));
  sync();
}

void KeepAudioRow::sync() {
  KeepAudioView view = keep_audio_view(links_.settings());
  set_text(value_, qs(view.value));
  switch_->setChecked(view.checked);
  switch_->setEnabled(view.enabled);
}

}  // namespace velmora::prefs_ui
