// The scenes of the palette, notifications and quitting, over the demo
// engine's library.
#include "palette/palette_scenes.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

#include <memory>

#include "model/app_model.h"
#include "palette/palette_view.h"
#include "scene/scene.h"
#include "workspace/workspace.h"

namespace velmora {

void add_palette_scenes() {
  using namespace scene;
  add_scene("palette", [] {
    return Steps{show_page(AppPage::Library), wait_for_library(), dispatch("velmora::OpenPalette"), wait(400)};
  });
  // The palette with a query that finds transcripts, actions and themes.
  add_scene("palette-query", [] {
    return Steps{show_page(AppPage::Library),
                 wait_for_library(),
                 dispatch("velmora::OpenPalette"),
                 wait(300),
                 run([](Context& c) -> Failure {
                   PaletteCard* card = open_palette_card(Workspace::of(c.window.data()));
                   if (!card) return std::string("the palette isn't open");
                   const QString query = "the";
                   card->input()->setText(query);
                   emit card->input()->textEdited(query);
                   return std::nullopt;
                 }),
                 wait(400)};
  });
  // A notice over the library, as a job or a command would show one.
  add_scene("notification", [] {
    return Steps{show_page(AppPage::Library), wait_for_library(), run([](Context& c) -> Failure {
                   if (c.model) c.model->notify_plain("No links on the clipboard");
                   return std::nullopt;
                 }),
                 wait(400)};
  });
  // Quit while the demo's transcription runs: the confirmation. The check
  // waits for the engine, so that its answer (not the empty job list of a
  // model still starting) decides.
  add_scene("quit", [] {
    auto model = std::make_shared<QPointer<AppModel>>();
    return Steps{run([model](Context& c) -> Failure {
                   *model = c.model;
                   return std::nullopt;
                 }),
                 wait_until([model](QWidget*) { return !*model || (*model)->ready(); }),
                 wait(300),
                 show_page(AppPage::Transcribe),
                 dispatch("velmora::Quit"),
                 wait(400)};
  });
}

}  // namespace velmora
