/*
 * Maps the update state to the user's texts and to the next step, with no state of its own and no
 * I/O. check_start decides from the current state whether a check may run; when it has run,
 * check_outcome turns its result into the next state, which status_text puts into words.
 */
#include "updates/state.h"

#include <fmt/format.h>

namespace velmora::updates {

std::string status_text(const UpdateState& s) {
  switch (s.kind) {
    case UpdateStateKind::NotInstalled: return "Updates come with the installed app (Setup, .pkg or AppImage).";
    case UpdateStateKind::Idle: return "Updates are checked shortly after the app starts.";
    case UpdateStateKind::Checking: return "Checking for updates\u2026";
    case UpdateStateKind::Ready: return fmt::format("Velmora {} is ready to install.", s.text);
    case UpdateStateKind::UpToDate: return "Velmora is up to date.";
    case UpdateStateKind::Failed: return fmt::format("Couldn't check for updates: {}", s.text);
  }
  return {};
}

std::string ready_notice_title(std::string_view version) { return fmt::format("Velmora {} is ready", version); }

std::string failed_install_title(std::string_view version) {
  if (version.empty()) return "The update couldn't be installed";
  return fmt::format("Velmora {} couldn't be installed", version);
}

// A missing updater outranks the state. Idle, UpToDate and Failed reach the default and start a
// check, while Ready and Checking never start a second one.
CheckStart check_start(const UpdateState& state, bool has_updater) {
  if (!has_updater) return CheckStart::ExplainNotInstalled;
  switch (state.kind) {
    case UpdateStateKind::Ready: return CheckStart::AnnounceAgain;
    case UpdateStateKind::Checking: return CheckStart::Nothing;
    case UpdateStateKind::NotInstalled: return CheckStart::ExplainNotInstalled;
    default: return CheckStart::Start;
  }
}

CheckOutcome check_outcome(const CheckResult& result, bool manual) {
  CheckOutcome o;
  switch (result.kind) {
    case CheckResult::Kind::Error:
      // The state changes after automatic checks too; `manual` only decides the notice. An
      // automatic check that fails with "timeout" stores Failed without a notice, and status_text
      // then gives "Couldn't check for updates: timeout".
      o.state = {UpdateStateKind::Failed, result.text};
      o.status_notice = manual;
      break;
    case CheckResult::Kind::NothingNew:
      o.state = {UpdateStateKind::UpToDate, {}};
      o.status_notice = manual;
      break;
    case CheckResult::Kind::Ready:
      o.state = {UpdateStateKind::Ready, result.text};
      o.ready_notice = true;
      break;
  }
  return o;
}

}  // namespace velmora::updates
