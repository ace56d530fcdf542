/*
 * Drives the demo engine with request lines and checks the answers, the events and the state left
 * behind. All tests but the last go through `Harness`, where `send` returns raw lines and `call`
 * parses them, putting events in `h.events` and returning the response. `with_state` reaches into
 * the engine's state to set up or inspect a case. Requests within a test share one engine, so
 * their order matters. The zone is set before the engine is built, because expected stamps such as
 * 09:14Z hold only when local time is UTC.
 */
#include "demo/engine.h"

#include <gtest/gtest.h>

#include "demo/search.h"
#include "demo_fixture.h"
#include "protocol/records_json.h"

namespace velmora::demo {
namespace {

using testing::Harness;
using testing::ScopedTz;

// Lines are compared as text, so key order and spacing count too. An integer id is echoed,
// negative ones included, even when the method is absent or no string. A string id such as "3" or
// a fraction such as 2.5 is answered under id 0.
TEST(DemoEngineLines, ExactLines) {
  ScopedTz tz("UTC0");
  Harness h;
  struct Case {
    const char* request;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"not json", {R"({"id":0,"error":{"code":"invalid","message":"the line is not a request"}})"}},
      {"[1,2]", {R"({"id":0,"error":{"code":"invalid","message":"the line is not a request"}})"}},
      {R"({"id":"3","method":"hello"})",
       {R"({"id":0,"error":{"code":"invalid","message":"the line is not a request"}})"}},
      {R"({"id":2.5,"method":"hello"})",
       {R"({"id":0,"error":{"code":"invalid","message":"the line is not a request"}})"}},
      {R"({"id":4})", {R"({"id":4,"error":{"code":"invalid","message":"the line is not a request"}})"}},
      {R"({"id":4,"method":12})", {R"({"id":4,"error":{"code":"invalid","message":"the line is not a request"}})"}},
      {R"({"id":7,"method":"nope","params":{}})",
       {R"({"id":7,"error":{"code":"unknown_method","message":"unknown method nope"}})"}},
      {R"({"id":8,"method":"answerContext","params":{"id":1,"allow":true}})",
       {R"({"id":8,"error":{"code":"unknown_method","message":"unknown method answerContext"}})"}},
      {R"({"id":9,"method":"Hello"})",
       {R"({"id":9,"error":{"code":"unknown_method","message":"unknown method Hello"}})"}},
      {R"({"id":1,"method":"hello","params":{}})", {R"({"id":1,"result":{"protocol":2,"version":"demo"}})"}},
      {R"({"id":-5,"method":"hello"})", {R"({"id":-5,"result":{"protocol":2,"version":"demo"}})"}},
      {R"({"id":10,"method":"hasRunningJob","params":null})", {R"({"id":10,"result":true})"}},
      {R"({"id":11,"method":"localProviders","params":{"startLmStudio":true}})",
       {R"({"id":11,"result":[{"provider":"lmstudio","models":["demo/local-model"],"detail":"1 downloaded model"}]})"}},
      {R"({"id":12,"method":"cancel","params":{"id":"1"}})",
       {R"({"id":12,"error":{"code":"invalid","message":"bad id: invalid type: string \"1\", expected i64"}})"}},
      // Events a request causes come before its answer.
      {R"({"id":13,"method":"delete","params":{"id":1}})",
       {R"({"event":"job:update","data":)" + dump_json(write_job([] {
          // The expected job comes from a second seed with the same mode and instant, so its times
          // match the engine's and only the cleared link sets it apart from the seeded record.
          auto s = demo_seed(DemoMode::Normal, testing::fixed_now());
          Job j = s.jobs[5];
          j.libraryId = 0;
          return j;
        }())) +
            "}",
        R"({"event":"library:changed","data":null})", R"({"id":13,"result":null})"}},
  };
  // The cases run in order on one engine. The last one deletes transcript 1, which is why the
  // count below is 8 and not the seeded 9.
  for (const auto& c : cases) EXPECT_EQ(h.send(c.request), c.lines) << c.request;
  // The engine keeps working after all of that.
  EXPECT_EQ(h.result("recent")["total"], 8);
}

TEST(DemoEngineLines, SettingsAndLists) {
  ScopedTz tz("UTC0");
  Harness h;
  auto settings = h.result("settings");
  // Comparing the dump rather than single fields makes an added, dropped or moved key fail here,
  // since a client may see any of these.
  EXPECT_EQ(settings.dump(), R"({"model":"turbo","language":"auto","tldr":true,"tldrModel":"sonnet","fileFormat":"",)"
                             R"("folder":"/home/me/Documents/Transcripts","fileTimestamps":false,"keepAudio":false,)"
                             R"("windowWidth":1100,"windowHeight":720})");
  EXPECT_EQ(h.result("reloadSettings"), settings);
  auto tools = h.result("tools");
  ASSERT_EQ(tools.size(), 4u);
  EXPECT_EQ(tools[0]["path"], "/home/me/.local/bin/yt-dlp");
  auto models = h.result("models");
  ASSERT_EQ(models.size(), 6u);
  EXPECT_EQ(models[4].dump(), R"({"alias":"turbo","sizeMB":1600.0,"speed":62,"accuracy":93,"downloaded":true})");
  EXPECT_EQ(h.result("jobs").size(), 8u);
}

// A patch is taken whole or not at all. Its values are checked together with those they belong to:
// "md" with an empty folder is refused, while "txt" alone passes further down because the stored
// folder is still set.
TEST(DemoEngineLines, UpdateSettings) {
  ScopedTz tz("UTC0");
  Harness h;
  struct Case {
    Json patch;
    const char* error;
  };
  const Case cases[] = {
      {{{"model", "huge"}}, "unknown model huge"},
      {{{"fileFormat", "doc"}}, "unknown file format doc"},
      {{{"fileFormat", "md"}, {"folder", ""}}, "a file format needs a transcripts folder"},
      {{{"folder", "Documents"}}, "the transcripts folder must be an absolute path"},
      {{{"tldr", "yes"}}, nullptr},
  };
  auto before = h.result("settings");
  for (const auto& c : cases) {
    auto r = h.call("updateSettings", {{"patch", c.patch}});
    ASSERT_TRUE(r.contains("error")) << c.patch;
    EXPECT_EQ(r["error"]["code"], "invalid");
    // A null `error` marks a case where only the start of the message is fixed; the rest describes
    // the failed type conversion and is left open.
    if (c.error)
      EXPECT_EQ(r["error"]["message"], c.error);
    else
      EXPECT_EQ(r["error"]["message"].get<std::string>().rfind("bad patch: ", 0), 0u);
    // Reading the settings back after each refusal shows that no part of the patch was stored. It
    // also keeps the next case starting from the same values.
    EXPECT_EQ(h.result("settings"), before);
  }
  // A null member counts as absent: `tldr` stays true, while `model` and `fileFormat` change.
  auto after = h.result("updateSettings", {{"patch", {{"model", "base"}, {"fileFormat", "txt"}, {"tldr", nullptr}}}});
  EXPECT_TRUE(h.events.empty());
  EXPECT_EQ(after["model"], "base");
  EXPECT_EQ(after["fileFormat"], "txt");
  EXPECT_EQ(after["tldr"], true);
  EXPECT_EQ(after["windowWidth"], 1100);
  EXPECT_EQ(h.result("settings"), after);
  EXPECT_EQ(h.result("updateSettings"), after);  // no patch changes nothing
}

TEST(DemoEngineLines, BadInputsQueueNothing) {
  ScopedTz tz("UTC0");
  Harness h;
  // The three shapes are a bare string, a list with one wrong element and an object. In the mixed
  // list the valid "a" must not be queued either, which the job count at the end confirms.
  for (Json inputs : {Json("x"), Json::array({"a", 1}), Json::object()}) {
    auto r = h.call("addInputs", {{"inputs", inputs}});
    EXPECT_EQ(r["error"]["code"], "invalid");
    // rfind with position 0 can match only at index 0, so a result of 0 means "starts with".
    EXPECT_EQ(r["error"]["message"].get<std::string>().rfind("bad inputs: ", 0), 0u) << r;
    EXPECT_TRUE(h.events.empty());
  }
  // The input itself is valid here, so the unchanged job count below also shows that bad settings
  // stop the request before anything is queued.
  EXPECT_EQ(h.call("addInputs", {{"inputs", {"/a.mp3"}}, {"settings", 5}})["error"]["message"].get<std::string>().rfind(
                "bad settings: ", 0),
            0u);
  EXPECT_EQ(h.result("jobs").size(), 8u);
  // Absent inputs and settings are empty.
  EXPECT_EQ(h.result("addInputs"), Json::array());
}

TEST(DemoEngineLibrary, RecentPages) {
  ScopedTz tz("UTC0");
  Harness h;
  // A negative offset acts like 0 and gives the first page.
  auto page = h.result("recent", {{"offset", -3}});
  EXPECT_EQ(page["total"], 9);
  ASSERT_EQ(page["items"].size(), 9u);
  EXPECT_EQ(page["items"][0].dump(),
            R"({"id":1,"title":"Simple made slow: what we got wrong about caching","channel":"Systems at Scale Conf",)"
            R"("language":"en","source":"https://www.youtube.com/watch?v=k3Vd9sXq2Lw","sourceKind":"url",)"
            R"("durationS":2538.0,"transcribed":"2026-12-30T09:14:00Z","hasTldr":true,"category":""})");
  // 52 live items (and one deleted): offset 49 gives the last 3.
  h.engine.with_state([](DemoState& s) {
    // The copy is held by value because push_back may move the vector's elements, which would
    // leave a reference to the last one dangling.
    DemoItem copy = s.library.back();
    for (int i = 0; i < 44; ++i) {
      copy.view.id = 100 + i;
      // Only the first copy, id 100, is deleted. That leaves 9 seeded items plus ids 101 to 143,
      // 52 in all, so offset 49 yields ids 141, 142 and 143.
      copy.deleted = i == 0;
      s.library.push_back(copy);
    }
    return 0;
  });
  page = h.result("recent", {{"offset", 49}});
  EXPECT_EQ(page["total"], 52);
  ASSERT_EQ(page["items"].size(), 3u);
  EXPECT_EQ(page["items"][2]["id"], 143);
  // A page holds at most 50 items, and an offset past the end gives an empty page rather than an
  // error.
  EXPECT_EQ(h.result("recent")["items"].size(), 50u);
  EXPECT_EQ(h.result("recent", {{"offset", 60}})["items"].size(), 0u);
}

TEST(DemoEngineLibrary, IndexEntriesAndTranscript) {
  ScopedTz tz("UTC0");
  Harness h;
  auto entries = h.result("indexEntries");
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[0]["id"], 1);
  std::string first = entries[0]["excerpt"];
  EXPECT_EQ(first.rfind("Thanks for having me. This talk is about the cache", 0), 0u);
  EXPECT_NE(first.find("shipped. The mistake"), std::string::npos);
  // Item 9's excerpt is cut to 4000 bytes at most.
  std::string last = entries[8]["excerpt"];
  EXPECT_LE(last.size(), 4000u);
  // The lower bound shows that the text was really cut near the limit and is not just a short
  // transcript.
  EXPECT_GT(last.size(), 3800u);
  // Collects the keys in the order the JSON object yields them, so the comparison covers their
  // order as well as their names.
  std::vector<std::string> keys;
  for (auto& [k, v] : entries[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "channel", "tldr", "excerpt", "transcribed"}));

  // Item 8 has no timing: `timed` is false and its first paragraph starts at 0. Clients have to
  // look at `timed`, since a start of 0 alone does not tell the two kinds apart.
  auto t = h.result("transcript", {{"id", 8}});
  EXPECT_EQ(t["timed"], false);
  EXPECT_EQ(t["paragraphs"][0]["startS"], 0.0);
  EXPECT_EQ(t["filePath"], "/home/me/Notes/platform-guild-2026-10-29.md");
  EXPECT_EQ(h.call("transcript", {{"id", 42}})["error"],
            (Json{{"code", "not_found"}, {"message", "transcript not found"}}));
}

// The same slices as the engine program: `limit` after `offset`, brief ones
// without tldr and excerpt, every key still there.
TEST(DemoEngineLibrary, IndexEntriesInBriefSlices) {
  ScopedTz tz("UTC0");
  Harness h;
  Json whole = h.result("indexEntries");
  ASSERT_EQ(whole.size(), 9u);
  Json joined = Json::array();
  // With 9 entries and a limit of 4 the slices hold 4, 4 and 1 entries. Offset 9 is exactly the
  // end and gives an empty list.
  for (int offset : {0, 4, 8, 9}) {
    Json part = h.result("indexEntries", {{"offset", offset}, {"limit", 4}, {"brief", true}});
    EXPECT_EQ(part.size(), offset == 8 ? 1u : offset == 9 ? 0u : 4u) << offset;
    for (auto& e : part) joined.push_back(e);
  }
  ASSERT_EQ(joined.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    // The expected entry is the full one with two texts blanked, so a brief entry that dropped a
    // key would not compare equal.
    Json want = whole[i];
    want["tldr"] = "";
    want["excerpt"] = "";
    EXPECT_EQ(joined[i], want) << i;
  }
  // A limit of 0 means no limit, so offset 7 returns the last two entries, in full because `brief`
  // is absent. The braces build a JSON array here, as both elements are objects.
  EXPECT_EQ(h.result("indexEntries", {{"offset", 7}, {"limit", 0}}), (Json{whole[7], whole[8]}));
  EXPECT_EQ(h.call("indexEntries", {{"brief", "yes"}})["error"]["code"], "invalid");
}

TEST(DemoEngineLibrary, SourceTargets) {
  ScopedTz tz("UTC0");
  Harness h;
  // Only the video id and the second are looked for, so the exact form of the link stays free.
  // `atSeconds` must be a whole number; 1.5 is refused at the end of this test.
  auto t = h.result("sourceTarget", {{"id", 1}, {"atSeconds", 390}});
  EXPECT_EQ(t["kind"], "url");
  EXPECT_NE(t["value"].get<std::string>().find("k3Vd9sXq2Lw"), std::string::npos);
  EXPECT_NE(t["value"].get<std::string>().find("390"), std::string::npos);
  EXPECT_EQ(h.result("sourceTarget", {{"id", 4}}),
            (Json{{"kind", "path"}, {"value", "/home/me/Recordings/offsite-retro-2026-11-12.m4a"}}));
  EXPECT_EQ(h.result("sourceTarget", {{"id", 8}}),
            (Json{{"kind", "path"}, {"value", "/home/me/Notes/platform-guild-2026-10-29.md"}}));
  // Item 8's target rests on its `filePath`. Once that is emptied the transcript still exists, so
  // the error is internal and not not_found.
  h.engine.with_state([](DemoState& s) {
    for (auto& i : s.library) {
      if (i.view.id == 8) i.view.filePath.clear();
    }
    return 0;
  });
  EXPECT_EQ(h.call("sourceTarget", {{"id", 8}})["error"],
            (Json{{"code", "internal"}, {"message", "this transcript has no source to open"}}));
  EXPECT_EQ(h.call("sourceTarget", {{"id", 1}, {"atSeconds", 1.5}})["error"]["code"], "invalid");
}

TEST(DemoEngineLibrary, ExportText) {
  ScopedTz tz("UTC0");
  Harness h;
  // The format is checked before the transcript is looked up: id 404 does not exist, yet "pdf" is
  // reported as invalid. With a known format the same id gives not_found.
  EXPECT_EQ(h.call("exportText", {{"id", 404}, {"format", "pdf"}})["error"],
            (Json{{"code", "invalid"}, {"message", "unknown export format pdf"}}));
  EXPECT_EQ(h.call("exportText", {{"id", 404}, {"format", "md"}})["error"]["code"], "not_found");

  h.engine.with_state([](DemoState& s) {
    DemoItem item;
    item.view.id = 50;
    item.view.title = "Ünïcode: «talk»";
    item.view.channel = "Chan";
    item.view.source = "https://example.org/v";
    item.view.timed = true;
    item.view.tldr = "Short.\n\n- one";
    // Times are rounded to the nearest second before they are split up: 4.4 gives 0:04, 59.5
    // rounds to 60 and gives 1:00, and 3725.2 is 1 h, 2 min and 5 s, so 1:02:05. The spaces after
    // "Second." must survive the export unchanged.
    item.view.paragraphs = {{4.4, "First."}, {59.5, "Second.  "}, {3725.2, "Third."}};
    s.library.insert(s.library.begin(), item);
    return 0;
  });
  auto md = h.result("exportText", {{"id", 50}, {"format", "md"}, {"timestamps", true}});
  EXPECT_EQ(md["filename"], "unicode-talk.md");
  EXPECT_EQ(md["content"],
            "# Ünïcode: «talk»\n\nChan · https://example.org/v\n\n## TLDR\n\nShort.\n\n- one\n\n## Transcript\n\n"
            "**[0:04]** First.\n\n**[1:00]** Second.  \n\n**[1:02:05]** Third.\n");
  // Plain text has the same order of parts as Markdown but no headings. Times appear only on
  // request, even for a timed item.
  auto txt = h.result("exportText", {{"id", 50}, {"format", "txt"}});
  EXPECT_EQ(txt["filename"], "unicode-talk.txt");
  EXPECT_EQ(txt["content"],
            "Ünïcode: «talk»\n\nChan · https://example.org/v\n\nShort.\n\n- one\n\nFirst.\n\nSecond.  \n\nThird.\n");
  auto timed_txt = h.result("exportText", {{"id", 50}, {"format", "txt"}, {"timestamps", true}});
  EXPECT_NE(timed_txt["content"].get<std::string>().find("[1:02:05] Third.\n"), std::string::npos);

  // Untimed items never carry times; empty source lines stay empty lines.
  auto note = h.result("exportText", {{"id", 8}, {"format", "txt"}, {"timestamps", true}});
  EXPECT_EQ(note["filename"], "notes-from-the-platform-guild-29-october.txt");
  EXPECT_EQ(note["content"].get<std::string>().find("[0:00]"), std::string::npos);
  EXPECT_EQ(note["content"].get<std::string>().rfind(
                "Notes from the platform guild, 29 October\n\n/home/me/Notes/platform-guild-2026-10-29.md\n\n", 0),
            0u);

  // A title with nothing left for a slug still names a visible file.
  h.engine.with_state([](DemoState& s) {
    // Index 0 is item 50, which was inserted at the front above. With channel and source both
    // empty, their line stays in the output as an empty one, hence the four newlines before the
    // TLDR heading.
    s.library[0].view.title = "Ελληνικά";
    s.library[0].view.channel.clear();
    s.library[0].view.source.clear();
    return 0;
  });
  md = h.result("exportText", {{"id", 50}, {"format", "md"}});
  EXPECT_EQ(md["filename"], "transcript.md");
  EXPECT_EQ(md["content"].get<std::string>().rfind("# Ελληνικά\n\n\n\n## TLDR", 0), 0u);
}

TEST(DemoEngineLibrary, Categorize) {
  ScopedTz tz("UTC0");
  Harness h;
  auto r = h.result("categorize", {{"all", false}, {"model", "ignored"}});
  // The category names come back sorted and without repeats: nine items fall into five groups.
  EXPECT_EQ(r, (Json{{"categorized", 9},
                     {"categories", {"Engineering", "History", "Learning", "Software", "Team Meetings"}}}));
  EXPECT_EQ(h.events, (std::vector<Json>{{{"event", "library:changed"}, {"data", nullptr}}}));
  // The map is keyed by id, so the check does not depend on library order, and it is returned by
  // value so nothing refers to the engine's state afterwards.
  auto groups = h.engine.with_state([](DemoState& s) {
    std::map<int64_t, std::string> out;
    for (const auto& i : s.library) out[i.view.id] = i.category;
    return out;
  });
  EXPECT_EQ(groups, (std::map<int64_t, std::string>{{1, "Software"},
                                                    {2, "Learning"},
                                                    {3, "Software"},
                                                    {4, "Team Meetings"},
                                                    {5, "History"},
                                                    {6, "Engineering"},
                                                    {7, "Engineering"},
                                                    {8, "Team Meetings"},
                                                    {9, "Software"}}));
  // Grouped items stay put unless all is asked for; nothing grouped, no event.
  r = h.result("categorize", {{"all", false}});
  EXPECT_EQ(r["categorized"], 0);
  EXPECT_TRUE(h.events.empty());
  r = h.result("categorize", {{"all", true}});
  EXPECT_EQ(r["categorized"], 9);
}

TEST(DemoEngineLibrary, DeleteUndoPurge) {
  ScopedTz tz("UTC0");
  Harness h;
  h.engine.with_state([](DemoState& s) {
    // Set so that both fields saved in the undo log have something to lose on delete and to regain
    // on undo.
    s.jobs[5].retryTldr = true;  // the done job of item 1
    return 0;
  });
  // Delete takes the finished job's link; the confirm job keeps its record.
  h.result("delete", {{"id", 1}});
  // The job update comes before the library change. `h.events` has to be read before the next
  // request, because each `call` clears it.
  ASSERT_EQ(h.events.size(), 2u);
  EXPECT_EQ(h.events[0]["data"]["id"], 6);
  EXPECT_EQ(h.events[0]["data"]["libraryId"], 0);
  EXPECT_EQ(h.events[0]["data"]["retryTldr"], false);
  EXPECT_EQ(h.events[1]["event"], "library:changed");
  EXPECT_EQ(h.result("recent")["total"], 8);
  EXPECT_EQ(h.call("transcript", {{"id", 1}})["error"]["code"], "not_found");
  EXPECT_EQ(h.result("search", {{"q", "stampede"}, {"seq", 1}})["matched"], 0);
  EXPECT_EQ(h.engine.with_state([](DemoState& s) { return s.jobs[3].existing->id; }), 1);

  // Undo gives it back, job link included.
  h.result("undo", {{"id", 1}});
  // Undo sends the same two events in the same order, now with the link and `retryTldr` as they
  // were before the delete. The log entry is used up, so a later delete starts clean.
  ASSERT_EQ(h.events.size(), 2u);
  EXPECT_EQ(h.events[0]["data"]["libraryId"], 1);
  EXPECT_EQ(h.events[0]["data"]["retryTldr"], true);
  EXPECT_EQ(h.result("recent")["total"], 9);
  EXPECT_TRUE(h.engine.with_state([](DemoState& s) { return s.undoLog.empty(); }));

  // Purge needs a deleted item; then it is gone for good.
  EXPECT_EQ(h.call("purge", {{"id", 1}})["error"], (Json{{"code", "not_found"}, {"message", "transcript not found"}}));
  h.result("delete", {{"id", 1}});
  h.result("purge", {{"id", 1}});
  // Purge sends no job update, because the delete before it had already cleared the job's link.
  EXPECT_EQ(h.events, (std::vector<Json>{{{"event", "library:changed"}, {"data", nullptr}}}));
  // After the purge no item with this id is left, so undo and delete both report not_found.
  EXPECT_EQ(h.call("undo", {{"id", 1}})["error"]["code"], "not_found");
  EXPECT_EQ(h.call("delete", {{"id", 1}})["error"]["code"], "not_found");
  EXPECT_EQ(h.result("recent")["total"], 8);
}

TEST(DemoEngineLibrary, SearchRequest) {
  ScopedTz tz("UTC0");
  Harness h;
  auto page = h.result("search", {{"q", "cache"}, {"seq", 3}});
  std::vector<std::string> keys;
  for (auto& [k, v] : page.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"total", "matched", "terms", "hits"}));
  EXPECT_EQ(page["terms"], (Json::array({{{"text", "cache"}, {"exact", false}}})));
  EXPECT_EQ(page["hits"][0].size(), 12u);
  // Repeating the latest seq is allowed; only a lower one is stale. After 3, another 3 is
  // answered, while 2 and the default 0 are refused.
  EXPECT_EQ(h.result("search", {{"q", "cache"}, {"seq", 3}})["matched"], 3);
  EXPECT_EQ(h.call("search", {{"q", "cache"}, {"seq", 2}})["error"],
            (Json{{"code", "stale"}, {"message", "a newer search has started"}}));
  EXPECT_EQ(h.call("search")["error"]["code"], "stale");  // a missing seq is 0
}

TEST(DemoEngineSink, RequestFromInsideTheReceiver) {
  ScopedTz tz("UTC0");
  // The receiver answers every library change by asking for the first page,
  // as the library page does; the nested request is answered at once.
  std::vector<std::string> lines;
  // The receiver is written before the engine exists, so it reaches the engine through this
  // pointer, which must be set before the first request is sent.
  DemoEngine* self = nullptr;
  int nested = 0;
  DemoEngine engine(
      demo_seed(DemoMode::Normal, testing::fixed_now()),
      [&](std::string_view line) {
        lines.emplace_back(line);
        // The counter goes up only for library changes and limits the receiver to one nested
        // request, so it cannot recurse without end.
        if (line.find("library:changed") != std::string_view::npos && nested++ == 0) {
          self->send_line(R"({"id":100,"method":"recent","params":{}})");
        }
      },
      [] { return testing::fixed_now(); });
  self = &engine;
  engine.send_line(R"({"id":1,"method":"delete","params":{"id":2}})");
  // The order shows the nesting: the event, the inner answer, then the outer one. The inner total
  // is already 8, so the delete must be complete before its event goes out, as a receiver may read
  // the state at that moment.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], R"({"event":"library:changed","data":null})");
  EXPECT_EQ(lines[1].rfind(R"({"id":100,"result":{"total":8,)", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], R"({"id":1,"result":null})");
}

}  // namespace
}  // namespace velmora::demo
