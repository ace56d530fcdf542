/*
 * Shows the current speech model on a button and offers the other choices in a menu that is built
 * at each click. A choice is only sent as a settings patch; the button takes its new label when
 * sync() next reads the settings.
 */
#include "preferences/speech_model_row.h"

#include <QMenu>

#include "model/app_model.h"
#include "preferences/preferences_window.h"
#include "preferences/pref_controls.h"
#include "text/languages.h"
#include "ui/widgets.h"

namespace velmora::prefs_ui {

SpeechModelRow::SpeechModelRow(const std::string& id, const QString& menu_id, const RowLinks& links)
    : PrefsRow(id), links_(links) {
  QWidget* left =
      text_column("Transcription \u00b7 Whisper",
                  "Audio is transcribed on this computer. Larger models can be more accurate and slower.", false);
  button_ = new ElidingButton(qs(speech_button_label(links_.settings())));
  button_->setObjectName(menu_id);
  connect(button_, &QPushButton::clicked, this, [this] { openMenu(); });
  setBody(ui::control_row(left, button_));
  sync();
}

void SpeechModelRow::sync() {
  auto settings = links_.settings();
  button_->setLabel(qs(speech_button_label(settings)));
  // Without settings there is no current model to mark, so the button is off; openMenu() checks
  // for itself as well.
  button_->setEnabled(settings.has_value());
}

void SpeechModelRow::openMenu() {
  if (!links_.model) return;
  auto s = links_.model->effective_settings();
  if (!s) return;
  QMenu* menu = choice_menu(links_.card, button_->objectName() + "-popup");
  for (const ModelInfo& m : model_choices(links_.model->models(), s->model)) {
    QAction* a = add_choice(menu, qs(speech_menu_text(m)), m.alias == s->model);
    std::string alias = m.alias;
    RowLinks links = links_;
    // The card is the connection's context and the handler holds copies, so a choice needs neither
    // this row nor the loop's model to be alive.
    connect(a, &QAction::triggered, links_.card,
            [links, alias] { links.send(text_patch(SettingField::Model, alias)); });
  }
  popup_under(menu, button_);
}

}  // namespace velmora::prefs_ui
