#pragma once

// The Files page's rows about the file saved beside a transcript: the
// folder it goes to ("Choose…") and whether the audio is kept with it.

#include "preferences/page_rows.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace velmora::ui {
class ElidedLabel;
}

namespace velmora::prefs_ui {

class FolderRow final : public PrefsRow {
 public:
  FolderRow(const std::string& id, const RowLinks& links);

 protected:
  void sync() override;

 private:
  void choose();
  RowLinks links_;
  ui::ElidedLabel* value_;
  QPushButton* button_;
};

class KeepAudioRow final : public PrefsRow {
 public:
  KeepAudioRow(const std::string& id, const RowLinks& links);

 protected:
  void sync() override;

 private:
  RowLinks links_;
  QLabel* value_;
  QCheckBox* switch_;
};

}  // namespace velmora::prefs_ui
