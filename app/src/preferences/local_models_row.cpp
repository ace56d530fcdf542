/*
 * Shows what local_finder_view() derives from the model's settings, tools and providers. The
 * constructor makes the description and button once; sync() fills them and adds or removes only
 * the provider lines and the note that come and go. The button asks the model to look again, and
 * the row shows the outcome at a later sync().
 */
#include "preferences/local_models_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "preferences/pref_controls.h"
#include "ui/widgets.h"

namespace velmora::prefs_ui {

namespace {

bool lms_found(const AppModel& model) {
  for (const ToolStatus& t : model.tools())
    if (t.name == "lms" && t.found) return true;
  return false;
}

}  // namespace

LocalModelsRow::LocalModelsRow(const std::string& id, const RowLinks& links) : PrefsRow(id), links_(links) {
  auto* w = new QWidget;
  setBody(w);
  // The body is already set, so the holder is complete without a model; box_ stays null and sync()
  // returns early.
  if (!links_.model) return;
  box_ = new QVBoxLayout(w);
  box_->setContentsMargins(0, 0, 0, 0);
  box_->setSpacing(ui::rem_px(0.375));
  button_ = outline_button("find-local-models", QString());
  connect(button_, &QPushButton::clicked, this, [m = links_.model] {
    if (!m) return;
    m->refresh_tools(false);
    m->load_local_providers(lms_found(*m));
  });
  QWidget* left = text_column("Local models", QString(), false);
  // text_column() gives its value label this name, and with `cut` false it is a plain QLabel.
  description_ = left->findChild<QLabel*>("value");
  box_->addWidget(ui::control_row(left, button_));
  sync();
}

void LocalModelsRow::sync() {
  if (!box_ || !links_.model) return;
  const AppModel& m = *links_.model;
  LocalFinderView view = local_finder_view(m.effective_settings(), m.tools(), m.providers(), m.providers_loading());
  set_text(description_, qs(view.description));
  button_->setText(qs(view.button_label));
  button_->setEnabled(view.enabled);
  button_->setProperty("busy", view.busy);
  showLines(view.lines);
  showNote(view.empty_note);
}

// The lines there are keep their widgets; only the count changes them.
void LocalModelsRow::showLines(const std::vector<std::pair<std::string, std::string>>& lines) {
  while (lines_.size() > lines.size()) {
    lines_.back().widget->hide();
    // Takes the line's two labels along, so the entry's pointers must go right after.
    delete lines_.back().widget;
    lines_.pop_back();
  }
  // The button's row is at index 0, so with two lines present the third goes in at index 3, ahead
  // of a note at the end.
  while (lines_.size() < lines.size()) {
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(ui::rem_px(0.75));
    QLabel* name = text(QString(), 0.875);
    h->addWidget(name, 0);
    QLabel* d = muted_text(QString());
    d->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(d, 1);
    // After the button's row and the lines before it.
    box_->insertWidget(1 + int(lines_.size()), line);
    lines_.push_back({line, name, d});
  }
  // Both lists have the same length by now, so `i` fits either.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    set_text(lines_[i].name, qs(lines[i].first));
    set_text(lines_[i].detail, qs(lines[i].second));
  }
}

void LocalModelsRow::showNote(const std::string& note) {
  // The note's label exists only while there is a text for it.
  if (note.empty()) {
    if (note_) {
      note_->hide();
      delete note_;
      note_ = nullptr;
    }
    return;
  }
  if (!note_) {
    note_ = muted_text(QString());
    note_->setObjectName("local-models-note");
    box_->addWidget(note_);
  }
  set_text(note_, qs(note));
}

}  // namespace velmora::prefs_ui
