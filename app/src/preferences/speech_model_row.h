#pragma once

// "Transcription · Whisper": the speech model's menu button, on the General
// and the AI pages.

#include <QString>

#include "preferences/page_rows.h"

namespace velmora::prefs_ui {

class ElidingButton;

class SpeechModelRow final : public PrefsRow {
 public:
  // `menu_id` names the button (its menu is "{menu_id}-popup").
  SpeechModelRow(const std::string& id, const QString& menu_id, const RowLinks& links);

 protected:
  void sync() override;

 private:
  void openMenu();
  RowLinks links_;
  ElidingButton* button_;
};

}  // namespace velmora::prefs_ui
