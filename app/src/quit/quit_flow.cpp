/*
 * Decides whether the application may quit at once or has to ask first. requestQuit() starts one
 * check at a time; runCheck() asks the engine with a time limit, and checked() either finishes or
 * opens the confirmation, whose text follows the running job. From there finishQuit() ends the
 * application and keepTranscribing() drops the request and lets the queue go on. pending_ is set
 * from the request until one of these two runs.
 */
#include "quit/quit_flow.h"

#include <QApplication>
#include <QLabel>

#include "client/engine.h"
#include "model/app_model.h"
#include "model/with_timeout.h"
#include "palette/quit.h"
#include "base/log.h"
#include "ui/layers.h"
#include "workspace/pages.h"
#include "workspace/workspace.h"

namespace velmora {

namespace {

constexpr const char* kObjectName = "quit-flow";

}  // namespace

// There is one flow per workspace, found again by its object name among the direct children, so
// the constructor has to set that name. The workspace is its parent and deletes it.
QuitFlow* QuitFlow::of(Workspace* workspace) {
  if (auto* flow = workspace->findChild<QuitFlow*>(kObjectName, Qt::FindDirectChildrenOnly)) return flow;
  return new QuitFlow(workspace);
}

QuitFlow::QuitFlow(Workspace* workspace) : QObject(workspace), workspace_(workspace) {
  setObjectName(kObjectName);
  quit_application = [] { QApplication::quit(); };
}

bool QuitFlow::requestQuit() {
  // True means that quitting is already under way. The first request returns false even when its
  // check finishes at once.
  if (quitting_) return true;
  // The check or its question is still open, so a repeated request brings the window forward and
  // starts no second check.
  if (pending_) {
    if (workspace_ && workspace_->window()) {
      workspace_->window()->raise();
      workspace_->window()->activateWindow();
    }
    return false;
  }
  pending_ = true;
  runCheck();
  return false;
}

void QuitFlow::runCheck() {
  AppModel* model = workspace_ ? workspace_->model() : nullptr;
  std::shared_ptr<Client> client = model ? model->request_client() : nullptr;
  if (!client) {
    // With no client there is nobody to ask, so the step is chosen from the known jobs. No new
    // attempt is counted, as no queue was held for one.
    checked(std::nullopt, attempts_);
    return;
  }
  // The number ties the engine's hold on the queue to this check; keepTranscribing() gives the
  // same one back to release it.
  const std::int64_t attempt = ++attempts_;
  QPointer<QuitFlow> self(this);
  with_timeout<bool, CallError>(
      this, model->timers(), std::chrono::duration_cast<std::chrono::milliseconds>(quit::kAnswerLimit),
      engine::prepare_quit(*client, attempt), [self, attempt](std::optional<Outcome<bool, CallError>> outcome) {
        if (!self) return;
        // Stays empty both when the time runs out and when the call fails. That is different from
        // false, which is an answer, and step_after_check() gets to see the difference.
        std::optional<bool> running;
        if (!outcome) {
          log::warn(log::kQuit, "{}", quit::timed_out_text());
        } else if (!outcome->ok()) {
          log::warn(log::kQuit, "{}", quit::failed_text(outcome->error().message()));
        } else {
          running = outcome->value();
        }
        self->checked(running, attempt);
      });
}

void QuitFlow::checked(std::optional<bool> running, std::int64_t attempt) {
  // The answer comes later, when the workspace may be gone or the quit already under way.
  if (!workspace_ || quitting_) return;
  AppModel* model = workspace_->model();
  static const std::vector<Job> kNoJobs;
  const std::vector<Job>& jobs = model ? model->jobs() : kNoJobs;
  if (quit::step_after_check(running, jobs) == quit::Step::Finish) {
    finishQuit();
    return;
  }
  QPointer<QuitFlow> self(this);
  workspace_->openQuitConfirmation(
      QString::fromStdString(quit::confirmation_body(jobs)),
      [self] {
        if (self) self->finishQuit();
      },
      [self, attempt] {
        if (self) self->keepTranscribing(attempt);
      });
  followRunningJob();
}

void QuitFlow::followRunningJob() {
  AppModel* model = workspace_->model();
  ui::DialogLayer* layer = workspace_->dialogLayer();
  ui::DialogCard* card = layer ? layer->current() : nullptr;
  // Another dialog could be on top, so the card's name is checked before its label is followed.
  if (!model || !card || card->objectName() != "quit-confirmation") return;
  auto* body = card->findChild<QLabel*>("quit-body");
  if (!body) return;
  // The question names the job's progress, which moves on while it is asked.
  QPointer<AppModel> source(model);
  QPointer<ui::DialogLayer> shown_in(layer);
  // The label is the connection's context: when the dialog goes, the updates stop, and the plain
  // pointer to the label is not used after its end.
  connect(model, &AppModel::changed, body, [source, shown_in, body] {
    if (!source) return;
    const QString text = QString::fromStdString(quit::confirmation_body(source->jobs()));
    // The model changes for many reasons; the dialog is laid out again only when the wording did
    // change.
    if (text == body->text()) return;
    body->setText(text);
    if (shown_in) shown_in->relayout();
  });
}

void QuitFlow::keepTranscribing(std::int64_t attempt) {
  // A later Quit starts a new check.
  pending_ = false;
  // The check held the queue for this attempt; let it start jobs again.
  AppModel* model = workspace_ ? workspace_->model() : nullptr;
  std::shared_ptr<Client> client = model ? model->request_client() : nullptr;
  // An attempt below 1 means no check reached the engine, so there is no hold to release.
  if (!client || attempt < 1) return;
  // The reply may arrive after this object is gone, so the handler takes only the number.
  engine::resume_queue(*client, attempt).then([attempt](Outcome<Unit, CallError> r) {
    if (!r.ok()) log::warn(log::kQuit, "resumeQueue {} failed: {}", attempt, r.error().message());
  });
}

void QuitFlow::finishQuit() {
  // The work below is done once; a further call only asks the application to quit again.
  if (finished_) {
    if (quit_application) quit_application();
    return;
  }
  finished_ = true;
  // Set before anything else runs, so a quit request that comes in during the steps below gets
  // true and opens no new question.
  quitting_ = true;
  pending_ = false;
  if (workspace_) {
    // Pending removals are carried out, the model is told and the update is started before the
    // application is asked to quit, while the workspace still exists.
    if (LibraryPageApi* library = workspace_->libraryApi()) library->purgeAllPending();
    if (AppModel* model = workspace_->model()) model->set_quitting();
    if (const auto& update_on_quit = workspace_->commands().update_on_quit)
      update_on_quit(workspace_->restartAfterQuit());
  }
  if (quit_application) quit_application();
}

}  // namespace velmora
