/*
 * Checks the text made from numbers, sizes, durations, dates, language codes, paths and lists, and
 * then the transcript header that puts several of these together. Relative dates depend on the
 * user's offset, so their fixture sets the time zone of the whole process and restores it after
 * each test. The header test needs no such step, because it hands over a fixed "now" with its own
 * offset. Many cases sit right on a rounding or midnight boundary, so a small change in the order
 * of steps shows up here.
 */
#include "text/format.h"

#include <cstdlib>
#include <ctime>
#include <limits>

#include <gtest/gtest.h>

namespace velmora {
namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(Format, RoundingSaturatesAndNanIsZero) {
  EXPECT_EQ(round_half_up(2.5), 3);
  // Halves go towards positive infinity, not away from zero: -2.5 gives -2, while -0.6 is nearer
  // to -1.
  EXPECT_EQ(round_half_up(-2.5), -2);
  EXPECT_EQ(round_half_up(-0.6), -1);
  EXPECT_EQ(round_half_up(kNan), 0);
  // Values beyond the 64-bit range stop at its limits; casting them directly would be undefined
  // behaviour in C++.
  EXPECT_EQ(round_half_up(kInf), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(round_half_up(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(round_half_up(-kInf), std::numeric_limits<std::int64_t>::min());
}

TEST(Format, SizeText) {
  struct Case {
    double mb;
    const char* text;
  };
  // The unit follows from the rounded megabytes: 999.4 stays 999 MB, while 999.5 becomes 1000 and
  // so 1 GB. Gigabytes are thousands of megabytes with one decimal, rounded half up, and a zero
  // decimal is dropped: 1049 gives 1 GB, 1050 gives 1.1 GB and 1950 gives 2 GB.
  for (const Case& c :
       {Case{0, "0 MB"}, Case{0.49, "0 MB"}, Case{0.5, "1 MB"}, Case{999.4, "999 MB"}, Case{999.5, "1 GB"},
        Case{1049, "1 GB"}, Case{1050, "1.1 GB"}, Case{1500, "1.5 GB"}, Case{1949.9, "1.9 GB"}, Case{1950, "2 GB"},
        Case{2000, "2 GB"}, Case{12345, "12.3 GB"}, Case{-3, "-3 MB"}, Case{kNan, "0 GB"}}) {
    EXPECT_EQ(size_text(c.mb), c.text) << c.mb;
  }
}

TEST(Format, MinutesAndEtaText) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Rounding to minutes comes before the split into hours: 3570 s is 59.5 min, which rounds to 60
  // and reads "1 h", not "60 min". Likewise 3629 s is still 1 h and 3630 s is 1 h 1 min. The
  // result is at least one minute, also for NaN.
  for (const Case& c : {Case{0, "1 min"}, Case{1, "1 min"}, Case{89, "1 min"}, Case{90, "2 min"}, Case{3569, "59 min"},
                        Case{3570, "1 h"}, Case{3629, "1 h"}, Case{3630, "1 h 1 min"}, Case{7200, "2 h"},
                        Case{3900, "1 h 5 min"}, Case{kNan, "1 min"}}) {
    EXPECT_EQ(minutes_text(c.seconds), c.text) << c.seconds;
  }
  // The limit is tested on the unrounded seconds, or 59.9 would read as one minute.
  EXPECT_EQ(eta_text(59.9), "less than a minute left");
  EXPECT_EQ(eta_text(60), "about 1 min left");
  EXPECT_EQ(eta_text(5400), "about 1 h 30 min left");
}

TEST(Format, ParseYmdAndShortDate) {
  EXPECT_EQ(parse_ymd("2024-03-07"), (YmdParts{"2024", 3, 7}));
  // The year is kept as text, so its leading zeros survive. The month must be 1 to 12, but a day
  // of 0 passes, and what follows the first ten characters is ignored.
  EXPECT_EQ(parse_ymd("0099-12-00T"), (YmdParts{"0099", 12, 0}));
  for (const char* bad : {"2024-13-01", "2024-00-01", "2024-3-07", "2024-03-7", "2024/03/07", "", "x024-03-07"})
    EXPECT_FALSE(parse_ymd(bad)) << bad;
  EXPECT_EQ(short_date("2024-03-07"), "7 Mar");
  EXPECT_EQ(short_date("2024-03-07T10:00:00Z"), "7 Mar");
  EXPECT_EQ(short_date("2024-03-07 12:00"), "7 Mar");
  EXPECT_EQ(short_date("2024-12-31"), "31 Dec");
  EXPECT_EQ(short_date("2024-03-00"), "0 Mar");
  // A date that doesn't parse comes back unchanged.
  EXPECT_EQ(short_date("2024-13-01"), "2024-13-01");
  EXPECT_EQ(short_date("2024-3-07"), "2024-3-07");
}

// The user's offset at an instant, as the application takes it for `now`.
class RelativeDate : public ::testing::Test {
 protected:
  // The variable belongs to the process and is taken over by tzset, so both functions call it
  // after their change. The old value is copied first, because setenv may invalidate the pointer
  // from getenv.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "Europe/Bratislava", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // Takes the offset in force at that instant from localtime_r and the calendar fields from
  // civil_time, so the result holds local clock time and its offset together.
  static DateTime local_now(std::int64_t unix_seconds) {
    const std::time_t t = unix_seconds;
    std::tm tm{};
    localtime_r(&t, &tm);
    const CivilTime c = civil_time(unix_seconds, tm.tm_gmtoff);
    return at(static_cast<std::int32_t>(c.year), c.month, c.day, c.hour, c.minute,
              static_cast<std::int32_t>(tm.tm_gmtoff));
  }
  static DateTime at(std::int32_t y, std::uint32_t mo, std::uint32_t d, std::uint32_t h, std::uint32_t mi,
                     std::int32_t offset) {
    DateTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.offset_seconds = offset;
    return t;
  }
  // Empty when TZ was unset before the test, which TearDown must tell apart from an empty value.
  std::optional<std::string> saved_;
};

TEST_F(RelativeDate, AroundMidnightAndYearBoundary) {
  // 00:05 local (CET, +1 h) on 2 March 2024.
  const std::int64_t now_s = unix_seconds_of(2024, 3, 1, 23, 5);
  const DateTime now = local_now(now_s);
  ASSERT_EQ(now.offset_seconds, 3600);
  struct Case {
    DateTime moment;
    const char* text;
  };
  // Both days are compared at the offset of now: 18:02 at -5 h is 23:02 UTC and so 00:02 on 2
  // March. Older and later moments get a date, with the year only when it differs from the current
  // one.
  const Case cases[] = {
      // Ten minutes ago, but on the previous local day.
      {at(2024, 3, 1, 22, 55, 0), "yesterday at 23:55"},
      {at(2024, 3, 1, 23, 1, 0), "today at 00:01"},
      // Written on 1 March with its own offset, but today in the user's.
      {at(2024, 3, 1, 18, 2, -5 * 3600), "today at 00:02"},
      {at(2024, 2, 29, 23, 0, 0), "yesterday at 00:00"},
      {at(2024, 2, 29, 22, 59, 0), "on 29 February at 23:59"},
      {at(2024, 3, 7, 14, 5, 3600), "on 7 March at 14:05"},
      {at(2023, 3, 7, 13, 5, 0), "on 7 March 2023 at 14:05"},
      {at(2025, 1, 1, 0, 0, 0), "on 1 January 2025 at 01:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(relative_date(c.moment, now), c.text) << c.text;

  // 1 January just after midnight: the evening before is yesterday, not
  // another year.
  const DateTime new_year = local_now(unix_seconds_of(2023, 12, 31, 23, 10));
  EXPECT_EQ(relative_date(at(2023, 12, 31, 22, 30, 0), new_year), "yesterday at 23:30");
  EXPECT_EQ(relative_date(at(2023, 12, 30, 22, 30, 0), new_year), "on 30 December 2023 at 23:30");
  EXPECT_EQ(relative_date(at(2023, 12, 31, 23, 9, 0), new_year), "today at 00:09");

  // Summer time: the offset of now (+2 h) is used, not the moment's.
  const DateTime summer = local_now(unix_seconds_of(2024, 7, 1, 10, 0));
  ASSERT_EQ(summer.offset_seconds, 7200);
  // 09:05 UTC plus two hours gives 11:05, although a local clock showed 10:05 on that winter day.
  EXPECT_EQ(relative_date(at(2024, 1, 15, 9, 5, 0), summer), "on 15 January at 11:05");
}

TEST(Format, CivilTimeBeforeTheEpoch) {
  // Division has to round down here: rounding towards zero would give day 0 and a negative time of
  // day.
  const CivilTime t = civil_time(-1, 0);
  EXPECT_EQ(t.year, 1969);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 31);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.day_number, -1);
  // 2000 is a leap year although it is divisible by 100, because it is also divisible by 400.
  EXPECT_EQ(unix_seconds_of(2000, 2, 29, 12), 951825600);
}

TEST(Format, LanguageName) {
  EXPECT_EQ(language_name("en"), "English");
  EXPECT_EQ(language_name("uk"), "Ukrainian");
  EXPECT_EQ(language_name("nl"), "Dutch");
  // Codes are matched with their case, and an unknown one is returned as it is.
  EXPECT_EQ(language_name("EN"), "EN");
  EXPECT_EQ(language_name("auto"), "auto");
  EXPECT_EQ(language_name(""), "");
}

TEST(Format, HomeRelative) {
  struct Case {
    const char* path;
    const char* home;
    const char* text;
  };
  // The home folder must end at a path boundary, so "/home/ann2/x" stays whole. A slash at the end
  // of home is ignored, while one at the end of the path is kept. A home of "/" or an empty one
  // shortens nothing.
  for (const Case& c : {Case{"/home/ann/Documents/Transcripts", "/home/ann", "~/Documents/Transcripts"},
                        Case{"/home/ann", "/home/ann/", "~"}, Case{"/home/ann/", "/home/ann", "~/"},
                        Case{"/home/ann2/x", "/home/ann", "/home/ann2/x"}, Case{"/x", "/", "/x"}, Case{"/x", "", "/x"},
                        Case{"/srv/home/ann", "/home/ann", "/srv/home/ann"}}) {
    EXPECT_EQ(home_relative(c.path, c.home), c.text) << c.path << " " << c.home;
  }
}

TEST(Format, CapitalizeFirstAndJoinList) {
  EXPECT_EQ(capitalize_first("élan"), "Élan");
  // Upper-casing can lengthen the text: ß becomes two letters.
  EXPECT_EQ(capitalize_first("ßa"), "SSa");
  EXPECT_EQ(capitalize_first("opus"), "Opus");
  EXPECT_EQ(capitalize_first("1st"), "1st");
  EXPECT_EQ(capitalize_first(""), "");
  EXPECT_EQ(join_list({}), "");
  EXPECT_EQ(join_list({"a"}), "a");
  EXPECT_EQ(join_list({"a", "b"}), "a and b");
  EXPECT_EQ(join_list({"a", "b", "c"}), "a, b and c");
  EXPECT_EQ(join_list({"a", "b", "c", "d"}), "a, b, c and d");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(TranscriptHeader, Lines) {
  DateTime now;  // 2024-03-07 10:00 at +01:00
  now.year = 2024;
  now.month = 3;
  now.day = 7;
  now.hour = 10;
  now.offset_seconds = 3600;

  TranscriptView yt;
  yt.source = "https://www.youtube.com/watch?v=x";
  yt.youTube = true;
  yt.channel = "Some Channel";
  yt.uploaded = "2024-03-07";
  yt.durationS = 3900;
  yt.language = "en";
  yt.model = "large-v3";
  yt.transcribed = "2024-03-07T08:05:00Z";
  // 08:05 UTC is 09:05 at the +1 h of now, on the same day, and 3900 s is 65 minutes.
  EXPECT_EQ(
      transcript_header(yt, now),
      "Some Channel on YouTube, uploaded 7 March 2024\n1 h 5 min of English, transcribed with large-v3 today at 09:05");

  TranscriptView link;
  link.source = "https://www.Example.com/talk";
  link.transcribed = "2024-03-06T18:30:00+01:00";
  EXPECT_EQ(transcript_header(link, now), "On example.com\nAdded yesterday at 18:30");

  // Each odd field falls back by itself: the source is shown whole, the upload date with a time
  // stays raw, "auto" names no language, and an unreadable time leaves a bare "added".
  TranscriptView odd;
  odd.source = "not a link";
  odd.uploaded = "2024-03-07T00:00:00Z";
  odd.language = "auto";
  odd.durationS = 30;
  odd.transcribed = "garbage";
  EXPECT_EQ(transcript_header(odd, now), "On not a link, uploaded 2024-03-07T00:00:00Z\n1 min, added");

  TranscriptView lang_only;
  lang_only.source = "x";
  lang_only.uploaded = "20240307";
  lang_only.language = "xx";
  lang_only.model = "base";
  EXPECT_EQ(transcript_header(lang_only, now), "On x, uploaded 20240307\nxx, transcribed with base");

  // The copy still has the YouTube flag, the channel and the upload date, so the source kind must
  // win over all three.
  TranscriptView imported = yt;
  imported.sourceKind = "import";
  imported.source = "/home/ann/notes.md";
  imported.durationS = 0;
  imported.language = "";
  imported.model = "";
  EXPECT_EQ(transcript_header(imported, now), "Imported from /home/ann/notes.md\nAdded today at 09:05");

  TranscriptView file = imported;
  file.sourceKind = "file";
  file.source = "/home/ann/talk.wav";
  file.language = "de";
  EXPECT_EQ(transcript_header(file, now), "Local recording, /home/ann/talk.wav\nGerman, added today at 09:05");
}

}  // namespace
}  // namespace velmora
