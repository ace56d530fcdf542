// The Transcribe page's scenes: each waits for the page to show the demo
// mode's data, then brings the part its name promises into view.
#include "transcribe/transcribe_scenes.h"

#include <QScrollArea>

#include "model/app_model.h"
#include "protocol/records.h"
#include "scene/scene.h"
#include "transcribe/transcribe_page.h"

namespace velmora::transcribe {
namespace {

// findChild searches the whole tree below the window; null when there is no window or it holds no
// page yet.
TranscribePage* page_of(QWidget* window) { return window ? window->findChild<TranscribePage*>() : nullptr; }

// Without an application model the page alone is enough; with one, both the model and its settings
// must have loaded.
bool page_ready(QWidget* window) {
  AppModel* model = AppModel::instance();
  return page_of(window) && (!model || (model->ready() && model->settings_loaded()));
}

// Scrolls whichever scroll area holds `target` so that it shows.
void bring_into_view(QWidget* target) {
  // The walk starts at the parent, so a target that is itself a scroll area is shown within the
  // one around it; a null target ends the loop at once.
  for (QWidget* w = target ? target->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
      area->ensureWidgetVisible(target, 0, 24);
      return;
    }
  }
}

scene::Steps page_scene() {
  using namespace scene;
  return Steps{show_page(AppPage::Transcribe), wait_until(page_ready), wait(400)};
}

}  // namespace
}  // namespace velmora::transcribe

namespace velmora {

void add_transcribe_scenes() {
  using namespace scene;
  using namespace transcribe;
  // These three run the same steps and differ here only in name.
  add_scene("transcribe", page_scene);
  add_scene("transcribe-empty", page_scene);
  add_scene("transcribe-model", page_scene);
  add_scene("transcribe-missing", [] {
    using namespace scene;
    return Steps{show_page(AppPage::Transcribe), wait_until(page_ready), run([](Context& c) -> Failure {
                   // A notice that isn't found leaves the page unscrolled and the step still
                   // succeeds, unlike the missing page or job in queue-failed.
                   bring_into_view(c.window ? c.window->findChild<QWidget*>("missing-tools") : nullptr);
                   return std::nullopt;
                 }),
                 wait(400)};
  });
  add_scene("queue-failed", [] {
    using namespace scene;
    return Steps{show_page(AppPage::Transcribe), wait_until(page_ready), run([](Context& c) -> Failure {
                   TranscribePage* page = page_of(c.window.data());
                   if (!page || !c.model) return std::string("page not found");
                   for (const Job& job : c.model->jobs()) {
                     if (job.state != JobState::Failed) continue;
                     // This flips the details box, so it opens only if the row was closed before;
                     // the return below leaves later failed jobs alone. The row is then found by
                     // object name, "job-row-7" for job 7.
                     page->toggleDetails(job.id);
                     bring_into_view(page->findChild<QWidget*>(QString("job-row-%1").arg(job.id)));
                     return std::nullopt;
                   }
                   return std::string("no failed job");
                 }),
                 wait(400)};
  });
}

}  // namespace velmora
