/*
 * Drives the demo engine through its request methods and its clock, and checks how jobs move
 * through the queue. A Harness owns an engine; call and result send a request, tick advances the
 * simulation by steps and returns the event lines it produced, and with_state reads or alters the
 * state directly. Time passes only through tick, so stage changes can be pinned to exact step
 * numbers. After a request, h.events holds the events of that latest request, so a test must look
 * at them before it sends another.
 */
#include "demo/sim.h"

#include <gtest/gtest.h>

#include "demo/data.h"
#include "demo_fixture.h"
#include "protocol/records_json.h"

namespace velmora::demo {
namespace {

using testing::Harness;
using testing::ScopedTz;

// These values differ from the seeded settings (turbo, auto, sonnet), so a test can tell whether a
// job took the settings of the request or those of the state.
Settings plain_settings(bool tldr) {
  Settings s;
  s.model = "base";
  s.language = "en";
  s.tldr = tldr;
  s.tldrModel = "haiku";
  return s;
}

Json add_params(std::vector<std::string> inputs, bool tldr = false) {
  Json p = Json::object();
  p["inputs"] = inputs;
  p["settings"] = write_settings(plain_settings(tldr));
  return p;
}

// A Normal-mode engine with an empty queue.
struct Idle : Harness {
  // Clears the queue but leaves the rest of the seed alone: the library keeps its nine items and
  // the next job id stays 9, which is why the first job added in these tests is job 9.
  Idle() {
    engine.with_state([](DemoState& s) {
      s.jobs.clear();
      return 0;
    });
  }
  // Hands out a copy, so the result does not follow later ticks and must be fetched again. An
  // unknown id gives a default Job instead of a failure.
  Job job(int64_t id) {
    return engine.with_state([id](DemoState& s) {
      for (const auto& j : s.jobs) {
        if (j.id == id) return j;
      }
      return Job{};
    });
  }
};

TEST(DemoSim, FrozenModesNeverMove) {
  ScopedTz tz("UTC0");
  for (auto mode : {DemoMode::Missing, DemoMode::Still, DemoMode::Model, DemoMode::Empty}) {
    Harness h(mode);
    auto before = h.engine.with_state([](DemoState& s) { return s.jobs; });
    EXPECT_TRUE(h.tick(50).empty());
    h.engine.with_state([&](DemoState& s) {
      // Not even the step counter may advance in a frozen mode, so comparing the jobs alone would
      // not be enough.
      EXPECT_EQ(s.tickCount, 0u);
      EXPECT_EQ(s.jobs, before);
      return 0;
    });
  }
}

TEST(DemoSim, SeededQueueStepByStep) {
  ScopedTz tz("UTC0");
  Harness h;
  // Only the running job moves; it needs 58 more percent at one per five
  // steps, then 13 summarizing steps.
  auto lines = h.tick();
  ASSERT_EQ(lines.size(), 1u);
  auto update = Json::parse(lines[0]);
  EXPECT_EQ(update["event"], "job:update");
  EXPECT_EQ(update["data"]["id"], 1);
  // With the step above this makes 289 steps. Whole fives count: 289 / 5 = 57, and 42 + 57 = 99
  // percent. Step 290 completes the 58th five and reaches 100, which ends the stage.
  h.tick(288);
  auto job1 = h.engine.with_state([](DemoState& s) { return s.jobs[0]; });
  EXPECT_EQ(job1.stage, Stage::Transcribing);
  EXPECT_EQ(job1.pct, 99);
  // One job runs at a time, so the second waits although it is ready.
  EXPECT_EQ(h.engine.with_state([](DemoState& s) { return s.jobs[1].state; }), JobState::Queued);
  h.tick();  // step 290
  job1 = h.engine.with_state([](DemoState& s) { return s.jobs[0]; });
  EXPECT_EQ(job1.stage, Stage::Summarizing);
  EXPECT_EQ(job1.pct, 0);
  EXPECT_TRUE(job1.line.empty());
  // Steps 291 to 302, one short of the 13 that summarizing takes.
  h.tick(12);
  EXPECT_EQ(h.engine.with_state([](DemoState& s) { return s.jobs[0].state; }), JobState::Running);
  lines = h.tick();  // step 303 finishes it: library first, then the job
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"event":"library:changed","data":null})");
  update = Json::parse(lines[1]);
  EXPECT_EQ(update["data"]["state"], "done");
  // The seeded library ends at id 9, so the new transcript gets 10. The job carries that id as its
  // link to the item.
  EXPECT_EQ(update["data"]["libraryId"], 10);
  h.engine.with_state([](DemoState& s) {
    EXPECT_EQ(s.library.front().view.id, 10);
    EXPECT_EQ(s.library.front().view.title, "What the 1970s can teach us about software estimates");
    EXPECT_EQ(s.library.front().view.sourceKind, "url");
    EXPECT_TRUE(s.library.front().view.youTube);
    // Paragraph starts step by a quarter of the duration: round(5050 / 4) = 1263.
    std::vector<double> starts;
    for (const auto& p : s.library.front().view.paragraphs) starts.push_back(p.startS);
    // The rounded quarter is multiplied, not each start rounded by itself: the third start is 2 ×
    // 1263 = 2526, where half of 5050 would be 2525.
    EXPECT_EQ(starts, (std::vector<double>{0, 1263, 2526, 3789}));
    EXPECT_EQ(s.library.front().view.tldr, generic_tldr());
    EXPECT_EQ(s.jobs[1].state, JobState::Queued);
    return 0;
  });
  h.tick();  // the next queued job starts on the following step
  h.engine.with_state([](DemoState& s) {
    EXPECT_EQ(s.jobs[1].state, JobState::Running);
    EXPECT_EQ(s.jobs[1].stage, Stage::Downloading);
    EXPECT_EQ(s.jobs[1].title, "Ako funguje elektrická sieť, keď nefúka a nesvieti");
    EXPECT_EQ(s.jobs[1].durationS, 3492);
    EXPECT_EQ(s.jobs[2].state, JobState::Queued);
    return 0;
  });
}

TEST(DemoSim, TranscribingLinesAndEta) {
  ScopedTz tz("UTC0");
  Harness h;
  // The text line changes after 14 steps while the percentage moves after 5, so step 14 shows the
  // second line and 42 + 2 = 44 percent.
  h.tick(14);
  auto job = h.engine.with_state([](DemoState& s) { return s.jobs[0]; });
  EXPECT_EQ(job.line, sample_lines[1]);
  EXPECT_EQ(job.pct, 44);
  // round(0.56 × 5050 / 5.4) = round(523.7) = 524
  EXPECT_EQ(job.etaS, 524);
  // This reaches step 56, where 56 / 14 = 4 wraps round to the first of the four lines. The job is
  // then at 42 + 11 = 53 percent, still transcribing.
  h.tick(14 * 3);
  job = h.engine.with_state([](DemoState& s) { return s.jobs[0]; });
  EXPECT_EQ(job.line, sample_lines[0]);  // after the fourth comes the first
}

TEST(DemoSim, NewLinkJobStages) {
  ScopedTz tz("UTC0");
  Idle h;
  auto added = h.result("addInputs", add_params({"https://www.youtube.com/watch?v=abc123"}));
  ASSERT_EQ(added.size(), 1u);
  int64_t id = added[0]["id"];
  EXPECT_EQ(id, 9);
  EXPECT_EQ(added[0]["state"], "queued");
  // A link has no title until its job starts; the first step below fills in title and duration
  // together.
  EXPECT_EQ(added[0]["title"], "");
  EXPECT_EQ(added[0]["label"], "base, en");
  h.tick();
  auto job = h.job(id);
  EXPECT_EQ(job.stage, Stage::Downloading);
  EXPECT_EQ(job.title, "Talk from the sample backend");
  EXPECT_EQ(job.durationS, 1800);
  EXPECT_TRUE(job.started.has_value());
  // The step above started the job, so this is step 24. The next one, step 25, enters
  // transcribing.
  h.tick(23);
  EXPECT_EQ(h.job(id).stage, Stage::Converting);
  h.tick();
  job = h.job(id);
  EXPECT_EQ(job.stage, Stage::Transcribing);
  // The peaks are derived from the job id, 9 × 7 = 63 here, so they come out the same on each run.
  EXPECT_EQ(job.peaks, peaks_for(id * 7));
  EXPECT_EQ(job.pct, 0);
}

TEST(DemoSim, LocalFilesAndImports) {
  ScopedTz tz("UTC0");
  Idle h;
  auto added = h.result("addInputs", add_params({"/home/me/talk.final.mp3", "/home/me/Notes/Plan.MD"}));
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0]["title"], "talk.final");
  EXPECT_EQ(added[0]["kind"], "media");
  // The extension is compared without regard to case: .MD counts as an import just as .md would.
  EXPECT_EQ(added[1]["kind"], "import");
  h.tick();
  // A local file has nothing to download, so its first stage is converting.
  EXPECT_EQ(h.job(9).stage, Stage::Converting);
  // Let the recording finish, then the import: saving twice.
  h.engine.with_state([](DemoState& s) {
    // Setting the state by hand skips the steps that would save a transcript for this job, so the
    // front item checked below can come from the import alone.
    s.jobs[0].state = JobState::Done;
    return 0;
  });
  h.tick();
  EXPECT_EQ(h.job(10).stage, Stage::Saving);
  // An import takes three steps: the one above starts it in the saving stage and these two finish
  // it.
  h.tick(2);
  auto job = h.job(10);
  EXPECT_EQ(job.state, JobState::Done);
  h.engine.with_state([](DemoState& s) {
    const auto& v = s.library.front().view;
    EXPECT_EQ(v.sourceKind, "import");
    EXPECT_FALSE(v.timed);
    // An import keeps pointing at the user's own file instead of a new one in the transcripts
    // folder.
    EXPECT_EQ(v.filePath, "/home/me/Notes/Plan.MD");
    EXPECT_EQ(v.title, "Plan");
    EXPECT_TRUE(v.tldr.empty());
    for (const auto& p : v.paragraphs) EXPECT_EQ(p.startS, 0);
    return 0;
  });
}

TEST(DemoSim, FileStems) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/me/talk.final.mp3", "talk.final"},
      {"/home/me/.hidden", ".hidden"},
      {"/a/b/", "b"},
      {"plain", "plain"},
      {"/x/y.tar.gz", "y.tar"},
      {"", ""},
  };
  // Just the last extension is dropped, so y.tar.gz gives y.tar. A leading dot does not begin an
  // extension, and a trailing slash is ignored, so /a/b/ gives b.
  for (auto [in, out] : cases) EXPECT_EQ(file_stem(in), out) << in;
}

TEST(DemoSim, DuplicatesRefusalsAndConfirm) {
  ScopedTz tz("UTC0");
  Idle h;
  const std::string link = "https://www.youtube.com/watch?v=zzz";
  // The repeated link and the blank entry are dropped without a row in the reply. The second
  // request finds the link still queued and adds nothing.
  EXPECT_EQ(h.result("addInputs", add_params({link, link, "  "})).size(), 1u);
  EXPECT_EQ(h.result("addInputs", add_params({link})).size(), 0u);

  auto refused = h.result("addInputs", add_params({"/home/me/Videos/", "/n/a.TLDR.md"}));
  ASSERT_EQ(refused.size(), 2u);
  // A refused input is reported in the reply with id 0 but never enters the queue: there is no
  // event, and jobs still lists the single link from before.
  EXPECT_EQ(refused[0]["id"], 0);
  EXPECT_EQ(refused[0]["state"], "failed");
  EXPECT_EQ(refused[0]["error"], "Folders aren't supported");
  EXPECT_EQ(refused[1]["error"], "Already a TLDR");
  EXPECT_TRUE(h.events.empty());
  EXPECT_EQ(h.result("jobs").size(), 1u);

  // The link of a live transcript asks for confirmation.
  auto again = h.result("addInputs", add_params({"https://www.youtube.com/watch?v=k3Vd9sXq2Lw"}));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["state"], "confirm");
  EXPECT_EQ(again[0]["existing"]["id"], 1);
  EXPECT_EQ(again[0]["existing"]["date"], "2026-12-30");
  int64_t id = again[0]["id"];
  // Confirming an unknown id is not an error; it returns null and changes nothing.
  EXPECT_TRUE(h.result("confirm", {{"id", 999}}).is_null());
  EXPECT_TRUE(h.events.empty());
  EXPECT_TRUE(h.result("confirm", {{"id", id}}).is_null());
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(h.events[0]["data"]["state"], "queued");
  // Confirming also clears the reference to the earlier transcript, so the job is no different
  // from any other queued one.
  EXPECT_TRUE(h.events[0]["data"]["existing"].is_null());

  // addFromText finds the links in the text.
  auto from_text = h.result("addFromText", {{"text", "see https://vimeo.com/1 and https://vimeo.com/2, thanks"},
                                            {"settings", write_settings(plain_settings(false))}});
  ASSERT_EQ(from_text.size(), 2u);
  EXPECT_EQ(from_text[0]["input"], "https://vimeo.com/1");
  // The comma after the link belongs to the sentence and must not end up in the input.
  EXPECT_EQ(from_text[1]["input"], "https://vimeo.com/2");
}

TEST(DemoSim, FinishedJobIdsCountDeletedItems) {
  ScopedTz tz("UTC0");
  {
    Harness h(DemoMode::Empty);
    // Empty is frozen; switch it to ticking to watch a job finish.
    h.engine.with_state([](DemoState& s) {
      s.mode = DemoMode::Normal;
      return 0;
    });
    // A .txt file is imported, which takes three steps and keeps the test short.
    h.result("addInputs", add_params({"/n/a.txt"}));
    h.tick(3);
    EXPECT_EQ(h.engine.with_state([](DemoState& s) { return s.library.front().view.id; }), 1);
  }
  Idle h;
  h.engine.with_state([](DemoState& s) {
    for (auto& item : s.library) {
      // Item 9 has the highest id and is only flagged as deleted. It still counts, so the next
      // transcript becomes 10; using 9 again would give two items in the library the same id.
      if (item.view.id == 9) item.deleted = true;
    }
    return 0;
  });
  h.result("addInputs", add_params({"/n/b.txt"}));
  h.tick(3);
  EXPECT_EQ(h.engine.with_state([](DemoState& s) { return s.library.front().view.id; }), 10);
}

TEST(DemoSim, RetryCancelRemove) {
  ScopedTz tz("UTC0");
  Harness h;
  // Seeded: 1 running, 2 and 3 queued, 4 confirm, 5 failed, 6 done, 7 done-warning, 8 cancelled.
  auto r = h.call("retry", {{"id", 7}});
  EXPECT_EQ(r["error"], (Json{{"code", "internal"}, {"message", "job 7 cannot be retried"}}));
  r = h.call("retry", {{"id", 6}});
  EXPECT_EQ(r["error"]["message"], "job 6 cannot be retried");

  EXPECT_TRUE(h.result("retry", {{"id", 5}, {"tldrModel", "opus"}}).is_null());
  ASSERT_EQ(h.events.size(), 2u);
  // A retry replaces the job instead of restarting it: the old id is removed first, then a copy
  // with the next id, 9, is queued with its error cleared.
  EXPECT_EQ(h.events[0], (Json{{"event", "job:removed"}, {"data", 5}}));
  EXPECT_EQ(h.events[1]["data"]["id"], 9);
  EXPECT_EQ(h.events[1]["data"]["state"], "queued");
  EXPECT_EQ(h.events[1]["data"]["input"], "https://vimeo.com/884213907");
  EXPECT_EQ(h.events[1]["data"]["error"], "");
  EXPECT_EQ(h.events[1]["data"]["settings"]["tldrModel"], "sonnet");  // not a TLDR job: model unchanged

  // A done-warning job that may retry its TLDR becomes a TLDR job.
  h.engine.with_state([](DemoState& s) {
    // The retry above took job 5 out of the queue, so job 7 has moved from index 6 to index 5.
    s.jobs[5].retryTldr = true;  // job 7
    s.jobs[5].libraryId = 4;
    s.settings.tldrContext = "8192";
    return 0;
  });
  EXPECT_TRUE(h.result("retry", {{"id", 7}, {"tldrModel", "opus"}}).is_null());
  auto tldr = h.events.back()["data"];
  EXPECT_EQ(tldr["kind"], "tldr");
  EXPECT_EQ(tldr["libraryId"], 4);
  EXPECT_EQ(tldr["input"], "");
  EXPECT_EQ(tldr["settings"]["tldrModel"], "opus");
  // The context value was changed in the state after job 7 was seeded, so finding it here shows
  // that a TLDR retry reads it from the current settings, not from the old job.
  EXPECT_EQ(tldr["settings"]["tldrContext"], "8192");
  EXPECT_EQ(tldr["label"], "turbo, auto, TLDR");

  // Cancel: a done job stays, a queued one goes, the running one is cancelled.
  EXPECT_TRUE(h.result("cancel", {{"id", 6}}).is_null());
  EXPECT_TRUE(h.events.empty());
  EXPECT_TRUE(h.result("cancel", {{"id", 12345}}).is_null());
  EXPECT_TRUE(h.events.empty());
  h.result("cancel", {{"id", 2}});
  // A queued job has done no work, so it leaves the queue altogether. The running one stays in the
  // list as cancelled and gets a finish time.
  EXPECT_EQ(h.events, (std::vector<Json>{{{"event", "job:removed"}, {"data", 2}}}));
  h.result("cancel", {{"id", 1}});
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(h.events[0]["data"]["state"], "cancelled");
  EXPECT_NE(h.events[0]["data"]["finished"], "0001-01-01T00:00:00Z");

  // Remove: unknown and running jobs fail with code internal.
  EXPECT_EQ(h.call("remove", {{"id", 77}})["error"], (Json{{"code", "internal"}, {"message", "job 77 not found"}}));
  h.engine.with_state([](DemoState& s) {
    // Jobs 2, 5 and 7 are gone by now, so index 1 is job 3.
    s.jobs[1].state = JobState::Running;  // job 3
    return 0;
  });
  EXPECT_EQ(h.call("remove", {{"id", 3}})["error"]["message"], "job 3 is running");
  EXPECT_TRUE(h.result("remove", {{"id", 4}}).is_null());

  // clearFinished removes every finished job in queue order.
  h.result("clearFinished");
  std::vector<int64_t> removed;
  for (const auto& e : h.events) removed.push_back(e["data"]);
  // Cancelled jobs count as finished, so 1 and 8 go along with the done job 6. Job 3 is running
  // and the two retries, 9 and 10, are queued, so they stay.
  EXPECT_EQ(removed, (std::vector<int64_t>{1, 6, 8}));
  std::vector<int64_t> left;
  for (const auto& j : h.result("jobs")) left.push_back(j["id"]);
  EXPECT_EQ(left, (std::vector<int64_t>{3, 9, 10}));
}

TEST(DemoSim, QuitHoldKeepsQueuedJobsWaiting) {
  ScopedTz tz("UTC0");
  Harness h;
  EXPECT_EQ(h.result("prepareQuit", {{"attempt", 1}}), (Json{{"running", true}}));
  // The hold does not stop a running job; it needs the same 303 steps as without one.
  h.tick(303);  // job 1 finishes under the hold
  // Without the hold the first of these steps would start job 2.
  h.tick(5);
  h.engine.with_state([](DemoState& s) {
    EXPECT_EQ(s.jobs[0].state, JobState::Done);
    EXPECT_EQ(s.jobs[1].state, JobState::Queued);
    return 0;
  });
  EXPECT_EQ(h.result("prepareQuit", {{"attempt", 2}}), (Json{{"running", false}}));
  // The second prepareQuit raised the hold to attempt 2, so a late resume for attempt 1 must not
  // release it.
  h.result("resumeQueue", {{"attempt", 1}});  // below the hold
  h.tick();
  EXPECT_EQ(h.engine.with_state([](DemoState& s) { return s.jobs[1].state; }), JobState::Queued);
  h.result("resumeQueue", {{"attempt", 2}});
  h.tick();
  EXPECT_EQ(h.engine.with_state([](DemoState& s) { return s.jobs[1].state; }), JobState::Running);
}

TEST(DemoSim, QuitHandshakeOrder) {
  ScopedTz tz("UTC0");
  struct Case {
    std::vector<std::pair<std::string, int64_t>> calls;
    bool held;
  };
  // The highest attempt decides, in whichever order the calls arrive. A resume releases a hold of
  // its own attempt or a lower one, and a prepareQuit that arrives after the resume for the same
  // attempt no longer takes hold. An older prepareQuit or resume leaves a hold of attempt 3 in
  // place.
  const Case cases[] = {
      {{{"resumeQueue", 2}, {"prepareQuit", 2}}, false}, {{{"resumeQueue", 1}, {"prepareQuit", 2}}, true},
      {{{"prepareQuit", 3}, {"prepareQuit", 2}}, true},  {{{"prepareQuit", 3}, {"resumeQueue", 2}}, true},
      {{{"prepareQuit", 3}, {"resumeQueue", 4}}, false},
  };
  for (const auto& c : cases) {
    Harness h;
    for (const auto& [method, attempt] : c.calls) h.result(method, {{"attempt", attempt}});
    EXPECT_EQ(h.engine.with_state([](DemoState& s) { return s.quitHold.has_value(); }), c.held);
  }
  Harness h;
  for (const char* method : {"prepareQuit", "resumeQueue"}) {
    // A missing attempt is refused with the same message as 0.
    for (Json params : {Json{{"attempt", 0}}, Json::object()}) {
      EXPECT_EQ(h.call(method, params)["error"], (Json{{"code", "invalid"}, {"message", "attempt must be 1 or more"}}));
    }
  }
}

TEST(DemoSim, GenerateTldr) {
  ScopedTz tz("UTC0");
  Idle h;
  Json params = {{"id", 4}, {"settings", write_settings(plain_settings(false))}};
  auto job = h.result("generateTLDR", params);
  EXPECT_EQ(job["kind"], "tldr");
  EXPECT_EQ(job["libraryId"], 4);
  EXPECT_EQ(job["title"], "Team offsite retro, 12 November");
  // The request had tldr switched off; asking for a TLDR turns it on for this job, and the label
  // follows.
  EXPECT_EQ(job["settings"]["tldr"], true);
  EXPECT_EQ(job["label"], "base, en, TLDR");
  ASSERT_EQ(h.events.size(), 1u);
  // Asking again while it is open gives the same job and changes nothing.
  EXPECT_EQ(h.result("generateTLDR", params), job);
  EXPECT_TRUE(h.events.empty());
  EXPECT_EQ(h.call("generateTLDR", {{"id", 404}})["error"],
            (Json{{"code", "not_found"}, {"message", "transcript not found"}}));

  h.tick();
  EXPECT_EQ(h.job(job["id"]).stage, Stage::Summarizing);
  // The step above entered summarizing, and 13 more finish it, the same length as for the seeded
  // job.
  h.tick(13);
  h.engine.with_state([](DemoState& s) {
    for (const auto& item : s.library) {
      if (item.view.id != 4) continue;
      // Item 4 has a seeded draft, and that text becomes its TLDR rather than the generic one. The
      // item is updated in place, so the library still has nine.
      EXPECT_EQ(item.view.tldr, item.tldrDraft);
      EXPECT_EQ(item.view.tldrModel, "haiku");
    }
    EXPECT_EQ(s.library.size(), 9u);
    return 0;
  });
}

// Pins the literal text, because the queue test compares against generic_tldr() itself and would
// not notice a change in its wording.
TEST(DemoSim, CannedTldr) {
  EXPECT_EQ(generic_tldr(), "A short overview of the recording.\n\n- The key points follow as a list.");
}

}  // namespace
}  // namespace velmora::demo
