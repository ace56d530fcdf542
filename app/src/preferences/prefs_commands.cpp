// The preferences store's link to the model, and the workspace's commands
// that only change the interface preferences.
#include "preferences/prefs_commands.h"

#include <QString>

#include "base/prefs_store.h"
#include "model/app_model.h"
#include "workspace/hooks.h"

namespace velmora {
namespace {

WorkspaceHookRegistration prefs_commands([](WorkspaceHooks& h) {
  h.reader_text_size = [](int step) {
    if (step > 0)
      PrefsStore::instance().reader_larger();
    else if (step < 0)
      PrefsStore::instance().reader_smaller();
  };
  h.toggle_timestamps = [] { PrefsStore::instance().toggle_timestamps(); };
  h.toggle_minimap = [] { PrefsStore::instance().toggle_minimap(); };
  h.current_appearance = [] {
    return QString::fromUtf8(appearance_name(PrefsStore::instance().prefs().appearance).data());
  };
  h.set_appearance = [](Workspace*, const QString& value) {
    PrefsStore::instance().set_appearance(appearance_by_name(value.toStdString()));
  };
});

}  // namespace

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
