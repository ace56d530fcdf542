#include "pipeline/info_json.h"

#include <gtest/gtest.h>

#include "temp_env.h"

using namespace pipeline;

namespace {
std::string fixture(const std::string& name) {
  return velmora_test::read_file(std::string(VELMORA_SHARED_FIXTURES) + "/real-tools/" + name);
}
}  // namespace

TEST(InfoJsonRecord, FixtureAndErrors) {
  std::string text = fixture("yt-dlp-J-direct-mp3.json");
  ASSERT_FALSE(text.empty());
  InfoJson info;
  ASSERT_TRUE(decode_info_json(text, info).ok());
  EXPECT_FALSE(info.title.empty());

  InfoJson i2;
  ASSERT_TRUE(decode_info_json(R"({"title":"T","duration":12.5,"upload_date":"20240101","channel":null})", i2).ok());
  EXPECT_EQ(i2.duration, 12.5);
  EXPECT_EQ(i2.title, "T");
  auto st = decode_info_json(R"({"duration":1e400})", i2);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(),
            "json: cannot unmarshal number 1e400 into Go struct field infoJSON.duration of type float64");
  EXPECT_EQ(decode_info_json("", i2).error().text(), "EOF");
}
