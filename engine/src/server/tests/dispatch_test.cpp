// The method table, the params records and the result records' wire form.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "server/dispatch.h"
#include "server/events.h"
#include "server/params.h"
#include "library/library.h"

namespace {

using base::Error;
using base::Result;
using base::Status;

// Records each call as "name(args)" and answers with fixed values.
struct FakeBackend : server::Backend {
  std::vector<std::string> calls;
  // When set, this is the answer of the methods that go through st() and of reloadSettings, search
  // and transcript. The others succeed regardless.
  std::optional<Error> fail;
  // Logs the call before the method looks at fail, so a failing call is recorded too.
  std::string s(std::string c) {
    calls.push_back(std::move(c));
    return calls.back();
  }
  Status st() { return fail ? Status(*fail) : Status(); }

  settings::Settings settings() override {
    s("settings");
    settings::Settings x;
    x.model = "tiny";
    return x;
  }
  Result<settings::Settings> reloadSettings() override {
    s("reloadSettings");
    if (fail) return *fail;
    return settings::Settings{};
  }
  Result<settings::Settings> updateSettings(const settings::Patch& p) override {
    // A "-" marks a field the patch does not carry, which keeps an absent tldr apart from one set
    // to false ("0").
    s("updateSettings(" + p.model.value_or("-") + "," + (p.tldr ? (*p.tldr ? "1" : "0") : "-") + ")");
    return settings::Settings{};
  }
  std::vector<server::ToolStatus> tools() override {
    s("tools");
    return {};
  }
  std::vector<server::ModelInfo> models() override {
    s("models");
    // One row with known values, so that the table below can compare the complete wire form.
    return {{"tiny", 75, 100, 30, false}};
  }
  Result<std::vector<server::Job>> addInputs(const std::vector<std::string>& in, const settings::Settings& x) override {
    s("addInputs(" + std::to_string(in.size()) + "," + x.model + ")");
    return std::vector<server::Job>{};
  }
  Result<std::vector<server::Job>> addFromText(const std::string& t, const settings::Settings& x) override {
    s("addFromText(" + t + "," + x.folder + ")");
    return std::vector<server::Job>{};
  }
  std::vector<server::Job> jobs() override {
    s("jobs");
    return {};
  }
  Status cancel(int64_t id) override {
    s("cancel(" + std::to_string(id) + ")");
    return st();
  }
  Status answerContext(int64_t id, bool a) override {
    s("answerContext(" + std::to_string(id) + "," + (a ? "1" : "0") + ")");
    return st();
  }
  Status retry(int64_t id, const std::string& m) override {
    s("retry(" + std::to_string(id) + "," + m + ")");
    return st();
  }
  Status remove(int64_t id) override {
    s("remove(" + std::to_string(id) + ")");
    return st();
  }
  Status confirm(int64_t id) override {
    s("confirm(" + std::to_string(id) + ")");
    return st();
  }
  void clearFinished() override { s("clearFinished"); }
  bool hasRunningJob() override {
    s("hasRunningJob");
    // Differs from the false of prepareQuit, so that the two results cannot be mixed up unnoticed.
    return true;
  }
  bool prepareQuit(int64_t a) override {
    s("prepareQuit(" + std::to_string(a) + ")");
    return false;
  }
  void resumeQueue(int64_t a) override { s("resumeQueue(" + std::to_string(a) + ")"); }
  Result<server::Job> generateTLDR(int64_t id, const settings::Settings&) override {
    s("generateTLDR(" + std::to_string(id) + ")");
    return server::Job{};
  }
  Result<server::LibraryPage> recent(int64_t o) override {
    s("recent(" + std::to_string(o) + ")");
    return server::LibraryPage{};
  }
  Result<server::SearchPage> search(const std::string& q, int64_t seq) override {
    s("search(" + q + "," + std::to_string(seq) + ")");
    if (fail) return *fail;
    return server::SearchPage{};
  }
  Result<server::TranscriptView> transcript(int64_t id) override {
    s("transcript(" + std::to_string(id) + ")");
    if (fail) return *fail;
    return server::TranscriptView{};
  }
  // The underscore avoids the C++ keyword; the method is called "delete" on the wire and in the
  // log.
  Status delete_(int64_t id) override {
    s("delete(" + std::to_string(id) + ")");
    return st();
  }
  Status undo(int64_t id) override {
    s("undo(" + std::to_string(id) + ")");
    return st();
  }
  Status purge(int64_t id) override {
    s("purge(" + std::to_string(id) + ")");
    return st();
  }
  Result<server::SourceTarget> sourceTarget(int64_t id, int64_t at) override {
    s("sourceTarget(" + std::to_string(id) + "," + std::to_string(at) + ")");
    return server::SourceTarget{"url", "u"};
  }
  Result<server::ExportView> exportText(int64_t id, const std::string& f, bool t) override {
    s("exportText(" + std::to_string(id) + "," + f + "," + (t ? "1" : "0") + ")");
    return server::ExportView{"a.md", "c"};
  }
  Result<std::vector<server::SummaryView>> indexEntries(const library::IndexSlice& slice) override {
    // Writes out all three parts of the slice, so the table can see the values used when the
    // request gives none: offset 0, limit -1 and full rows.
    s("indexEntries(" + std::to_string(slice.offset) + "," + std::to_string(slice.limit) + "," +
      (slice.brief ? "brief" : "full") + ")");
    return std::vector<server::SummaryView>{};
  }
  Result<server::CategorizeResult> categorize(bool all, const std::string& m) override {
    s(std::string("categorize(") + (all ? "1" : "0") + "," + m + ")");
    return server::CategorizeResult{};
  }
};

// Encodes the reply of a dispatch that is expected to succeed. A failed encoding comes back as
// text that matches no expected result, so the comparison in the caller shows the error.
std::string encoded(const server::DispatchOutcome& o) {
  EXPECT_EQ(o.kind, server::DispatchOutcome::Kind::Reply);
  auto r = o.reply.encode();
  return r.ok() ? *r : "encode failed: " + r.error().text();
}

// Replaces the search for local model servers. The provider name depends on the start flag, so the
// encoded answer shows whether the parameter arrived.
server::DispatchDeps no_local() {
  return server::DispatchDeps{[](bool start) {
    return std::vector<server::LocalProvider>{{start ? "lmstudio" : "ollama", {"m1"}, "ready"}};
  }};
}

TEST(ServerDispatch, EveryMethodCallsItsOperationWithItsParams) {
  // An empty result means that the row checks the call and not the wire form. The rows also fix
  // how lenient the parameters are: methods without parameters accept anything, null or nothing
  // gives the defaults (confirm gets id 0), unknown keys such as "later" are ignored, "Text"
  // matches in spite of its case, and a null tldr counts as absent.
  struct Case {
    std::string method, params, call, result;
  } cases[] = {
      {"settings", "", "settings", ""},
      {"reloadSettings", "", "reloadSettings", ""},
      {"updateSettings", R"({"patch":{"model":"base","tldr":null}})", "updateSettings(base,-)", ""},
      {"updateSettings", "", "updateSettings(-,-)", ""},
      {"tools", "[1]", "tools", "[]"},
      {"models", "", "models", R"([{"alias":"tiny","sizeMB":75,"speed":100,"accuracy":30,"downloaded":false}])"},
      {"addInputs", R"({"inputs":["a","b"],"settings":{"model":"small"}})", "addInputs(2,small)", "[]"},
      {"addFromText", R"({"Text":"x","settings":null})", "addFromText(x,)", "[]"},
      {"jobs", R"("anything")", "jobs", "[]"},
      {"cancel", R"({"id":4})", "cancel(4)", "null"},
      {"answerContext", R"({"id":2,"allow":true})", "answerContext(2,1)", "null"},
      {"retry", R"({"id":3})", "retry(3,)", "null"},
      {"remove", R"({"id":5})", "remove(5)", "null"},
      {"confirm", "null", "confirm(0)", "null"},
      {"clearFinished", "", "clearFinished", "null"},
      {"hasRunningJob", "", "hasRunningJob", "true"},
      {"prepareQuit", R"({"attempt":2})", "prepareQuit(2)", R"({"running":false})"},
      {"resumeQueue", R"({"attempt":3})", "resumeQueue(3)", "null"},
      {"generateTLDR", R"({"id":9})", "generateTLDR(9)", ""},
      {"recent", "", "recent(0)", R"({"total":0,"items":[]})"},
      {"search", R"({"q":"a b","seq":2})", "search(a b,2)", R"({"total":0,"matched":0,"terms":[],"hits":[]})"},
      {"transcript", R"({"id":1})", "transcript(1)", ""},
      {"delete", R"({"id":1})", "delete(1)", "null"},
      {"undo", R"({"id":1})", "undo(1)", "null"},
      {"purge", R"({"id":1})", "purge(1)", "null"},
      {"sourceTarget", R"({"id":1,"atSeconds":-3})", "sourceTarget(1,-3)", R"({"kind":"url","value":"u"})"},
      {"exportText", R"({"id":1,"format":"md","timestamps":true})", "exportText(1,md,1)",
       R"({"filename":"a.md","content":"c"})"},
      {"indexEntries", "", "indexEntries(0,-1,full)", "[]"},
      {"indexEntries", "null", "indexEntries(0,-1,full)", "[]"},
      {"indexEntries", R"({"offset":500,"limit":250,"brief":true,"later":1})", "indexEntries(500,250,brief)", "[]"},
      {"categorize", R"({"all":true,"model":"claude:opus"})", "categorize(1,claude:opus)",
       R"({"categorized":0,"categories":[]})"},
  };
  // Collects the method names seen, for the check for completeness at the end. A set, because some
  // methods have several rows.
  std::set<std::string> covered;
  for (auto& c : cases) {
    // A new backend for each row, so that exactly one logged call is also proof that the method
    // calls no second operation.
    FakeBackend b;
    auto out = server::dispatch(b, c.method, c.params, no_local());
    std::string got = encoded(out);
    // Stops here when nothing was called, since the next line reads calls[0].
    ASSERT_EQ(b.calls.size(), 1u) << c.method;
    EXPECT_EQ(b.calls[0], c.call);
    if (!c.result.empty()) { EXPECT_EQ(got, c.result) << c.method; }
    covered.insert(c.method);
  }
  FakeBackend b;
  // This method is answered by the function in the deps, so the backend must see no call. It
  // stands apart because the table expects exactly one.
  EXPECT_EQ(encoded(server::dispatch(b, "localProviders", R"({"startLmStudio":true})", no_local())),
            R"([{"provider":"lmstudio","models":["m1"],"detail":"ready"}])");
  EXPECT_TRUE(b.calls.empty());
  covered.insert("localProviders");
  // A method added to the dispatcher without a row here makes the two counts differ.
  EXPECT_EQ(covered.size(), server::method_names().size());
}

TEST(ServerDispatch, UnknownAndMistypedAndCheckedParams) {
  FakeBackend b;
  // Method names are matched with their case, so "Settings" is not "settings". An unknown name is
  // an outcome of its own and not an error reply.
  EXPECT_EQ(server::dispatch(b, "Settings", "").kind, server::DispatchOutcome::Kind::UnknownMethod);
  EXPECT_EQ(server::dispatch(b, "hello", "").kind, server::DispatchOutcome::Kind::UnknownMethod);
  EXPECT_EQ(server::dispatch(b, "", "").kind, server::DispatchOutcome::Kind::UnknownMethod);

  // The messages are compared to the letter, including the type and field names in them. A wrong
  // type names the path of the field, as in patch.folder, and the fraction 1.5 is quoted because
  // its value and not its type is what an integer cannot hold. A missing attempt reads as 0 and is
  // refused like an explicit 0.
  struct Case {
    std::string method, params, message;
  } cases[] = {
      {"cancel", R"({"id":"3"})",
       "invalid params: json: cannot unmarshal string into Go struct field idParams.id of type int"},
      {"transcript", R"({"id":1.5})",
       "invalid params: json: cannot unmarshal number 1.5 into Go struct field rowParams.id of type int64"},
      {"recent", "[]", "invalid params: json: cannot unmarshal array into Go value of type engine.recentParams"},
      {"indexEntries", R"({"brief":1})",
       "invalid params: json: cannot unmarshal number into Go struct field indexParams.brief of type bool"},
      {"addInputs", R"({"inputs":"a"})",
       "invalid params: json: cannot unmarshal string into Go struct field inputParams.inputs of type []string"},
      {"prepareQuit", R"({"attempt":0})", "invalid params: attempt must be a number from 1 up"},
      {"prepareQuit", "", "invalid params: attempt must be a number from 1 up"},
      {"resumeQueue", R"({"attempt":-1})", "invalid params: attempt must be a number from 1 up"},
      {"updateSettings", R"({"patch":{"folder":5}})",
       "invalid params: json: cannot unmarshal number into Go struct field patchParams.patch.folder of type string"},
      {"generateTLDR", R"({"settings":{"windowWidth":"x"}})",
       "invalid params: json: cannot unmarshal string into Go struct field tldrParams.settings.windowWidth of type int"},
  };
  for (auto& c : cases) {
    auto out = server::dispatch(b, c.method, c.params);
    // The lines below read out.error, which has a meaning for this kind of outcome alone.
    ASSERT_EQ(out.kind, server::DispatchOutcome::Kind::Error) << c.method;
    EXPECT_EQ(server::coded_error_code(out.error), "invalid");
    EXPECT_EQ(server::error_message(out.error), c.message);
  }
  // No row may have reached the backend: the parameters are checked before the operation runs.
  EXPECT_TRUE(b.calls.empty());
}

TEST(ServerDispatch, SearchErrorsBecomeStaleOthersPassUnchanged) {
  FakeBackend b;
  // The error of the search gate gets the code "stale", while its text stays as it was.
  b.fail = server::search_superseded_error();
  auto out = server::dispatch(b, "search", R"({"q":"x","seq":1})");
  EXPECT_EQ(server::coded_error_code(out.error), "stale");
  EXPECT_EQ(server::error_message(out.error), "a newer search was started");

  // The cancellation is wrapped, so dispatch has to recognise it through the added context. The
  // "search: " in the expected text comes from this wrapping and not from dispatch.
  b.fail = base::wrap_with_context(base::canceled_error(), "search");
  out = server::dispatch(b, "search", "");
  EXPECT_EQ(server::coded_error_code(out.error), "stale");
  EXPECT_EQ(server::error_message(out.error), "search: context canceled");

  // A cancelled transcript read is not stale.
  out = server::dispatch(b, "transcript", "");
  // fail still holds the same cancellation. Search gives it a code and transcript gives it none,
  // so the rule belongs to the method and not to the error.
  EXPECT_EQ(server::coded_error_code(out.error), std::nullopt);
  b.fail = library::not_found_error();
  out = server::dispatch(b, "search", "");
  EXPECT_EQ(server::coded_error_code(out.error), std::nullopt);
  // An error that is not about a newer search passes through search with its kind intact and
  // without a code.
  EXPECT_TRUE(out.error.is(library::kind_not_found));
}

TEST(ServerRecords, WireForms) {
  server::HitView hit;
  hit.entry.id = 3;
  hit.entry.duration = std::chrono::milliseconds(12500);
  hit.snippet =
      "a\x02"
      "b\x03";
  // Two positions, of which the wire form shows the count, 2.
  hit.matches = {0, 4};
  EXPECT_EQ(*server::encode_record(hit),
            R"({"id":3,"title":"","channel":"","language":"","source":"","sourceKind":"","durationS":12.5,)"
            R"("transcribed":"","hasTldr":false,"category":"","snippet":"a\u0002b\u0003","matches":2})");
  server::IndexEntry row;
  row.id = 9;
  row.duration = std::chrono::milliseconds(1250);
  // 14:00:00.250 with an offset of 3600 s is written as 15:00:00+01:00; the quarter second is
  // dropped. The 1250 ms of the duration keep their fraction and become 1.25.
  row.transcribed = base::json::Time{
      std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours(14) + std::chrono::milliseconds(250),
      3600};
  EXPECT_EQ(*server::encode_record(server::LibraryPage{1, {row}}),
            R"({"total":1,"items":[{"id":9,"title":"","channel":"","language":"","source":"","sourceKind":"",)"
            R"("durationS":1.25,"transcribed":"2024-03-05T15:00:00+01:00","hasTldr":false,"category":""}]})");
  // Nearly all fields are left at their defaults, which shows that empty ones are still written
  // and that a whole number of seconds has no decimal point.
  server::TranscriptView t;
  t.transcript.paragraphs = {{"x", library::Duration(0)}};
  EXPECT_EQ(*server::encode_record(t),
            R"({"id":0,"title":"","source":"","sourceKind":"","channel":"","uploaded":"","durationS":0,)"
            R"("language":"","model":"","transcribed":"","filePath":"","timed":false,)"
            R"("paragraphs":[{"startS":0,"text":"x"}],"tldr":"","tldrModel":"","youTube":false})");
  EXPECT_EQ(*server::encode_record(server::SummaryView{1, "t", "c", "", "e", "2024-01-01T00:00:00Z"}),
            R"({"id":1,"title":"t","channel":"c","tldr":"","excerpt":"e","transcribed":"2024-01-01T00:00:00Z"})");
  EXPECT_EQ(*server::encode_record(server::CategorizeResult{2, {"A", "B"}}),
            R"({"categorized":2,"categories":["A","B"]})");
  EXPECT_EQ(*server::encode_record(server::Hello{2, "v0.6.0"}), R"({"protocol":2,"version":"v0.6.0"})");
  // An empty list is [] and not null.
  EXPECT_EQ(*server::encode_record(std::vector<server::LocalProvider>{}), "[]");
  // These two indices pin the provider order; a provider inserted before them would shift the
  // names and fail here.
  EXPECT_EQ(server::provider_wire_name(6), "llamacpp");
  EXPECT_EQ(server::provider_wire_name(4), "lmstudio");

  // JSON has no NaN. The bad value sits in a job inside a list, so its error has to come out
  // through both levels, and no partial text is returned.
  server::Job bad;
  bad.durationS = std::nan("");
  auto r = server::encode_record(std::vector<server::Job>{bad});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "json: unsupported value: NaN");
}

TEST(ServerRecords, Events) {
  // An event without a payload still carries the data key, as null.
  EXPECT_EQ(*server::encode_event(server::Event::library_changed()), R"({"event":"library:changed","data":null})");
  // A negative id goes out with its sign.
  EXPECT_EQ(*server::encode_event(server::Event::job_removed(-4)), R"({"event":"job:removed","data":-4})");
  EXPECT_EQ(*server::encode_event(server::Event::tools_changed({{"ffmpeg", true, "/usr/bin/ffmpeg", "h"}})),
            R"({"event":"tools:changed","data":[{"name":"ffmpeg","found":true,"path":"/usr/bin/ffmpeg","hint":"h"}]})");
  server::Job job;
  job.id = 7;
  job.durationS = std::nan("");
  // The encoder puts the event name in front of the writer's error, so a log line tells which
  // event was lost.
  auto bad = server::encode_event(server::Event::job_update(job));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "engine: event job:update: json: unsupported value: NaN");
  // The same job with a finite duration now encodes, so the NaN alone was the cause above.
  job.durationS = 1;
  auto good = server::encode_event(server::Event::job_update(job));
  ASSERT_TRUE(good.ok());
  // Compares the beginning as far as the id; the other fields of a job are not fixed here.
  EXPECT_EQ(good->rfind(R"({"event":"job:update","data":{"id":7,)", 0), 0u) << *good;
}

TEST(ServerErrors, CodedErrorsShowTheirInnerErrorOnce) {
  // Two layers to begin with: an error of kind "Invalid" and a context around it, which reads
  // "context: root".
  Error inner = base::wrap_with_context(Error("root", "Invalid"), "context");
  Error coded = server::coded_error("stale", inner);
  // The code does not show up in the message, and the inner text appears once.
  EXPECT_EQ(server::error_message(coded), "context: root");
  // The code is still found when more context is wrapped around the coded error, and that context
  // goes in front of the message as usual.
  EXPECT_EQ(server::coded_error_code(base::wrap_with_context(coded, "outer")), "stale");
  EXPECT_EQ(server::error_message(base::wrap_with_context(coded, "outer")), "outer: context: root");
  // The kind of the innermost error stays visible through the code, so callers can test for
  // either.
  EXPECT_TRUE(coded.is("Invalid"));
}

}  // namespace

// The module's own error kinds: fixed text, recognised by the kind tag.
TEST(ServerErrors, NotAvailableHasItsTextAndKind) {
  const base::Error e = server::not_available_error();
  EXPECT_EQ(e.text(), "not available in the engine");
  EXPECT_TRUE(e.is(server::kind_not_available));
  // The same words without the kind tag do not count, so code that tells errors apart must test
  // the kind and not compare texts.
  EXPECT_FALSE(base::Error("not available in the engine").is(server::kind_not_available));
}
