/*
 * Table-driven tests of the functions that turn an update state, a check request or a check result
 * into texts, decisions and notices. Each test lists its cases as rows and loops over them, so a
 * new rule is covered by adding a row. The inputs are plain values, built without an updater or a
 * network.
 */
#include "updates/state.h"

#include <gtest/gtest.h>

namespace velmora::updates {
namespace {

using K = UpdateStateKind;

TEST(UpdateState, StatusTexts) {
  struct Case {
    UpdateState state;
    const char* text;
  } cases[] = {
      {{K::NotInstalled, ""}, "Updates come with the installed app (Setup, .pkg or AppImage)."},
      {{K::Idle, ""}, "Updates are checked shortly after the app starts."},
      {{K::Checking, ""}, "Checking for updates\u2026"},
      {{K::Ready, "1.5.0"}, "Velmora 1.5.0 is ready to install."},
      {{K::UpToDate, ""}, "Velmora is up to date."},
      {{K::Failed, "https://x/releases: Timeout"}, "Couldn't check for updates: https://x/releases: Timeout"},
  };
  for (const Case& c : cases) EXPECT_EQ(status_text(c.state), c.text);
  EXPECT_EQ(ready_notice_title("1.5.0"), "Velmora 1.5.0 is ready");
}

// In the Idle rows the answer turns on has_updater alone: without an updater the check only
// explains, with one it starts.
TEST(UpdateState, WhatACheckDoesInEachState) {
  struct Case {
    UpdateState state;
    bool has_updater;
    CheckStart start;
  } cases[] = {
      {{K::NotInstalled, ""}, false, CheckStart::ExplainNotInstalled},
      {{K::Idle, ""}, false, CheckStart::ExplainNotInstalled},
      {{K::Idle, ""}, true, CheckStart::Start},
      {{K::UpToDate, ""}, true, CheckStart::Start},
      {{K::Failed, "x"}, true, CheckStart::Start},
      {{K::Checking, ""}, true, CheckStart::Nothing},
      {{K::Ready, "2.0"}, true, CheckStart::AnnounceAgain},
  };
  // EXPECT lets the loop go on after a failed row, and the kind printed as a number helps to find
  // that row.
  for (const Case& c : cases) EXPECT_EQ(check_start(c.state, c.has_updater), c.start) << static_cast<int>(c.state.kind);
}

// Each result appears with manual true and false. The state is the same in both; only the status
// notice depends on manual, so a background check that finds nothing or fails stays quiet.
TEST(UpdateState, OutcomesAndTheirNotices) {
  struct Case {
    CheckResult result;
    bool manual;
    UpdateState state;
    bool status_notice, ready_notice;
  } cases[] = {
      {{CheckResult::Kind::NothingNew, ""}, true, {K::UpToDate, ""}, true, false},
      {{CheckResult::Kind::NothingNew, ""}, false, {K::UpToDate, ""}, false, false},
      {{CheckResult::Kind::Error, "boom"}, true, {K::Failed, "boom"}, true, false},
      {{CheckResult::Kind::Error, "boom"}, false, {K::Failed, "boom"}, false, false},
      {{CheckResult::Kind::Ready, "2.0.0"}, true, {K::Ready, "2.0.0"}, false, true},
      {{CheckResult::Kind::Ready, "2.0.0"}, false, {K::Ready, "2.0.0"}, false, true},
  };
  for (const Case& c : cases) {
    CheckOutcome o = check_outcome(c.result, c.manual);
    EXPECT_EQ(o.state, c.state);
    EXPECT_EQ(o.status_notice, c.status_notice);
    EXPECT_EQ(o.ready_notice, c.ready_notice);
  }
}

}  // namespace
}  // namespace velmora::updates
