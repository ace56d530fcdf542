// The update checker's state, its texts and its decisions, apart from the
// window: the entity in the app only carries them out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::updates {

inline constexpr std::string_view kUpdatesLog = "velmora_gui::updates";

enum class UpdateStateKind { NotInstalled = 0, Idle = 1, Checking = 2, Ready = 3, UpToDate = 4, Failed = 5 };

struct UpdateState {
  UpdateStateKind kind = UpdateStateKind::NotInstalled;
  std::string text;  // the version when Ready, the error when Failed
  friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

std::string status_text(const UpdateState& state);

// The update-ready notice.
std::string ready_notice_title(std::string_view version);
inline constexpr std::string_view kReadyNoticeMessage = "Restart to update now, or it installs when you quit.";
inline constexpr std::string_view kReadyNoticeButton = "Restart to update";
inline constexpr std::string_view kReadyNoticeId = "update-ready";
inline constexpr int kReadyNoticeSeconds = 60;

// The notice of an update that the helper couldn't install after the app
// ended, shown at the next start.
std::string failed_install_title(std::string_view version);
inline constexpr std::string_view kFailedInstallId = "update-failed";

// What a check asks for, before anything runs.
enum class CheckStart {
  ExplainNotInstalled,  // no updater: a status notice if manual
  AnnounceAgain,        // Ready: the ready notice again if manual
  Nothing,              // a check is running
  Start,                // set Checking and run the check
};
CheckStart check_start(const UpdateState& state, bool has_updater);

// What `check_and_download` reported.
struct CheckResult {
  enum class Kind { NothingNew, Ready, Error } kind = Kind::NothingNew;
  std::string text;  // version or error
};

struct CheckOutcome {
  UpdateState state;
  bool status_notice = false;  // post the status text as a notice
  bool ready_notice = false;   // post the update-ready notice
};
CheckOutcome check_outcome(const CheckResult& result, bool manual);

}  // namespace velmora::updates
