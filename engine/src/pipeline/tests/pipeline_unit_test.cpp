#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pipeline/download.h"
#include "pipeline/pipeline.h"
#include "temp_env.h"

namespace {

using pipeline::Nanos;
using V = std::vector<std::string>;

TEST(PipelineInputs, WebLinks) {
  struct {
    const char* text;
    bool link;
  } cases[] = {
      {"https://example.com/watch?v=1", true},
      {"HTTP://Example.com/a", true},
      {"http://127.0.0.1:8000/x.mp3", true},
      {"http:///no-host", false},
      {"ftp://example.com/a.mp3", false},
      {"/media/talk.mp3", false},
      {"talk.mp3", false},
      {"", false},
  };
  for (auto c : cases) EXPECT_EQ(pipeline::is_web_link(c.text), c.link) << c.text;
}

TEST(PipelineInputs, LocalMediaInfo) {
  struct {
    const char* input;
    const char* title;
  } cases[] = {
      {"/media/Talk.final.mp3", "Talk.final"},
      {"/media/notes", "notes"},
      {"/media/.hidden", ""},
      {"/media/notes/", "notes"},
      {"/media.d/notes", "notes"},
  };
  for (auto c : cases) {
    auto m = pipeline::local_media_info(c.input);
    EXPECT_EQ(m.title, c.title) << c.input;
    EXPECT_EQ(m.duration, Nanos(0));
    EXPECT_TRUE(m.channel.empty() && m.uploaded.empty());
  }
  EXPECT_EQ(pipeline::local_media_info("/media//a/../Talk.mp3").source, "/media/Talk.mp3");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(pipeline::local_media_info("talk.mp3").source, std::string(cwd) + "/talk.mp3");
}

TEST(PipelineInputs, ModelName) {
  EXPECT_EQ(pipeline::model_name("/c/models/ggml-large-v3-turbo.bin"), "large-v3-turbo");
  EXPECT_EQ(pipeline::model_name("/home/u/custom.bin"), "custom");
  EXPECT_EQ(pipeline::model_name("/m/ggml-.bin"), "");
  EXPECT_EQ(pipeline::model_name("/m/model.gguf"), "model.gguf");
}

TEST(PipelineCommands, ExactArgumentLists) {
  EXPECT_EQ(pipeline::ffmpeg_args("/in/a b.mp3", "/w/audio.wav"),
            (V{"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", "/in/a b.mp3", "-vn", "-ar", "16000",
               "-ac", "1", "-c:a", "pcm_s16le", "/w/audio.wav"}));
  EXPECT_EQ(pipeline::ytdlp_args("/tmp/velmora-1", "https://x.test/v?a=1&b=2"),
            (V{"-f", "bestaudio/best", "--write-info-json", "--no-playlist", "--playlist-items", "1",
               "--no-write-playlist-metafiles", "--quiet", "--no-warnings", "--no-progress", "-o",
               "/tmp/velmora-1/source.%(ext)s", "https://x.test/v?a=1&b=2"}));
  EXPECT_EQ(pipeline::keep_audio_extensions("/m/talk.mp3", "/m/talk.mp3"), V{".16k.wav"});
  EXPECT_EQ(pipeline::keep_audio_extensions("https://x.test/v", "/w/source.webm"), (V{".16k.wav", ".webm"}));
  EXPECT_EQ(pipeline::keep_audio_extensions("https://x.test/v", "/w.d/source"), V{".16k.wav"});
}

TEST(PipelineDownload, MediaInfoFromInfoJson) {
  pipeline::InfoJson base;
  base.title = "Talk";
  base.webpage_url = "https://site.test/v/1";
  struct Case {
    const char* name;
    pipeline::InfoJson info;
    std::string link;
    pipeline::MediaInfo want;
  };
  auto with = [&](auto f) {
    pipeline::InfoJson i = base;
    f(i);
    return i;
  };
  std::vector<Case> cases = {
      {"channel wins",
       with([](auto& i) {
         i.channel = "Chan";
         i.uploader = "Up";
       }),
       "l",
       {"Talk", "Chan", "", "https://site.test/v/1", Nanos(0)}},
      {"uploader fallback",
       with([](auto& i) { i.uploader = "Up"; }),
       "l",
       {"Talk", "Up", "", "https://site.test/v/1", Nanos(0)}},
      {"date",
       with([](auto& i) { i.upload_date = "20240305"; }),
       "l",
       {"Talk", "", "2024-03-05", "https://site.test/v/1", Nanos(0)}},
      {"dashed date",
       with([](auto& i) { i.upload_date = "2024-03-05"; }),
       "l",
       {"Talk", "", "", "https://site.test/v/1", Nanos(0)}},
      {"duration",
       with([](auto& i) { i.duration = 12.5; }),
       "l",
       {"Talk", "", "", "https://site.test/v/1", Nanos(12'500'000'000)}},
      {"negative", with([](auto& i) { i.duration = -3; }), "l", {"Talk", "", "", "https://site.test/v/1", Nanos(0)}},
      {"nan",
       with([](auto& i) { i.duration = std::nan(""); }),
       "l",
       {"Talk", "", "", "https://site.test/v/1", Nanos(0)}},
      {"huge",
       with([](auto& i) { i.duration = 1e300; }),
       "l",
       {"Talk", "", "", "https://site.test/v/1", Nanos(std::numeric_limits<int64_t>::max())}},
      {"no page url",
       with([](auto& i) { i.webpage_url.clear(); }),
       "https://a.test/x.mp3",
       {"Talk", "", "", "https://a.test/x.mp3", Nanos(0)}},
      {"user info dropped",
       with([](auto& i) { i.webpage_url.clear(); }),
       "https://me:secret@a.test/x.mp3",
       {"Talk", "", "", "https://a.test/x.mp3", Nanos(0)}},
  };
  for (const auto& c : cases) EXPECT_EQ(pipeline::media_info_from(c.info, c.link), c.want) << c.name;
}

TEST(PipelineDownload, PickMediaFile) {
  EXPECT_EQ(pipeline::pick_media_file({"source.webm.part", "source.info.json"}), "");
  EXPECT_EQ(pipeline::pick_media_file({"source.webm", "source.m4a", "source.info.json"}), "source.m4a");
  EXPECT_EQ(pipeline::pick_media_file({"audio.wav", "source.mp3.ytdl", "source.opus"}), "source.opus");
  EXPECT_EQ(pipeline::pick_media_file({"sourc.mp3", "other"}), "");
}

TEST(PipelineDownload, DecodeRealInfoJson) {
  auto text = velmora_test::read_file(std::string(VELMORA_SHARED_FIXTURES) + "/real-tools/yt-dlp-J-direct-mp3.json");
  auto info = pipeline::decode_info_json(text);
  ASSERT_TRUE(info.ok()) << info.error().text();
  EXPECT_EQ(info->title, "speech");
  EXPECT_EQ(info->duration, 0);
  auto bad = pipeline::decode_info_json(R"({"title": 5})");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().text().find("infoJSON"), std::string::npos) << bad.error().text();
}

}  // namespace
