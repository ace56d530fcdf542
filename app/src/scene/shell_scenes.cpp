// The scenes no page owns: dialogs opened by dispatching an action, the
// library list and its search and groups through the host, the Preferences
// sections, and a real import from start to search.
#include "scene/scene.h"

#include <QByteArray>
#include <QLineEdit>
#include <QString>

#include <fmt/format.h>

#include <memory>

#include "model/app_model.h"
#include "protocol/records.h"
#include "base/log.h"
#include "text/libtext.h"

namespace velmora::scene {
namespace {

// Steps that ask a page through the host; a page that has not filled its
// part of the host leaves the screen as it is.

// Types the query into the library's search box, as a person would, when
// the page has not given the host its own search.
bool search_in(const Context& c, const std::string& query) {
  QWidget* window = c.window.data();
  if (c.host.search_library) return c.host.search_library(window, query);
  auto* box = window ? window->findChild<QLineEdit*>("library-search") : nullptr;
  if (!box) return false;
  const QString text = QString::fromStdString(query);
  box->setFocus();
  box->setText(text);
  emit box->textEdited(text);
  return true;
}

Step search_library(std::string query) {
  return run([query = std::move(query)](Context& c) -> Failure {
    search_in(c, query);
    return std::nullopt;
  });
}

Step preferences_section(std::string section) {
  return run([section = std::move(section)](Context& c) -> Failure {
    if (c.host.preferences_section) c.host.preferences_section(c.window.data(), section);
    return std::nullopt;
  });
}

// An environment variable as text: none when unset, a failure when it is not
// valid UTF-8.
struct EnvText {
  std::optional<std::string> value;
  Failure failure;
};

EnvText env_text(const char* name) {
  if (!qEnvironmentVariableIsSet(name)) return {std::nullopt, std::nullopt};
  QByteArray raw = qgetenv(name);
  QString text = QString::fromUtf8(raw);
  if (text.toUtf8() != raw) {
    return {std::nullopt, fmt::format("environment variable was not valid unicode: \"{}\"", text.toStdString())};
  }
  return {raw.toStdString(), std::nullopt};
}

std::string jobs_line(const std::vector<Job>& jobs) {
  std::string out;
  for (const auto& j : jobs) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{} {}", j.id, wire_name(j.state));
    if (j.stage != Stage::None) out += fmt::format(" {} {}%", wire_name(j.stage), j.pct);
  }
  return out.empty() ? std::string("none") : out;
}

bool unfinished(const Job& j) {
  return j.state == JobState::Queued || j.state == JobState::Confirm || j.state == JobState::Waiting ||
         j.state == JobState::Running;
}

}  // namespace
void add_shell_scenes() {
  add_scene("about", [] { return Steps{dispatch("velmora::ShowAbout"), wait(400)}; });
  add_scene("shortcuts", [] { return Steps{dispatch("velmora::ShowShortcuts"), wait(400)}; });
  add_scene("library", [] { return Steps{show_page(AppPage::Library), wait_for_library(), wait(400)}; });
  add_scene("library-empty", [] { return Steps{show_page(AppPage::Library), wait_for_library(), wait(400)}; });
  add_scene("preferences", [] { return Steps{dispatch("velmora::OpenPreferences"), wait(400)}; });
  add_scene("search", [] {
    return Steps{show_page(AppPage::Library), wait_for_library(), search_library("cache"), wait(400)};
  });
  add_scene("library-groups", [] {
    return Steps{run([](Context& c) -> Failure {
                   if (c.host.show_groups) c.host.show_groups(c.window.data());
                   return std::nullopt;
                 }),
                 show_page(AppPage::Library), wait_for_library(), wait(400)};
  });
  add_scene("preferences-tools", [] {
    return Steps{dispatch("velmora::OpenPreferences"), preferences_section("Tools"), wait(400)};
  });
  add_scene("preferences-appearance", [] {
    return Steps{dispatch("velmora::OpenPreferences"), preferences_section("Appearance"), wait(400)};
  });
  // Queues a real input, follows the queue to its end and searches the
  // library for the query.
  add_scene("real-import", [] {
    auto query = std::make_shared<std::string>("cache");
    auto last_line = std::make_shared<std::string>();
    return Steps{run([query](Context& c) -> Failure {
                   EnvText input = env_text("VELMORA_SCENE_INPUT");
                   if (input.failure) return input.failure;
                   if (!input.value) return std::string("environment variable not found");
                   EnvText q = env_text("VELMORA_SCENE_QUERY");
                   if (q.value && !q.value->empty()) *query = *q.value;
                   if (c.model) {
                     const bool link = is_link(*input.value);
                     c.model->queue_add_inputs({*input.value}, link ? "link" : "file");
                   }
                   return std::nullopt;
                 }),
                 show_page(AppPage::Transcribe),
                 wait_until(
                     [last_line](QWidget* window) {
                       (void)window;
                       AppModel* model = AppModel::instance();
                       if (!model) return true;
                       std::string line = jobs_line(model->jobs());
                       if (line != *last_line) {
                         *last_line = line;
                         log::info(log::kScene, "scene jobs: {}", line);
                       }
                       const auto& jobs = model->jobs();
                       return model->ready() && !jobs.empty() &&
                              std::none_of(jobs.begin(), jobs.end(), [](const Job& j) { return unfinished(j); });
                     },
                     30 * 60 * 1000),
                 show_page(AppPage::Library),
                 wait_for_library(),
                 run([query](Context& c) -> Failure {
                   search_in(c, *query);
                   return std::nullopt;
                 }),
                 wait(400)};
  });
}

}  // namespace velmora::scene
