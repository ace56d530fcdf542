// The preferences store's wiring into start-up and the model, and the
// workspace's commands that only change the interface preferences.
#include <QString>

#include "base/prefs_store.h"
#include "model/app_model.h"
#include "base/startup_hooks.h"
#include "workspace/hooks.h"

namespace velmora {
namespace {

startup::HookRegistration load_at_start([](startup::Hooks& h) {
  h.load_prefs = [] { PrefsStore::instance().load(); };
});

// New transcripts are grouped on their own while the library is grouped.
const bool auto_grouping = [] {
  AppModel::set_auto_grouping_source([] { return PrefsStore::instance().prefs().group_library; });
  return true;
}();

// A failed save is told once while saving keeps failing.
const bool report_save_failures = [] {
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
  return true;
}();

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
}  // namespace velmora
