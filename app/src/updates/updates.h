#pragma once

// The update checker as the window sees it: one `Updates` entity holds the
// state shown in the About dialog, checks 10 s after it is made and then
// daily while the checkUpdates preference is on, checks when asked,
// announces a downloaded update and installs it when the app quits. The
// work runs on a background thread; its result comes back to the
// user-interface thread and is dropped when the entity is gone.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "model/app_model.h"
#include "model/timers.h"
#include "updates/state.h"
#include "updates/updater.h"

namespace velmora {

class Updates : public QObject {
  Q_OBJECT
 public:
  using Work = std::function<updates::CheckResult()>;
  using Done = std::function<void(updates::CheckResult)>;

  struct Options {
    std::shared_ptr<updates::UpdaterApi> updater;  // none: not an installed copy
    std::shared_ptr<Timers> timers;                // QtTimers when empty
    // The checkUpdates preference, read at each daily wake-up.
    std::function<bool()> check_updates;
    // Where notices go; the application model when empty.
    std::function<void(const Notice&)> post;
    // Runs `work` off the user-interface thread and hands its result to
    // `done` on it; a thread of its own when empty.
    std::function<void(Work work, Done done)> run_in_background;
  };

  static constexpr std::chrono::seconds kFirstCheck{10};
  static constexpr std::chrono::hours kCheckEvery{24};

  explicit Updates(Options options, QObject* parent = nullptr);
  ~Updates() override;

  void check(bool manual);
  QString statusText() const;
  void announceReady();
  // At quit: applies a ready update after exit (once per process).
  void install(bool restart);

  const updates::UpdateState& state() const { return state_; }
  bool hasUpdater() const { return options_.updater != nullptr; }

 signals:
  void changed();

 private:
  void post(const Notice& notice);
  void postStatus();
  void wakeUp();
  void finish(bool manual, const updates::CheckResult& result);

  Options options_;
  updates::UpdateState state_;
  std::uint64_t generation_ = 0;
  bool installed_ = false;
  TaskSlot daily_;
  TaskSlot failed_report_;
};

// Start-up's parts of updating. The installer helper's own run, before
// anything else: when the arguments ask for it, it runs and ends the process.
void run_update_helper_if_asked(int argc, char** argv);
// An entity the windows show: each of its changes redraws them (the About
// dialog shows its state), and a ready update is also installed when the
// loop ends without the quit flow.
std::unique_ptr<Updates> make_window_updates(Updates::Options options);
// Start-up's entity, with the updater of this copy (none when it is not an
// installed one); in demo mode an empty one.
std::unique_ptr<Updates> start_updates();
std::unique_ptr<Updates> start_without_updates();

}  // namespace velmora
