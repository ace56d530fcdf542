/*
 * Checks the state the demo starts from: its library, queue, tools and settings for a given mode
 * and moment. The seeding functions take the current time as an argument but read the time zone
 * from the process, so the tests whose results depend on local time set a ScopedTz before they
 * seed. One group runs the library through many zones and clock changes and compares the order of
 * ids; the others compare the seeded rows and jobs with literal values. Jobs are addressed by
 * queue position, so adding or dropping a seeded job shifts the indexes used here.
 */
#include "demo/seed.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "demo/search.h"
#include "demo_fixture.h"

namespace velmora::demo {
namespace {

using testing::fixed_now;
using testing::ScopedTz;

constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kEastern = "EST5EDT,M3.2.0,M11.1.0";
// POSIX zone strings carry the offset with its sign reversed: <+14>-14 is 14 hours ahead of UTC
// and <-11>11 is 11 hours behind. The last zone moves by half an hour, and its summer time runs
// from October to April, across the new year.
constexpr const char* kZones[] = {
    "UTC0", kCentralEurope, kEastern, "<+14>-14", "<-11>11", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
};

// Reads the text as UTC whatever zone a ScopedTz has set, because timegm ignores TZ where mktime
// would apply it. The zeroed tm leaves the seconds at 0, as the format has none.
Instant at_utc(const char* text) {
  std::tm tm{};
  strptime(text, "%Y-%m-%d %H:%M", &tm);
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

std::vector<int64_t> ids_of(const std::vector<DemoItem>& items) {
  std::vector<int64_t> ids;
  for (const auto& i : items) ids.push_back(i.view.id);
  return ids;
}

TEST(DemoSeed, NewestFirstInEveryZone) {
  // The order follows the transcription date, not the id: item 7 dates from 28 December, so it
  // sits between item 2 (29 December) and item 3 (27 December).
  const std::vector<int64_t> order = {1, 2, 7, 3, 8, 4, 5, 6, 9};
  // Fixed days plus days at which an item's date falls on a clock change
  // (the last Sunday of October and of March in Europe, November's first
  // Sunday in America).
  const Instant nows[] = {fixed_now(),
                          at_utc("2026-10-28 12:00"),
                          at_utc("2026-11-04 12:00"),
                          at_utc("2026-03-29 12:00"),
                          at_utc("2026-10-25 06:00"),
                          at_utc("2026-04-06 23:30")};
  for (const char* zone : kZones) {
    // The zone has to be in place before seed_library runs, since the item dates are worked out in
    // local time.
    ScopedTz tz(zone);
    for (Instant now : nows) {
      auto items = seed_library(now);
      EXPECT_EQ(ids_of(items), order) << zone << " " << utc_stamp(now);
    }
  }
}

TEST(DemoSeed, LocalTimesAtClockChanges) {
  ScopedTz tz(kCentralEurope);
  // This is 13:00 local time on the Monday after the clocks went back, so one day ago is the
  // Sunday of the change. At +2 hours 02:30 is 00:30Z; the second 02:30, at +1 hour, would be
  // 01:30Z.
  Instant now = at_utc("2026-10-26 12:00");
  // 02:30 happens twice on 25 October: the earlier instant (still summer time).
  EXPECT_EQ(utc_stamp(local_time_days_ago(now, 1, 2, 30)), "2026-10-25T00:30:00Z");
  // 02:30 never happens on 29 March: now itself.
  Instant spring = at_utc("2026-03-30 12:00");
  // The clocks jump from 02:00 to 03:00 that night, so no instant matches and the function falls
  // back to the time it was given.
  EXPECT_EQ(local_time_days_ago(spring, 1, 2, 30), spring);
  // Days are counted on the calendar, across the change.
  EXPECT_EQ(utc_stamp(local_time_days_ago(now, 3, 9, 14)), "2026-10-23T07:14:00Z");
  // Today is already at +1 hour, so 09:14 is 08:14Z, while the same local time on 23 October was
  // 07:14Z. Subtracting 3 × 24 hours from today's instant would give 08:14Z there, an hour off.
  EXPECT_EQ(utc_stamp(local_time_days_ago(now, 0, 9, 14)), "2026-10-26T08:14:00Z");
}

TEST(DemoSeed, ItemsOfTheLibrary) {
  ScopedTz tz("UTC0");
  auto items = seed_library(fixed_now());
  // Returns a reference into items, so items must stay alive and unchanged while it is used. The
  // id has to exist, because the result of find_if is dereferenced directly.
  auto by_id = [&](int64_t id) -> const DemoItem& {
    return *std::find_if(items.begin(), items.end(), [id](const DemoItem& i) { return i.view.id == id; });
  };
  // The transcribed column holds UTC stamps of local times, which is why this test pins the zone
  // to UTC0. A TLDR that is shown and a draft that is held back are separate columns.
  struct Row {
    int64_t id;
    const char* language;
    std::size_t paragraphs;
    const char* transcribed;
    bool tldr;
    bool draft;
  };
  const Row rows[] = {
      {1, "en", 8, "2026-12-30T09:14:00Z", true, false},     {2, "sk", 7, "2026-12-29T21:40:00Z", true, false},
      {3, "en", 6, "2026-12-27T18:02:00Z", true, false},     {4, "en", 6, "2026-12-24T10:27:00Z", false, true},
      {5, "sk", 5, "2026-12-18T20:15:00Z", true, false},     {6, "en", 5, "2026-12-05T07:48:00Z", false, true},
      {7, "sk", 6, "2026-12-28T19:05:00Z", true, false},     {8, "en", 5, "2026-12-26T16:30:00Z", true, false},
      {9, "en", 3000, "2026-11-20T13:20:00Z", false, false},
  };
  for (const auto& r : rows) {
    const auto& item = by_id(r.id);
    EXPECT_EQ(item.view.language, r.language) << r.id;
    EXPECT_EQ(item.view.paragraphs.size(), r.paragraphs) << r.id;
    EXPECT_EQ(item.view.transcribed, r.transcribed) << r.id;
    EXPECT_EQ(!item.view.tldr.empty(), r.tldr) << r.id;
    // The index flag has to agree with the visible TLDR. Items 4 and 6 hold a draft only, so they
    // must count as having none.
    EXPECT_EQ(index_entry_of(item).hasTldr, r.tldr) << r.id;
    EXPECT_EQ(!item.tldrDraft.empty(), r.draft) << r.id;
    // Items 4 and 8 are the exceptions: one comes from a local recording, the other from an
    // imported note.
    EXPECT_EQ(item.view.youTube, r.id != 4 && r.id != 8) << r.id;
    EXPECT_FALSE(item.deleted);
    EXPECT_TRUE(item.category.empty());
  }
  EXPECT_EQ(by_id(1).view.title, "Simple made slow: what we got wrong about caching");
  EXPECT_EQ(by_id(1).view.source, "https://www.youtube.com/watch?v=k3Vd9sXq2Lw");
  EXPECT_EQ(by_id(1).view.durationS, 2538);
  std::vector<double> starts;
  for (const auto& p : by_id(1).view.paragraphs) starts.push_back(p.startS);
  EXPECT_EQ(starts, (std::vector<double>{12, 167, 390, 665, 1062, 1458, 1916, 2320}));

  const auto& note = by_id(8).view;
  EXPECT_FALSE(note.timed);
  EXPECT_EQ(note.durationS, 0);
  EXPECT_TRUE(note.model.empty());
  EXPECT_EQ(note.sourceKind, "import");
  for (const auto& p : note.paragraphs) EXPECT_EQ(p.startS, 0);
  EXPECT_EQ(by_id(3).view.filePath,
            "/home/me/Documents/Transcripts/twenty-years-of-maintaining-an-open-source-database.md");
  EXPECT_EQ(by_id(4).view.source, "/home/me/Recordings/offsite-retro-2026-11-12.m4a");

  // TLDR shape: two sentences, a blank line, then bullets; no trailing newline.
  const std::pair<int64_t, int> bullets[] = {{1, 5}, {2, 5}, {5, 5}, {3, 4}, {7, 4}, {8, 3}};
  for (auto [id, n] : bullets) {
    const std::string& t = by_id(id).view.tldr;
    EXPECT_NE(t.find("\n\n- "), std::string::npos) << id;
    EXPECT_NE(t.back(), '\n') << id;
    int count = 0;
    // The second newline of the blank line also starts a match, so the first bullet is counted
    // like the rest and five bullets give five matches.
    for (std::size_t pos = t.find("\n- "); pos != std::string::npos; pos = t.find("\n- ", pos + 1)) ++count;
    EXPECT_EQ(count, n) << id;
  }
}

TEST(DemoSeed, PerMode) {
  ScopedTz tz("UTC0");
  struct Case {
    DemoMode mode;
    std::size_t items;
    std::size_t jobs;
    int64_t next;
    bool all_tools;
  };
  // The next job id is one past the number of seeded jobs: 8 jobs give 9, 7 give 8, and an empty
  // queue starts at 1.
  const Case cases[] = {
      {DemoMode::Normal, 9, 8, 9, true},   {DemoMode::Still, 9, 8, 9, true}, {DemoMode::Model, 9, 8, 9, true},
      {DemoMode::Missing, 9, 7, 8, false}, {DemoMode::Empty, 0, 0, 1, true},
  };
  for (const auto& c : cases) {
    auto s = demo_seed(c.mode, fixed_now());
    EXPECT_EQ(s.library.size(), c.items);
    EXPECT_EQ(s.jobs.size(), c.jobs);
    EXPECT_EQ(s.nextJobId, c.next);
    ASSERT_EQ(s.tools.size(), 4u);
    EXPECT_EQ(s.models.size(), 6u);
    for (std::size_t i = 0; i < s.tools.size(); ++i) {
      // In Missing mode the first two tools are found and the last two are not, and a tool that is
      // not found must have an empty path.
      bool expect_found = c.all_tools || i < 2;
      EXPECT_EQ(s.tools[i].found, expect_found) << s.tools[i].name;
      EXPECT_EQ(s.tools[i].path.empty(), !expect_found) << s.tools[i].name;
    }
    for (std::size_t i = 0; i < s.jobs.size(); ++i) {
      EXPECT_EQ(s.jobs[i].id, static_cast<int64_t>(i + 1));
      EXPECT_EQ(s.jobs[i].label, "turbo, auto, TLDR");
      EXPECT_EQ(s.jobs[i].settings, s.settings);
    }
    EXPECT_EQ(s.settings.model, "turbo");
    EXPECT_EQ(s.settings.folder, "/home/me/Documents/Transcripts");
  }
  EXPECT_EQ(seed_tools(DemoMode::Missing)[2].name, "whisper-cli");
  EXPECT_EQ(seed_tools(DemoMode::Missing)[3].name, "claude");
}

TEST(DemoSeed, JobsPerMode) {
  ScopedTz tz(kCentralEurope);
  auto normal = demo_seed(DemoMode::Normal, fixed_now());
  const auto& j = normal.jobs;
  std::vector<JobState> states;
  for (const auto& job : j) states.push_back(job.state);
  EXPECT_EQ(states,
            (std::vector<JobState>{JobState::Running, JobState::Queued, JobState::Queued, JobState::Confirm,
                                   JobState::Failed, JobState::Done, JobState::DoneWarning, JobState::Cancelled}));
  EXPECT_EQ(j[0].stage, Stage::Transcribing);
  EXPECT_EQ(j[0].pct, 42);
  // A seeded figure, not the simulation's own: its formula would give round(0.58 × 5050 / 5.4) =
  // 542 at 42 percent.
  EXPECT_EQ(j[0].etaS, 540);
  EXPECT_EQ(j[0].peaks.size(), 600u);
  ASSERT_TRUE(j[0].started.has_value());
  EXPECT_EQ(j[0].started->unix_seconds(), 1798639200 - 360);
  // December is winter time in this zone, so the stored offset is one hour.
  EXPECT_EQ(j[0].started->offset_seconds, 3600);
  EXPECT_EQ(j[2].kind, JobKind::Import);
  EXPECT_EQ(j[2].input, "/home/me/Notes/kubecon-keynote-notes.md");
  ASSERT_TRUE(j[3].existing.has_value());
  EXPECT_EQ(j[3].existing->id, 1);
  EXPECT_EQ(j[3].existing->date, "2026-12-30");
  EXPECT_EQ(j[4].input, "https://vimeo.com/884213907");
  EXPECT_EQ(j[4].details.size(), 4u);
  EXPECT_EQ(j[4].details[0], "$ yt-dlp -x --audio-format m4a https://vimeo.com/884213907");
  EXPECT_EQ(j[5].libraryId, 1);
  EXPECT_EQ(j[6].warning, "TLDR skipped: claude is not installed");
  EXPECT_EQ(j[7].stage, Stage::Downloading);

  auto missing = demo_seed(DemoMode::Missing, fixed_now());
  for (int i : {0, 1}) {
    EXPECT_EQ(missing.jobs[i].state, JobState::Waiting);
    // The claude tool is missing as well, but the jobs list just the tool that blocks
    // transcribing.
    EXPECT_EQ(missing.jobs[i].waitingFor, std::vector<std::string>{"whisper-cli"});
    EXPECT_TRUE(missing.jobs[i].peaks.empty());
    EXPECT_EQ(missing.jobs[i].pct, 0);
  }
  EXPECT_TRUE(missing.jobs[0].started.has_value());
  // Missing mode has one job fewer ahead of this one, so the confirm job moves from index 3 to 2
  // and the done job from 5 to 4.
  EXPECT_EQ(missing.jobs[2].state, JobState::Confirm);
  EXPECT_EQ(missing.jobs[2].existing->id, 1);
  EXPECT_EQ(missing.jobs[4].libraryId, 1);

  auto model = demo_seed(DemoMode::Model, fixed_now());
  EXPECT_EQ(model.jobs[0].state, JobState::Running);
  EXPECT_EQ(model.jobs[0].stage, Stage::Model);
  EXPECT_EQ(model.jobs[0].modelDone, 368000000);
  EXPECT_EQ(model.jobs[0].modelTotal, 1600000000);
  EXPECT_TRUE(model.jobs[0].peaks.empty());
}

TEST(DemoSeed, ModeNames) {
  EXPECT_EQ(demo_mode_from_env("1"), DemoMode::Normal);
  EXPECT_EQ(demo_mode_from_env("normal"), DemoMode::Normal);
  EXPECT_EQ(demo_mode_from_env("missing"), DemoMode::Missing);
  EXPECT_EQ(demo_mode_from_env("still"), DemoMode::Still);
  EXPECT_EQ(demo_mode_from_env("model"), DemoMode::Model);
  EXPECT_EQ(demo_mode_from_env("empty"), DemoMode::Empty);
  // Names are matched with their case, and an unknown or empty value gives no mode rather than a
  // default.
  EXPECT_EQ(demo_mode_from_env("Normal"), std::nullopt);
  EXPECT_EQ(demo_mode_from_env(""), std::nullopt);
  EXPECT_EQ(demo_mode_from_env("0"), std::nullopt);
}

}  // namespace
}  // namespace velmora::demo
