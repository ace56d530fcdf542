/*
 * Checks the JSON that the record writers produce: which keys appear, in what order, and how
 * special values are spelled. Two helpers then close the loop with the readers, one through JSON
 * text and one through an array of the values in key order. The positional check ties the two
 * sides together, because the writer's key order has to equal the reader's field order. Adding,
 * moving or leaving out a field therefore shows up in the key lists, the round trips or both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "protocol/records.h"
#include "protocol/records_json.h"
#include "protocol/rfc3339.h"
#include "read_cases.h"

namespace velmora {
namespace {

// Returns keys in the order Json iterates them. The comparisons below expect the writers' order,
// not the alphabetical one, so they rely on Json keeping insertion order.
std::vector<std::string> keys_of(const Json& v) {
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  return keys;
}

using Keys = std::vector<std::string>;

// Only these two settings vanish when empty; the other strings are written as "" and the numbers
// as 0. When set, they return to their place between tldrModel and fileFormat, not to the end.
TEST(SettingsWriter, LeavesOutEmptyGroupingModelAndContext) {
  Settings s{.model = "base", .windowWidth = 1100, .windowHeight = 720};
  EXPECT_EQ(keys_of(write_settings(s)), (Keys{"model", "language", "tldr", "tldrModel", "fileFormat", "folder",
                                              "fileTimestamps", "keepAudio", "windowWidth", "windowHeight"}));
  s.groupingModel = "claude:haiku";
  s.tldrContext = "8192";
  EXPECT_EQ(keys_of(write_settings(s)),
            (Keys{"model", "language", "tldr", "tldrModel", "groupingModel", "tldrContext", "fileFormat", "folder",
                  "fileTimestamps", "keepAudio", "windowWidth", "windowHeight"}));
  EXPECT_EQ(dump_json(write_settings(Settings{})),
            R"({"model":"","language":"","tldr":false,"tldrModel":"","fileFormat":"","folder":"",)"
            R"("fileTimestamps":false,"keepAudio":false,"windowWidth":0,"windowHeight":0})");
}

TEST(PatchWriter, OnlyThePresentFields) {
  // Presence decides, not content: false and "" are written once they are set. Leaving them out
  // would turn a request to clear the folder into no change at all.
  EXPECT_EQ(dump_json(write_patch(Patch{})), "{}");
  EXPECT_EQ(dump_json(write_patch(Patch{.keepAudio = false})), R"({"keepAudio":false})");
  EXPECT_EQ(dump_json(write_patch(Patch{.model = "m", .tldr = true, .folder = ""})),
            R"({"model":"m","tldr":true,"folder":""})");
}

TEST(JobWriter, KeysAndTheirForms) {
  Job job;
  auto plain = write_job(job);
  // The two optional members differ when unset: contextRequest has no key, which makes 25 instead
  // of 26, while existing keeps its key with a null value.
  EXPECT_EQ(plain.size(), 25u);
  EXPECT_FALSE(plain.contains("contextRequest"));
  EXPECT_TRUE(plain["existing"].is_null());
  // A time that was never set is written as the first second of year 1, not as null or an empty
  // string.
  EXPECT_EQ(plain["started"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(plain["stage"], "");
  EXPECT_EQ(plain["kind"], "media");
  EXPECT_EQ(plain["state"], "queued");

  job.contextRequest = ContextRequest{4096, 8192};
  auto keys = keys_of(write_job(job));
  // This order is also the positional form of a job, so a key that moves here has to move in the
  // reader as well.
  EXPECT_EQ(keys, (Keys{"id",         "kind",     "input",          "libraryId", "settings",  "label",
                        "state",      "stage",    "title",          "channel",   "durationS", "pct",
                        "etaS",       "line",     "contextRequest", "peaks",     "modelDone", "modelTotal",
                        "waitingFor", "existing", "error",          "details",   "warning",   "retryTldr",
                        "started",    "finished"}));

  // The fraction is lost in writing, but the held offset is kept: the same instant is written as
  // 14:30:17Z or as 16:30:17+02:00.
  DateTime started = *parse_rfc3339("2024-05-01T14:30:17.25Z");
  job.started = started;
  EXPECT_EQ(write_job(job)["started"], "2024-05-01T14:30:17Z");
  job.started = started.to_offset(7200);
  EXPECT_EQ(write_job(job)["started"], "2024-05-01T16:30:17+02:00");
}

// JSON has no spelling for infinity or NaN, so both become 0.0 and the output stays a number that
// read_job accepts. The original value is lost: an infinite duration comes back as 0.
TEST(Writers, NonFiniteNumbersAreWrittenAsZero) {
  Job job;
  job.durationS = std::numeric_limits<double>::infinity();
  job.etaS = std::nan("");
  job.peaks = {0.5f, -std::numeric_limits<float>::infinity()};
  auto v = write_job(job);
  EXPECT_EQ(dump_json(v["durationS"]), "0.0");
  EXPECT_EQ(dump_json(v["etaS"]), "0.0");
  EXPECT_EQ(dump_json(v["peaks"]), "[0.5,0.0]");
  auto back = read_job(v);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->durationS, 0.0);
}

TEST(Writers, FlatHitAndFiveKeyModel) {
  // The summary's ten keys lie directly in the hit instead of in a nested object, which puts
  // snippet at index 10 and matches at 11. The size is asserted first because those indexes are
  // used right after.
  HitView hit{SummaryView{.id = 3, .title = "t"}, "s", 2};
  auto keys = keys_of(write_json(hit));
  ASSERT_EQ(keys.size(), 12u);
  EXPECT_EQ(keys.front(), "id");
  EXPECT_EQ(keys[10], "snippet");
  EXPECT_EQ(keys[11], "matches");
  // Neither writer nor reader carries a name for a model, although the reader tolerates the key in
  // its input.
  EXPECT_EQ(keys_of(write_json(ModelInfo{})), (Keys{"alias", "sizeMB", "speed", "accuracy", "downloaded"}));
  EXPECT_EQ(dump_json(write_json(SourceTarget{})), R"({"kind":"unknown","value":""})");
  EXPECT_EQ(dump_json(write_json(EngineError{ErrorCode::NotFound, "gone"})),
            R"({"code":"not_found","message":"gone"})");
  EXPECT_EQ(dump_json(write_json(LocalProvider{Provider::LlamaCpp, {"m"}, "d"})),
            R"({"provider":"llamacpp","models":["m"],"detail":"d"})");
  EXPECT_EQ(keys_of(write_json(TranscriptView{})).size(), 16u);
  EXPECT_EQ(keys_of(write_json(Paragraph{})), (Keys{"startS", "text"}));
}

// Writing and reading back through the text gives the same record.
template <class T>
void expect_round_trip(const T& value, Result<T> (*read)(const Json&) = &read_as<T>) {
  // Going through text instead of handing over the Json value also tests string escaping and the
  // digits printed for numbers.
  std::string text = dump_json(write_json(value));
  auto parsed = parse_json(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  auto back = read(*parsed);
  ASSERT_TRUE(back.ok()) << text << ": " << back.error();
  EXPECT_TRUE(*back == value) << text;
}

// The same values as an array in key order: the positional form. Records
// whose writer leaves no key out are given with every key present.
template <class T>
void expect_positional_round_trip(const T& value, Result<T> (*read)(const Json&) = &read_as<T>) {
  // Dropping the keys leaves only the order to tell fields apart. A key the writer leaves out
  // would shift each later value one place forward: without groupingModel and tldrContext,
  // fileFormat would land in the slot of groupingModel. Nested records stay in their keyed form,
  // as only the outermost level is flattened.
  Json keyed = write_json(value);
  Json positional = Json::array();
  for (auto it = keyed.begin(); it != keyed.end(); ++it) positional.push_back(it.value());
  auto back = read(positional);
  ASSERT_TRUE(back.ok()) << dump_json(positional) << ": " << back.error();
  EXPECT_TRUE(*back == value) << dump_json(positional);
}

TEST(RoundTrip, EveryRecord) {
  // Both droppable settings are filled in, because this value is used again for the positional
  // check. The folder holds a letter beyond ASCII to take UTF-8 through the text.
  Settings settings{"base", "en",        true, "claude:sonnet", "codex:o3", "provider",
                    "md",   "/home/ü/T", true, false,           1100,       720};
  expect_round_trip(settings);
  expect_round_trip(Settings{});
  expect_round_trip(Patch{});
  // The empty groupingModel has to come back as set and not as absent.
  expect_round_trip(Patch{.model = "m", .tldr = false, .groupingModel = "", .keepAudio = true});

  // The values are picked at the edges. The largest uint64_t and int64_t would lose their last
  // digits if they passed through a double, and 0.1f has to return as the very same float. U+2028
  // tests a line separator inside a string. The times carry whole seconds, since the writer drops
  // fractions and the comparison would fail otherwise.
  Job job{.id = 9,
          .kind = JobKind::Import,
          .input = "https://example.com/watch?v=1",
          .libraryId = 4,
          .settings = settings,
          .label = "label",
          .state = JobState::DoneWarning,
          .stage = Stage::Summarizing,
          .title = "T",
          .channel = "C",
          .durationS = 123.25,
          .pct = -3,
          .etaS = 1e21,
          .line = "line \u2028 sep",
          .contextRequest = ContextRequest{std::numeric_limits<uint64_t>::max(), 1},
          .peaks = {0.0f, 0.1f, 1.0f, std::numeric_limits<float>::max()},
          .modelDone = std::numeric_limits<int64_t>::min(),
          .modelTotal = std::numeric_limits<int64_t>::max(),
          .waitingFor = {"ffmpeg"},
          .existing = Existing{3, "2024-05-01"},
          .error = "e",
          .details = {"d1", "d2"},
          .warning = "w",
          .retryTldr = true,
          .started = *parse_rfc3339("2024-05-01T16:30:17+02:00"),
          .finished = *parse_rfc3339("2024-05-01T16:31:00-05:30")};
  expect_round_trip(job);
  expect_round_trip(Job{});
  // DoneWarning is covered by the job above. The Unknown kind, state and stage need a written form
  // too, one that reads back as Unknown.
  for (auto state : {JobState::Queued, JobState::Confirm, JobState::Waiting, JobState::Running, JobState::Done,
                     JobState::Failed, JobState::Cancelled, JobState::Unknown}) {
    expect_round_trip(Job{.kind = JobKind::Unknown, .state = state, .stage = Stage::Unknown});
  }

  expect_round_trip(EngineError{ErrorCode::UnknownMethod, "m"});
  expect_round_trip(ToolStatus{"yt-dlp", true, "/usr/bin/yt-dlp", "pipx install yt-dlp"});
  expect_round_trip(ModelInfo{"large-v3", 2951.5, 20, 95, true});
  expect_round_trip(Hello{2, "v0.6.0"});
  SummaryView row{4, "T", "C", "en", "/m/a.mp3", "file", 0.5, "2024-05-01T10:00:00Z", true, "Talks"};
  expect_round_trip(row);
  expect_round_trip(IndexEntry{1, "a", "b", "c", "d", "e"});
  expect_round_trip(LibraryPage{2, {row, SummaryView{}}});
  // The snippet holds the control characters 2 and 3 around its match; JSON allows them in a
  // string only when escaped.
  expect_round_trip(SearchPage{9, 1, {TermView{"x", true}}, {HitView{row, "\x02x\x03", 4}}});
  expect_round_trip(TranscriptView{1,
                                   "t",
                                   "s",
                                   "sk",
                                   "c",
                                   "2024-01-01",
                                   60.0,
                                   "en",
                                   "base",
                                   "tr",
                                   "/f.md",
                                   true,
                                   {Paragraph{0.0, "a"}, Paragraph{12.5, "b"}},
                                   "tl",
                                   "claude:x",
                                   true});
  expect_round_trip(SourceTarget{TargetKind::Url, "https://x"});
  expect_round_trip(SourceTarget{TargetKind::Other, ""});
  expect_round_trip(ExportView{"a.txt", "body"});
  expect_round_trip(CategorizeResult{2, {"A", "B"}});
  // Each provider goes through its own JSON name, so a name that differs between writer and reader
  // fails here.
  for (auto p : {Provider::Claude, Provider::Codex, Provider::Grok, Provider::OpenCode, Provider::LmStudio,
                 Provider::Ollama, Provider::LlamaCpp}) {
    expect_round_trip(LocalProvider{p, {"m1", "m2"}, "detail"});
  }
  expect_round_trip(std::vector<ToolStatus>{ToolStatus{.name = "a"}, ToolStatus{.name = "b"}});

  expect_positional_round_trip(settings);
  // All ten fields are set, as an unset one would have no key and would shift the values behind
  // it.
  expect_positional_round_trip(Patch{"m", "en", true, "t", "g", "c", "md", "/f", false, true});
  // This job has its contextRequest set; without it, peaks would be read in its place.
  expect_positional_round_trip(job);
  expect_positional_round_trip(ContextRequest{1, 2});
  expect_positional_round_trip(Existing{3, "d"});
  expect_positional_round_trip(EngineError{ErrorCode::Stale, "m"});
  expect_positional_round_trip(ToolStatus{"yt-dlp", true, "/usr/bin/yt-dlp", "pipx install yt-dlp"});
  expect_positional_round_trip(ModelInfo{"large-v3", 2951.5, 20, 95, true});
  expect_positional_round_trip(Hello{2, "v0.6.0"});
  expect_positional_round_trip(row);
  expect_positional_round_trip(IndexEntry{1, "a", "b", "c", "d", "e"});
  expect_positional_round_trip(LibraryPage{2, {row}});
  expect_positional_round_trip(TermView{"x", true});
  expect_positional_round_trip(SearchPage{9, 1, {TermView{"x", true}}, {HitView{row, "s", 4}}});
  expect_positional_round_trip(Paragraph{12.5, "b"});
  expect_positional_round_trip(TranscriptView{1,
                                              "t",
                                              "s",
                                              "sk",
                                              "c",
                                              "2024-01-01",
                                              60.0,
                                              "en",
                                              "base",
                                              "tr",
                                              "/f.md",
                                              true,
                                              {Paragraph{0.0, "a"}},
                                              "tl",
                                              "claude:x",
                                              true});
  expect_positional_round_trip(SourceTarget{TargetKind::Path, "/a"});
  expect_positional_round_trip(ExportView{"a.txt", "body"});
  expect_positional_round_trip(CategorizeResult{2, {"A", "B"}});
  expect_positional_round_trip(LocalProvider{Provider::Ollama, {"m"}, "d"});
}

}  // namespace
}  // namespace velmora
