// The application model against an engine the test answers by hand, with
// the clock and timers under the test's control.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "client/client.h"
#include "protocol/records_json.h"
#include "scripted_engine.h"
#include "shell_support.h"

using namespace std::chrono_literals;
using velmora::EngineStatus;
using velmora::Json;
using velmora::Notice;
using velmora::testing::LogCapture;
using velmora::testing::Scripted;

namespace {

// Collects what the model emits, plain notices apart from job notices, each list in arrival order.
// The slots capture `this`, so the object has to stay at one address while the model can emit; a
// copy's lists would not be filled.
struct Notices {
  std::vector<Notice> plain, jobs;
  explicit Notices(velmora::AppModel* m) {
    QObject::connect(m, &velmora::AppModel::notice, [this](const Notice& n) { plain.push_back(n); });
    QObject::connect(m, &velmora::AppModel::jobNotice, [this](const Notice& n) { jobs.push_back(n); });
  }
  // Leaves out the job notices. Comparing the whole list checks the wording, the count and the
  // order at once.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& n : plain) out.push_back(n.message);
    return out;
  }
};

}  // namespace

TEST(ModelHandshake, HelloThenJobsToolsModelsThenSettings) {
  Scripted s;
  LogCapture logs;
  s.model->start_engine();
  // take_methods() also empties the list it returns, so the next call below shows just what the
  // hello answer set off.
  EXPECT_EQ(s.take_methods(), std::vector<std::string>{"hello"});
  EXPECT_EQ(s.model->engine_error().status, EngineStatus::Starting);
  s.reply("hello", {{"protocol", 2}, {"version", "t1"}});
  EXPECT_TRUE(logs.contains("engine ready: version t1, protocol 2"));
  EXPECT_EQ(s.model->engine_error().status, EngineStatus::Ready);
  EXPECT_EQ(s.model->engine_version(), "t1");
  // One hello answer releases three requests together. The settings are not asked for yet, which
  // is why the model is still not ready.
  EXPECT_EQ(s.take_methods(), (std::vector<std::string>{"jobs", "tools", "models"}));
  EXPECT_FALSE(s.model->ready());
}

TEST(ModelHandshake, FollowUpAppliesJobsToolsModelsInOrderWhateverTheArrival) {
  Scripted s;
  s.model->start_engine();
  s.reply("hello", {{"protocol", 2}, {"version", "t1"}});
  s.take_methods();
  // The answers arrive in the reverse of the order they must be applied in: models, then tools,
  // then jobs.
  s.reply("models",
          Json::array({Json{{"alias", "turbo"}, {"sizeMB", 1}, {"speed", 1}, {"accuracy", 1}, {"downloaded", true}}}));
  s.reply("tools", Scripted::tools());
  // Neither is applied before the jobs answer.
  EXPECT_TRUE(s.model->tools().empty());
  EXPECT_TRUE(s.model->models().empty());
  // Holding two of three answers must not move the handshake on, so no reloadSettings has gone out
  // yet.
  EXPECT_TRUE(s.take_methods().empty());
  // The last missing answer releases the held ones as well: one job, three tools and one model are
  // in place after this single reply.
  s.reply("jobs", Json::array({Scripted::job(1, "queued")}));
  EXPECT_EQ(s.model->jobs().size(), 1u);
  EXPECT_EQ(s.model->tools().size(), 3u);
  EXPECT_EQ(s.model->models().size(), 1u);
  // Then the settings; ready only once they are in.
  EXPECT_EQ(s.take_methods(), std::vector<std::string>{"reloadSettings"});
  EXPECT_FALSE(s.model->ready());
  s.reply("reloadSettings", Scripted::settings());
  EXPECT_TRUE(s.model->settings_loaded());
  EXPECT_TRUE(s.model->ready());
}

TEST(ModelHandshake, ProtocolMismatchFailsTheLinkAndSendsNothingMore) {
  Scripted s;
  s.model->start_engine();
  // The app speaks protocol 2. Answering 3 is a valid reply with the wrong number, so this tests
  // the comparison and not the parsing, and the error text has to quote both numbers.
  s.reply("hello", {{"protocol", 3}, {"version", "x"}});
  EXPECT_EQ(s.model->engine_error().status, EngineStatus::Failed);
  EXPECT_EQ(s.model->engine_error().text,
            "This app needs engine protocol 2, but the engine speaks 3. Rebuild the engine and the app from the "
            "same checkout.");
  // The jobs, tools and models requests that normally follow hello must not reach an engine that
  // speaks another protocol.
  EXPECT_EQ(s.methods(), std::vector<std::string>{"hello"});
}

TEST(ModelHandshake, NoAnswerWithinTenSecondsFailsTheLink) {
  Scripted s;
  s.model->start_engine();
  // The two advances add up to exactly 10000 ms: at 9999 the model still waits, and the last
  // millisecond fails the link. That pins the limit as reached at 10 seconds, not after it.
  s.timers->advance(9999ms);
  velmora::testing::settle();
  EXPECT_EQ(s.model->engine_error().status, EngineStatus::Starting);
  s.timers->advance(1ms);
  velmora::testing::settle();
  EXPECT_EQ(s.model->engine_error().text,
            "The engine didn't answer within 10 seconds of starting. The app's log may say why.");
}

TEST(ModelHandshake, AnAnswerReadBeforeTheTimerFiresWins) {
  Scripted s;
  s.model->start_engine();
  // The line is read, but its reply step has not run yet when the timer fires.
  s.model->deliver_line(Json{{"id", s.id_of("hello")}, {"result", {{"protocol", 2}, {"version", "t"}}}}.dump());
  s.timers->advance(10s);
  velmora::testing::settle();
  EXPECT_EQ(s.model->engine_error().status, EngineStatus::Ready);
}

TEST(ModelHandshake, HelloOfAnOlderStartIsIgnored) {
  Scripted s;
  s.model->start_engine();
  // The first engine's answer is read, then a newer start begins before
  // the answer is applied.
  s.model->deliver_line(Json{{"id", s.id_of("hello")}, {"result", {{"protocol", 3}, {"version", "old"}}}}.dump());
  s.model->start_engine();
  velmora::testing::settle();
  EXPECT_EQ(s.model->engine_error().status, EngineStatus::Starting);
  // Each start raises the generation by one, which is what tells an answer to the first start from
  // one to the second.
  EXPECT_EQ(s.model->generation(), 2u);
}

TEST(ModelCalls, HeldBackAddsRunInOrderOnceReady) {
  Scripted s;
  // No engine has been started yet. The queue_ calls keep the work instead of refusing it, and
  // both kinds of add share one queue, so their order survives.
  s.model->queue_add_inputs({"https://a.example/1"});
  s.model->queue_add_from_text("see https://b.example/2");
  EXPECT_EQ(s.model->deferred_count(), 2u);
  s.handshake();
  // handshake() took the methods sent so far, the adds included.
  std::vector<std::string> adds;
  // Searches the sink's full record, since take_methods() would no longer list these requests.
  for (const auto& r : s.sink->requests)
    if (r["method"] == "addInputs" || r["method"] == "addFromText") adds.push_back(r["method"]);
  EXPECT_EQ(adds, (std::vector<std::string>{"addInputs", "addFromText"}));
  EXPECT_EQ(s.last("addInputs")->at("params")["inputs"], Json::array({"https://a.example/1"}));
  // The settings travel inside the request. None were loaded when the add was queued, so they have
  // to be filled in when it is sent, not when it is held back.
  EXPECT_EQ(s.last("addInputs")->at("params")["settings"]["model"], "turbo");
  EXPECT_EQ(s.model->deferred_count(), 0u);
}

TEST(ModelCalls, AnAddWhileTheLinkHasFailedSaysSo) {
  Scripted s;
  Notices n(s.model.get());
  s.model->start_engine();
  s.reply("hello", {{"protocol", 3}, {"version", "x"}});
  s.model->queue_add_inputs({"https://a.example/1"});
  // With the link failed the add is not kept for later: the queue stays empty and the user is told
  // at once.
  EXPECT_EQ(s.model->deferred_count(), 0u);
  ASSERT_EQ(n.plain.size(), 1u);
  // rfind with position 0 is a prefix test. The notice is a fixed opening followed by the link's
  // own error text, so the user sees the cause and not just the refusal.
  EXPECT_EQ(n.plain[0].message.rfind("The engine isn't running: This app needs engine protocol 2", 0), 0u);
}

TEST(ModelCalls, UserActionsWithoutAnEngine) {
  Scripted s;
  Notices n(s.model.get());
  // Of these four calls, the context answer and the announced tool check each raise a notice. The
  // silent check and the models call raise none, which gives the two texts expected below.
  s.model->answer_context(3, true);
  s.model->refresh_tools(false);  // background: silent
  s.model->load_models();
  s.model->refresh_tools(true);
  ASSERT_EQ(n.texts(), (std::vector<std::string>{"The engine stopped. Starting it again…",
                                                 "The engine stopped. Starting it again…"}));
  EXPECT_TRUE(s.sink->requests.empty());

  // A failed link: nothing restarts, so the text says what is wrong.
  s.model->start_engine();
  s.reply("hello", {{"protocol", 3}, {"version", "x"}});
  // Clears the two earlier notices so that the count below belongs to the cancel alone.
  n.plain.clear();
  s.model->cancel_job(1);
  ASSERT_EQ(n.plain.size(), 1u);
  EXPECT_EQ(n.plain[0].message.rfind("The engine isn't running: ", 0), 0u);
}

TEST(ModelCalls, SettingsCarryingRequestBeforeSettingsSendsNothing) {
  Scripted s;
  Notices n(s.model.get());
  s.model->start_engine();
  s.reply("hello", {{"protocol", 2}, {"version", "t"}});
  s.take_methods();
  // The engine has answered hello but the settings are still missing. Unlike queue_add_inputs(),
  // these direct calls do not wait: each gives its own notice and sends nothing, as a request
  // without settings would be incomplete.
  s.model->add_inputs({"https://a.example/1"});
  s.model->generate_tldr(4);
  EXPECT_EQ(n.texts(), (std::vector<std::string>{"The settings haven't loaded yet. Try again in a moment.",
                                                 "The settings haven't loaded yet. Try again in a moment."}));
  EXPECT_TRUE(s.take_methods().empty());
}

TEST(ModelCalls, ErrorsAreShownWithAnUpperCaseFirstCharacter) {
  Scripted s;
  Notices n(s.model.get());
  s.handshake();
  s.model->cancel_job(7);
  EXPECT_EQ(s.last("cancel")->at("params"), Json({{"id", 7}}));
  // Upper-casing works on characters, not bytes: ß grows into the two letters SS, and é, two bytes
  // in UTF-8, becomes É. The error code is not shown, only the message.
  s.fail("cancel", "not_found", "ßtrange: no job 7");
  s.model->report_error("élan");
  // An empty message has no first character to change. It must pass through unharmed, and it still
  // produces a notice.
  s.model->report_error("");
  EXPECT_EQ(n.texts(), (std::vector<std::string>{"SStrange: no job 7", "Élan", ""}));
}

TEST(ModelCalls, StaleRepliesAfterARestartChangeNothing) {
  Scripted s;
  Notices n(s.model.get());
  s.handshake();
  ASSERT_EQ(s.model->tools().size(), 3u);
  // An announced check would tell the user its outcome, so the absence of a notice below shows
  // that the whole reply step was skipped, not just the change to the tools.
  s.model->refresh_tools(true);
  // The answer is read, then the engine is replaced before it is applied.
  s.model->deliver_line(Json{{"id", s.id_of("tools")}, {"result", Json::array()}}.dump());
  s.model->start_engine();
  velmora::testing::settle();
  EXPECT_TRUE(n.plain.empty());
  // The reset emptied nothing but the jobs; the old answer did not land.
  EXPECT_EQ(s.model->tools().size(), 3u);
}

TEST(ModelCalls, AModelsCallWhoseEngineStoppedIsOnlyLogged) {
  Scripted s;
  Notices n(s.model.get());
  LogCapture logs;
  s.handshake();
  // Two calls are left open with different manners: loading models is background work, while
  // answering the context question is something the user did.
  s.model->load_models();
  s.model->answer_context(2, false);
  // While quitting nothing resets the state, so the failures reach their
  // reply steps.
  s.model->set_quitting();
  // The exit fails both open calls. The models call leaves a line in the log and the user's answer
  // leaves the single notice, so the expected list would have two entries if background failures
  // were shown.
  s.model->deliver_exit(1);
  velmora::testing::settle();
  EXPECT_TRUE(logs.contains("a call failed as the engine stopped"));
  EXPECT_EQ(n.texts(), std::vector<std::string>{"The engine stopped. Starting it again…"});
}

TEST(ModelCalls, LocalProvidersOneAtATimeAndAbsentAfterAFailure) {
  Scripted s;
  s.handshake();
  s.model->load_local_providers(true);
  // Asked again while the first request is open, so it is dropped: one request goes out, and one
  // answer ends the loading state.
  s.model->load_local_providers(true);
  EXPECT_EQ(s.take_methods(), std::vector<std::string>{"localProviders"});
  EXPECT_EQ(s.last("localProviders")->at("params"), Json({{"startLmStudio", true}}));
  EXPECT_TRUE(s.model->providers_loading());
  s.fail("localProviders", "internal", "boom");
  EXPECT_FALSE(s.model->providers_loading());
  // After a failure the list is absent rather than empty, which keeps "not known" apart from "none
  // found".
  EXPECT_FALSE(s.model->providers().has_value());
}

TEST(ModelCalls, ReloadAndRecheckBeforeReadyDoesNothing) {
  Scripted s;
  s.model->start_engine();
  s.take_methods();
  // Before the model is ready this call is ignored, not held back. Nothing extra shows up later,
  // and the handshake goes its usual way.
  s.model->reload_and_recheck();
  EXPECT_TRUE(s.take_methods().empty());
  s.reply("hello", {{"protocol", 2}, {"version", "t"}});
  s.take_methods();
  s.reply("jobs", Json::array());
  s.reply("tools", Scripted::tools());
  s.reply("models", Json::array());
  s.reply("reloadSettings", Scripted::settings());
  s.take_methods();
  s.model->reload_and_recheck();
  // Once ready, all three requests go out together, settings first. In the handshake the settings
  // come last and wait for the other answers.
  EXPECT_EQ(s.take_methods(), (std::vector<std::string>{"reloadSettings", "tools", "models"}));
}

TEST(ModelGrouping, NothingToGroupAndAQueuedRequestRunsAfterTheRunningOne) {
  Scripted s;
  Notices n(s.model.get());
  s.handshake();
  s.model->regroup_all();
  EXPECT_EQ(s.last("categorize")->at("params"), Json({{"all", true}, {"model", "claude:sonnet"}}));
  // While one grouping runs, a single further request can wait. The group_new() after it neither
  // adds a second nor lowers the waiting one from all to new transcripts, so just one categorize
  // has been sent so far.
  s.model->regroup_all();  // queued
  s.model->group_new();    // leaves the queued request as it is
  EXPECT_EQ(s.take_methods(), std::vector<std::string>{"categorize"});
  s.fail("categorize", "internal", "no model");
  EXPECT_EQ(n.texts(), std::vector<std::string>{"Couldn't group the library: no model"});
  // The failure still starts the queued one, with its flag.
  EXPECT_EQ(s.take_methods(), std::vector<std::string>{"categorize"});
  EXPECT_EQ(s.last("categorize")->at("params")["all"], true);
  // Zero transcripts grouped is a success with its own text. It ends the queued run too, and since
  // nothing else waits, grouping is no longer running.
  s.reply("categorize", {{"categorized", 0}, {"categories", Json::array()}});
  EXPECT_EQ(n.texts().back(), "Nothing to group");
  EXPECT_FALSE(s.model->grouping_running());

  s.model->group_new();
  s.reply("categorize", {{"categorized", 3}, {"categories", Json::array({"a"})}});
  // The two texts are the failure and "Nothing to group" from above. Three grouped transcripts add
  // no third one.
  EXPECT_EQ(n.texts().size(), 2u);  // a partial grouping shows nothing
}

TEST(ModelSettings, PatchesGoOneAtATimeAndAnErrorStillAcknowledges) {
  Scripted s;
  Notices n(s.model.get());
  s.handshake();
  velmora::Patch a, b;
  // The patches set different fields, so it can be seen which of them is applied, sent or taken
  // back.
  a.tldr = true;
  b.language = "de";
  s.model->change_settings(a);
  s.model->change_settings(b);
  velmora::testing::settle();
  EXPECT_EQ(s.take_methods(), std::vector<std::string>{"updateSettings"});
  EXPECT_EQ(s.last("updateSettings")->at("params"), Json({{"patch", {{"tldr", true}}}}));
  // Both changes show at once although just the first was sent: the effective settings are the
  // engine's settings with the unanswered patches laid over them.
  EXPECT_TRUE(s.model->effective_settings()->tldr);
  EXPECT_EQ(s.model->effective_settings()->language, "de");
  // An error ends the first patch as an answer would. Its change is taken back, so tldr is false
  // again, and the second patch is sent; a failure that left the patch open would block every
  // later change.
  s.fail("updateSettings", "invalid", "bad value");
  EXPECT_EQ(n.texts(), std::vector<std::string>{"Bad value"});
  EXPECT_FALSE(s.model->effective_settings()->tldr);
  EXPECT_EQ(s.take_methods(), std::vector<std::string>{"updateSettings"});
  // The request holds the changed field alone, not the failed tldr.
  EXPECT_EQ(s.last("updateSettings")->at("params"), Json({{"patch", {{"language", "de"}}}}));
}

TEST(ModelEvents, JobUpdatesReplaceInPlaceAndAppendUnknownIds) {
  Scripted s;
  s.handshake(Json::array({Scripted::job(1, "queued"), Scripted::job(2, "queued")}));
  // The first line ends in a newline and the second does not; both have to be understood.
  s.model->deliver_line(Json{{"event", "job:update"}, {"data", Scripted::job(1, "running")}}.dump() + "\n");
  s.model->deliver_line(Json{{"event", "job:update"}, {"data", Scripted::job(3, "queued")}}.dump());
  velmora::testing::settle();
  // A third update for job 1 has to land in its old place. Index 0 then shows the new title, and
  // job 3, unknown until its update, sits at the end at index 2.
  auto j = Scripted::job(1, "running");
  j["title"] = "Later";
  s.event("job:update", j);
  ASSERT_EQ(s.model->jobs().size(), 3u);
  EXPECT_EQ(s.model->jobs()[0].title, "Later");
  EXPECT_EQ(s.model->jobs()[2].id, 3);
  QSignalSpy jobs_changed(s.model.get(), &velmora::AppModel::jobsChanged);
  // The data of a removal is the bare id, not an object. An id the model does not have leaves the
  // three jobs alone, yet jobsChanged is still emitted once.
  s.event("job:removed", 99);
  EXPECT_EQ(s.model->jobs().size(), 3u);
  EXPECT_EQ(jobs_changed.count(), 1);
  s.event("job:removed", 2);
  EXPECT_EQ(s.model->jobs().size(), 2u);
  QSignalSpy changed(s.model.get(), &velmora::AppModel::changed);
  // An event the model has no use for must not announce a change.
  s.event("files:dropped", Json::array({"/x"}));
  EXPECT_EQ(changed.count(), 0);
  QSignalSpy library(s.model.get(), &velmora::AppModel::libraryChanged);
  // This event carries null data, and the signal must come all the same.
  s.event("library:changed", nullptr);
  EXPECT_EQ(library.count(), 1);
}

TEST(ModelEvents, AFinishedMediaJobAsksForModelsOnce) {
  Scripted s;
  // The job starts out as running, so the first "done" is a change of status and asks for the
  // models. The second "done" changes nothing and must not ask again.
  s.handshake(Json::array({Scripted::job(1, "running", "media", "transcribing")}));
  s.event("job:update", Scripted::job(1, "done"));
  EXPECT_EQ(s.take_methods(), std::vector<std::string>{"models"});
  s.event("job:update", Scripted::job(1, "done"));
  EXPECT_TRUE(s.take_methods().empty());
  // A speech model finished downloading.
  s.event("job:update", Scripted::job(2, "running", "media", "model"));
  s.event("job:update", Scripted::job(2, "running", "media", "downloading"));
  EXPECT_EQ(s.take_methods(), std::vector<std::string>{"models"});
}

TEST(ModelEvents, JobNoticesAreMutedExactlyWhileTheTranscribePageIsVisible) {
  Scripted s;
  Notices n(s.model.get());
  s.handshake(Json::array({Scripted::job(1, "running"), Scripted::job(2, "running")}));
  // The page counts as visible from the start, without a call to set_transcribe_visible().
  EXPECT_TRUE(s.model->job_notices_muted());
  s.event("job:update", Scripted::job(1, "failed"));
  EXPECT_TRUE(n.jobs.empty());
  // The muted failure of job 1 is dropped, not saved up: after this call exactly one notice
  // arrives, the one for job 2.
  s.model->set_transcribe_visible(false);
  auto done = Scripted::job(2, "done");
  done["libraryId"] = 40;
  s.event("job:update", done);
  ASSERT_EQ(n.jobs.size(), 1u);
  EXPECT_EQ(n.jobs[0].title, "Talk 2 is transcribed");
  EXPECT_EQ(n.jobs[0].identity, "job-2");
  EXPECT_EQ(n.jobs[0].action_label, "Show Transcript");
  QSignalSpy ws(s.model.get(), &velmora::AppModel::workspaceEvent);
  // Runs the button's action as a click would. The event's second argument is the libraryId set
  // above, 40, and not the job's id, 2.
  n.jobs[0].action();
  ASSERT_EQ(ws.count(), 1);
  EXPECT_EQ(ws.at(0).at(1).toLongLong(), 40);
}

TEST(ModelExit, LossReportWithReAddAndRestartAfterHalfASecond) {
  Scripted s;
  Notices n(s.model.get());
  LogCapture logs;
  // Of these three jobs the queued one and the running one are unfinished. The finished one is not
  // lost, so the report counts 2.
  s.handshake(Json::array({Scripted::job(1, "queued"), Scripted::job(2, "running"), Scripted::job(3, "done")}));
  // No exit code stands for an engine that was killed by a signal, and the log line says so. The 1
  // in it is the generation.
  s.model->deliver_exit(std::nullopt);
  EXPECT_TRUE(logs.contains("engine 1 exited (killed by a signal)"));
  ASSERT_EQ(n.plain.size(), 1u);
  EXPECT_EQ(n.plain[0].message, "The engine stopped. 2 jobs were lost; add them again.");
  EXPECT_EQ(n.plain[0].action_label, "Re-add");
  // The status turns to Starting right away, while the restart itself waits: 499 ms leave the
  // generation at 1, and the 500th raises it to 2.
  EXPECT_EQ(s.model->engine_error().status, EngineStatus::Starting);
  s.timers->advance(499ms);
  EXPECT_EQ(s.model->generation(), 1u);
  s.timers->advance(1ms);
  EXPECT_EQ(s.model->generation(), 2u);
  EXPECT_EQ(s.take_methods(), std::vector<std::string>{"hello"});
  // Re-add queues the inputs of the lost jobs until the new engine is ready.
  n.plain[0].action();
  EXPECT_EQ(s.model->deferred_count(), 1u);
}

TEST(ModelExit, TheSixthStopWithinAMinuteIsNotRestartedAndTryAgainClearsTheHistory) {
  Scripted s;
  Notices n(s.model.get());
  s.handshake();
  // Each round is one stop and one restart after 500 ms, so the generation climbs from 2 to 6.
  // These engines never answer hello, and their stops count all the same.
  for (int i = 0; i < 5; ++i) {
    s.model->deliver_exit(1);
    s.timers->advance(500ms);
    ASSERT_EQ(s.model->engine_error().status, EngineStatus::Starting) << i;
    ASSERT_EQ(s.model->generation(), static_cast<uint64_t>(i + 2));
  }
  EXPECT_TRUE(n.plain.empty());  // no unfinished jobs: no report
  // The sixth stop comes 2.5 seconds into the test's clock, well inside the minute, and it goes
  // over the limit of five.
  s.model->deliver_exit(1);
  EXPECT_EQ(s.model->engine_error().status, EngineStatus::Failed);
  EXPECT_EQ(s.model->engine_error().text,
            "The engine stopped more than 5 times in a minute. The app's log has its errors.");
  // Twice the restart delay passes, and the generation stays at 6: the failure is final until
  // someone acts.
  s.timers->advance(1s);
  EXPECT_EQ(s.model->generation(), 6u);
  s.model->restart_by_hand();
  EXPECT_EQ(s.model->generation(), 7u);
  // This stop is also within the same minute. It is met with a normal restart because starting by
  // hand emptied the history; with the old stops still counted the link would fail again.
  s.model->deliver_exit(1);
  EXPECT_EQ(s.model->engine_error().status, EngineStatus::Starting);
}

TEST(ModelExit, AnEngineThatStopsWhileQuittingIsNeitherReportedNorRestarted) {
  Scripted s;
  Notices n(s.model.get());
  // A running job would normally be reported as lost, so the empty notice list below shows that
  // quitting suppresses the report.
  s.handshake(Json::array({Scripted::job(1, "running")}));
  s.model->set_quitting();
  s.model->deliver_exit(0);
  // Waits past the 500 ms restart delay, so a restart that was planned would have happened by now.
  s.timers->advance(1s);
  EXPECT_TRUE(n.plain.empty());
  EXPECT_EQ(s.model->generation(), 1u);
}

TEST(ModelCalls, AddInputsShowsWhatWasAddedOrWhatFailed) {
  Scripted s;
  Notices n(s.model.get());
  s.handshake();
  // The second argument is the noun used in the notice: "file" gives "2 files". Without it the
  // text speaks of links, and a count of one stays singular.
  s.model->queue_add_inputs({"/a.mp3", "/b.mp3"}, "file");
  s.reply("addInputs", Json::array({Scripted::job(1, "queued"), Scripted::job(2, "queued")}));
  ASSERT_EQ(n.plain.size(), 1u);
  EXPECT_EQ(n.plain[0].message, "Added 2 files to the queue");
  EXPECT_EQ(n.plain[0].action_label, "Show Queue");
  s.model->add_inputs({"https://x.example/1"});
  s.reply("addInputs", Json::array({Scripted::job(3, "queued")}));
  EXPECT_EQ(n.plain[1].message, "Added 1 link to the queue");
  s.model->add_inputs({"https://x.example/2"});
  s.fail("addInputs", "invalid", "not a link");
  // A failed add puts the input in front of the engine's message, which then keeps its lower-case
  // start, unlike the errors that stand alone.
  EXPECT_EQ(n.plain[2].message, "https://x.example/2: not a link");
}

// An unreadable settings file: the engine answers reloadSettings with an
// error and goes on with its current settings, which the app then uses.
TEST(ModelCalls, AnUnreadableSettingsFileFallsBackToTheEnginesSettings) {
  Scripted s;
  Notices n(s.model.get());
  s.model->start_engine();
  s.reply("hello", Json{{"protocol", 2}, {"version", "t1"}});
  s.reply("jobs", Json::array());
  s.reply("tools", Scripted::tools());
  s.reply("models", Json::array());
  s.take_methods();
  // Only this request fails; jobs, tools and models are already in. The notice comes at once, but
  // the model is not ready until the plain settings request has been answered too.
  s.fail("reloadSettings", "internal", "invalid character 'o' looking for beginning of object key string");
  EXPECT_FALSE(s.model->ready());
  EXPECT_EQ(s.take_methods(), std::vector<std::string>{"settings"});
  ASSERT_EQ(n.plain.size(), 1u);
  EXPECT_EQ(n.plain[0].message,
            "Couldn't read the settings file (invalid character 'o' looking for beginning of object key string). "
            "The current settings stay in use; changing one writes a new file.");
  s.reply("settings", Scripted::settings());
  EXPECT_TRUE(s.model->ready());
  ASSERT_TRUE(s.model->effective_settings());
  // Work held back for the settings goes out now.
  s.model->queue_add_inputs({"/a.mp3"}, "file");
  EXPECT_EQ(s.take_methods(), std::vector<std::string>{"addInputs"});
}

// The engine takes only links written out in full from pasted text.
TEST(ModelCalls, PastedTextWithNoFullLinkIsNeverReportedAsAdded) {
  Scripted s;
  Notices n(s.model.get());
  s.handshake();
  // Links without their scheme go in as the link entry sends them.
  s.model->queue_add_from_text("example.com/pasted  www.example.org/b");
  s.reply("addFromText", Json::array());
  ASSERT_EQ(s.take_methods(), (std::vector<std::string>{"addFromText", "addInputs"}));
  EXPECT_EQ(s.last("addInputs")->at("params").at("inputs"),
            Json::array({"https://example.com/pasted", "https://www.example.org/b"}));
  s.reply("addInputs", Json::array({Scripted::job(1, "queued"), Scripted::job(2, "queued")}));
  // One notice for two requests: the empty first answer stays silent because the second request is
  // still to report.
  ASSERT_EQ(n.plain.size(), 1u);
  EXPECT_EQ(n.plain[0].message, "Added 2 links to the queue");
  // Prose, or a piece that is no link: nothing was queued, and it says so.
  for (const char* text : {"see example.com/x for more", "nothing to see here"}) {
    SCOPED_TRACE(text);
    s.model->queue_add_from_text(text);
    s.reply("addFromText", Json::array());
    EXPECT_EQ(s.take_methods(), std::vector<std::string>{"addFromText"});
    EXPECT_EQ(n.plain.back().message, "No links on the clipboard");
  }
  // What the engine found is reported as before.
  s.model->queue_add_from_text("watch https://x.example/1 now");
  s.reply("addFromText", Json::array({Scripted::job(3, "queued")}));
  // A non-empty answer settles the matter, and no addInputs follows.
  EXPECT_EQ(s.take_methods(), std::vector<std::string>{"addFromText"});
  EXPECT_EQ(n.plain.back().message, "Added 1 link to the queue");
}

TEST(ModelEvents, JobNoticeButtonsFollowTheirKind) {
  Scripted s;
  Notices n(s.model.get());
  s.handshake(Json::array({Scripted::job(1, "running"), Scripted::job(2, "running")}));
  s.model->set_transcribe_visible(false);
  auto failed = Scripted::job(1, "failed");
  // The job's own error becomes the body of the notice, under a title made from the job's name.
  failed["error"] = "download failed";
  s.event("job:update", failed);
  s.event("job:update", Scripted::job(2, "confirm"));
  ASSERT_EQ(n.jobs.size(), 2u);
  EXPECT_EQ(n.jobs[0].title, "Talk 1 failed");
  EXPECT_EQ(n.jobs[0].message, "download failed");
  EXPECT_EQ(n.jobs[0].action_label, "Show Queue");
  EXPECT_EQ(n.jobs[1].title, "Already in your library");
  EXPECT_EQ(n.jobs[1].action_label, "Transcribe Again");
  // Empties the list so that the request below can only come from the click.
  s.take_methods();
  n.jobs[1].action();
  EXPECT_EQ(s.take_methods(), std::vector<std::string>{"confirm"});
  EXPECT_EQ(s.last("confirm")->at("params"), Json({{"id", 2}}));
}

TEST(ModelCalls, AnAnnouncedToolCheckSaysWhatIsStillMissingThenLooksForProviders) {
  Scripted s;
  Notices n(s.model.get());
  s.handshake();
  s.model->refresh_tools(true);
  // tools(false) reports claude as not found. The check names the missing tool and then looks for
  // local providers without asking for LM Studio to be started.
  s.reply("tools", Scripted::tools(false));
  ASSERT_EQ(n.texts().size(), 1u);
  EXPECT_EQ(n.texts()[0], "claude is still not installed.");
  EXPECT_EQ(s.take_methods(), (std::vector<std::string>{"tools", "localProviders"}));
  EXPECT_EQ(s.last("localProviders")->at("params"), Json({{"startLmStudio", false}}));
  s.model->refresh_tools(true);
  s.reply("tools", Scripted::tools(true));
  EXPECT_EQ(n.texts()[1], "All selected tools found. The queue continues.");
}

TEST(ModelCalls, OperationsHeldUntilTheSettingsHaveLoadedRunInOrder) {
  Scripted s;
  std::vector<int> ran;
  // Nothing is started yet, so both functions and the tldr request are held until the handshake
  // brings the settings.
  s.model->run_when_settings_loaded([&] { ran.push_back(1); });
  s.model->generate_tldr_when_settings_loaded(9);
  s.model->run_when_settings_loaded([&] { ran.push_back(2); });
  s.handshake();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  const Json* tldr = s.last("generateTLDR");
  ASSERT_NE(tldr, nullptr);
  EXPECT_EQ(tldr->at("params")["id"], 9);
  // With the settings loaded the function runs inside the call, so its result can be checked on
  // the next line.
  s.model->run_when_settings_loaded([&] { ran.push_back(3); });
  EXPECT_EQ(ran.back(), 3);
}

TEST(ModelGrouping, NewTranscriptsAreGroupedOnlyWithThePreferenceAndTheProvidersTool) {
  bool auto_group = false;
  // Captures the flag by reference, so the model asks for the preference's current value each time
  // and setting auto_group below takes effect.
  auto grouped = [&] { return auto_group; };
  {
    Scripted s(grouped);
    s.handshake(Json::array({Scripted::job(1, "running")}));
    s.event("job:update", Scripted::job(1, "done"));
    auto m = s.take_methods();
    EXPECT_EQ(std::count(m.begin(), m.end(), "categorize"), 0);
  }
  auto_group = true;
  {
    // The handshake's refresh groups at once; claude is found.
    Scripted s(grouped);
    s.handshake();
    // Compares whole requests, so this checks the parameters too: new transcripts only, the
    // configured model, and exactly one such request.
    EXPECT_EQ(std::count(s.sink->requests.begin(), s.sink->requests.end(),
                         Json{{"id", s.id_of("categorize")},
                              {"method", "categorize"},
                              {"params", {{"all", false}, {"model", "claude:sonnet"}}}}),
              1);
  }
  {
    // Without a found claude, nothing is grouped.
    Scripted s(grouped);
    // The handshake is answered step by step here because the tools answer has to say that claude
    // is missing.
    s.model->start_engine();
    s.reply("hello", {{"protocol", 2}, {"version", "t"}});
    s.reply("jobs", Json::array());
    s.reply("tools", Scripted::tools(false));
    s.reply("models", Json::array());
    s.reply("reloadSettings", Scripted::settings());
    // id_of() gives -1 when no such request was sent.
    EXPECT_EQ(s.id_of("categorize"), -1);
  }
}

TEST(ModelCalls, TwoToolsAnswersOfOneGenerationKeepTheLater) {
  Scripted s;
  s.handshake();
  s.model->refresh_tools(false);
  // The id is taken before the second request goes out, as id_of("tools") then returns the newer
  // one.
  const auto first = s.id_of("tools");
  s.model->refresh_tools(false);
  const auto second = s.id_of("tools");
  Json one = Json::array({Scripted::tools()[0]});
  // Both answers are read before either is applied. The first lists three tools and the second
  // one, so a size of 1 shows that the later answer won.
  s.model->deliver_line(Json{{"id", first}, {"result", Scripted::tools()}}.dump());
  s.model->deliver_line(Json{{"id", second}, {"result", one}}.dump());
  velmora::testing::settle();
  ASSERT_EQ(s.model->tools().size(), 1u);
  EXPECT_EQ(s.model->tools()[0].name, "yt-dlp");
}

TEST(ModelEvents, AnEventAfterTheModelIsGoneIsDiscarded) {
  Scripted s;
  s.handshake();
  // Holding the client keeps it alive past the model, as a reader still busy with a line would, so
  // events can arrive with nobody left to receive them.
  std::shared_ptr<velmora::Client> client = s.model->request_client();
  ASSERT_TRUE(client);
  s.model.reset();
  client->on_line(Json{{"event", "job:update"}, {"data", Scripted::job(1, "done")}}.dump());
  // An event with no data field at all goes down the same path.
  client->on_line(R"({"event":"library:changed"})");
  velmora::testing::settle();
  // There is no state left to compare. The test passes if handling the events does not crash.
  SUCCEED();
}
