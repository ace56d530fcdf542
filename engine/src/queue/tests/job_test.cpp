/*
 * Pins the JSON text that job_json and jobs_json produce for job records. Two tests compare a
 * whole record as one string, which fixes the order of the keys, the escaping and how unset values
 * look; the others search for single fragments or check errors and enum texts. Helpers at the top
 * supply settings, their expected JSON and local times. No queue or thread is involved, so each
 * test builds a Job by hand and encodes it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "queue/job.h"

namespace {

using namespace std::chrono;
using queue::Job;

// Must agree with kSettingsJson below. The switches left unset here (tldr, fileTimestamps,
// keepAudio) appear there as false, while tldrContext is left unset and has no key in that text.
settings::Settings sample_settings() {
  settings::Settings s;
  s.model = "base";
  s.language = "en";
  s.tldrModel = "claude:sonnet";
  s.fileFormat = "md";
  s.folder = "/home/u/Documents/Transcripts";
  s.windowWidth = 1100;
  s.windowHeight = 720;
  return s;
}

// The expected text of sample_settings() with tldr off. The test that turns tldr on spells out its
// own copy.
const char* kSettingsJson = R"({"model":"base","language":"en","tldr":false,"tldrModel":"claude:sonnet",)"
                            R"("fileFormat":"md","folder":"/home/u/Documents/Transcripts","fileTimestamps":false,)"
                            R"("keepAudio":false,"windowWidth":1100,"windowHeight":720})";

// The first two arguments fix the instant in UTC; the offset, in seconds east of UTC, changes only
// how it is shown. at(0, 0, -5400) is the epoch written as 22:30 on the day before.
queue::LocalTime at(int64_t unix_s, int64_t nanos, int32_t offset) {
  queue::LocalTime t;
  t.instant = sys_time<nanoseconds>(seconds(unix_s) + nanoseconds(nanos));
  t.offset_seconds = offset;
  return t;
}

TEST(JobJson, QueuedJobThatNeverRanHasEmptyValuesAndTheZeroTimes) {
  Job j;
  j.id = 3;
  j.kind = queue::JobKind::Media;
  j.input = "https://example.com/v?id=1&x=<2>";
  j.settings = sample_settings();
  j.label = j.settings.label();
  j.state = queue::JobState::Queued;
  auto out = queue::job_json(j);
  ASSERT_TRUE(out.ok());
  // Unset peaks, waitingFor, existing and details are written as null, but an unset contextRequest
  // has no key at all. Times never set give year 1 rather than null or an empty string.
  std::string want = std::string(R"({"id":3,"kind":"media",)") +
                     R"("input":"https://example.com/v?id=1\u0026x=\u003c2\u003e","libraryId":0,)" + R"("settings":)" +
                     kSettingsJson +
                     R"(,"label":"base, en","state":"queued","stage":"","title":"","channel":"",)"
                     R"("durationS":0,"pct":0,"etaS":0,"line":"","peaks":null,"modelDone":0,)"
                     R"("modelTotal":0,"waitingFor":null,"existing":null,"error":"","details":null,)"
                     R"("warning":"","retryTldr":false,"started":"0001-01-01T00:00:00Z",)"
                     R"("finished":"0001-01-01T00:00:00Z"})";
  EXPECT_EQ(*out, want);
}

TEST(JobJson, EveryFieldSetInWireOrderWithContextRequestBetweenLineAndPeaks) {
  Job j;
  j.id = 12;
  j.kind = queue::JobKind::Tldr;
  j.libraryId = 7;
  j.settings = sample_settings();
  j.settings.tldr = true;
  j.label = j.settings.label();
  j.state = queue::JobState::DoneWarning;
  j.stage = queue::Stage::Summarizing;
  j.title = "Talk \"one\"";
  j.channel = "Chan";
  j.durationS = 61.5;
  j.pct = 100;
  j.etaS = 0.1;
  // In this ordinary literal the escape is one character, the line separator. The raw expected
  // text holds the six characters of the escape, so the encoder must escape it.
  j.line = "line\u2028two";
  j.contextRequest = queue::ContextRequest{8192, 32768};
  // Floats are written in the shortest form for a float: 0.1f gives 0.1, not the longer digits of
  // its double value, and 0.000000123f gives 1.23e-7 with no zero padding in the exponent.
  j.peaks = std::vector<float>{0.1f, 0.0f, 1.0f, 0.000000123f};
  // A negative count passes through unchanged.
  j.modelDone = -1;
  j.modelTotal = 147951465;
  j.waitingFor = std::vector<std::string>{"yt-dlp", "ffmpeg"};
  j.existing = queue::Existing{5, "2024-03-05"};
  j.error = "";
  j.details = std::vector<std::string>{"a", "b"};
  j.warning = "TLDR skipped: claude is not installed";
  j.retryTldr = true;
  // 2024-03-05 14:07:09.12 UTC, shown one hour east of UTC.
  j.started = at(1709647629, 120000000, 3600);
  // Offset 0 is written as Z and zero nanoseconds leave out the fraction. The start above has
  // offset 3600, so 14:07:09.12 UTC becomes 15:07:09.12+01:00, with trailing zeros dropped.
  j.finished = at(1709647629, 0, 0);
  auto out = queue::job_json(j);
  ASSERT_TRUE(out.ok());
  std::string want = std::string(R"({"id":12,"kind":"tldr","input":"","libraryId":7,"settings":)") +
                     R"({"model":"base","language":"en","tldr":true,"tldrModel":"claude:sonnet",)"
                     R"("fileFormat":"md","folder":"/home/u/Documents/Transcripts",)"
                     R"("fileTimestamps":false,"keepAudio":false,"windowWidth":1100,)"
                     R"("windowHeight":720},"label":"base, en, TLDR","state":"done-warning",)"
                     R"("stage":"summarizing","title":"Talk \"one\"","channel":"Chan",)"
                     R"("durationS":61.5,"pct":100,"etaS":0.1,"line":"line\u2028two",)"
                     R"("contextRequest":{"current":8192,"requested":32768},)"
                     R"("peaks":[0.1,0,1,1.23e-7],"modelDone":-1,"modelTotal":147951465,)"
                     R"("waitingFor":["yt-dlp","ffmpeg"],"existing":{"id":5,"date":"2024-03-05"},)"
                     R"("error":"","details":["a","b"],)"
                     R"("warning":"TLDR skipped: claude is not installed","retryTldr":true,)"
                     R"("started":"2024-03-05T15:07:09.12+01:00","finished":"2024-03-05T14:07:09Z"})";
  EXPECT_EQ(*out, want);
}

TEST(JobJson, EmptyListsStayListsAndOffsetsUnderAMinuteAreZ) {
  Job j;
  // A list that is set but empty must give [], which readers can tell from the null of an unset
  // one.
  j.peaks = std::vector<float>{};
  j.details = std::vector<std::string>{};
  // An offset of 59 s still moves the clock time, from 00:00:00 to 00:00:59, though the zone is
  // written as Z. The 5 ns need all nine fraction digits.
  j.started = at(0, 5, 59);
  // -5400 s is one and a half hours west, so the epoch falls on the last evening of 1969 with the
  // zone -01:30.
  j.finished = at(0, 0, -5400);
  auto out = queue::job_json(j);
  ASSERT_TRUE(out.ok());
  EXPECT_NE(out->find(R"("peaks":[])"), std::string::npos) << *out;
  EXPECT_NE(out->find(R"("details":[])"), std::string::npos) << *out;
  EXPECT_EQ(out->find("contextRequest"), std::string::npos) << *out;
  EXPECT_NE(out->find(R"("started":"1970-01-01T00:00:59.000000005Z")"), std::string::npos) << *out;
  EXPECT_NE(out->find(R"("finished":"1969-12-31T22:30:00-01:30")"), std::string::npos) << *out;
  // A refused record: id 0 and no kind, whatever its input was.
  EXPECT_NE(out->find(R"({"id":0,"kind":"",)"), std::string::npos) << *out;
}

// Fixes where the exponent form begins: 0.000001 is still plain while 0.0000001 becomes 1e-7, and
// 1e21 is written with a plus sign. Negative zero keeps its sign.
TEST(JobJson, LargeAndSmallSecondsUseTheShortestForms) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{1500, "1500"},  {0.000001, "0.000001"}, {0.0000001, "1e-7"},
               {1e21, "1e+21"}, {-0.0, "-0"},           {3599.999, "3599.999"}};
  for (const auto& c : cases) {
    Job j;
    j.durationS = c.value;
    auto out = queue::job_json(j);
    ASSERT_TRUE(out.ok());
    // The comma closes the number; without it "1500" would also match 15000.
    EXPECT_NE(out->find(std::string(R"("durationS":)") + c.text + ","), std::string::npos) << c.text << " in " << *out;
  }
}

// JSON has no form for infinity or NaN, so encoding returns an error that names the value instead
// of a text.
TEST(JobJson, NonFiniteNumbersFailTheRecord) {
  Job j;
  j.etaS = std::numeric_limits<double>::infinity();
  auto out = queue::job_json(j);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text(), "json: unsupported value: +Inf");

  Job k;
  k.peaks = std::vector<float>{0.5f, std::nanf("")};
  // The first job is valid, yet one bad peak in the second fails the whole list.
  auto out2 = queue::jobs_json({Job{}, k});
  ASSERT_FALSE(out2.ok());
  EXPECT_EQ(out2.error().text(), "json: unsupported value: NaN");
}

// A number outside an enum gives the empty text, the same as None, and does not fail.
TEST(JobJson, ValueTextsAndUnknownNumbers) {
  EXPECT_EQ(queue::kind_text(queue::JobKind::Import), "import");
  EXPECT_EQ(queue::kind_text(static_cast<queue::JobKind>(9)), "");
  EXPECT_EQ(queue::state_text(queue::JobState::Cancelled), "cancelled");
  EXPECT_EQ(queue::state_text(queue::JobState::None), "");
  EXPECT_EQ(queue::stage_text(queue::Stage::Model), "model");
  EXPECT_EQ(queue::stage_text(static_cast<queue::Stage>(-1)), "");
  auto list = queue::jobs_json({});
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, "[]");
}

}  // namespace
