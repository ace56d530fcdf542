/*
 * Brings the program up and takes it down again. run_program prepares the heap, logging and
 * signals, lets start_app build the appearance, updates, model and window through replaceable
 * StartSteps, runs the event loop and then stops the engine. The model is reachable through
 * AppModel::instance() as well as by pointer, so the paths that destroy it clear the instance
 * first, and a window goes before the model it shows. When start_app gives back no window,
 * run_program returns 1 without entering the loop.
 */
#include "startup/app_start.h"
#include "startup/allocator.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QSocketNotifier>
#include <QWindow>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "appearance/appearance.h"
#include "base/log.h"
#include "base/prefs_store.h"
#include "library/library_page.h"
#include "library/library_scenes.h"
#include "model/app_model.h"
#include "palette/palette_scenes.h"
#include "palette/palette_view.h"
#include "preferences/preferences_scenes.h"
#include "preferences/preferences_window.h"
#include "preferences/prefs_link.h"
#include "quit/quit_flow.h"
#include "scene/scene.h"
#include "transcribe/transcribe_page.h"
#include "transcribe/transcribe_scenes.h"
#include "updates/updates.h"
#include "workspace/main_window.h"
#include "workspace/window_setup.h"
#include "workspace/workspace.h"

namespace velmora {
namespace {

void centre_on_primary(QWidget* window) {
  if (auto* screen = QGuiApplication::primaryScreen()) {
    // The available area leaves out panels and docks. For 1920x1080 from the origin, center() is
    // (959, 539), and a window of 1100x720 lands at (409, 179).
    QRect r = screen->availableGeometry();
    window->move(r.center() - QPoint(window->width() / 2, window->height() / 2));
  }
}

// SIGINT and SIGTERM end the loop like a quit, so the engine is still
// stopped in order afterwards.
int g_signal_fds[2] = {-1, -1};

void on_signal(int) {
  // Runs inside a signal handler, where only async-signal-safe calls such as write() are allowed,
  // so logging and quitting are left to the notifier on the other end.
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signal_fds[1], &c, 1);
}

void quit_on_signals(QObject* parent) {
  // Without the pair the handlers are not installed, and both signals keep the disposition they
  // had.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_fds) != 0) return;
  // Needs the application object, whose event dispatcher watches the socket. Once the handlers are
  // in place, a signal that arrives before the loop runs leaves its byte in the socket, and the
  // notifier fires when the loop starts.
  auto* notifier = new QSocketNotifier(g_signal_fds[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
    char c;
    [[maybe_unused]] ssize_t n = ::read(g_signal_fds[0], &c, 1);
    log::info(log::kGui, "quitting on a signal");
    QCoreApplication::quit();
  });
  // Installed last, so on_signal has a valid descriptor to write to.
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

void add_scenes() {
  // add_scene replaces by name, so where two of these calls use the same name the later one wins.
  scene::add_shell_scenes();
  add_frame_scenes();
  add_transcribe_scenes();
  add_library_scenes();
  add_reader_scenes();
  add_palette_scenes();
}

WorkspaceParts workspace_parts(Updates* updates) {
  WorkspaceParts p;
  p.transcribe_page = transcribe::make_transcribe_page;
  p.library_page = make_library_page;
  WorkspaceCommands& c = p.commands;
  c.open_palette = open_palette;
  c.open_preferences = open_preferences;
  if (updates) {
    // The commands hold a QPointer, so after the update entity is destroyed they do nothing,
    // report not ready or give an empty text.
    QPointer<Updates> u(updates);
    c.check_for_updates = [u](bool asked_by_user) {
      if (u) u->check(asked_by_user);
    };
    c.update_ready = [u] { return u && u->state().kind == updates::UpdateStateKind::Ready; };
    c.updates_status = [u] { return u ? u->statusText() : QString(); };
    c.update_on_quit = [u](bool restart) {
      if (u) u->install(restart);
    };
  }
  c.start_quit = [](Workspace* ws) { return QuitFlow::of(ws)->requestQuit(); };
  c.quit_close_step = [](Workspace* ws) { QuitFlow::of(ws)->finishQuit(); };
  return p;
}

Workspace* create_workspace(AppModel* model, QMainWindow* window, Updates* updates) {
  return new Workspace(model, workspace_parts(updates), window);
}

void fill_scene_host(scene::Host& host) {
  fill_frame_scene_host(host);
  fill_library_scene_host(host);
  fill_preferences_scene_host(host);
}

StartSteps program_steps() {
  StartSteps s;
  s.load_prefs = [] { PrefsStore::instance().load(notice_prefs_not_saved); };
  s.auto_grouping = library_is_grouped;
  s.install_themes = install_themes;
  s.make_appearance = [] { return std::make_unique<LiveAppearance>(); };
  // The window goes unused here, so start_app's two calls both come down to the same apply().
  s.apply_appearance = [](LiveAppearance* appearance, QWidget*) {
    if (appearance) appearance->apply();
  };
  s.register_key_bindings = register_key_bindings;
  s.start_updates = start_updates;
  s.start_without_updates = start_without_updates;
  s.create_workspace = [](AppModel* model, QMainWindow* window, Updates* updates) -> QWidget* {
    return create_workspace(model, window, updates);
  };
  s.set_menu_bar = set_menu_bar;
  s.fill_scene_host = fill_scene_host;
  return s;
}

Started start_app(const EngineSource& source, const StartSteps& steps) {
  Started s;
  steps.load_prefs();
  steps.install_themes();
  s.appearance = steps.make_appearance();
  steps.apply_appearance(s.appearance.get(), nullptr);
  steps.register_key_bindings();
  s.updates = source.is_demo() ? steps.start_without_updates() : steps.start_updates();

  AppModel::Options options;
  options.source = source;
  options.auto_grouping = steps.auto_grouping;
  s.model = std::make_unique<AppModel>(std::move(options));
  AppModel::set_instance(s.model.get());

  if (!QGuiApplication::primaryScreen()) {
    log::error(log::kGui, "couldn't open the window: {}", "no screen to show it on");
    AppModel::set_instance(nullptr);
    s.model.reset();
    return s;
  }

  s.window = std::make_unique<MainWindow>();
  QMainWindow* window = s.window.get();
  window->setWindowTitle("Velmora");
  window->setMinimumSize(kMinWidth, kMinHeight);
  window->resize(kWindowWidth, kWindowHeight);
  centre_on_primary(window);
  window->setCentralWidget(steps.create_workspace(s.model.get(), window, s.updates.get()));
  steps.set_menu_bar(window);
  steps.apply_appearance(s.appearance.get(), window);
  // A local driver is enough: a run copies the host and timing, and goes on after this function
  // returns.
  scene::Driver scenes;
  steps.fill_scene_host(scenes.host);
  AppModel* model = s.model.get();
  // Comes before start(), which looks the name up at once; a scene added later would be logged as
  // unknown. Only the steps wait for the event loop.
  add_scenes();
  scenes.start(window, model, [model] { return model->quitting(); });

  window->show();
  // show() creates the native window, so a missing handle afterwards means that it failed.
  if (!window->windowHandle()) {
    log::error(log::kGui, "couldn't open the window: {}", "the window system refused it");
    s.window.reset();
    AppModel::set_instance(nullptr);
    s.model.reset();
    return s;
  }
  // The engine link starts once the window is up, from the event loop.
  QTimer::singleShot(0, model, [model] { model->start_engine(); });
  window->raise();
  window->activateWindow();
  return s;
}

int run_program(int argc, char** argv) {
  return_large_blocks();
  run_update_helper_if_asked(argc, argv);

  if (!log::install(log::config_from_environment())) {
    std::fputs("velmora: the logger was already installed\n", stderr);
    return 1;
  }
  log::forward_core_log();

  const char* demo = std::getenv("VELMORA_DEMO");
  EngineSource source = engine_source_from_demo_variable(demo ? std::optional<std::string_view>(demo) : std::nullopt);

  QApplication app(argc, argv);
  QApplication::setApplicationName("Velmora");
  QApplication::setApplicationVersion(VELMORA_VERSION);
  QGuiApplication::setDesktopFileName(kAppId);

  quit_on_signals(&app);
  // Declared after app, so on the early return too, what it holds is destroyed while the
  // QApplication still exists.
  Started started = start_app(source);
  if (!started.window) return 1;
  AppModel* model = started.model.get();

  int status = app.exec();
  // The loop has ended before the shutdown timers could run: end the
  // engines here, within bounds, so none outlives the app.
  model->set_quitting();
  model->finish_shutdown();
  started.window.reset();
  // Done by hand rather than left to Started, whose destructor would free the model with the
  // instance still pointing at it.
  AppModel::set_instance(nullptr);
  started.model.reset();
  return status;
}

}  // namespace velmora
