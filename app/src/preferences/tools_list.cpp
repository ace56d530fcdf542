/*
 * Lists the tools the settings call for and keeps their rows in step with the app model.
 * ToolsList::sync() reuses rows by tool name, makes and deletes others, and has ToolRow::show()
 * bring each one up to date. show() reports when it made a "Copy" button, and only then is the tab
 * order of these buttons set anew.
 */
#include "preferences/tools_list.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "preferences/preferences_window.h"
#include "preferences/pref_controls.h"
#include "text/languages.h"

namespace velmora::prefs_ui {

// Builds only the parts that every state has. The mark and the detail stay empty until show() is
// called, which sync() does right after making a row.
ToolRow::ToolRow(const ToolStatus& tool) {
  setObjectName(qs("tool-" + tool.name));
  box_ = new QHBoxLayout(this);
  box_->setContentsMargins(0, 0, 0, 0);
  box_->setSpacing(ui::rem_px(0.75));
  mark_ = new QLabel;
  box_->addWidget(mark_, 0, Qt::AlignTop);
  lines_ = new QVBoxLayout;
  lines_->setSpacing(2);
  lines_->addWidget(text(qs(tool.name), 0.875, 500));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(ui::rem_px(0.75));
  detail_ = ui::plain_label(QString());
  detail_->setObjectName("tool-detail");
  detail_->setFont(mono);
  detail_->setProperty("mono", true);
  detail_->setWordWrap(true);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lines_->addWidget(detail_);
  box_->addLayout(lines_, 1);
}

bool ToolRow::show(const ToolStatus& tool, std::string_view home) {
  ToolRowView view = tool_row_view(tool, home);
  // The mark is drawn again only when the state changes. The first call always draws it, as -1
  // equals neither 0 nor 1.
  if (found_ != int(tool.found)) {
    found_ = int(tool.found);
    mark_->setObjectName(tool.found ? "tool-found" : "tool-missing");
    mark_->setPixmap(status_mark(tool.found, 16));
  }
  set_text(detail_, qs(view.detail));
  // The label exists only while there is something to explain, so an empty one takes no space in
  // the row.
  if (view.explanation.empty() && explanation_) {
    explanation_->hide();
    delete explanation_;
    explanation_ = nullptr;
  } else if (!view.explanation.empty()) {
    if (!explanation_) {
      explanation_ = text(QString(), 0.75);
      explanation_->setProperty("muted", true);
      explanation_->setWordWrap(true);
      lines_->addWidget(explanation_);
    }
    set_text(explanation_, qs(view.explanation));
  }
  // The button reads command_ when clicked. Storing it on each call lets a button made earlier
  // copy the latest command.
  command_ = view.copy;
  if (view.copy.empty() && copy_) {
    copy_->hide();
    delete copy_;
    copy_ = nullptr;
  } else if (!view.copy.empty() && !copy_) {
    copy_ = outline_button(qs("copy-" + tool.name), "Copy");
    connect(copy_, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(qs(command_)); });
    box_->addWidget(copy_, 0, Qt::AlignTop);
    return true;
  }
  return false;
}

ToolsList::ToolsList(const std::string& id, const RowLinks& links) : PrefsRow(id), links_(links) {
  list_ = new QWidget;
  list_->setObjectName("tools-list");
  box_ = new QVBoxLayout(list_);
  box_->setContentsMargins(0, 0, 0, 0);
  box_->setSpacing(ui::rem_px(0.75));
  setBody(list_);
  sync();
}

void ToolsList::sync() {
  if (!links_.model) return;
  const std::string home = home_dir();
  std::map<std::string, ToolRow*> kept;
  bool added = false;
  int index = 0;
  // Until there are settings, the list is the one that default settings would give.
  for (const ToolStatus& tool : shown_tools(links_.model->tools(), links_.settings().value_or(Settings{}))) {
    // A name the list had before keeps its row (a second one its own).
    std::string key = tool.name;
    while (kept.count(key)) key += '\n';
    auto it = rows_.find(key);
    ToolRow* row = it != rows_.end() ? it->second : nullptr;
    if (row) {
      // Taking the row out of rows_ marks it as in use; the rows left there after the loop are
      // deleted. A second tool named "a" looks for "a\n" and so cannot take the first one's row.
      rows_.erase(it);
      if (box_->indexOf(row) != index) {
        box_->removeWidget(row);
        box_->insertWidget(index, row);
      }
    } else {
      row = new ToolRow(tool);
      box_->insertWidget(index, row);
    }
    // show() stands on the left so that it runs for every row. The other way round, it would be
    // skipped once a button had been added.
    added = row->show(tool, home) || added;
    kept[key] = row;
    ++index;
  }
  for (auto& [name, row] : rows_) {
    row->hide();
    delete row;
  }
  rows_ = std::move(kept);
  if (!added) return;
  // The "Copy" buttons follow "Check Again" in the list's order.
  QWidget* before = links_.card ? links_.card->findChild<QWidget*>("tools-check-again") : nullptr;
  // Walks the layout, not the map, since the map is sorted by name. Each button is chained to the
  // one before it, and rows without a button are passed over.
  for (int i = 0; i < box_->count(); ++i)
    if (auto* row = dynamic_cast<ToolRow*>(box_->itemAt(i)->widget()); row && row->copyButton()) {
      tab_after(before, row->copyButton());
      before = row->copyButton();
    }
}

}  // namespace velmora::prefs_ui
