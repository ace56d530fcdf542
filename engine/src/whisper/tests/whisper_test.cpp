/*
 * Tests the whisper wrapper from the inside out: the argument list and thread count, the parsing
 * of single output lines, the decoding of the JSON file, and finally whole runs of
 * whisper_transcribe. The runs start a script placed in a temporary environment under the name
 * whisper-cli, in most cases the one generated from a WhisperDouble. Recorded output of the real
 * program backs up the hand-written cases for progress and JSON.
 */
#include "whisper/whisper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <tuple>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "execx/execx.h"
#include "base/errors.h"
#include "temp_env.h"
#include "whisper/tests/whisper_double.h"

namespace {

using velmora_test::TempEnv;
using velmora_test::read_file;
using velmora_test::write_file;
using whisper_test::WhisperDouble;

std::string fixture(const std::string& name) {
  return read_file(std::string(VELMORA_SHARED_FIXTURES) + "/real-tools/" + name);
}

// Lowest byte first, as WAV headers store numbers: 16000 is 0x3E80 and becomes 80 3E 00 00.
std::string le32(uint32_t v) {
  return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
}
// A 16 kHz mono 16-bit WAV of silence.
std::string silent_wav(uint32_t bytes) {
  // The lengths are passed explicitly because these pieces contain zero bytes, at which a plain
  // literal would be cut. The fields are PCM, one channel, 16000 samples and 32000 bytes per
  // second, 2 bytes per sample and 16 bits, 16 bytes in all.
  std::string fmt = std::string("\x01\x00\x01\x00", 4) + le32(16000) + le32(32000) + std::string("\x02\x00\x10\x00", 4);
  // The RIFF size counts what follows it: 4 for "WAVE", 24 for the format chunk, 8 for the data
  // header and then the samples.
  return "RIFF" + le32(36 + bytes) + "WAVE" + "fmt " + le32(16) + fmt + "data" + le32(bytes) + std::string(bytes, '\0');
}

TEST(WhisperArgs, ExactList) {
  using V = std::vector<std::string>;
  // 4 hardware threads: -t 2.
  EXPECT_EQ(whisper::whisper_args("/w/audio.wav", "/w/out", {"/m/ggml-base.bin", "", 4, 0}),
            (V{"-m", "/m/ggml-base.bin", "-f", "/w/audio.wav", "-l", "auto", "-oj", "-of", "/w/out", "-np", "-pp", "-t",
               "2"}));
  // With 0 and nullopt as the last two values the "-t" pair is left out, and a given language
  // replaces "auto".
  EXPECT_EQ(whisper::whisper_args("a.wav", "o", {"m.bin", "de", 0, std::nullopt}),
            (V{"-m", "m.bin", "-f", "a.wav", "-l", "de", "-oj", "-of", "o", "-np", "-pp"}));
}

TEST(WhisperArgs, ThreadsHalfTheHardwareAtMostEight) {
  // whisper-cli slows down badly near every hardware thread.
  const std::pair<int64_t, int64_t> cases[] = {{-3, 1}, {0, 1},  {1, 1},  {2, 1},  {3, 1}, {4, 2},
                                               {8, 4},  {15, 7}, {16, 8}, {17, 8}, {64, 8}};
  // Half is rounded down and held between 1 and 8: 15 gives 7, 64 gives 8, and zero or a negative
  // count gives 1.
  for (auto [hw, want] : cases) EXPECT_EQ(whisper::recognition_threads(hw), want) << hw;
  // Other work running: never more than the idle threads, at least 1.
  const std::tuple<int64_t, int64_t, int64_t> busy[] = {{16, 2, 8}, {16, 10, 6}, {16, 15, 1}, {16, 40, 1},
                                                        {4, 1, 2},  {4, 3, 1},   {15, -2, 7}};
  // Of 16 threads with 10 busy, half would be 8 but 6 are idle, so 6 is expected. More busy
  // threads than exist still leave 1, and a negative busy count has no effect.
  for (auto [hw, b, want] : busy) EXPECT_EQ(whisper::recognition_threads(hw, b), want) << hw << " " << b;
  EXPECT_GE(whisper::busy_threads(), 0);
  auto args = whisper::whisper_args("a.wav", "o", {"m.bin", "", 15, 0});
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[args.size() - 2], "-t");
  EXPECT_EQ(args.back(), "7");
}

// A line yields text when it starts with a time range whose milliseconds have three digits; the
// hour may have one. Text that is one bracketed note counts as no speech, whereas "so [Music]
// then" and "[a] [b]" are kept whole.
TEST(WhisperLines, SegmentText) {
  struct {
    const char* line;
    std::optional<std::string> want;
  } cases[] = {
      {"[00:00:00.000 --> 00:00:02.500]   Hello world.", "Hello world."},
      {"[1:02:03.004 --> 1:02:05.000]  Long hours.  ", "Long hours."},
      {"[00:00:00.000 --> 00:00:02.500]   [Music]", std::nullopt},
      {"[00:00:00.000 --> 00:00:02.500]  [BLANK_AUDIO]", std::nullopt},
      {"[00:00:00.000 --> 00:00:02.500]  (laughs)", std::nullopt},
      {"[00:00:00.000 --> 00:00:02.500]  so [Music] then", "so [Music] then"},
      {"[00:00:00.000 --> 00:00:02.500]  [a] [b]", "[a] [b]"},
      {"[00:00:00.000 --> 00:00:02.500]     ", std::nullopt},
      {"[00:00:00.00 --> 00:00:02.500]  short millis", std::nullopt},
      {"whisper_print_timings:     load time =    37.49 ms", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(whisper::segment_line_text(c.line), c.want) << c.line;

  std::vector<std::string> got;
  whisper::LineHook hook = [&](const std::string& t) { got.push_back(t); };
  whisper::on_whisper_line("[00:00:00.000 --> 00:00:01.000]  One.", hook);
  whisper::on_whisper_line("[00:00:01.000 --> 00:00:02.000]  [Music]", hook);
  // An empty hook has to be accepted even for a line that carries text.
  whisper::on_whisper_line("[00:00:01.000 --> 00:00:02.000]  Two.", {});
  EXPECT_EQ(got, std::vector<std::string>{"One."});
}

TEST(WhisperLines, Progress) {
  struct {
    const char* line;
    std::optional<int64_t> want;
  } cases[] = {
      {"whisper_print_progress_callback: progress =   5%", 5},
      {"whisper_print_progress_callback: progress = 100%", 100},
      {"progress =\t42% and progress = 7%", 42},
      {"whisper_print_progress_callback: progress = 393%", 100},
      {"progress = 99999999999999999999%", std::nullopt},
      {"progress = %", std::nullopt},
      {"progress: 5%", std::nullopt},
      {"main: processing 'audio.wav'", std::nullopt},
  };
  // The first match in a line counts, and values over 100 are reported as 100. A number too large
  // for int64 is dropped instead of being capped, so the hook is not called and `got` stays empty.
  for (const auto& c : cases) {
    std::optional<int64_t> got;
    whisper::on_whisper_progress(c.line, [&](int64_t p) { got = p; });
    EXPECT_EQ(got, c.want) << c.line;
  }
  // The real program's standard error, line by line.
  std::vector<int64_t> seen;
  // Each recorded line goes through both parsers: one progress value must come out, and no line
  // may pass for a spoken segment.
  std::istringstream in(fixture("whisper-cli-stderr-pp.txt"));
  for (std::string l; std::getline(in, l);) {
    whisper::on_whisper_progress(l, [&](int64_t p) { seen.push_back(p); });
    whisper::on_whisper_line(l, [&](const std::string&) { ADD_FAILURE() << "stderr line read as text: " << l; });
  }
  EXPECT_EQ(seen, std::vector<int64_t>{100});
}

TEST(WhisperJson, RealOutputFile) {
  auto t = whisper::decode_whisper_json(fixture("whisper-cli-oj.json"));
  ASSERT_TRUE(t.ok()) << t.error().text();
  EXPECT_EQ(t->language, "en");
  ASSERT_FALSE(t->segments.empty());
  EXPECT_EQ(t->segments[0].start, std::chrono::milliseconds(900));
  EXPECT_EQ(t->segments[0].end, std::chrono::milliseconds(30000));
  // The recorded texts start with a blank, as the record decoder's test shows, so this checks the
  // trimming done on top of it.
  for (const auto& s : t->segments) {
    EXPECT_FALSE(s.text.empty());
    EXPECT_NE(s.text.front(), ' ');
    EXPECT_NE(s.text.back(), ' ');
  }
}

// Four pieces go in and two come out, since a bracketed note and blank text are dropped. "(lacht)
// und weiter" stays because words follow the bracket. Negative offsets become 0 one by one, so the
// last segment starts at 3000 ms and ends at 0.
TEST(WhisperJson, PiecesAndErrors) {
  auto t = whisper::decode_whisper_json(R"({"result":{"language":"de"},"transcription":[
      {"offsets":{"from":-20,"to":1500},"text":"  Hallo  "},
      {"offsets":{"from":1500,"to":2250},"text":" [Musik] "},
      {"offsets":{"from":2250,"to":3000},"text":"   "},
      {"offsets":{"from":3000,"to":-1},"text":"(lacht) und weiter"}]})");
  ASSERT_TRUE(t.ok()) << t.error().text();
  EXPECT_EQ(t->language, "de");
  ASSERT_EQ(t->segments.size(), 2u);
  EXPECT_EQ(t->segments[0], (whisper::Segment{"Hallo", std::chrono::nanoseconds(0), std::chrono::milliseconds(1500)}));
  EXPECT_EQ(t->segments[1],
            (whisper::Segment{"(lacht) und weiter", std::chrono::milliseconds(3000), std::chrono::nanoseconds(0)}));

  // An empty list is a valid result, not an error.
  t = whisper::decode_whisper_json(R"({"result":{"language":"en"},"transcription":[]})");
  ASSERT_TRUE(t.ok());
  EXPECT_TRUE(t->segments.empty());

  t = whisper::decode_whisper_json(R"({"transcription":[{"offsets":{"from":1.5}}]})");
  ASSERT_FALSE(t.ok());
  // The decoder's field path has to survive in the message of the outer function.
  EXPECT_NE(t.error().text().find("jsonOutput.transcription.0.offsets.from"), std::string::npos) << t.error().text();
}

TEST(WhisperJson, RawControlCharactersInStrings) {
  // whisper-cli writes a token's line feed (or tab) raw inside the string.
  struct {
    const char* json;
    std::vector<std::string> texts;
  } cases[] = {
      {"{\"transcription\":[{\"offsets\":{\"from\":0,\"to\":1},\"text\":\" w4\n w5\n\"}]}", {"w4 w5"}},
      {"{\"transcription\":[{\"offsets\":{\"from\":0,\"to\":1},\"text\":\" a\nb\tc\r\n\"}]}", {"a b c"}},
      {"{\"transcription\":[{\"offsets\":{\"from\":0,\"to\":1},\"text\":\"\n\"},"
       "{\"offsets\":{\"from\":1,\"to\":2},\"text\":\" say \\\"x\\\"\n\\\\n\"}]}",
       {"say \"x\" \\n"}},
  };
  // Raw line feeds and tabs inside a string are accepted, and each run of white space ends up as
  // one blank, so " a\nb\tc\r\n" reads "a b c". A segment holding just a line feed vanishes, while
  // an escaped backslash followed by n stays as those two characters.
  for (const auto& c : cases) {
    auto t = whisper::decode_whisper_json(c.json);
    ASSERT_TRUE(t.ok()) << c.json << ": " << t.error().text();
    std::vector<std::string> got;
    for (const auto& s : t->segments) got.push_back(s.text);
    EXPECT_EQ(got, c.texts) << c.json;
  }
  // Outside strings the reading stays strict.
  EXPECT_FALSE(whisper::decode_whisper_json("{\"transcription\":[]\u0001}").ok());
  // Leniency inside strings must not hide a missing closing quote.
  EXPECT_FALSE(whisper::decode_whisper_json("{\"transcription\":[{\"text\":\"a}]}").ok());
}

class WhisperRun : public ::testing::Test {
 protected:
  void SetUp() override {
    execx::reset_child_path();
    // The script compares the first four bytes and exits with 3 if they differ; the rest is
    // filler.
    model_ = write_file(env_.path("models/ggml-tiny.bin"), "lmgg" + std::string(60, 'x'));
    // 96000 bytes are three seconds of audio.
    wav_ = write_file(env_.path("work/audio.wav"), silent_wav(32000 * 3));
    work_ = env_.path("work");
  }
  void TearDown() override { execx::reset_child_path(); }

  base::Result<whisper::Transcription> run(const base::Context& ctx = base::Context::background()) {
    return whisper::whisper_transcribe(
        ctx, wav_, work_, {model_, "", 6, 0},  // 6 idle hardware threads: -t 3
        [this](int64_t p) {
          std::lock_guard<std::mutex> lk(mu_);
          progress_.push_back(p);
        },
        [this](const std::string& l) {
          std::lock_guard<std::mutex> lk(mu_);
          lines_.push_back(l);
        });
  }

  TempEnv env_;
  std::string model_, wav_, work_;
  std::mutex mu_;
  std::vector<int64_t> progress_;
  std::vector<std::string> lines_;
};

TEST_F(WhisperRun, ProgressLinesAndSegments) {
  WhisperDouble d;
  // "[Music]" is printed and also written to the JSON, so it has to be filtered out on both ways,
  // from lines_ and from the segments.
  d.pieces = {{0, 1200, " Hello there."}, {1200, 2000, " [Music]"}, {2500, 2900, " General Kenobi."}};
  d.args_log = env_.path("args.txt");
  env_.add_tool("whisper-cli", whisper_test::whisper_double_script(d));
  auto t = run();
  ASSERT_TRUE(t.ok()) << t.error().text();
  EXPECT_EQ(t->language, "en");
  ASSERT_EQ(t->segments.size(), 2u);
  EXPECT_EQ(t->segments[1].text, "General Kenobi.");
  EXPECT_EQ(progress_, (std::vector<int64_t>{20, 40, 60, 80, 100}));
  EXPECT_EQ(lines_, (std::vector<std::string>{"Hello there.", "General Kenobi."}));
  // The empty language arrives as "auto", and the output prefix has no extension because the
  // program adds ".json" itself.
  EXPECT_EQ(read_file(env_.path("args.txt")),
            "-m\n" + model_ + "\n-f\n" + wav_ + "\n-l\nauto\n-oj\n-of\n" + work_ + "/out\n-np\n-pp\n-t\n3\n");
}

TEST_F(WhisperRun, Failures) {
  WhisperDouble d;
  d.pieces = {{0, 1000, "text"}};
  d.exit_code = 1;  // an error status fails even though the JSON file exists
  env_.add_tool("whisper-cli", whisper_test::whisper_double_script(d));
  auto t = run();
  ASSERT_FALSE(t.ok());
  // rfind with position 0 finds a match at the very start or none, which makes it a prefix test.
  EXPECT_EQ(t.error().text().rfind("whisper-cli", 0), 0u) << t.error().text();
  EXPECT_NE(t.error().text().find("exit status 1"), std::string::npos) << t.error().text();

  d.exit_code = 0;
  d.write_json = false;  // exits 0 without output, as the real one does on unreadable audio
  env_.add_tool("whisper-cli", whisper_test::whisper_double_script(d));
  // The run before wrote this file; it has to be gone for the open error expected below.
  std::remove((work_ + "/out.json").c_str());
  t = run();
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().text(), "reading whisper output: open " + work_ + "/out.json: no such file or directory");

  // The ninth argument is the prefix after "-of". The script leaves JSON that is cut off and exits
  // with 0, so the failure has to come from the parser.
  env_.add_tool("whisper-cli", "#!/bin/sh\nfor a; do p=$a; done\nprintf '{\"result\": [' > \"$9.json\"\n");
  t = run();
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().text().rfind("parsing whisper output: ", 0), 0u) << t.error().text();

  // With the script removed, starting the program is what fails.
  std::remove((env_.bin() + "/whisper-cli").c_str());
  t = run();
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.error().text().find("executable file not found"), std::string::npos) << t.error().text();
}

TEST_F(WhisperRun, CancelStopsTheProgram) {
  WhisperDouble d;
  d.pieces = {{0, 1000, "text"}};
  // Five steps of 5 s would take 25 s, and the first progress line comes after 5 s.
  d.step_sleep = 5;
  env_.add_tool("whisper-cli", whisper_test::whisper_double_script(d));
  auto [ctx, cancel] = base::Context::with_cancel(base::Context::background());
  std::thread canceller([c = cancel]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    c();
  });
  auto start = std::chrono::steady_clock::now();
  auto t = run(ctx);
  // Joined ahead of the assertions, because a failing ASSERT returns at once and destroying a
  // thread that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(t.ok());
  EXPECT_TRUE(t.error().is(base::kind::Canceled)) << t.error().text();
  // The limit lies below the first 5 s sleep, so the test passes when the program is stopped, not
  // when its next output is awaited.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

}  // namespace
