#pragma once

// The Tools page's list: a row for each tool the settings use, found (its
// path) or missing (how to install it, with "Copy" for a command).

#include <map>
#include <string>

#include "preferences/page_rows.h"

class QLabel;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace velmora::prefs_ui {

// One tool's row, "tool-{name}".
class ToolRow final : public QWidget {
 public:
  explicit ToolRow(const ToolStatus& tool);
  // Shows the tool's state; true when it added the "Copy" button.
  bool show(const ToolStatus& tool, std::string_view home);
  QPushButton* copyButton() const { return copy_; }

 private:
  QHBoxLayout* box_;
  QVBoxLayout* lines_;
  QLabel* mark_;
  QLabel* detail_;
  QLabel* explanation_ = nullptr;
  QPushButton* copy_ = nullptr;
  std::string command_;  // what "Copy" copies
  int found_ = -1;       // the state the mark shows, -1 before the first
};

class ToolsList final : public PrefsRow {
 public:
  ToolsList(const std::string& id, const RowLinks& links);

 protected:
  void sync() override;

 private:
  RowLinks links_;
  QWidget* list_;
  QVBoxLayout* box_;
  std::map<std::string, ToolRow*> rows_;
};

}  // namespace velmora::prefs_ui
