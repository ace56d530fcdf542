/*
 * Pins down what the job text functions make of a job: waveform bars, titles, source and stage
 * lines, the steps of the running card, the lines of ended jobs, notices and the quit question.
 * Most tests fill only the fields that matter on a default Job and compare the exact wording, so
 * changing a text, a rounding or a fallback shows up here. Times are parsed from fixed strings and
 * the current time is passed in, which keeps the results independent of the clock.
 */
#include "transcribe/jobtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "protocol/rfc3339.h"

namespace velmora {
namespace {

TEST(WaveformBars, MadeUpWaveformFollowsTheSeed) {
  std::vector<float> none;
  // Without peaks the heights come from the seed and the bar's position alone, so the same seed
  // gives the same picture each time. The exact numbers guard the formula.
  EXPECT_EQ(waveform_bars(none, 6, 0), (std::vector<float>{8, 45, 44, 8, 31, 11}));
  EXPECT_EQ(waveform_bars(none, 4, 7), (std::vector<float>{36, 51, 85, 42}));
  // 3 × seed does not wrap around for the largest seed.
  EXPECT_EQ(waveform_bars(none, 3, 4294967295u), (std::vector<float>{67, 42, 15}));
  for (float h : waveform_bars(none, 96, 12345)) {
    EXPECT_GE(h, 8.0f);
    EXPECT_LE(h, 100.0f);
  }
  EXPECT_TRUE(waveform_bars(none, 0, 1).empty());
}

TEST(WaveformBars, PeaksAreScaledToTheLargest) {
  std::vector<float> one_zero{0.0f};
  // When the largest peak is 0 there is nothing to scale by, and each bar gets the minimum height
  // of 8.
  EXPECT_EQ(waveform_bars(one_zero, 5, 0), std::vector<float>(5, 8.0f));

  std::vector<float> two{0.5f, 1.0f};
  auto bars = waveform_bars(two, 96, 0);
  ASSERT_EQ(bars.size(), 96u);
  // With fewer peaks than bars, each peak is spread over several: 96 bars for 2 peaks give 48
  // each, and 0.5 of the largest peak 1.0 is 50 percent.
  for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(bars[i], 50.0f) << i;
  for (std::size_t i = 48; i < 96; ++i) EXPECT_EQ(bars[i], 100.0f) << i;

  // Each bar shows the largest peak of its slice; NaN is passed over.
  float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> four{0.1f, nan, 0.2f, 0.04f};
  // The largest peak is 0.2. The first slice holds 0.1 and NaN, so it shows 0.1 / 0.2 = 50
  // percent; the second holds the largest peak itself.
  EXPECT_EQ(waveform_bars(four, 2, 0), (std::vector<float>{50.0f, 100.0f}));
  // One peak per bar: the slice with nothing but NaN falls to the minimum of 8, and 0.04 / 0.2
  // gives 20.
  EXPECT_EQ(waveform_bars(four, 4, 0), (std::vector<float>{50.0f, 8.0f, 100.0f, 20.0f}));
  EXPECT_TRUE(waveform_bars(four, 0, 0).empty());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

Job link_job(std::string input) {
  Job j;
  j.kind = JobKind::Media;
  j.input = std::move(input);
  return j;
}

DateTime at(std::string_view text) {
  auto t = parse_rfc3339(text);
  EXPECT_TRUE(t.ok()) << text;
  // A failed parse is recorded by the expectation above, and the default value lets the test carry
  // on without reading a result that is not there.
  return t.ok() ? *t : DateTime{};
}

TEST(JobTitle, TitleLinkFileOrLibrary) {
  struct Case {
    std::string title;
    std::string input;
    std::string shown;
  } cases[] = {
      {"A talk", "https://example.com/x", "A talk"},
      {"", "https://www.example.com/talks/one/", "example.com/talks/one"},
      {"", "HTTP://WWW.Example.com/", "Example.com"},
      {"", "https://www.", ""},
      {"", "https://", ""},
      {"", "https://example.com//", "example.com/"},
      {"", "/home/ann/Videos/talk.mp4", "talk.mp4"},
      {"", "", "A transcript in your library"},
  };
  for (const auto& c : cases) {
    Job j = link_job(c.input);
    j.title = c.title;
    EXPECT_EQ(job_title(j), c.shown) << c.input;
  }
}

TEST(JobSourceLine, ByKindAndSite) {
  auto make = [](JobKind kind, std::string input, std::string title, std::string channel, double duration) {
    Job j;
    j.kind = kind;
    j.input = std::move(input);
    j.title = std::move(title);
    j.channel = std::move(channel);
    j.durationS = duration;
    return j;
  };
  // The duration of 600 s is set to show that an import's line leaves it out.
  Job imported = make(JobKind::Import, "/a.md", "", "", 600);
  EXPECT_EQ(job_source_line(imported), "Transcript file, imported as it is");
  imported.settings.tldr = true;
  EXPECT_EQ(job_source_line(imported), "Transcript file, imported with a TLDR");
  EXPECT_EQ(job_source_line(make(JobKind::Tldr, "", "", "", 60)), "Existing transcript, TLDR only");
  // Half a minute counts as a whole one: 30 s shows as 1 min, and 3630 s, which is 60.5 min, as 1
  // h 1 min further down.
  EXPECT_EQ(job_source_line(make(JobKind::Media, "/v/talk.mp4", "", "", 30)), "Local file, 1 min");
  EXPECT_EQ(job_source_line(make(JobKind::Unknown, "/v/talk.mp4", "", "", 0)), "Local file");
  EXPECT_EQ(job_source_line(make(JobKind::Media, "https://youtu.be/abc", "Talk", "", 0)), "On YouTube");
  // While both title and channel are empty the placeholder replaces the whole line, even though a
  // duration is known.
  EXPECT_EQ(job_source_line(make(JobKind::Media, "https://youtu.be/abc", "", "", 300)),
            "The title appears when the download starts");
  EXPECT_EQ(job_source_line(make(JobKind::Media, "https://www.youtube.com/watch?v=1", "T", "Chan", 3630)),
            "Chan on YouTube, 1 h 1 min");
  EXPECT_EQ(job_source_line(make(JobKind::Media, "https://WWW.Vimeo.com/1", "T", "", 0)), "On vimeo.com");
  // A link the parser refuses shows as it was written.
  EXPECT_EQ(job_source_line(make(JobKind::Media, "https://exa mple.com", "T", "", 0)), "On https://exa mple.com");
}

TEST(StageText, ByStage) {
  Job j;
  j.settings.model = "large-v3";
  struct Case {
    Stage stage;
    std::int64_t done, total, pct;
    const char* text;
  } cases[] = {
      {Stage::Model, 0, 0, 0, "Getting the large-v3 model"},
      {Stage::Model, 1, 8, 0, "Getting the large-v3 model 13%"},
      {Stage::Model, 30, 20, 0, "Getting the large-v3 model 150%"},
      {Stage::Downloading, 0, 0, 0, "Downloading\u2026"},
      {Stage::Converting, 0, 0, 0, "Converting"},
      {Stage::Transcribing, 0, 0, 45, "Transcribing 45%"},
      {Stage::Saving, 0, 0, 0, "Saving"},
      {Stage::Summarizing, 0, 0, 0, "Writing the TLDR"},
      {Stage::None, 0, 0, 0, "Starting"},
      {Stage::Unknown, 0, 0, 0, "Starting"},
  };
  // The same job is used for all cases, so each one sets every field that a stage may read. The
  // model's percentage comes from bytes done and total, 1 of 8 being 12.5 and shown as 13, and it
  // is not capped: 30 of 20 gives 150. A total of 0 leaves it out. Transcribing reads pct instead.
  for (const auto& c : cases) {
    j.stage = c.stage;
    j.modelDone = c.done;
    j.modelTotal = c.total;
    j.pct = c.pct;
    EXPECT_EQ(stage_text(j), c.text) << static_cast<int>(c.stage);
  }
}

TEST(StageDetail, Forms) {
  struct Case {
    Stage stage;
    double duration;
    std::int64_t pct;
    double eta;
    std::string tldr_model;
    std::string line;
    const char* detail;
  } cases[] = {
      {Stage::Downloading, 0, 0, 0, "", "", "Audio only"},
      {Stage::Converting, 0, 0, 0, "", "", "To 16 kHz mono for whisper"},
      {Stage::Transcribing, 0, 0, 0, "", "", ""},
      {Stage::Transcribing, 0, 10, 200, "", "", "About 3 min left"},
      {Stage::Transcribing, 3725, 50, 30, "", "", "31:03 of 1:02:05, less than a minute left"},
      {Stage::Transcribing, 185, 0, 0, "", "", "0:00 of 3:05"},
      {Stage::Transcribing, 7200, 50, 0, "", "", "1:00:00 of 2:00:00"},
      {Stage::Transcribing, 600, 100, 90, "", "", "10:00 of 10:00, about 2 min left"},
      {Stage::Summarizing, 0, 0, 0, "opus", "", "Opus is reading the transcript"},
      {Stage::Summarizing, 0, 0, 0, "ollama:llama3.2", "Part 2 of 3", "Ollama \u00b7 llama3.2 \u00b7 Part 2 of 3"},
      {Stage::Saving, 100, 50, 10, "", "x", ""},
      {Stage::Model, 100, 50, 10, "", "x", ""},
      {Stage::None, 100, 50, 10, "", "x", ""},
  };
  // The position is the duration times pct: 50% of 3725 s is 1862.5 s, shown as 31:03. The time
  // left is rounded to minutes, so 200 s is 3 min and 90 s is 2 min, and an estimate of 0 is left
  // out. Without a duration the estimate stands alone and starts with a capital. The job's own
  // line appears for Summarizing but not for Saving, Model or None.
  for (const auto& c : cases) {
    Job j;
    j.stage = c.stage;
    j.durationS = c.duration;
    j.pct = c.pct;
    j.etaS = c.eta;
    j.settings.tldrModel = c.tldr_model;
    j.line = c.line;
    EXPECT_EQ(stage_detail(j), c.detail) << static_cast<int>(c.stage) << " " << c.duration;
  }
}

std::vector<std::string> labels(const std::vector<JobStep>& steps) {
  std::vector<std::string> out;
  for (const auto& s : steps) out.push_back(s.label);
  return out;
}

std::vector<StepState> states(const std::vector<JobStep>& steps) {
  std::vector<StepState> out;
  for (const auto& s : steps) out.push_back(s.state);
  return out;
}

TEST(JobSteps, LinkAndLocalFile) {
  using S = StepState;
  Job link = link_job("https://youtu.be/abc");
  link.stage = Stage::Transcribing;
  link.pct = 40;
  auto steps = job_steps(link, true);
  // The wording follows the state: steps before the current stage are in the past tense, the
  // current one carries the stage text with its percentage, and later ones keep their plain name.
  EXPECT_EQ(labels(steps), (std::vector<std::string>{"Downloaded", "Converted", "Transcribing 40%", "TLDR"}));
  EXPECT_EQ(states(steps), (std::vector<S>{S::Done, S::Done, S::Active, S::Pending}));

  Job local = link_job("/v/talk.mp4");
  local.stage = Stage::Converting;
  // A local file has no download step, and the second argument decides whether the TLDR step is
  // listed.
  EXPECT_EQ(labels(job_steps(local, true)), (std::vector<std::string>{"Converting", "Transcribe", "TLDR"}));
  EXPECT_EQ(labels(job_steps(local, false)), (std::vector<std::string>{"Converting", "Transcribe"}));

  // A media job's saving shows on the transcribing step.
  local.stage = Stage::Saving;
  steps = job_steps(local, false);
  // Saving has no step of its own here, so the last one stays active under another label;
  // otherwise the card would show nothing in progress.
  EXPECT_EQ(labels(steps), (std::vector<std::string>{"Converted", "Saving"}));
  EXPECT_EQ(states(steps), (std::vector<S>{S::Done, S::Active}));

  // Summarizing: every earlier step is done.
  link.stage = Stage::Summarizing;
  steps = job_steps(link, true);
  EXPECT_EQ(labels(steps), (std::vector<std::string>{"Downloaded", "Converted", "Transcribed", "Writing the TLDR"}));

  // A stage that is not among the steps leaves them all pending.
  link.stage = Stage::Model;
  EXPECT_EQ(states(job_steps(link, true)), (std::vector<S>(4, S::Pending)));
  EXPECT_EQ(labels(job_steps(link, false)), (std::vector<std::string>{"Download", "Convert", "Transcribe"}));
}

TEST(JobSteps, ImportAndTldrJobs) {
  Job imported;
  imported.kind = JobKind::Import;
  imported.stage = Stage::Saving;
  // For an import, Saving is the import step itself, unlike for a media job.
  EXPECT_EQ(labels(job_steps(imported, true)), (std::vector<std::string>{"Importing", "TLDR"}));
  imported.stage = Stage::Summarizing;
  EXPECT_EQ(labels(job_steps(imported, true)), (std::vector<std::string>{"Imported", "Writing the TLDR"}));

  Job tldr;
  tldr.kind = JobKind::Tldr;
  tldr.stage = Stage::None;
  // The TLDR step is all this job consists of, so it stays even when the second argument is false.
  EXPECT_EQ(labels(job_steps(tldr, false)), (std::vector<std::string>{"TLDR"}));
  Job unknown;
  unknown.kind = JobKind::Unknown;
  // With an unknown kind there are no steps to name, so callers must cope with an empty list.
  EXPECT_TRUE(job_steps(unknown, false).empty());
}

TEST(FinishedLine, WhenAndHowLong) {
  DateTime now = at("2024-05-01T16:00:00+02:00");
  Job j;
  EXPECT_EQ(finished_line(j, now), "Finished");
  j.finished = at("2024-05-01T12:05:00Z");  // 14:05 in now's offset
  EXPECT_EQ(finished_line(j, now), "Finished today at 14:05");
  j.started = at("2024-05-01T11:53:00Z");
  // From 11:53 to 12:05 is 12 min; the span does not depend on the offset in which the finishing
  // time is shown.
  EXPECT_EQ(finished_line(j, now), "Finished today at 14:05, took 12 min");
  j.started = at("2024-05-01T12:04:00.1Z");  // 59.9 s
  // 59.9 s must not be rounded up to "1 min".
  EXPECT_EQ(finished_line(j, now), "Finished today at 14:05, took less than a minute");
  j.started = at("2024-05-01T12:06:00Z");  // later than finished
  // A start after the end would give a negative span, so the duration is dropped and the rest of
  // the line stays.
  EXPECT_EQ(finished_line(j, now), "Finished today at 14:05");
  j.started.reset();
  j.retryTldr = true;
  j.settings.tldrModel = "sonnet";
  // The summary model is added when the TLDR can be retried, and also for a job of kind Tldr, as
  // the last case shows without any finishing time.
  EXPECT_EQ(finished_line(j, now), "Finished today at 14:05 \u00b7 TLDR \u00b7 Sonnet");
  Job tldr;
  tldr.kind = JobKind::Tldr;
  tldr.settings.tldrModel = "grok:grok-4";
  EXPECT_EQ(finished_line(tldr, now), "Finished \u00b7 TLDR \u00b7 Grok \u00b7 grok-4");
}

TEST(ModelDownloadLine, NeverAboveAHundred) {
  Job j;
  j.settings.model = "small";
  EXPECT_EQ(model_download_line(j), "Downloading small model");
  j.modelDone = 12500000;
  // Without a total there is no percentage, only the amount so far: 12.5 MB is shown as 13.
  EXPECT_EQ(model_download_line(j), "Downloading small model, 13 MB so far");
  j.modelTotal = 466000000;
  // 12.5 of 466 MB is 2.7 percent, shown as 3.
  EXPECT_EQ(model_download_line(j), "Downloading small model, 3% of 466 MB");
  j.modelDone = 3100000000;
  j.modelTotal = 3000000000;
  // 3.1 of 3 GB would be 103 percent; this line caps it at 100, whereas stage_text does not.
  EXPECT_EQ(model_download_line(j), "Downloading small model, 100% of 3 GB");
}

TEST(CancelledLine, LowerCaseWithoutEllipsis) {
  Job j;
  j.stage = Stage::Downloading;
  EXPECT_EQ(cancelled_line(j), "Cancelled while downloading");
  j.stage = Stage::Transcribing;
  j.pct = 45;
  EXPECT_EQ(cancelled_line(j), "Cancelled while transcribing 45%");
  j.stage = Stage::None;
  EXPECT_EQ(cancelled_line(j), "Cancelled while starting");
  j.stage = Stage::Summarizing;
  // The whole stage text is put in lower case, the abbreviation included.
  EXPECT_EQ(cancelled_line(j), "Cancelled while writing the tldr");
}

TEST(AlreadyInLibrary, WithAndWithoutDate) {
  Job j;
  EXPECT_EQ(already_in_library(j), "Already in your library");
  j.existing = Existing{4, "2024-03-07T10:00:00Z"};
  EXPECT_EQ(already_in_library(j), "Already in your library (7 Mar)");
}

TEST(KeepAudioTexts, ByFormatAndSetting) {
  Settings s;
  s.fileFormat = "md";
  s.keepAudio = true;
  EXPECT_EQ(keep_audio_texts(s), (KeepAudioTexts{"kept next to the file", "Delete the audio afterwards", true}));
  s.keepAudio = false;
  EXPECT_EQ(keep_audio_texts(s), (KeepAudioTexts{"deleted afterwards", "Keep the audio next to the file", true}));
  s.fileFormat = "";
  s.keepAudio = true;
  // An empty file format means that no file is saved, so there is nothing to keep the audio next
  // to. The setting is overruled although keepAudio is true, and the last value turns false.
  EXPECT_EQ(keep_audio_texts(s),
            (KeepAudioTexts{"deleted afterwards", "Audio can be kept only when a file is saved", false}));
}

Job named_job(JobState state, std::string title) {
  Job j;
  j.state = state;
  j.title = std::move(title);
  return j;
}

TEST(JobNotice, ByState) {
  EXPECT_EQ(job_notice(named_job(JobState::Confirm, "Talk")),
            (JobNotice{"Already in your library", "Talk", NoticeKind::Already}));
  EXPECT_EQ(job_notice(named_job(JobState::Done, "Talk")),
            (JobNotice{"Talk is transcribed", std::nullopt, NoticeKind::Finished}));
  EXPECT_EQ(job_notice(named_job(JobState::DoneWarning, "Talk")),
            (JobNotice{"Talk is transcribed", std::nullopt, NoticeKind::Finished}));
  Job tldr = named_job(JobState::Done, "Talk");
  tldr.kind = JobKind::Tldr;
  EXPECT_EQ(job_notice(tldr), (JobNotice{"TLDR written", "Talk", NoticeKind::Finished}));
  Job failed = named_job(JobState::Failed, "");
  failed.input = "/v/talk.mp4";
  // Without a title the notice falls back on the file name, and without an error it has no body.
  EXPECT_EQ(job_notice(failed), (JobNotice{"talk.mp4 failed", std::nullopt, NoticeKind::Problem}));
  failed.error = "ffmpeg exited with status 1";
  EXPECT_EQ(job_notice(failed)->body, "ffmpeg exited with status 1");
  for (JobState quiet :
       {JobState::Queued, JobState::Waiting, JobState::Running, JobState::Cancelled, JobState::Unknown}) {
    // These states give no notice at all, so callers must check the optional before reading it.
    EXPECT_EQ(job_notice(named_job(quiet, "Talk")), std::nullopt) << static_cast<int>(quiet);
  }
}

TEST(JobNotice, TldrFailureBodyLimits) {
  Job j = named_job(JobState::DoneWarning, "Talk");
  // This flag is what turns a DoneWarning job into a problem notice; without it, the same state
  // gives the ordinary finished notice tested above.
  j.retryTldr = true;
  j.settings.tldrModel = "codex";
  struct Case {
    std::string warning;
    std::string body;
  } cases[] = {
      {"TLDR failed: timeout", "timeout"},
      {"TLDR failed: " + std::string(180, 'x'), std::string(180, 'x')},
      {"TLDR failed: " + std::string(181, 'x'), "Talk"},
      {"TLDR failed: first\nsecond", "Talk"},
      {"tldr failed: timeout", "Talk"},
      {"", "Talk"},
  };
  // The text after "TLDR failed: " becomes the body only if it is a single line of at most 180
  // characters: 180 pass and 181 do not. The prefix must match in case too. In all other cases the
  // body is the job's title.
  for (const auto& c : cases) {
    j.warning = c.warning;
    auto notice = job_notice(j);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "No TLDR from Codex");
    EXPECT_EQ(notice->kind, NoticeKind::Problem);
    EXPECT_EQ(notice->body, c.body) << c.warning.size();
  }
}

TEST(QuitQuestion, WithAndWithoutAJob) {
  Job running = named_job(JobState::Running, "Talk");
  running.pct = 45;
  EXPECT_EQ(quit_question(running), "\u201cTalk\u201d is 45% done. Quitting stops it.");
  // With no job at hand the question cannot name one or give a percentage, so it only says that
  // something may be running.
  EXPECT_EQ(quit_question(std::nullopt), "A transcription may still be running. Quitting stops it.");
}

}  // namespace
}  // namespace velmora
