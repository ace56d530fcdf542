/*
 * Checks the typed request functions in both directions without an engine: what each call writes,
 * and how replies become records. A Client is created over a RecordingSink that keeps the written
 * lines, and replies are fed in by hand through on_line. Each test makes its own client, so
 * request ids start at 1, and the expected lines and hand-written replies depend on that. The
 * parameter table covers the outgoing lines, while the two tests at the end cover call order and
 * reading replies.
 */
#include "client/engine.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client_support.h"

namespace velmora {
namespace {

using velmora_test::RecordingSink;

// Sets only some fields; the rest keep their defaults, which appear in kSettingsText as false or
// as an empty fileFormat.
Settings sample_settings() {
  Settings s;
  s.model = "turbo";
  s.language = "auto";
  s.tldrModel = "claude:sonnet";
  s.folder = "/home/u/Transcripts";
  s.windowWidth = 1100;
  s.windowHeight = 720;
  return s;
}

// The JSON form of sample_settings(), in the order the fields are written. The two must change
// together: a new settings field or another default alters this text and with it each case that
// sends settings.
constexpr const char* kSettingsText =
    R"({"model":"turbo","language":"auto","tldr":false,"tldrModel":"claude:sonnet","fileFormat":"",)"
    R"("folder":"/home/u/Transcripts","fileTimestamps":false,"keepAudio":false,"windowWidth":1100,"windowHeight":720})";

struct RequestCase {
  const char* name;
  std::function<void(Client&)> send;
  std::string line;  // without id and line feed: method and params
  // googletest finds this function through the argument's type and prints the case name; without
  // it a failure would show the raw bytes of the struct.
  friend void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }
};

class EngineRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(EngineRequests, SendTheirParamsInKeyOrder) {
  auto sink = std::make_shared<RecordingSink>();
  auto client = Client::create(sink);
  // The cases throw away the pending reply that the call returns, so the line must have reached
  // the sink during the call itself and not when the reply is awaited.
  GetParam().send(*client);
  ASSERT_EQ(sink->lines().size(), 1u);
  // A new client per case makes the id 1 throughout, which is why the table can leave it out.
  EXPECT_EQ(sink->lines()[0], "{\"id\":1," + GetParam().line + "}\n");
}

// A patch with a single field set. Fields left unset must be missing from the request, not sent as
// null or false, or the engine could not tell them from a change.
Patch tldr_only() {
  Patch p;
  p.tldr = true;
  return p;
}

// The expected text is written by hand, so a changed method name, key or key order fails here.
// Some wire names differ from the C++ ones: delete_transcript sends "delete", which is a C++
// keyword, and generate_tldr sends "generateTLDR". An optional argument left out drops its key, as
// the two retry cases show, while an empty patch is still sent as {}. In the raw strings \n is a
// backslash and an n, the JSON escape for the real line feed in the argument. Negative ids pass
// through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Methods, EngineRequests,
    ::testing::Values(
        RequestCase{
            "AddInputs",
            [](Client& c) {
              (void)engine::add_inputs(c, {"https://a.example/v", "/tmp/b.mp3"}, sample_settings());
            },
            std::string(R"("method":"addInputs","params":{"inputs":["https://a.example/v","/tmp/b.mp3"],"settings":)") +
                kSettingsText + "}"},
        RequestCase{
            "AddFromText", [](Client& c) { (void)engine::add_from_text(c, "one\ntwo", sample_settings()); },
            std::string(R"("method":"addFromText","params":{"text":"one\ntwo","settings":)") + kSettingsText + "}"},
        RequestCase{"GenerateTldr", [](Client& c) { (void)engine::generate_tldr(c, 5, sample_settings()); },
                    std::string(R"("method":"generateTLDR","params":{"id":5,"settings":)") + kSettingsText + "}"},
        RequestCase{"Categorize", [](Client& c) { (void)engine::categorize(c, true, "claude"); },
                    R"("method":"categorize","params":{"all":true,"model":"claude"})"},
        RequestCase{"RetryWithModel", [](Client& c) { (void)engine::retry(c, 3, "ollama:llama3"); },
                    R"("method":"retry","params":{"id":3,"tldrModel":"ollama:llama3"})"},
        RequestCase{"Retry", [](Client& c) { (void)engine::retry(c, 3); }, R"("method":"retry","params":{"id":3})"},
        RequestCase{"Transcript", [](Client& c) { (void)engine::transcript(c, 12); },
                    R"("method":"transcript","params":{"id":12})"},
        RequestCase{"ExportText", [](Client& c) { (void)engine::export_text(c, 12, "md", false); },
                    R"("method":"exportText","params":{"id":12,"format":"md","timestamps":false})"},
        RequestCase{"SourceTarget", [](Client& c) { (void)engine::source_target(c, 12, 95); },
                    R"("method":"sourceTarget","params":{"id":12,"atSeconds":95})"},
        RequestCase{"AnswerContext", [](Client& c) { (void)engine::answer_context(c, 8, true); },
                    R"("method":"answerContext","params":{"id":8,"allow":true})"},
        RequestCase{"PrepareQuit", [](Client& c) { (void)engine::prepare_quit(c, 2); },
                    R"("method":"prepareQuit","params":{"attempt":2})"},
        RequestCase{"ResumeQueue", [](Client& c) { (void)engine::resume_queue(c, 1); },
                    R"("method":"resumeQueue","params":{"attempt":1})"},
        RequestCase{"LocalProviders", [](Client& c) { (void)engine::local_providers(c, false); },
                    R"("method":"localProviders","params":{"startLmStudio":false})"},
        RequestCase{"UpdateSettings", [](Client& c) { (void)engine::update_settings(c, tldr_only()); },
                    R"("method":"updateSettings","params":{"patch":{"tldr":true}})"},
        RequestCase{"UpdateSettingsEmpty", [](Client& c) { (void)engine::update_settings(c, Patch{}); },
                    R"("method":"updateSettings","params":{"patch":{}})"},
        RequestCase{"Recent", [](Client& c) { (void)engine::recent(c, 50); },
                    R"("method":"recent","params":{"offset":50})"},
        RequestCase{"Search", [](Client& c) { (void)engine::search(c, "cache", 4); },
                    R"("method":"search","params":{"q":"cache","seq":4})"},
        RequestCase{"IndexEntries", [](Client& c) { (void)engine::index_entries(c, 2000, 500, true); },
                    R"("method":"indexEntries","params":{"offset":2000,"limit":500,"brief":true})"},
        RequestCase{"Undo", [](Client& c) { (void)engine::undo(c, -1); }, R"("method":"undo","params":{"id":-1})"},
        RequestCase{"Purge", [](Client& c) { (void)engine::purge(c, 9); }, R"("method":"purge","params":{"id":9})"},
        RequestCase{"Cancel", [](Client& c) { (void)engine::cancel(c, 9); }, R"("method":"cancel","params":{"id":9})"},
        RequestCase{"Delete", [](Client& c) { (void)engine::delete_transcript(c, 9); },
                    R"("method":"delete","params":{"id":9})"},
        RequestCase{"Remove", [](Client& c) { (void)engine::remove(c, 9); }, R"("method":"remove","params":{"id":9})"},
        RequestCase{"Confirm", [](Client& c) { (void)engine::confirm(c, 9); },
                    R"("method":"confirm","params":{"id":9})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EngineRequestsOrder, LinesGoOutInCallOrderWhateverIsAwaitedFirst) {
  auto sink = std::make_shared<RecordingSink>();
  auto client = Client::create(sink);
  auto cancel = engine::cancel(*client, 4);
  auto remove = engine::remove(*client, 4);
  std::vector<std::string> done;
  // The callbacks are attached in reverse order on purpose: the lines were already written by the
  // calls, so this order must not affect them. The replies are named variables and have to be
  // moved to call then on them.
  std::move(remove).then([&](CallResult<Unit> r) { done.push_back(r.ok() ? "remove" : "remove failed"); });
  std::move(cancel).then([&](CallResult<Unit> r) { done.push_back(r.ok() ? "cancel" : "cancel failed"); });
  ASSERT_EQ(sink->lines().size(), 2u);
  EXPECT_THAT(sink->lines()[0], ::testing::HasSubstr("\"method\":\"cancel\""));
  EXPECT_THAT(sink->lines()[1], ::testing::HasSubstr("\"method\":\"remove\""));
  // Id 2 belongs to remove, the second call. Answering it first shows that replies are matched by
  // id and not by order of sending, so "remove" is recorded before "cancel". A null result is what
  // a Unit reply accepts.
  client->on_line(R"({"id":2,"result":null})");
  client->on_line(R"({"id":1,"result":null})");
  EXPECT_THAT(done, ::testing::ElementsAre("remove", "cancel"));
}

TEST(EngineRequestsTyped, RepliesReadTheirRecords) {
  auto sink = std::make_shared<RecordingSink>();
  auto client = Client::create(sink);
  // An optional around the result separates a callback that has not run from one that ran with an
  // error.
  std::optional<CallResult<SearchPage>> page;
  std::optional<CallResult<std::vector<Job>>> jobs;
  std::optional<CallResult<Settings>> settings;
  // The order of these three calls fixes the ids used below: search gets 1, add_inputs 2 and
  // update_settings 3. The callbacks write to locals by reference and run inside on_line, so the
  // results can be checked right after it.
  engine::search(*client, "cache", 4).then([&](CallResult<SearchPage> r) { page.emplace(std::move(r)); });
  engine::add_inputs(*client, {"/tmp/a.mp3"}, sample_settings()).then([&](CallResult<std::vector<Job>> r) {
    jobs.emplace(std::move(r));
  });
  engine::update_settings(*client, tldr_only()).then([&](CallResult<Settings> r) { settings.emplace(std::move(r)); });
  client->on_line(R"({"id":1,"result":{"total":3,"matched":1,"terms":[{"text":"cache","exact":false}],"hits":[]}})");
  // The job carries only three fields and the settings reply only two, so absent fields must not
  // make a record fail to read.
  client->on_line(R"({"id":2,"result":[{"id":7,"input":"/tmp/a.mp3","state":"queued"}]})");
  client->on_line(R"({"id":3,"result":{"model":"base","tldr":true}})");
  ASSERT_TRUE(page && page->ok());
  EXPECT_EQ(page->value().total, 3);
  ASSERT_EQ(page->value().terms.size(), 1u);
  EXPECT_EQ(page->value().terms[0].text, "cache");
  ASSERT_TRUE(jobs && jobs->ok());
  ASSERT_EQ(jobs->value().size(), 1u);
  EXPECT_EQ(jobs->value()[0].id, 7);
  ASSERT_TRUE(settings && settings->ok());
  EXPECT_TRUE(settings->value().tldr);
  // "base" comes from the reply; the sample settings sent earlier said "turbo", so a value echoed
  // from the request would be noticed.
  EXPECT_EQ(settings->value().model, "base");
}

}  // namespace
}  // namespace velmora
