/*
 * Runs the update check as a small state machine: a timer or the user starts it, the download runs
 * in the background, and the result comes back to set the state, post notices and emit changed().
 * Callbacks hold a QPointer and do nothing once the object is gone. A generation number ties each
 * result to the check that started it. Timers, preference, background runner and notice sink can
 * all be replaced through the options.
 */
#include "updates/updates.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <thread>

#include "actions/dispatch.h"
#include "base/prefs_store.h"
#include "base/log.h"
#include "text/format.h"

namespace velmora {
namespace {

using updates::CheckResult;
using updates::CheckStart;
using updates::UpdateState;
using updates::UpdateStateKind;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Only `work` runs on the new thread; `done` is queued to the application object's thread, so it
// may touch objects living there. With no application object left, the result is dropped.
void run_on_thread(Updates::Work work, Updates::Done done) {
  std::thread([work = std::move(work), done = std::move(done)]() mutable {
    CheckResult r = work();
    // Posted to the application object, which outlives every window.
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app, [done = std::move(done), r = std::move(r)] { done(r); }, Qt::QueuedConnection);
  }).detach();
}

}  // namespace

// Options left empty get the real implementations. Without an updater the state is NotInstalled
// and no timer is started, so only a manual check has anything to say.
Updates::Updates(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  if (!options_.timers) options_.timers = std::make_shared<QtTimers>();
  if (!options_.check_updates) options_.check_updates = [] { return current_prefs().check_updates; };
  if (!options_.run_in_background) options_.run_in_background = run_on_thread;
  state_.kind = options_.updater ? UpdateStateKind::Idle : UpdateStateKind::NotInstalled;
  if (options_.updater) {
    QPointer<Updates> self(this);
    daily_ = options_.timers->start(kFirstCheck, [self] {
      if (self) self->wakeUp();
    });
    // An update that failed to install after the last run says so once the
    // window is up (the entity is made before the model and the window).
    if (auto failed = options_.updater->take_failed_apply()) {
      failed_report_ = options_.timers->start(std::chrono::seconds(0), [self, failed = *failed] {
        if (!self) return;
        Notice n;
        n.title = updates::failed_install_title(failed.version);
        n.message = capitalize_first(failed.error);
        n.identity = std::string(updates::kFailedInstallId);
        self->post(n);
      });
    }
  }
}

Updates::~Updates() = default;

// The next wake-up is scheduled even when the preference is off; otherwise switching it back on
// would go unnoticed until a restart.
void Updates::wakeUp() {
  // The preference is read each time: off stops the checks, on resumes them.
  if (options_.check_updates()) check(false);
  QPointer<Updates> self(this);
  daily_ = options_.timers->start(kCheckEvery, [self] {
    if (self) self->wakeUp();
  });
}

QString Updates::statusText() const { return qs(updates::status_text(state_)); }

// A sink from the options takes precedence over the model; with neither, the notice is dropped.
void Updates::post(const Notice& notice) {
  if (options_.post) {
    options_.post(notice);
  } else if (AppModel* model = AppModel::instance()) {
    model->emit_notice(notice);
  }
}

void Updates::postStatus() {
  Notice n;
  n.title = updates::status_text(state_);
  post(n);
}

// Reads the version from state_, so the state has to be Ready before this is called.
void Updates::announceReady() {
  if (state_.kind != UpdateStateKind::Ready) return;
  Notice n;
  n.title = updates::ready_notice_title(state_.text);
  n.message = std::string(updates::kReadyNoticeMessage);
  n.action_label = std::string(updates::kReadyNoticeButton);
  n.action = [] { dispatch_action(ActionId::RestartToUpdate); };
  n.identity = std::string(updates::kReadyNoticeId);
  n.kind = NoticeKind::Problem;
  n.display_s = updates::kReadyNoticeSeconds;
  post(n);
}

// check_start() decides from the current state whether a check may begin. When it may not, only a
// manual request gets an answer, so the timed checks stay quiet.
void Updates::check(bool manual) {
  switch (updates::check_start(state_, hasUpdater())) {
    case CheckStart::ExplainNotInstalled:
      if (manual) postStatus();
      return;
    case CheckStart::AnnounceAgain:
      if (manual) announceReady();
      return;
    case CheckStart::Nothing: return;
    case CheckStart::Start: break;
  }
  state_ = UpdateState{UpdateStateKind::Checking, {}};
  emit changed();
  // Only the latest check may report: if a result numbered 3 arrives when generation_ is 4, it is
  // ignored.
  const std::uint64_t generation = ++generation_;
  QPointer<Updates> self(this);
  // The worker shares ownership of the updater and doesn't touch this object, so the download can
  // go on after the object is destroyed.
  std::shared_ptr<updates::UpdaterApi> updater = options_.updater;
  options_.run_in_background([updater] { return updater->check_and_download(); },
                             [self, generation, manual](CheckResult r) {
                               if (self && self->generation_ == generation) self->finish(manual, r);
                             });
}

// state_ is set before the notices because both build their text from it, and changed() comes last
// so listeners see the final state. `manual` goes into check_outcome(), which picks the state and
// the notices.
void Updates::finish(bool manual, const CheckResult& result) {
  updates::CheckOutcome o = updates::check_outcome(result, manual);
  switch (result.kind) {
    case CheckResult::Kind::Error:
      log::log(log::Level::Warn, updates::kUpdatesLog, "update check failed: {}", result.text);
      break;
    case CheckResult::Kind::Ready:
      log::log(log::Level::Info, updates::kUpdatesLog, "Velmora {} is downloaded and ready to install", result.text);
      break;
    case CheckResult::Kind::NothingNew: break;
  }
  state_ = o.state;
  if (o.status_notice) postStatus();
  if (o.ready_notice) announceReady();
  emit changed();
}

// installed_ is set before the call, so apply_update() runs at most once per object, whatever it
// returns. An error is only logged here.
void Updates::install(bool restart) {
  if (installed_ || state_.kind != UpdateStateKind::Ready || !options_.updater) return;
  installed_ = true;
  if (auto error = options_.updater->apply_update(restart))
    log::log(log::Level::Warn, updates::kUpdatesLog, "the update can't be installed: {}", *error);
}

}  // namespace velmora
