/*
 * Pins down the texts and small layout decisions of the main window, with plain values going in
 * and strings, numbers or plans coming out. Job states are scanned first; the count of unfinished
 * jobs and the running job, if there is one, then decide the page label and the queue text. Other
 * tables cover engine status and failure messages, the shortcut list, and the mapping from a job's
 * action number to an effect. Exact strings are compared, so a change of wording has to be made
 * here too.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workspace/frame_text.h"
#include "workspace/job_actions.h"
#include "workspace/shortcuts.h"

namespace velmora::workspace {
namespace {

// scan_jobs reads the state through a function passed to it, so a type with nothing but a state is
// enough.
struct FakeJob {
  std::string state;
};

TEST(FrameStatus, PageLabelAndQueueText) {
  struct Case {
    const char* what;
    std::vector<std::string> states;
    std::string label;
    // The label counts each unfinished job, the running one included. The queue text gives the
    // number waiting only while nothing runs: one running and two queued make "· 3" in the label,
    // but the running texts here.
    std::string queue;
  } cases[] = {
      {"empty list", {}, "Transcribe", "Queue empty"},
      {"three queued", {"queued", "queued", "queued"}, "Transcribe · 3", "3 waiting"},
      {"one running and two queued",
       {"queued", "running", "queued"},
       "Transcribe · 3",
       "42% · 1 min left · Speed 80% · Accuracy 90%"},
      {"finished jobs count for nothing", {"done", "done-warning", "failed", "cancelled"}, "Transcribe", "Queue empty"},
      {"confirm and waiting are unfinished", {"confirm", "waiting", "done"}, "Transcribe · 2", "2 waiting"},
      {"unknown states are finished", {"weird"}, "Transcribe", "Queue empty"},
  };
  for (const Case& c : cases) {
    std::vector<FakeJob> jobs;
    for (const auto& s : c.states) jobs.push_back({s});
    // The view points into the job's own string, so the jobs must stay in place during the scan.
    JobScan scan = scan_jobs(jobs, [](const FakeJob& j) -> std::string_view { return j.state; });
    std::optional<RunningTexts> running;
    // The running texts are passed only if the scan found a running job; otherwise the empty
    // optional selects the "waiting" or "empty" wording.
    if (scan.running) running = RunningTexts{"42% · 1 min left", "Speed 80% · Accuracy 90%"};
    EXPECT_EQ(page_switch_label(scan.unfinished), c.label) << c.what;
    EXPECT_EQ(queue_status_text(scan.unfinished, running), c.queue) << c.what;
  }
}

TEST(FrameStatus, RunningWithoutDetailShowsTheProgressAlone) {
  // An empty detail also drops the separator, so no dangling dot is shown. The count of 2 does not
  // appear while something runs.
  EXPECT_EQ(queue_status_text(2, RunningTexts{"Converting", ""}), "Converting");
  EXPECT_EQ(queue_status_text(2, RunningTexts{"Transcribing 5%", "0:10 of 3:20"}), "Transcribing 5% · 0:10 of 3:20");
}

TEST(FrameStatus, FirstRunningJobInListOrder) {
  std::vector<FakeJob> jobs{{"queued"}, {"running"}, {"running"}};
  JobScan scan = scan_jobs(jobs, [](const FakeJob& j) -> std::string_view { return j.state; });
  // This is a zero-based position, not a count: two jobs run, and the first of them is at 1.
  EXPECT_EQ(scan.running, 1u);
  EXPECT_EQ(scan.unfinished, 3u);
}

TEST(FrameStatus, ClampedPercentAndWidths) {
  EXPECT_EQ(clamp_percent(-5), 0);
  EXPECT_EQ(clamp_percent(150), 100);
  EXPECT_EQ(clamp_percent(42.4), 42);
  // NaN compares false with both limits, so an ordinary clamp would let it through to the integer
  // conversion, which is undefined for it.
  EXPECT_EQ(clamp_percent(std::nan("")), 0);
  // The width limits are tested on both sides: 900 already shows text, 820 already gets the wider
  // status area, and 640 is no longer compact.
  EXPECT_FALSE(activity_shows_text(899));
  EXPECT_TRUE(activity_shows_text(900));
  EXPECT_EQ(status_area_max_width(819), 220);
  EXPECT_EQ(status_area_max_width(820), 420);
  EXPECT_EQ(activity_tooltip("42%"), "42% · Show the queue");
  EXPECT_TRUE(title_bar_compact(360));
  EXPECT_TRUE(title_bar_compact(639));
  EXPECT_FALSE(title_bar_compact(640));
}

TEST(EngineText, StatusLineAndAbout) {
  EXPECT_EQ(engine_status_text(EngineStatus::Starting, std::nullopt), "Starting the engine…");
  // The version matters only in the Running state, where a missing one means the demo engine.
  // Failed and NotAnswering ignore a version that is passed in.
  EXPECT_EQ(engine_status_text(EngineStatus::Running, std::string("0.6.0")), "Engine 0.6.0");
  EXPECT_EQ(engine_status_text(EngineStatus::Running, std::nullopt), "Demo engine");
  EXPECT_EQ(engine_status_text(EngineStatus::Failed, std::string("x")), "The engine can't be used");
  EXPECT_EQ(engine_status_text(EngineStatus::NotAnswering, std::string("0.6.0")), "The engine isn't answering");
  // The first flag outranks the version, so "1.0" is not shown.
  EXPECT_EQ(about_engine_text(true, true, "1.0"), "Demo (built in)");
  EXPECT_EQ(about_engine_text(false, false, ""), "Not running");
  EXPECT_EQ(about_engine_text(false, true, "0.6.0"), "0.6.0");
}

TEST(NotRunning, HeadingAndDetail) {
  struct Case {
    std::string error, heading, detail;
  } cases[] = {
      {"Can't find velmora-engine", "Can't find velmora-engine",
       "Build it with make gui, or set VELMORA_ENGINE to its path."},
      {"Can't find velmora-engine at /x", "The Engine Isn't Running", "Can't find velmora-engine at /x"},
      {"can't find velmora-engine", "The Engine Isn't Running", "can't find velmora-engine"},
      {"", "The Engine Isn't Running", ""},
      {"The engine stopped 6 times in a minute.", "The Engine Isn't Running",
       "The engine stopped 6 times in a minute."},
  };
  for (const Case& c : cases) {
    // The special heading needs the exact message, case included. With " at /x" added or a small
    // "c", the general heading is used and the error moves unchanged into the detail.
    NotRunningTexts t = not_running_texts(c.error);
    EXPECT_EQ(t.heading, c.heading) << c.error;
    EXPECT_EQ(t.detail, c.detail) << c.error;
  }
}

TEST(NotRunning, TheEnginesLastLineWithoutTheLogStamp) {
  struct Case {
    std::string line, shown;
  } cases[] = {
      {"velmora-engine: library: file is not a database",
       "The engine’s last message: “velmora-engine: library: file is not a database”"},
      {"2026/12/31 14:05:09 open library: permission denied\r",
       "The engine’s last message: “open library: permission denied”"},
      // Only a whole stamp is taken off.
      {"2026/12/31 boom", "The engine’s last message: “2026/12/31 boom”"},
      {"", ""},
      {"2026/12/31 14:05:09   ", ""},
  };
  // The stamp is removed only when both date and time are there, and trailing white space goes
  // too. If nothing is left, the result is empty rather than a sentence quoting nothing.
  for (const Case& c : cases) EXPECT_EQ(engine_said_text(c.line), c.shown) << c.line;
}

TEST(Appearance, ThreeItemsInOrder) {
  auto items = appearance_items();
  // Stops the test here on a wrong size, before the indexing below could run past the end.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].label, "Appearance: System");
  EXPECT_EQ(items[1].value, "light");
  EXPECT_EQ(items[2].label, "Appearance: Dark");
}

TEST(Shortcuts, FourGroupsFromTwentyEightRows) {
  EXPECT_EQ(shortcut_table().size(), 28u);
  EXPECT_EQ(shortcut_groups(), (std::vector<std::string_view>{"General", "Adding", "Library", "Reader"}));
  std::size_t total = 0;
  // The sizes add up to the whole table: 7 + 3 + 8 + 10 = 28. A new row changes its group's number
  // as well as both totals.
  const std::pair<const char*, std::size_t> sizes[] = {{"General", 7}, {"Adding", 3}, {"Library", 8}, {"Reader", 10}};
  for (auto [group, n] : sizes) {
    auto rows = shortcut_rows(group);
    EXPECT_EQ(rows.size(), n) << group;
    total += rows.size();
  }
  EXPECT_EQ(total, 28u);  // every row shows exactly once
  // Group names match exactly: neither another case nor a prefix finds rows, and an unknown name
  // gives an empty list.
  EXPECT_TRUE(shortcut_rows("general").empty());
  EXPECT_TRUE(shortcut_rows("Gen").empty());
}

TEST(Shortcuts, EnterStandsInLibraryAndReader) {
  auto lib = shortcut_rows("Library");
  auto reader = shortcut_rows("Reader");
  // Compares key and text together, because "enter" stands in two groups with different meanings
  // and the key alone would prove nothing.
  auto has = [](const std::vector<ShortcutRow>& rows, std::string_view key, std::string_view text) {
    for (const auto& r : rows)
      if (r.key == key && r.text == text) return true;
    return false;
  };
  EXPECT_TRUE(has(lib, "enter", "Read the selected transcript"));
  EXPECT_TRUE(has(reader, "enter", "Next match"));
  EXPECT_FALSE(has(lib, "enter", "Next match"));
  EXPECT_EQ(shortcut_table().front().text, "Command palette");
  // The last minus is the key itself; the one before it is the separator.
  EXPECT_EQ(shortcut_table().back().key, "secondary--");
}

TEST(JobActions, KindsZeroToSeven) {
  using E = JobEffect;
  const std::optional<std::string> none;
  struct Case {
    int kind;
    std::optional<std::string> text, model;
    std::string job_error;
    E effect;
    std::string notice, retry_model;
  } cases[] = {
      {0, none, none, "", E::Cancel, "", ""},
      {1, none, none, "", E::Remove, "", ""},
      {2, none, none, "", E::Retry, "", ""},
      {3, none, std::string("codex:gpt-5"), "", E::RetryWithModel, "", "codex:gpt-5"},
      {2, none, std::string(""), "", E::Retry, "", ""},
      {4, std::string("See the log"), none, "boom", E::Notice, "See the log", ""},
      {6, none, none, "boom", E::Notice, "boom", ""},
      {4, none, none, "", E::Nothing, "", ""},
      {5, none, none, "", E::Confirm, "", ""},
      {7, std::string("x"), none, "boom", E::Nothing, "", ""},
      {8, none, none, "", E::Nothing, "", ""},
      {-1, none, none, "", E::Nothing, "", ""},
  };
  for (const Case& c : cases) {
    // A notice takes the given text first and the job's error second: kind 4 with "See the log"
    // and "boom" shows the former, and with neither there is nothing to do. Only kind 3 carries a
    // model along. Kind 7 and numbers outside the range do nothing, even when a text and an error
    // are present.
    JobActionPlan p = job_action_plan(c.kind, c.text, c.model, c.job_error);
    EXPECT_EQ(p.effect, c.effect) << c.kind;
    EXPECT_EQ(p.notice, c.notice) << c.kind;
    EXPECT_EQ(p.model, c.retry_model) << c.kind;
  }
}

}  // namespace
}  // namespace velmora::workspace
