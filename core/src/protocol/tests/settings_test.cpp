/*
 * Reads small JSON texts into the protocol's records and compares either the record or the exact
 * error text. Each expect_reads table pairs a text with the expected record, or with nullopt and
 * the message. Most records here are taken from an object by key or from an array by field order,
 * with defaults for what is absent. LocalProvider is the strict exception, and the last tests
 * cover lists and the diagnostic text.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/records.h"
#include "protocol/records_json.h"
#include "read_cases.h"

namespace velmora {
namespace {

using velmora_test::expect_reads;
using velmora_test::json_of;

TEST(SettingsReader, BothForms) {
  // A short array fills fields from the front and leaves the others at their defaults, while an
  // unknown key such as newerKey is skipped. An array may not outgrow the record: 13 elements
  // against 12 fields is an error. Types are not converted, so 1100.0 is refused for an integer
  // field although it is whole, and null does not stand for an empty string.
  expect_reads<Settings>({
      {"{}", Settings{}},
      {"[]", Settings{}},
      {R"({"model":"base","language":"en","tldr":true,"tldrModel":"claude:sonnet","groupingModel":"codex:x",
           "tldrContext":"provider","fileFormat":"md","folder":"/home/u/T","fileTimestamps":true,
           "keepAudio":true,"windowWidth":1100,"windowHeight":720,"newerKey":[{}]})",
       Settings{"base", "en", true, "claude:sonnet", "codex:x", "provider", "md", "/home/u/T", true, true, 1100, 720}},
      {R"(["small","de",true])", Settings{.model = "small", .language = "de", .tldr = true}},
      {R"({"windowWidth":-5})", Settings{.windowWidth = -5}},
      {R"({"windowWidth":1100.0})", std::nullopt, "invalid type: floating point `1100.0`, expected i64"},
      {R"({"folder":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"tldr":"true"})", std::nullopt, "invalid type: string \"true\", expected a boolean"},
      {R"(["","",false,"","","","","",false,false,0,0,0])", std::nullopt,
       "invalid length 13, expected fewer elements in array"},
      {R"("settings")", std::nullopt, "invalid type: string \"settings\", expected struct Settings"},
  });
}

TEST(PatchReader, NullLeavesASettingUnchanged) {
  // Null and an absent key both leave a field unset, while false and the empty string count as
  // values to apply. In the array form null holds a place: ["base",null,false] skips language and
  // sets tldr. windowWidth is no field of Patch, so it is ignored like an unknown key.
  expect_reads<Patch>({
      {"{}", Patch{}},
      {R"({"model":null,"tldr":true})", Patch{.tldr = true}},
      {R"({"keepAudio":false,"folder":""})", Patch{.folder = "", .keepAudio = false}},
      {R"(["base",null,false])", Patch{.model = "base", .tldr = false}},
      {R"({"windowWidth":5})", Patch{}},
      {R"({"tldr":"yes"})", std::nullopt, "invalid type: string \"yes\", expected a boolean"},
      {R"({"model":1})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {"null", std::nullopt, "invalid type: null, expected struct Patch"},
  });
}

TEST(HelloReader, MissingProtocolIsZero) {
  // Only absence gives protocol 0; a protocol of the wrong type is still an error.
  expect_reads<Hello>({
      {R"({"protocol":2,"version":"v0.6.0"})", Hello{2, "v0.6.0"}},
      {R"({"version":"v1"})", Hello{0, "v1"}},
      {"{}", Hello{}},
      {R"([2,"v"])", Hello{2, "v"}},
      {R"({"protocol":"2"})", std::nullopt, "invalid type: string \"2\", expected i64"},
      {R"([2,"v",3])", std::nullopt, "invalid length 3, expected fewer elements in array"},
  });
}

TEST(ToolStatusReader, BothForms) {
  expect_reads<ToolStatus>({
      {R"({"name":"yt-dlp"})", ToolStatus{.name = "yt-dlp"}},
      {R"(["ffmpeg"])", ToolStatus{.name = "ffmpeg"}},
      {R"(["ffmpeg",true,"/usr/bin/ffmpeg","apt install ffmpeg"])",
       ToolStatus{"ffmpeg", true, "/usr/bin/ffmpeg", "apt install ffmpeg"}},
      {R"({"found":1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {"5", std::nullopt, "invalid type: integer `5`, expected struct ToolStatus"},
  });
  // With true as its second argument read_list takes null for an empty list, whereas
  // read_text_list below refuses null.
  auto none = read_list<ToolStatus>(json_of("null"), true);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // Elements of one list may mix the keyed and the positional form.
  auto two = read_list<ToolStatus>(json_of(R"([{"name":"a"},["b",true]])"), true);
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(two->at(1), (ToolStatus{.name = "b", .found = true}));
}

TEST(ModelInfoReader, FiveKeysOnly) {
  // The name key is in the input but not in the record, so it is dropped without an error. The
  // integer 142 is accepted for the f64 field sizeMB, but 80.5 is not narrowed to fit the integer
  // speed.
  expect_reads<ModelInfo>({
      {R"({"alias":"base","name":"ggml-base","sizeMB":142,"speed":80,"accuracy":60,"downloaded":true})",
       ModelInfo{"base", 142.0, 80, 60, true}},
      {R"({"sizeMB":1.5})", ModelInfo{.sizeMB = 1.5}},
      {R"({"speed":80.5})", std::nullopt, "invalid type: floating point `80.5`, expected i64"},
      {R"({"sizeMB":"big"})", std::nullopt, "invalid type: string \"big\", expected f64"},
  });
}

TEST(LocalProviderReader, IsStrictAndProviderHasNoCatchAll) {
  // Both unknown-variant messages below end in this list, so its order and spelling have to match
  // the reader's.
  const char* names = "one of `claude`, `codex`, `grok`, `opencode`, `lmstudio`, `ollama`, `llamacpp`";
  // Missing fields are errors here, and so is an array shorter than three. A bad value is reported
  // before a missing field: "Ollama" fails as a variant although models and detail are absent too.
  // With several fields missing, provider is named first. A variant may also be written as a map
  // with a single key whose value is null, so {"llamacpp":null} reads and {"grok":1} does not.
  expect_reads<LocalProvider>({
      {R"({"provider":"ollama","models":["llama3"],"detail":"running"})",
       LocalProvider{Provider::Ollama, {"llama3"}, "running"}},
      {R"(["lmstudio",[],""])", LocalProvider{Provider::LmStudio, {}, ""}},
      {R"({"provider":{"llamacpp":null},"models":[],"detail":""})", LocalProvider{Provider::LlamaCpp, {}, ""}},
      {R"({"provider":"ollama","models":[]})", std::nullopt, "missing field `detail`"},
      {R"({"models":[]})", std::nullopt, "missing field `provider`"},
      {R"({"provider":"ollama","models":null,"detail":""})", std::nullopt, "invalid type: null, expected a sequence"},
      {R"(["ollama",null,""])", std::nullopt, "invalid type: null, expected a sequence"},
      {R"(["ollama",[]])", std::nullopt, "invalid length 2, expected struct LocalProvider with 3 elements"},
      {R"({"provider":"Ollama"})", std::nullopt, std::string("unknown variant `Ollama`, expected ") + names},
      {R"({"provider":{"gpt":1}})", std::nullopt, std::string("unknown variant `gpt`, expected ") + names},
      {R"({"provider":{"grok":1}})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"({"provider":{}})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"provider":0})", std::nullopt, "invalid type: integer `0`, expected string or map"},
  });
}

TEST(EngineErrorReader, UnknownCodesAreInternal) {
  // An unknown or absent code becomes Internal, so a code this build doesn't know still yields a
  // readable error. That covers strings only: a null code fails the whole record.
  expect_reads<EngineError>({
      {R"({"message":"boom"})", EngineError{ErrorCode::Internal, "boom"}},
      {R"({"code":"stale"})", EngineError{ErrorCode::Stale, ""}},
      {R"({"code":"not_found","message":"no such transcript"})",
       EngineError{ErrorCode::NotFound, "no such transcript"}},
      {R"({"code":"unknown_method","message":"m"})", EngineError{ErrorCode::UnknownMethod, "m"}},
      {R"({"code":"teapot"})", EngineError{ErrorCode::Internal, ""}},
      {R"(["invalid","bad params"])", EngineError{ErrorCode::Invalid, "bad params"}},
      {R"({"code":null})", std::nullopt, "invalid type: null, expected string or map"},
      {R"({"message":5})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {"\"boom\"", std::nullopt, "invalid type: string \"boom\", expected struct EngineError"},
  });
}

TEST(EngineError, DiagnosticForm) {
  // The code appears by its enumerator name, Stale, not in the JSON form stale, and quotes inside
  // the message are escaped.
  EXPECT_EQ(diagnostic_text(EngineError{ErrorCode::Stale, "a \"b\""}),
            R"(EngineError { code: Stale, message: "a \"b\"" })");
  EXPECT_EQ(diagnostic_text(EngineError{}), R"(EngineError { code: Internal, message: "" })");
}

TEST(TextList, StringsOnly) {
  auto ok = read_text_list(json_of(R"(["a","b"])"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (std::vector<std::string>{"a", "b"}));
  // One wrong element fails the whole list, and the first one is reported: null at index 1, not
  // the 3 after it.
  EXPECT_EQ(read_text_list(json_of(R"(["a",null,3])")).error(), "invalid type: null, expected a string");
  EXPECT_EQ(read_text_list(json_of("null")).error(), "invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace velmora
