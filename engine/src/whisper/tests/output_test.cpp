/*
 * Runs the whisper-cli JSON decoder on a recorded output file, on malformed input with the exact
 * error text expected, and on input with extra text behind the first value. The expected values
 * show that this layer passes on what it reads without trimming or clamping it.
 */
#include "whisper/output.h"

#include <gtest/gtest.h>

#include "temp_env.h"

using namespace whisper;

namespace {
std::string fixture(const std::string& name) {
  return velmora_test::read_file(std::string(VELMORA_SHARED_FIXTURES) + "/real-tools/" + name);
}
}  // namespace

TEST(WhisperOutputRecord, Fixture) {
  std::string text = fixture("whisper-cli-oj.json");
  // Stops here when the fixture gives no text, which would otherwise surface as a decoder "EOF"
  // error.
  ASSERT_FALSE(text.empty());
  WhisperOutput out;
  ASSERT_TRUE(decode_whisper_output(text, out).ok());
  EXPECT_EQ(out.result.language, "en");
  ASSERT_FALSE(out.transcription.empty());
  EXPECT_EQ(out.transcription[0].offsets.from, 900);
  EXPECT_EQ(out.transcription[0].offsets.to, 30000);
  // The leading blank is part of the expected text: trimming is left to decode_whisper_json, whose
  // tests expect segments without it.
  EXPECT_EQ(out.transcription[0].text.substr(0, 10), " lorem6608");
}

TEST(WhisperOutputRecord, Errors) {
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
  // Blank input gives "EOF", input cut off inside a value "unexpected EOF". A wrong type is
  // reported with its path, in which a list element appears by index, as in
  // "transcription.0.offsets.from". Every case decodes into a fresh WhisperOutput, so nothing
  // carries over.
  for (const auto& c : cases) {
    WhisperOutput out;
    auto st = decode_whisper_output(c.text, out);
    ASSERT_FALSE(st.ok()) << c.text;
    EXPECT_EQ(st.error().text(), c.message) << c.text;
  }
  WhisperOutput out;
  // The junk after the closing brace must not cause an error, the second segment may lack its
  // offsets, and the negative start comes through as -1.
  ASSERT_TRUE(decode_whisper_output(R"({"transcription":[{"offsets":{"from":-1,"to":5},"text":"a"},
      {"text":"b"}]} trailing junk {)",
                                    out)
                  .ok());
  ASSERT_EQ(out.transcription.size(), 2u);
  EXPECT_EQ(out.transcription[0].offsets.from, -1);
  EXPECT_EQ(out.transcription[1].text, "b");
}
