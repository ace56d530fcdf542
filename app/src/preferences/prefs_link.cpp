// The preferences store's link to the model.
#include "preferences/prefs_link.h"

#include "base/prefs_store.h"
#include "model/app_model.h"

namespace velmora {

// The preference is read at each call, so a later change counts without linking again.
bool library_is_grouped() { return PrefsStore::instance().prefs().group_library; }

void notice_prefs_not_saved(std::string_view error) {
  // Without a model nothing can show the notice, so the error is dropped.
  if (AppModel* model = AppModel::instance()) {
    Notice n;
    n.title = kPrefsNotSavedTitle;
    n.message = prefs_not_saved_text(error);
    n.identity = "prefs-not-saved";
    n.display_s = 12;
    model->emit_notice(n);
  }
}

}  // namespace velmora
