// The scenes the shell can show by itself: page switches and dialogs that
// are opened by dispatching an action. They are fallbacks: a page that
// registers a scene of the same name replaces the shell's.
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

Registration quit_scene(
    "quit",
    [] {
      return Steps{show_page(AppPage::Transcribe), dispatch("velmora::Quit"), wait(400)};
    },
    true);

Registration about_scene(
    "about",
    [] {
      return Steps{dispatch("velmora::ShowAbout"), wait(400)};
    },
    true);

Registration shortcuts_scene(
    "shortcuts",
    [] {
      return Steps{dispatch("velmora::ShowShortcuts"), wait(400)};
    },
    true);

Registration transcribe_scene(
    "transcribe",
    [] {
      return Steps{show_page(AppPage::Transcribe), wait(400)};
    },
    true);

Registration transcribe_empty(
    "transcribe-empty",
    [] {
      return Steps{show_page(AppPage::Transcribe), wait(400)};
    },
    true);
Registration transcribe_model(
    "transcribe-model",
    [] {
      return Steps{show_page(AppPage::Transcribe), wait(400)};
    },
    true);
Registration transcribe_missing(
    "transcribe-missing",
    [] {
      return Steps{show_page(AppPage::Transcribe), wait(400)};
    },
    true);

bool library_ready(QWidget* window) { return !host().library_ready || host().library_ready(window); }

Registration library_scene(
    "library",
    [] {
      return Steps{show_page(AppPage::Library), wait_until(library_ready), wait(400)};
    },
    true);
Registration library_empty(
    "library-empty",
    [] {
      return Steps{show_page(AppPage::Library), wait_until(library_ready), wait(400)};
    },
    true);

Registration palette_scene(
    "palette",
    [] {
      return Steps{show_page(AppPage::Library), wait_until(library_ready), dispatch("velmora::OpenPalette"), wait(400)};
    },
    true);

// A notice over the library, as a job or a command would show one.
Registration notification_scene(
    "notification",
    [] {
      return Steps{show_page(AppPage::Library), wait_until(library_ready), run([](Context& c) -> Failure {
                     if (c.model) c.model->notify_plain("No links on the clipboard");
                     return std::nullopt;
                   }),
                   wait(400)};
    },
    true);

Registration preferences_scene(
    "preferences",
    [] {
      return Steps{dispatch("velmora::OpenPreferences"), wait(400)};
    },
    true);

// Steps that ask a page through the host; a page that has not filled its
// part of the host leaves the screen as it is.
Step open_transcript(int n) {
  return run([n](Context& c) -> Failure {
    if (host().open_transcript) host().open_transcript(c.window.data(), n);
    return std::nullopt;
  });
}

// Types the query into the library's search box, as a person would, when
// the page has not given the host its own search.
bool search_in(QWidget* window, const std::string& query) {
  if (host().search_library) return host().search_library(window, query);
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
    search_in(c.window.data(), query);
    return std::nullopt;
  });
}

Step preferences_section(std::string section) {
  return run([section = std::move(section)](Context& c) -> Failure {
    if (host().preferences_section) host().preferences_section(c.window.data(), section);
    return std::nullopt;
  });
}

Registration reader_scene(
    "reader",
    [] {
      return Steps{open_transcript(1), wait(400)};
    },
    true);
Registration reader_untimed(
    "reader-untimed",
    [] {
      return Steps{open_transcript(8), wait(400)};
    },
    true);
Registration reader_long(
    "reader-long",
    [] {
      return Steps{open_transcript(9), wait(400)};
    },
    true);
Registration find_scene_reg(
    "find",
    [] {
      return Steps{open_transcript(1), dispatch("velmora::FindInTranscript"), wait(400)};
    },
    true);
Registration find_next_scene(
    "find-next",
    [] {
      return Steps{open_transcript(1), dispatch("velmora::FindInTranscript"), dispatch("velmora::FindNext"), wait(400)};
    },
    true);
Registration reader_search(
    "reader-search",
    [] {
      return Steps{open_transcript(1), wait(400)};
    },
    true);
Registration deleted_scene(
    "deleted",
    [] {
      return Steps{open_transcript(1), dispatch("velmora::DeleteTranscript"), wait(400)};
    },
    true);
Registration palette_query(
    "palette-query",
    [] {
      return Steps{show_page(AppPage::Library), wait_until(library_ready), dispatch("velmora::OpenPalette"), wait(400)};
    },
    true);
Registration search_scene(
    "search",
    [] {
      return Steps{show_page(AppPage::Library), wait_until(library_ready), search_library("cache"), wait(400)};
    },
    true);
Registration library_groups(
    "library-groups",
    [] {
      return Steps{run([](Context& c) -> Failure {
                     if (host().show_groups) host().show_groups(c.window.data());
                     return std::nullopt;
                   }),
                   show_page(AppPage::Library), wait_until(library_ready), wait(400)};
    },
    true);
Registration preferences_tools(
    "preferences-tools",
    [] {
      return Steps{dispatch("velmora::OpenPreferences"), preferences_section("Tools"), wait(400)};
    },
    true);
Registration preferences_appearance(
    "preferences-appearance",
    [] {
      return Steps{dispatch("velmora::OpenPreferences"), preferences_section("Appearance"), wait(400)};
    },
    true);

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

// Queues a real input, follows the queue to its end and searches the
// library for the query.
Registration real_import(
    "real-import",
    [] {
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
                   wait_until(library_ready),
                   run([query](Context& c) -> Failure {
                     search_in(c.window.data(), *query);
                     return std::nullopt;
                   }),
                   wait(400)};
    },
    true);

}  // namespace
}  // namespace velmora::scene
