#pragma once

// The orderly quit of a main window. Every way out (the Quit action, the
// window's close button, restart to update) asks the engine first whether
// a job is running, so a transcription is not stopped without the user's
// consent; the last step purges pending deletes, lets an update install
// and ends the application.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

namespace velmora {

class Workspace;

class QuitFlow : public QObject {
  Q_OBJECT
 public:
  // The flow of a workspace, made on first use as its child.
  static QuitFlow* of(Workspace* workspace);
  explicit QuitFlow(Workspace* workspace);

  // True when the quit is already final, so a window close may go ahead;
  // otherwise starts the check (once: a second request while it runs only
  // brings the window to the front).
  bool requestQuit();
  // The decision is final: purge, mark quitting, install an update, quit.
  void finishQuit();

  bool quitting() const { return quitting_; }
  bool quitPending() const { return pending_; }

  // Ends the application; tests replace it.
  std::function<void()> quit_application;

 private:
  void runCheck();
  void checked(std::optional<bool> running, std::int64_t attempt);
  void keepTranscribing(std::int64_t attempt);
  // Keeps the open confirmation's text on the running job's progress.
  void followRunningJob();

  QPointer<Workspace> workspace_;
  bool quitting_ = false;
  bool pending_ = false;
  bool finished_ = false;
  std::int64_t attempts_ = 0;
};

}  // namespace velmora
