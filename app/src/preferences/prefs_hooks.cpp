// The workspace's commands that only change the interface preferences.
#include <QString>

#include "preferences/prefs_store.h"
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
}  // namespace velmora
