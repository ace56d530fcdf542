// The preferences store's link to the model.
#include "preferences/prefs_link.h"

#include "base/prefs_store.h"
#include "model/app_model.h"

namespace velmora {

void connect_prefs_to_model() {
  // New transcripts are grouped on their own while the library is grouped.
  AppModel::set_auto_grouping_source([] { return PrefsStore::instance().prefs().group_library; });
  // A failed save is told once while saving keeps failing.
  PrefsStore::set_save_failure_reporter([](std::string_view error) {
    if (AppModel* model = AppModel::instance()) {
      Notice n;
      n.title = kPrefsNotSavedTitle;
      n.message = prefs_not_saved_text(error);
      n.identity = "prefs-not-saved";
      n.display_s = 12;
      model->emit_notice(n);
    }
  });
}

}  // namespace velmora
