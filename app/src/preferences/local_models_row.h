#pragma once

// The AI page's "Local models" row: the Refresh button, a line for each
// local provider found and, when none is, the note on how to get one.

#include <vector>

#include "preferences/page_rows.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmora::prefs_ui {

class LocalModelsRow final : public PrefsRow {
 public:
  LocalModelsRow(const std::string& id, const RowLinks& links);

 protected:
  void sync() override;

 private:
  struct Line {
    QWidget* widget;
    QLabel* name;
    QLabel* detail;
  };
  void showLines(const std::vector<std::pair<std::string, std::string>>& lines);
  void showNote(const std::string& note);

  RowLinks links_;
  QVBoxLayout* box_ = nullptr;  // none without a model: the row stays empty
  QLabel* description_ = nullptr;
  QPushButton* button_ = nullptr;
  std::vector<Line> lines_;
  QLabel* note_ = nullptr;
};

}  // namespace velmora::prefs_ui
