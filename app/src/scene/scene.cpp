/*
 * Keeps a table of named step lists and plays one on a window, driven by timers on the UI thread.
 * Driver::run looks the name up, puts a wait for the model in front and a settling wait at the
 * end, and hands the list to a Run. There step() moves through the list, and poll() repeats a
 * condition until it holds or its limit passes. A run ends in finish(), after the last step or at
 * the first failure.
 */
#include "scene/scene.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>

#include "model/app_model.h"
#include "base/log.h"

namespace velmora::scene {
namespace {

std::map<std::string, Builder, std::less<>>& registry() {
  // Allocated once and never freed, so the table stays usable while other statics are destroyed.
  // std::less<> lets find_scene look up a string_view without building a string.
  static auto* r = new std::map<std::string, Builder, std::less<>>;
  return *r;
}

// One running scene: the steps run one after another on the UI thread, the
// waits yield to the event loop.
struct Run : std::enable_shared_from_this<Run> {
  Context context;
  Timing timing;
  Steps steps;
  size_t next = 0;
  std::function<void()> done;
  QElapsedTimer wait_clock;

  void finish(const Failure& failure) {
    if (failure) log::error(log::kScene, "scene {}: {}", context.name, *failure);
    log::info(log::kScene, "scene ready: {}", context.name);
    if (done) done();
  }

  // Schedules `fn` on the UI thread after `ms`, keeping this run alive.
  void later(int ms, std::function<void(Run&)> fn) {
    // The timer's lambda owns a reference. Between steps nothing else here holds the run, and
    // without it the run would be freed before its next step.
    auto self = shared_from_this();
    QTimer::singleShot(ms, [self, fn = std::move(fn)] { fn(*self); });
  }

  Failure gone() const {
    if (!context.window) return std::string("window not found");
    if (context.quitting && context.quitting()) return std::string("app is quitting");
    return std::nullopt;
  }

  void step() {
    if (next >= steps.size()) return finish(std::nullopt);
    Step& s = steps[next];
    switch (s.kind) {
      case Step::Kind::Wait:
        // Moved on before the timer is set, since the callback enters step() again and would
        // otherwise repeat this wait.
        ++next;
        later(s.ms, [](Run& r) { r.step(); });
        return;
      case Step::Kind::WaitUntil:
        wait_clock.start();
        poll();
        return;
      case Step::Kind::Do: {
        if (!s.tolerant) {
          if (auto f = gone()) return finish(f);
        }
        Failure f = s.action ? s.action(context) : std::nullopt;
        if (f) return finish(f);
        ++next;
        step();
        return;
      }
    }
  }

  void poll() {
    if (auto f = gone()) return finish(f);
    Step& s = steps[next];
    // Tested before the limit, so a condition that holds at a late poll still counts. An empty
    // condition never holds and ends in the timeout.
    if (s.condition && s.condition(context)) {
      ++next;
      return step();
    }
    const int limit = s.limit_ms > 0 ? s.limit_ms : timing.limit_ms;
    // With a limit of 10000 ms, a poll at exactly 10000 still waits another poll_ms, and one at
    // 10100 fails.
    if (wait_clock.elapsed() > limit) return finish(std::string("timed out"));
    later(timing.poll_ms, [](Run& r) { r.poll(); });
  }
};

}  // namespace

Step wait(int ms) {
  Step s;
  s.kind = Step::Kind::Wait;
  s.ms = ms;
  return s;
}

Step wait_until(std::function<bool(QWidget*)> condition) {
  Step s;
  s.kind = Step::Kind::WaitUntil;
  s.condition = [condition = std::move(condition)](const Context& c) { return condition(c.window.data()); };
  return s;
}

Step wait_until(std::function<bool(QWidget*)> condition, int limit_ms) {
  Step s = wait_until(std::move(condition));
  s.limit_ms = limit_ms;
  return s;
}

Step wait_for_library() {
  Step s;
  s.kind = Step::Kind::WaitUntil;
  s.condition = [](const Context& c) { return !c.host.library_ready || c.host.library_ready(c.window.data()); };
  return s;
}

Step run(std::function<Failure(Context&)> action) {
  Step s;
  s.kind = Step::Kind::Do;
  s.action = std::move(action);
  return s;
}

// Page switches and dispatches ignore their failures, a window that is
// gone included.
Step show_page(AppPage page) {
  Step s = run([page](Context& c) -> Failure {
    if (c.window && c.host.show_page) c.host.show_page(c.window.data(), page);
    return std::nullopt;
  });
  s.tolerant = true;
  return s;
}

Step dispatch(std::string action) {
  Step s = run([action = std::move(action)](Context& c) -> Failure {
    if (c.window && c.host.dispatch) c.host.dispatch(c.window.data(), action);
    return std::nullopt;
  });
  s.tolerant = true;
  return s;
}

void add_scene(std::string name, Builder builder) { registry()[std::move(name)] = std::move(builder); }

std::optional<Steps> find_scene(std::string_view name) {
  auto it = registry().find(name);
  if (it == registry().end()) return std::nullopt;
  // The builder runs on each lookup, so state its lambdas share, such as the last logged line of
  // real-import, starts fresh for each run.
  return it->second();
}

std::vector<std::string> scene_names() {
  std::vector<std::string> out;
  for (const auto& [name, builder] : registry()) out.push_back(name);
  return out;
}

void Driver::run(std::string name, QWidget* window, AppModel* model, std::function<bool()> quitting,
                 std::function<void()> done) const {
  auto r = std::make_shared<Run>();
  r->context.window = window;
  r->context.model = model;
  r->context.name = name;
  r->context.quitting = std::move(quitting);
  r->context.host = host;
  r->timing = timing;
  r->done = std::move(done);
  auto steps = find_scene(name);
  if (!steps) {
    // An unknown name ends here, so `done` is called before run() returns; otherwise it is called
    // from the event loop.
    r->finish(std::string("unknown scene"));
    return;
  }
  r->steps = std::move(*steps);
  // Every scene ends with the settling wait, whatever its own last step.
  if (r->steps.empty() || r->steps.back().kind != Step::Kind::Wait || r->steps.back().ms != 400)
    r->steps.push_back(wait(400));
  // Every scene shows the engine's data: it begins once the engine has
  // answered the handshake and sent its settings, or has failed.
  if (model) {
    // The QPointer turns null if the model is destroyed during the wait, which then ends instead
    // of reading freed memory. This wait sets no limit of its own, so the driver's applies.
    QPointer<AppModel> m(model);
    r->steps.insert(r->steps.begin(), wait_until([m](QWidget*) {
                      return !m || (m->ready() && m->settings_loaded()) ||
                             m->engine_error().status == EngineStatus::Failed;
                    }));
  }
  // Start from the event loop so the window has shown itself first.
  r->later(0, [](Run& run) { run.step(); });
}

void Driver::start(QWidget* window, AppModel* model, std::function<bool()> quitting) const {
  QByteArray raw = qgetenv("VELMORA_SCENE");
  if (!qEnvironmentVariableIsSet("VELMORA_SCENE")) return;
  // fromUtf8 puts U+FFFD in place of invalid bytes, so a lone 0xFF comes back as EF BF BD and
  // differs from raw.
  QString name = QString::fromUtf8(raw);
  // Not valid UTF-8: treated as unset.
  if (name.toUtf8() != raw) return;
  run(name.toStdString(), window, model, std::move(quitting));
}

}  // namespace velmora::scene
