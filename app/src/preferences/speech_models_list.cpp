/*
 * Keeps one row per speech model in step with the app model's list. sync() matches the models to
 * the rows it already has, makes rows for new ones, moves those whose place changed and deletes
 * the rest. makeLine() builds a row's widgets and showLine() fills in what can change, so a new
 * row needs both.
 */
#include "preferences/speech_models_list.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "preferences/pref_controls.h"
#include "ui/widgets.h"

namespace velmora::prefs_ui {

namespace {

QString download_label(bool downloaded) { return downloaded ? "Downloaded" : "Downloads on first use"; }
QString download_kind(bool downloaded) { return downloaded ? "success" : "neutral"; }

}  // namespace

SpeechModelsList::SpeechModelsList(const std::string& id, const RowLinks& links) : PrefsRow(id), links_(links) {
  auto* w = new QWidget;
  w->setObjectName("models-list");
  box_ = new QVBoxLayout(w);
  box_->setContentsMargins(0, 0, 0, 0);
  box_->setSpacing(ui::rem_px(0.5));
  setBody(w);
  sync();
}

SpeechModelsList::Line SpeechModelsList::makeLine(const ModelInfo& m, const std::string& current) {
  auto* left = new QWidget;
  auto* h = new QHBoxLayout(left);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(ui::rem_px(0.75));
  QLabel* name = text(qs(m.alias), 0.875, 500);
  name->setMinimumWidth(110);
  h->addWidget(name, 0, Qt::AlignTop);
  QLabel* details = text(QString(), 0.75);
  details->setProperty("muted", true);
  details->setWordWrap(true);
  // Not wrapped to a word a line: the badges go under the row first.
  details->setMinimumWidth(100);
  h->addWidget(details, 1);
  auto* badges = new QWidget;
  auto* bh = new QHBoxLayout(badges);
  bh->setContentsMargins(0, 0, 0, 0);
  bh->setSpacing(ui::rem_px(0.375));
  SpeechModelBadges b = speech_model_badges(m, current);
  QLabel* is_default = b.is_default ? badge("Default", "default") : nullptr;
  if (is_default) bh->addWidget(is_default);
  QLabel* download = badge(download_label(b.downloaded), download_kind(b.downloaded));
  bh->addWidget(download);
  auto* row = new ui::ControlRow(left, badges);
  row->setObjectName(qs("speech-model-" + m.alias));
  // The struct only points at the widgets: the row owns them through Qt's parents, so deleting the
  // row ends every pointer in the line.
  return {row, details, bh, is_default, download};
}

void SpeechModelsList::showLine(Line& line, const ModelInfo& m, const std::string& current) {
  set_text(line.details, qs(speech_model_details(m)));
  SpeechModelBadges b = speech_model_badges(m, current);
  // The badge exists only while the model is the default. It goes in at 0 to stand before the
  // download badge, as in a row that makeLine() built with it.
  if (b.is_default && !line.is_default) {
    line.is_default = badge("Default", "default");
    line.badges->insertWidget(0, line.is_default);
  } else if (!b.is_default && line.is_default) {
    line.is_default->hide();
    delete line.is_default;
    line.is_default = nullptr;
  }
  set_badge(line.download, download_label(b.downloaded), download_kind(b.downloaded));
}

void SpeechModelsList::sync() {
  if (!links_.model) return;
  auto settings = links_.settings();
  const std::string current = settings ? settings->model : std::string();
  std::map<std::string, Line> kept;
  int index = 0;
  for (const ModelInfo& m : links_.model->models()) {
    // An alias the list had before keeps its row (a second one its own).
    std::string key = m.alias;
    while (kept.count(key)) key += '\n';
    Line line;
    if (auto it = lines_.find(key); it != lines_.end()) {
      line = it->second;
      // What is still in lines_ after the loop has no model any more. Two models with the alias
      // "a" get the keys "a" and "a\n", so neither takes the other's row.
      lines_.erase(it);
      // Only rows out of place are moved. When A, B, C becomes C, A, B, C goes from 2 to 0; A and
      // B are then already at 1 and 2 and stay untouched.
      if (box_->indexOf(line.row) != index) {
        box_->removeWidget(line.row);
        box_->insertWidget(index, line.row);
      }
    } else {
      line = makeLine(m, current);
      box_->insertWidget(index, line.row);
    }
    showLine(line, m, current);
    kept[key] = line;
    ++index;
  }
  for (auto& [key, line] : lines_) {
    line.row->hide();
    delete line.row;
  }
  lines_ = std::move(kept);
}

}  // namespace velmora::prefs_ui
