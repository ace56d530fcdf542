// The library methods end to end, on a library seeded by importing
// transcript files through the engine itself.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "engine_process.h"
#include "temp_env.h"

namespace server_test {
namespace {

// Keeps the order in which the members are listed, so comparing with a vector checks the order of
// the keys as well as their names.
std::vector<std::string> keys_of(const Value& v) {
  std::vector<std::string> out;
  for (const auto& m : v.members()) out.push_back(m.key);
  return out;
}

// The reference points into v, or to a shared null value when there is no result. Callers that
// pass a temporary must copy the value within the same statement, as the tests do with "Value x =
// result_of(parse(...))".
const Value& result_of(const Value& v) {
  static const Value none;
  const Value* r = v.find("result");
  return r ? *r : none;
}

// Gives each test its own folders, its own engine and three imported transcripts. The order of the
// members matters: db and settings are built from env, and e comes after env so that the engine is
// stopped before the environment is destroyed.
class ServerLibrary : public ::testing::Test {
 protected:
  velmora_test::TempEnv env;
  std::string db = env.path("data/library.db");
  std::string settings = env.path("conf/settings.json");
  std::unique_ptr<EngineProcess> e;
  // Starts well above the small ids that tests write by hand (1, 2, 3, 50), so a counted request
  // never shares an id with one of those.
  int64_t next_id = 100;

  // A missing response is recorded as a failure without ending the test, and an empty string is
  // returned. An error response counts as an answer, so callers have to look for "result" or
  // "error" themselves.
  std::string call(std::string_view method, std::string_view params = {}) {
    auto r = e->call(next_id++, method, params);
    EXPECT_TRUE(r) << method;
    return r.value_or("");
  }

  void SetUp() override {
    std::string in = env.path("in");
    // The timed transcript: its link already carries t=5s between two other parameters, and its
    // paragraphs start at 0 and 10 seconds. Of the three it has the oldest date, so it comes last
    // in the lists.
    velmora_test::write_file(in + "/alpha.md",
                             "# Alpha talk\n\n"
                             "- **Source:** https://www.youtube.com/watch?v=abc&t=5s&x=1\n"
                             "- **Channel:** Alpha Channel\n"
                             "- **Duration:** 00:01:05\n"
                             "- **Language:** en\n"
                             "- **Transcribed:** 2024-01-01\n\n"
                             "## Transcript\n\n"
                             "**[00:00:00]** Hello alpha world.\n\n"
                             "**[00:00:10]** Second paragraph about rivers.\n");
    // No time marks, and a link that is not a YouTube one. "Rivers" has a capital here, while the
    // search test asks for it in lower case.
    velmora_test::write_file(in + "/beta.md",
                             "# Beta notes\n\n"
                             "- **Source:** https://example.com/beta\n"
                             "- **Transcribed:** 2024-02-01\n\n"
                             "## Transcript\n\n"
                             "Rivers and mountains.\n");
    // The title holds U+2028, a line separator that JSON allows unescaped, and the source is plain
    // words, not a link. The hex escape ends before "line" because "l" is not a hex digit.
    velmora_test::write_file(in + "/gamma.txt",
                             "Gamma\xE2\x80\xA8line\n"
                             "Source: notes from a meeting\n"
                             "Transcribed: 2024-03-01\n\n"
                             "Nothing about water here.\n");
    e = std::make_unique<EngineProcess>(std::vector<std::string>{"-db", db, "-settings", settings},
                                        env.path("stderr.txt"));
    std::string inputs = "[\"" + in + "/alpha.md\",\"" + in + "/beta.md\",\"" + in + "/gamma.txt\"]";
    auto added =
        e->call(1, "addInputs", "{\"inputs\":" + inputs + ",\"settings\":" + settings_json(env.path("out")) + "}");
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on a
    // half-seeded library.
    ASSERT_TRUE(added);
    ASSERT_EQ(parse(*added).find("result")->elements().size(), 3u) << *added;
    // Each import ends with "library:changed".
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(e->wait_for([](const std::string& l) { return is_event(l, "library:changed"); }, 20s))
          << e->stderr_text();
  }

  int64_t id_of(const std::string& title) {
    // The parsed page needs a name: the loop below walks a reference into it, and a temporary
    // would be gone before the first round.
    Value page = parse(call("recent"));
    for (const auto& item : result_of(page).find("items")->elements())
      if (item.string_member("title") == title) return item.find("id")->as_int().value_or(0);
    ADD_FAILURE() << "no transcript " << title;
    return 0;
  }

  // Takes the first matching event off the queue. Each success therefore stands for one event, and
  // a later call needs another one.
  bool event_within(std::string_view name, std::chrono::milliseconds t) {
    return e->wait_for([&](const std::string& l) { return is_event(l, name); }, t).has_value();
  }
};

TEST_F(ServerLibrary, RecentSearchAndTranscript) {
  // An offset below zero is treated like zero: all three transcripts come back.
  std::string line = call("recent", R"({"offset":-5})");
  // The U+2028 of the third title is escaped on the wire.
  EXPECT_EQ(line.find("\xE2\x80\xA8"), std::string::npos);
  // This looks at the raw line, where the escape is still visible; parsing turns it back into the
  // character, as the title check below shows.
  EXPECT_NE(line.find("Gamma\\u2028line"), std::string::npos) << line;
  Value page = result_of(parse(line));
  EXPECT_EQ(keys_of(page), (std::vector<std::string>{"total", "items"}));
  EXPECT_EQ(page.find("total")->as_int(), 3);
  auto& items = page.find("items")->elements();
  ASSERT_EQ(items.size(), 3u);
  // Newest first by the date in the file: March, February, January. The order of import was the
  // opposite.
  EXPECT_EQ(items[0].string_member("title"), "Gamma\xE2\x80\xA8line");
  EXPECT_EQ(items[1].string_member("title"), "Beta notes");
  EXPECT_EQ(items[2].string_member("title"), "Alpha talk");
  EXPECT_EQ(keys_of(items[2]), (std::vector<std::string>{"id", "title", "channel", "language", "source", "sourceKind",
                                                         "durationS", "transcribed", "hasTldr", "category"}));
  // A file's date is read as noon, local time.
  EXPECT_EQ(items[2].string_member("transcribed")->substr(0, 19), "2024-01-01T12:00:00");
  // 00:01:05 in the file is 60 + 5 = 65 seconds.
  EXPECT_EQ(items[2].find("durationS")->as_double(), 65.0);
  EXPECT_EQ(items[2].string_member("sourceKind"), "import");

  // An offset past the end is no error: the total still counts the whole library and only the
  // items are empty.
  Value past = result_of(parse(call("recent", R"({"offset":10})")));
  EXPECT_EQ(past.find("total")->as_int(), 3);
  EXPECT_TRUE(past.find("items")->elements().empty());

  Value found = result_of(parse(call("search", R"({"q":"rivers","seq":1})")));
  EXPECT_EQ(keys_of(found), (std::vector<std::string>{"total", "matched", "terms", "hits"}));
  EXPECT_EQ(found.find("total")->as_int(), 3);
  // Alpha and beta mention rivers and gamma does not, so 2 of the 3 match; total stays the size of
  // the library.
  EXPECT_EQ(found.find("matched")->as_int(), 2);
  EXPECT_EQ(found.find("terms")->encode(), R"([{"text":"rivers","exact":false}])");
  ASSERT_EQ(found.find("hits")->elements().size(), 2u);
  auto hit_keys = keys_of(found.find("hits")->elements()[0]);
  // Only the number of keys and the last two names are checked here: the match details follow ten
  // others, as many as a recent item has.
  ASSERT_EQ(hit_keys.size(), 12u);
  EXPECT_EQ(hit_keys[10], "snippet");
  EXPECT_EQ(hit_keys[11], "matches");

  int64_t alpha = id_of("Alpha talk");
  Value t = result_of(parse(call("transcript", "{\"id\":" + std::to_string(alpha) + "}")));
  EXPECT_EQ(keys_of(t), (std::vector<std::string>{"id", "title", "source", "sourceKind", "channel", "uploaded",
                                                  "durationS", "language", "model", "transcribed", "filePath", "timed",
                                                  "paragraphs", "tldr", "tldrModel", "youTube"}));
  EXPECT_TRUE(t.find("timed")->as_bool());
  EXPECT_TRUE(t.find("youTube")->as_bool());
  // The time mark before each paragraph becomes its start in seconds and is gone from the text.
  EXPECT_EQ(t.find("paragraphs")->encode(),
            R"([{"startS":0,"text":"Hello alpha world."},{"startS":10,"text":"Second paragraph about rivers."}])");
  // The path is that of the imported file itself, not of a copy in the output folder.
  EXPECT_EQ(t.string_member("filePath"), env.path("in") + "/alpha.md");

  Value entries = result_of(parse(call("indexEntries")));
  ASSERT_EQ(entries.elements().size(), 3u);
  // The entries are in the same order as the recent list, so index 2 is alpha. The excerpt joins
  // its paragraphs with a space.
  EXPECT_EQ(entries.elements()[2].string_member("excerpt"), "Hello alpha world. Second paragraph about rivers.");
}

// The palette reads the index in brief slices; together they are the whole
// index in the same order, and a slice past the end is empty.
TEST_F(ServerLibrary, IndexEntriesInBriefSlices) {
  Value whole = result_of(parse(call("indexEntries")));
  ASSERT_EQ(whole.elements().size(), 3u);
  std::vector<std::string> ids, slices;
  for (const auto& v : whole.elements()) ids.push_back(v.find("id")->encode());
  // With a limit of 2 over three entries, offset 0 gives two, offset 2 gives one and offset 3
  // none. Joined, the slices must equal the whole list, with no entry missing or doubled.
  for (int offset : {0, 2, 3}) {
    Value part = result_of(
        parse(call("indexEntries", R"({"offset":)" + std::to_string(offset) + R"(,"limit":2,"brief":true})")));
    ASSERT_TRUE(part.is_array()) << offset;
    EXPECT_EQ(part.elements().size(), offset == 0 ? 2u : offset == 2 ? 1u : 0u);
    for (const auto& v : part.elements()) {
      slices.push_back(v.find("id")->encode());
      // Brief entries keep all their keys; only the long texts are emptied, so a reader can treat
      // both forms alike.
      EXPECT_EQ(keys_of(v), keys_of(whole.elements()[0]));
      EXPECT_EQ(v.string_member("excerpt"), "");
      EXPECT_EQ(v.string_member("tldr"), "");
      EXPECT_FALSE(v.string_member("title")->empty());
    }
  }
  EXPECT_EQ(slices, ids);
  // A slice without brief keeps its excerpts.
  Value last = result_of(parse(call("indexEntries", R"({"offset":2,"limit":5})")));
  ASSERT_EQ(last.elements().size(), 1u);
  // A limit beyond the end is cut to what is there, and the entry is the same, byte for byte, as
  // in the whole index.
  EXPECT_EQ(last.elements()[0].encode(), whole.elements()[2].encode());
}

TEST_F(ServerLibrary, OvertakenSearchIsStale) {
  // A newer number first, then an older one: the older one never runs.
  e->send(R"({"id":1,"method":"search","params":{"q":"rivers","seq":5}})");
  // Waiting for this answer makes sure that number 5 has been handled before the older number 4 is
  // sent.
  ASSERT_TRUE(e->response(1));
  auto stale = e->call(2, "search", R"({"q":"rivers","seq":4})");
  EXPECT_EQ(stale, R"({"id":2,"error":{"code":"stale","message":"a newer search was started"}})");
  // An equal number is accepted.
  auto again = e->call(3, "search", R"({"q":"rivers","seq":5})");
  ASSERT_TRUE(again);
  EXPECT_NE(again->find("\"result\""), std::string::npos);
}

TEST_F(ServerLibrary, ExportAndSourceTarget) {
  std::string alpha = std::to_string(id_of("Alpha talk"));
  Value md = result_of(parse(call("exportText", "{\"id\":" + alpha + ",\"format\":\"md\",\"timestamps\":true}")));
  // The file name comes from the title in lower case, with a hyphen for the space.
  EXPECT_EQ(md.string_member("filename"), "alpha-talk.md");
  EXPECT_NE(md.string_member("content")->find("**[00:00:10]** Second paragraph"), std::string::npos);
  Value txt = result_of(parse(call("exportText", "{\"id\":" + alpha + ",\"format\":\"txt\"}")));
  EXPECT_EQ(txt.string_member("filename"), "alpha-talk.txt");
  // Without the "timestamps" member the text is exported without time marks, although this
  // transcript has them.
  EXPECT_EQ(txt.string_member("content")->find("[00:00"), std::string::npos);
  EXPECT_NE(call("exportText", "{\"id\":" + alpha + ",\"format\":\"pdf\"}")
                .find(R"("error":{"code":"invalid","message":"unknown export format \"pdf\""})"),
            std::string::npos);
  // Called with a fixed id instead of through the counting helper, so that the whole response line
  // can be compared.
  auto bad = e->call(50, "exportText", "{\"id\":" + alpha + ",\"format\":\"\"}");
  EXPECT_EQ(bad, R"({"id":50,"error":{"code":"invalid","message":"unknown export format \"\""}})");

  // Returns the raw response, so the checks below see the link exactly as it is escaped on the
  // wire.
  auto at = [&](const std::string& id, int s) {
    return call("sourceTarget", "{\"id\":" + id + ",\"atSeconds\":" + std::to_string(s) + "}");
  };
  EXPECT_NE(at(alpha, 42).find(
                R"("result":{"kind":"url","value":"https://www.youtube.com/watch?v=abc\u0026x=1\u0026t=42s"})"),
            std::string::npos)
      << at(alpha, 42);
  // A time before the start is raised to zero.
  EXPECT_NE(at(alpha, -3).find("t=0s\"}"), std::string::npos);
  std::string beta = std::to_string(id_of("Beta notes"));
  // A link to another site is returned unchanged, and the asked time is left out.
  EXPECT_NE(at(beta, 42).find(R"("result":{"kind":"url","value":"https://example.com/beta"})"), std::string::npos);
  std::string gamma = std::to_string(id_of("Gamma\xE2\x80\xA8line"));
  EXPECT_NE(
      at(gamma, 1).find(R"("error":{"code":"internal","message":"the source is not a link or a local recording"})"),
      std::string::npos)
      << at(gamma, 1);
}

TEST_F(ServerLibrary, DeleteUndoAndPurgeWithTheirEvents) {
  std::string beta = std::to_string(id_of("Beta notes"));
  std::string p = "{\"id\":" + beta + "}";
  // Success without data is a "result" of null. The text is searched because result_of would
  // return a null value for an error response as well.
  EXPECT_NE(call("delete", p).find("\"result\":null"), std::string::npos);
  EXPECT_TRUE(event_within("library:changed", 2s));
  EXPECT_EQ(result_of(parse(call("recent"))).find("total")->as_int(), 2);
  // A deleted transcript is hidden at once from lists and lookups, and a second delete finds
  // nothing either, though undo can still bring it back.
  EXPECT_NE(call("transcript", p).find(R"("error":{"code":"not_found","message":"transcript not found"})"),
            std::string::npos);
  EXPECT_NE(call("delete", p).find("\"code\":\"not_found\""), std::string::npos);

  EXPECT_NE(call("undo", p).find("\"result\":null"), std::string::npos);
  EXPECT_TRUE(event_within("library:changed", 2s));
  EXPECT_EQ(result_of(parse(call("recent"))).find("total")->as_int(), 3);
  // Undo of a transcript that is not deleted: not found, and no event.
  EXPECT_NE(call("undo", p).find("\"code\":\"not_found\""), std::string::npos);
  // This works only because the events of the delete and the undo were taken above; one left in
  // the queue would match at once.
  EXPECT_FALSE(event_within("library:changed", 300ms));

  EXPECT_NE(call("delete", p).find("\"result\":null"), std::string::npos);
  EXPECT_TRUE(event_within("library:changed", 2s));
  EXPECT_NE(call("purge", p).find("\"result\":null"), std::string::npos);
  EXPECT_TRUE(event_within("library:changed", 2s));
  // After a purge there is nothing left to undo, and the total stays at 2.
  EXPECT_NE(call("undo", p).find("\"code\":\"not_found\""), std::string::npos);
  EXPECT_EQ(result_of(parse(call("recent"))).find("total")->as_int(), 2);
}

TEST_F(ServerLibrary, SettingsArePersistedAndToolsChangeOnce) {
  Value saved = result_of(parse(call("updateSettings", R"({"patch":{"model":"base","tldr":true}})")));
  EXPECT_EQ(saved.string_member("model"), "base");
  EXPECT_TRUE(saved.find("tldr")->as_bool());
  // The file is read as soon as the response is in, so the settings must be saved before the
  // engine answers.
  auto file = Value::parse(velmora_test::read_file(settings));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->string_member("model"), "base");
  EXPECT_TRUE(file->find("tldr")->as_bool());

  // A refused patch must change neither the file, compared byte for byte, nor the settings the
  // engine holds in memory.
  std::string before = velmora_test::read_file(settings);
  auto bad = call("updateSettings", R"({"patch":{"folder":"relative/dir"}})");
  EXPECT_NE(bad.find("\"code\":\"invalid\""), std::string::npos) << bad;
  EXPECT_EQ(velmora_test::read_file(settings), before);
  EXPECT_EQ(result_of(parse(call("settings"))).string_member("model"), "base");

  // Another writer changes the file; reloadSettings takes it up.
  velmora_test::write_file(settings, "{\"model\":\"small\"}");
  EXPECT_EQ(result_of(parse(call("reloadSettings"))).string_member("model"), "small");

  // The first tools check announces the list, an identical second one not.
  // (The queue may have probed the tools already for the imports.)
  Value tools = result_of(parse(call("tools")));
  ASSERT_EQ(tools.elements().size(), 10u);
  EXPECT_EQ(tools.elements()[0].string_member("name"), "yt-dlp");
  EXPECT_EQ(keys_of(tools.elements()[0]), (std::vector<std::string>{"name", "found", "path", "hint"}));
  size_t changed = 0;
  // Counted over all lines ever read, because the calls in between leave events in the queue and a
  // taken line must still count. Each match adds 1.
  for (auto& l : e->all_lines()) changed += is_event(l, "tools:changed");
  EXPECT_EQ(changed, 1u);
  call("tools");
  // Gives an unwanted second event time to arrive, which would raise the count to 2.
  std::this_thread::sleep_for(200ms);
  changed = 0;
  for (auto& l : e->all_lines()) changed += is_event(l, "tools:changed");
  EXPECT_EQ(changed, 1u);

  // A new program on the search path changes the list again.
  env.add_tool("whisper-cli", "#!/bin/sh\nexit 0\n");
  Value later = result_of(parse(call("tools")));
  EXPECT_TRUE(later.elements()[2].find("found")->as_bool());
  // The program in the test's own bin folder must be the one found, even if the machine has
  // another.
  EXPECT_EQ(later.elements()[2].string_member("path"), env.bin() + "/whisper-cli");
  changed = 0;
  for (auto& l : e->all_lines()) changed += is_event(l, "tools:changed");
  // One event for the first check and one for the new program.
  EXPECT_EQ(changed, 2u);
}

TEST_F(ServerLibrary, SummaryJobsOverTheWire) {
  // A summary program that takes its time, so the job stays running.
  env.add_tool("claude", "#!/bin/sh\nsleep 30\n");
  std::string alpha = std::to_string(id_of("Alpha talk"));
  std::string params = "{\"id\":" + alpha + ",\"settings\":" + settings_json(env.path("out")) + "}";
  Value job = result_of(parse(call("generateTLDR", params)));
  EXPECT_EQ(job.string_member("kind"), "tldr");
  EXPECT_EQ(job.string_member("title"), "Alpha talk");
  std::string id = std::to_string(job.find("id")->as_int().value_or(0));
  // Builds a predicate for wait_for that accepts only updates of this job in the given state. The
  // state is copied into it, so it does not depend on how long the argument lives; id is a local
  // that outlasts every use.
  auto state_is = [&](const std::string& state) {
    return [&, state](const std::string& l) {
      if (!is_event(l, "job:update")) return false;
      Value d = *parse(l).find("data");
      return std::to_string(d.find("id")->as_int().value_or(0)) == id && d.string_member("state") == state;
    };
  };
  ASSERT_TRUE(e->wait_for(state_is("running"), 10s)) << e->stderr_text();
  // Two separate calls are made, one for the text and one for the position. Their ids have the
  // same number of digits, so "result" starts at the same place in both responses.
  EXPECT_EQ(call("hasRunningJob").substr(call("hasRunningJob").find("result")), "result\":true}");
  // The same entry again: the active job, no second one.
  EXPECT_EQ(std::to_string(result_of(parse(call("generateTLDR", params))).find("id")->as_int().value_or(0)), id);
  // Without settings the model name is empty, and the request is refused before any job is made.
  auto bad = call("generateTLDR", "{\"id\":" + alpha + "}");
  EXPECT_NE(bad.find(R"("error":{"code":"invalid","message":"unknown model \"\"")"), std::string::npos) << bad;

  EXPECT_NE(call("cancel", "{\"id\":" + id + "}").find("\"result\":null"), std::string::npos);
  ASSERT_TRUE(e->wait_for(state_is("cancelled"), 10s));
  // A job that has already been cancelled cannot be cancelled again.
  EXPECT_NE(call("cancel", "{\"id\":" + id + "}").find("\"code\":\"internal\""), std::string::npos);
  EXPECT_NE(call("clearFinished").find("\"result\":null"), std::string::npos);
  // The event carries the bare job id instead of an object, so the whole line is compared.
  EXPECT_TRUE(
      e->wait_for([&](const std::string& l) { return l == "{\"event\":\"job:removed\",\"data\":" + id + "}"; }, 5s));
  Value jobs = result_of(parse(call("jobs")));
  for (const auto& j : jobs.elements()) EXPECT_NE(j.string_member("kind"), "tldr");
}

// A dropped "transcript" that never ends (a named pipe no one writes, a
// link to an endless device) fails its job at once with a clear error; the
// queue goes on with the next input.
TEST_F(ServerLibrary, ImportsThatWouldNeverEndFailAndTheQueueGoesOn) {
  // Opening a pipe for reading normally blocks until someone opens it for writing, and here nobody
  // does.
  std::string fifo = env.path("in/pipe.md");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string zero = env.path("in/zero.txt");
  // The link has the name of a text file, but reading it would give zeros without end.
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  std::string delta =
      velmora_test::write_file(env.path("in/delta.md"), "# Delta\n\n## Transcript\n\nThe last words.\n");
  std::string inputs = "[\"" + fifo + "\",\"" + zero + "\",\"" + delta + "\"]";
  Value added =
      parse(call("addInputs", "{\"inputs\":" + inputs + ",\"settings\":" + settings_json(env.path("out")) + "}"));
  ASSERT_EQ(result_of(added).elements().size(), 3u);
  // The expected end of each input, an empty error meaning success. The good file comes last, so
  // it is reached only if the two before it do not hold up the queue.
  std::map<std::string, std::string> want = {
      {fifo, "cannot read input: " + fifo + " is not a regular file"},
      {zero, "cannot read input: " + zero + " is not a regular file"},
      {delta, ""},
  };
  std::map<std::string, std::string> ended;  // input -> error ("" when done)
  // Updates for queued or running states add nothing, so the loop goes on until each of the three
  // inputs has ended. A stuck queue shows up as a wait that runs out after 20 seconds.
  while (ended.size() < want.size()) {
    auto line = e->wait_for([](const std::string& l) { return is_event(l, "job:update"); }, 20s);
    ASSERT_TRUE(line) << e->stderr_text();
    Value job = *parse(*line).find("data");
    std::string state = job.string_member("state").value_or("");
    std::string input = job.string_member("input").value_or("");
    if (!want.count(input)) continue;  // the imports of the set-up
    // The "?" keeps a failure without an error text apart from success, which is recorded as an
    // empty string.
    if (state == "failed") ended[input] = job.string_member("error").value_or("?");
    if (state == "done") ended[input] = "";
  }
  EXPECT_EQ(ended, want);
  // SetUp took the three events of its own imports, so this one belongs to the new file.
  ASSERT_TRUE(event_within("library:changed", 10s));
  EXPECT_NE(id_of("Delta"), 0);
}

TEST_F(ServerLibrary, ModelsAndLinksFromText) {
  Value models = result_of(parse(call("models")));
  ASSERT_FALSE(models.elements().empty());
  EXPECT_EQ(keys_of(models.elements()[0]),
            (std::vector<std::string>{"alias", "sizeMB", "speed", "accuracy", "downloaded"}));
  // The home folder starts without models, so the first one is not there yet.
  EXPECT_FALSE(models.elements()[0].find("downloaded")->as_bool());

  // A saved portal page is not a model; a file with the ggml magic is.
  std::string dir = env.home() + "/.cache/velmora/models/";
  std::string first = models.elements()[0].string_member("alias").value_or("");
  std::string second = models.elements()[1].string_member("alias").value_or("");
  velmora_test::write_file(dir + "ggml-" + first + ".bin", "<html>sign in</html>");
  // The magic number is stored with its lowest byte first, which is why "ggml" reads as "lmgg" in
  // the file. The zeros are built with a count because a plain literal would end at the first of
  // them.
  velmora_test::write_file(dir + "ggml-" + second + ".bin", std::string("lmgg") + std::string(64, '\0'));
  // Asked again of the same engine: files that appear in the folder are noticed without a restart.
  models = result_of(parse(call("models")));
  EXPECT_FALSE(models.elements()[0].find("downloaded")->as_bool());
  EXPECT_TRUE(models.elements()[1].find("downloaded")->as_bool());

  // Text without links is not an error; the result is an empty list.
  auto none = call("addFromText", "{\"text\":\"no links here\",\"settings\":" + settings_json(env.path("out")) + "}");
  EXPECT_NE(none.find("\"result\":[]"), std::string::npos) << none;
  // There are no links here either, yet a relative folder gives an error: the settings are checked
  // even when there is nothing to add.
  auto invalid = call("addFromText", "{\"text\":\"no links\",\"settings\":" + settings_json("relative") + "}");
  EXPECT_NE(invalid.find("\"code\":\"invalid\""), std::string::npos) << invalid;
}

}  // namespace
}  // namespace server_test
