/*
 * Decodes short literals and two fixture files into the catalogue's records and compares field
 * values and complete error texts. The wording is pinned down to the type names, so a changed
 * message fails here. The cases also pin where the decoders differ: the request and reply decoders
 * refuse a second top-level value, while the transcript decoder ignores whatever follows the
 * first. Two tests need the files below VELMORA_SHARED_FIXTURES.
 */
#include "base/json/catalogue.h"

#include <gtest/gtest.h>

#include "temp_env.h"

using namespace base::json;

namespace {
// The callers assert that the text is not empty before they decode it, which keeps a file problem
// apart from a decoding problem.
std::string fixture(const std::string& name) {
  return velmora_test::read_file(std::string(VELMORA_SHARED_FIXTURES) + "/real-tools/" + name);
}
}  // namespace

TEST(Catalogue, RequestEnvelope) {
  Request r;
  base::Status first;
  ASSERT_TRUE(decode_request(R"({"id":3,"method":"hello","params":null})", r, &first).ok());
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(r.id, 3);
  EXPECT_EQ(r.method, "hello");
  // params is kept as raw JSON text, so null arrives as four characters, and the object below
  // keeps its inner spaces.
  EXPECT_EQ(r.params, "null");

  Request r2;
  base::Status first2;
  // The string id is a mismatch, yet the call succeeds and the later members are filled. The
  // second bad id, true, does not replace the error already recorded in first2.
  ASSERT_TRUE(decode_request(R"({"id":"x","method":"search","params":{ "q" : "a" },"id":true})", r2, &first2).ok());
  ASSERT_FALSE(first2.ok());
  EXPECT_EQ(first2.error().text(), "json: cannot unmarshal string into Go struct field request.id of type int64");
  EXPECT_EQ(r2.method, "search");
  EXPECT_EQ(r2.params, R"({ "q" : "a" })");

  Request r3;
  base::Status first3;
  // A wrong kind for the whole text comes back in the returned status, unlike a mismatch in a
  // single member.
  auto st = decode_request("[1]", r3, &first3);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "json: cannot unmarshal array into Go value of type engine.request");
  st = decode_request(R"({"id":1} {"id":2})", r3, &first3);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "invalid character '{' after top-level value");
}

TEST(Catalogue, WhisperOutputFixture) {
  std::string text = fixture("whisper-cli-oj.json");
  ASSERT_FALSE(text.empty());
  WhisperOutput out;
  ASSERT_TRUE(decode_whisper_output(text, out).ok());
  EXPECT_EQ(out.result.language, "en");
  ASSERT_FALSE(out.transcription.empty());
  // These values come from the fixture and must change along with it. The leading space of the
  // text is kept.
  EXPECT_EQ(out.transcription[0].offsets.from, 900);
  EXPECT_EQ(out.transcription[0].offsets.to, 30000);
  EXPECT_EQ(out.transcription[0].text.substr(0, 10), " lorem6608");
}

TEST(Catalogue, WhisperOutputErrors) {
  // Empty or blank text gives EOF, but a value that breaks off gives unexpected EOF. Array indexes
  // are part of the path, as in transcription.0.offsets.from, and a mismatch against an unnamed
  // struct prints its whole definition.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "EOF"},
      {"  \n", "EOF"},
      {R"({"transcription":[{"offsets":{"from":1)", "unexpected EOF"},
      {R"({"transcription":[{"offsets":{"from":1.5}}]})",
       "json: cannot unmarshal number 1.5 into Go struct field jsonOutput.transcription.0.offsets.from of type int64"},
      {R"({"transcription":["seg"]})",
       "json: cannot unmarshal string into jsonOutput.transcription.0 of type struct { Offsets struct { From int64 "
       "\"json:\\\"from\\\"\"; To int64 \"json:\\\"to\\\"\" } \"json:\\\"offsets\\\"\"; Text string "
       "\"json:\\\"text\\\"\" }"},
      {R"({"transcription":{}})",
       "json: cannot unmarshal object into Go struct field jsonOutput.transcription of type []struct { Offsets "
       "struct { From int64 \"json:\\\"from\\\"\"; To int64 \"json:\\\"to\\\"\" } \"json:\\\"offsets\\\"\"; Text "
       "string \"json:\\\"text\\\"\" }"},
      {R"({"result":[]})",
       "json: cannot unmarshal array into Go struct field jsonOutput.result of type struct { Language string "
       "\"json:\\\"language\\\"\" }"},
      {R"({"transcription":[{"offsets":[]}]})",
       "json: cannot unmarshal array into Go struct field jsonOutput.transcription.0.offsets of type struct { From "
       "int64 \"json:\\\"from\\\"\"; To int64 \"json:\\\"to\\\"\" }"},
  };
  for (const auto& c : cases) {
    WhisperOutput out;
    auto st = decode_whisper_output(c.text, out);
    ASSERT_FALSE(st.ok()) << c.text;
    EXPECT_EQ(st.error().text(), c.message) << c.text;
  }
  WhisperOutput out;
  // Junk after the first value is accepted, as are a negative offset and a segment without
  // offsets.
  ASSERT_TRUE(decode_whisper_output(R"({"transcription":[{"offsets":{"from":-1,"to":5},"text":"a"},
      {"text":"b"}]} trailing junk {)",
                                    out)
                  .ok());
  ASSERT_EQ(out.transcription.size(), 2u);
  EXPECT_EQ(out.transcription[0].offsets.from, -1);
  EXPECT_EQ(out.transcription[1].text, "b");
}

TEST(Catalogue, InfoJson) {
  std::string text = fixture("yt-dlp-J-direct-mp3.json");
  ASSERT_FALSE(text.empty());
  InfoJson info;
  ASSERT_TRUE(decode_info_json(text, info).ok());
  EXPECT_FALSE(info.title.empty());

  InfoJson i2;
  ASSERT_TRUE(decode_info_json(R"({"title":"T","duration":12.5,"upload_date":"20240101","channel":null})", i2).ok());
  EXPECT_EQ(i2.duration, 12.5);
  EXPECT_EQ(i2.title, "T");
  // 1e400 is valid JSON but exceeds the largest double, about 1.8e308, so it is reported as a type
  // mismatch that quotes the literal.
  auto st = decode_info_json(R"({"duration":1e400})", i2);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(),
            "json: cannot unmarshal number 1e400 into Go struct field infoJSON.duration of type float64");
  EXPECT_EQ(decode_info_json("", i2).error().text(), "EOF");
}

TEST(Catalogue, ClaudeReply) {
  ClaudeReply r;
  ASSERT_TRUE(decode_claude_reply(R"({"type":"result","is_error":false,"result":"A summary."})", r).ok());
  EXPECT_EQ(r.result, "A summary.");
  EXPECT_FALSE(r.is_error);
  auto st = decode_claude_reply(R"({"result":5})", r);
  ASSERT_FALSE(st.ok());
  // The record has no name, so the path starts with the dot.
  EXPECT_EQ(st.error().text(),
            "json: cannot unmarshal number into Go struct field .result of type string");
  st = decode_claude_reply(R"("x")", r);
  EXPECT_EQ(st.error().text(),
            "json: cannot unmarshal string into Go value of type struct { IsError bool \"json:\\\"is_error\\\"\"; "
            "Result string \"json:\\\"result\\\"\" }");
  // The second object is refused although the first one decoded without error.
  EXPECT_EQ(decode_claude_reply(R"({"result":"a"} {})", r).error().text(),
            "invalid character '{' after top-level value");
}
