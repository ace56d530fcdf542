/*
 * Picks the row class for an item's id and holds what the rows have in common. A row reads and
 * changes settings through RowLinks, puts its widgets into the PrefsRow holder with setBody(), and
 * is brought up to date by follow().
 */
#include "preferences/page_rows.h"

#include <QVBoxLayout>

#include "model/app_model.h"
#include "preferences/family_cards_row.h"
#include "preferences/local_models_row.h"
#include "preferences/pref_controls.h"
#include "preferences/saved_file_rows.h"
#include "preferences/setting_rows.h"
#include "preferences/speech_model_row.h"
#include "preferences/speech_models_list.h"
#include "preferences/summary_model_rows.h"
#include "preferences/tools_list.h"
#include "ui/widgets.h"

namespace velmora::prefs_ui {

std::optional<Settings> RowLinks::settings() const { return model ? model->effective_settings() : std::nullopt; }

// Without a model the patch is dropped.
void RowLinks::send(const Patch& patch) const {
  if (model) model->change_settings(patch);
}

PrefsRow::PrefsRow(const std::string& id) {
  setObjectName(qs("item-" + id));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
}

// Adds to the holder's layout, so a second call would put another widget below the first.
void PrefsRow::setBody(QWidget* body) { layout()->addWidget(body); }

void PrefsRow::follow() {
  // Runs first, since it can change text lengths and add or delete widgets that the search below
  // goes through.
  sync();
  // A longer or shorter text may move a control under its text or back.
  for (QWidget* w : findChildren<QWidget*>())
    if (auto* row = dynamic_cast<ui::ControlRow*>(w)) row->rearrange();
}

// Ids are compared exactly, and one that matches no special row goes to setting_row(). The speech
// model and summary model classes each serve two ids, told apart by their second argument.
PrefsRow* make_row(const ItemInfo& item, const RowLinks& links) {
  const std::string& id = item.id;
  if (id == "speech-model") return new SpeechModelRow(id, "model-menu", links);
  if (id == "ai-speech-model") return new SpeechModelRow(id, "ai-whisper-menu", links);
  if (id == "tldr-model") return new SummaryModelRow(id, ModelRowKind::Tldr, links);
  if (id == "grouping-model") return new SummaryModelRow(id, ModelRowKind::Grouping, links);
  if (id == "local-models") return new LocalModelsRow(id, links);
  if (id == "folder-row") return new FolderRow(id, links);
  if (id == "keep-audio-row") return new KeepAudioRow(id, links);
  if (id == "families") return new FamilyCardsRow(id, links);
  if (id == "tools-list") return new ToolsList(id, links);
  if (id == "models-list") return new SpeechModelsList(id, links);
  return setting_row(item, links);
}

}  // namespace velmora::prefs_ui
