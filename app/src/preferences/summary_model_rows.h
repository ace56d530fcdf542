#pragma once

// The AI page's "TLDR model" and "Topic grouping model" rows: the model's
// menu button, "Set model…" for a cloud provider's model, the note under
// them and, for the TLDR model, the context length block of a local server.

#include <QPointer>

#include "preferences/page_rows.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velmora::ui {
class ControlRow;
}

namespace velmora::prefs_ui {

class ElidingButton;

class SummaryModelRow final : public PrefsRow {
 public:
  SummaryModelRow(const std::string& id, ModelRowKind kind, const RowLinks& links);

 protected:
  void sync() override;

 private:
  ModelRowView view() const;
  void openMenu();
  void openContextMenu(QPushButton* button);
  void setModel();
  void showSetModel(bool shown);
  // Makes the context part anew when its kind changed.
  void showContext(ModelRowView::Context context);

  RowLinks links_;
  ModelRowKind kind_;
  QVBoxLayout* box_ = nullptr;  // none without a model: the row stays empty
  ui::ControlRow* top_ = nullptr;
  ElidingButton* button_ = nullptr;
  QPushButton* set_model_ = nullptr;
  QLabel* note_ = nullptr;
  ModelRowView::Context context_ = ModelRowView::Context::None;
  QWidget* context_part_ = nullptr;  // the block or the llama.cpp note
  QPushButton* context_button_ = nullptr;
  QLabel* context_description_ = nullptr;
};

}  // namespace velmora::prefs_ui
