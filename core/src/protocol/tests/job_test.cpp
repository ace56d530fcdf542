/*
 * Checks how JSON values turn into Job records and the smaller records, enums and times nested in
 * them. Most tests hand a table to expect_reads, which parses each text, calls read_as for the
 * type and compares the result with either the expected record or the exact message. Whole records
 * are compared, so a field that a row leaves out of its initializer is also checked to have kept
 * its default. The error strings are part of what is tested: a change of wording in a reader has
 * to be made here as well.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "protocol/records.h"
#include "protocol/records_json.h"
#include "protocol/rfc3339.h"
#include "read_cases.h"

namespace velmora {
namespace {

using velmora_test::expect_reads;
using velmora_test::json_of;
using velmora_test::ReadCase;

// The result is dereferenced without a check, so pass only text that parse_rfc3339 accepts.
DateTime parsed(const char* text) { return *parse_rfc3339(text); }

// Keys match by exact case and unknown keys are skipped whatever they nest, so "ID":9 leaves id at
// 7. A repeated key keeps its last value. Null stands for the default in the lists,
// contextRequest, existing and the two times, but is refused for pct, label, settings and kind. An
// unrecognised enum name reads as Unknown, while an empty stage reads as None.
TEST(JobReader, ObjectForm) {
  // In peaks, 1e300 fits a double but not a float, so it becomes infinity instead of an error. A
  // contextRequest array is current, then requested: [4096,8192] equals the object that names
  // requested first. A bare "0001-01-01" is still refused, so the rule that year 1 means no time
  // does not excuse incomplete text. The two title and pct rows at the end hold the same faults in
  // swapped order; a reader that checked fields in a fixed order would fail one of them.
  expect_reads<Job>({
      {"{}", Job{}},
      {R"({"id":7,"ID":9,"extra":{"a":[1,[2,{"b":null}]]}})", Job{.id = 7}},
      {R"({"id":1,"id":2})", Job{.id = 2}},
      {R"({"kind":"tldr","state":"done-warning","stage":"saving"})",
       Job{.kind = JobKind::Tldr, .state = JobState::DoneWarning, .stage = Stage::Saving}},
      {R"({"kind":"TLDR","state":"Done","stage":"Saving"})",
       Job{.kind = JobKind::Unknown, .state = JobState::Unknown, .stage = Stage::Unknown}},
      {R"({"kind":"","state":"","stage":""})",
       Job{.kind = JobKind::Unknown, .state = JobState::Unknown, .stage = Stage::None}},
      {R"({"state":{"done":null}})", Job{.state = JobState::Done}},
      {R"({"durationS":90,"etaS":-2.5,"pct":100,"modelDone":-1,"modelTotal":9223372036854775807})",
       Job{.durationS = 90.0,
           .pct = 100,
           .etaS = -2.5,
           .modelDone = -1,
           .modelTotal = std::numeric_limits<int64_t>::max()}},
      {R"({"peaks":null,"waitingFor":null,"details":null})", Job{}},
      {R"({"peaks":[1,0.25,1e300],"waitingFor":["yt-dlp","ffmpeg"],"details":["a","b"]})",
       Job{.peaks = {1.0f, 0.25f, std::numeric_limits<float>::infinity()},
           .waitingFor = {"yt-dlp", "ffmpeg"},
           .details = {"a", "b"}}},
      {R"({"contextRequest":null,"existing":null,"started":null,"finished":null})", Job{}},
      {R"({"contextRequest":[4096,8192],"existing":{}})",
       Job{.contextRequest = ContextRequest{4096, 8192}, .existing = Existing{}}},
      {R"({"contextRequest":{"requested":8192,"current":4096,"x":{}},"existing":{"id":3,"date":"2024-05-01"}})",
       Job{.contextRequest = ContextRequest{4096, 8192}, .existing = Existing{3, "2024-05-01"}}},
      {R"({"settings":{"model":"base","tldr":true}})", Job{.settings = Settings{.model = "base", .tldr = true}}},
      {R"({"started":"0001-01-01T00:00:00Z","finished":"0001-01-01T00:00:00+02:00"})", Job{}},
      {R"({"started":"2024-05-01T10:00:00+02:00","finished":"2024-05-01 10:00:00.5Z"})",
       Job{.started = parsed("2024-05-01T10:00:00+02:00"), .finished = parsed("2024-05-01T10:00:00.5Z")}},
      // Faults: the first one in key order wins.
      {R"({"pct":42.5})", std::nullopt, "invalid type: floating point `42.5`, expected i64"},
      {R"({"pct":null})", std::nullopt, "invalid type: null, expected i64"},
      {R"({"label":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"settings":null})", std::nullopt, "invalid type: null, expected struct Settings"},
      {R"({"settings":{"folder":3}})", std::nullopt, "invalid type: integer `3`, expected a string"},
      {R"({"peaks":[1,"x"]})", std::nullopt, "invalid type: string \"x\", expected f32"},
      {R"({"peaks":{}})", std::nullopt, "invalid type: map, expected a sequence"},
      {R"({"waitingFor":[1]})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"state":{"done":1}})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"({"state":{}})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"state":{"done":null,"failed":null}})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"state":3})", std::nullopt, "invalid type: integer `3`, expected string or map"},
      {R"({"kind":null})", std::nullopt, "invalid type: null, expected string or map"},
      {R"({"contextRequest":{"current":4096}})", std::nullopt, "missing field `requested`"},
      {R"({"contextRequest":{"current":-1,"requested":1}})", std::nullopt,
       "invalid value: integer `-1`, expected usize"},
      {R"({"contextRequest":{"current":1.5}})", std::nullopt, "invalid type: floating point `1.5`, expected usize"},
      {R"({"started":"2024-05-01"})", std::nullopt, "premature end of input"},
      {R"({"started":"0001-01-01"})", std::nullopt, "premature end of input"},
      {R"({"started":"some words"})", std::nullopt, "input contains invalid characters"},
      {R"({"started":0})", std::nullopt, "invalid type: integer `0`, expected a string"},
      {R"({"title":1,"pct":"x"})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"pct":"x","title":1})", std::nullopt, "invalid type: string \"x\", expected i64"},
  });
}

// In array form the position picks the field: 7, "import" and "/tmp/a.txt" land in id, kind and
// input. A short array leaves the remaining fields at their defaults, and the nested settings may
// be an array too.
TEST(JobReader, ArrayForm) {
  // Builds 1 followed by 25 nulls, 26 elements in all, which is as many as Job takes. The null
  // added for too_long makes 27.
  std::string full = "[";
  for (int i = 0; i < 26; ++i) full += i == 0 ? "1" : ",null";
  std::string too_long = full + ",null]";
  // Both overlong rows have 27 elements but fail differently. In too_long the null in second place
  // is refused as a kind before the surplus counts; in the other row the first 26 elements read
  // well, so the length error is reached. Together they fix that a bad element is reported ahead
  // of a bad length.
  expect_reads<Job>({
      {"[]", Job{}},
      {R"([7,"import","/tmp/a.txt"])", Job{.id = 7, .kind = JobKind::Import, .input = "/tmp/a.txt"}},
      {R"([7,"media","x",3,["base","en",true]])",
       Job{.id = 7,
           .input = "x",
           .libraryId = 3,
           .settings = Settings{.model = "base", .language = "en", .tldr = true}}},
      {too_long, std::nullopt, "invalid type: null, expected string or map"},
      {R"([1,"media","x",0,{},"l","done","","t","c",1.5,50,2,"line",null,[],0,0,[],null,"",[],"",false,null,null,"extra"])",
       std::nullopt, "invalid length 27, expected fewer elements in array"},
      {R"([1.5])", std::nullopt, "invalid type: floating point `1.5`, expected i64"},
  });
}

// Null is no shortcut for a default Job, unlike null in some of its fields. The message names the
// record type, since no field has been reached yet.
TEST(JobReader, NotARecord) {
  expect_reads<Job>({
      {"3", std::nullopt, "invalid type: integer `3`, expected struct Job"},
      {"null", std::nullopt, "invalid type: null, expected struct Job"},
      {"\"job\"", std::nullopt, "invalid type: string \"job\", expected struct Job"},
      {"true", std::nullopt, "invalid type: boolean `true`, expected struct Job"},
  });
}

TEST(JobReader, ListOfJobs) {
  auto jobs = read_as<std::vector<Job>>(json_of(R"([{"id":1},[2],{"id":3}])"));
  ASSERT_TRUE(jobs.ok()) << jobs.error();
  ASSERT_EQ(jobs->size(), 3u);
  // The middle element is in array form, so this also shows that one list may mix both forms.
  EXPECT_EQ((*jobs)[1].id, 2);
  // The third and fourth elements are both bad. The message is about "x", so the earliest fault
  // decides and no partial list comes back.
  auto bad = read_as<std::vector<Job>>(json_of(R"([{"id":1},{"id":2},{"id":"x"},{"id":true}])"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid type: string \"x\", expected i64");
  // A plain vector read refuses null. Passing true to read_list is what turns null into an empty
  // list, as the next check shows.
  EXPECT_EQ(read_as<std::vector<Job>>(json_of("null")).error(), "invalid type: null, expected a sequence");
  EXPECT_TRUE(read_list<Job>(json_of("null"), true)->empty());
}

// An enum is either a string or an object with one key whose value is null, so {"converting":null}
// equals "converting". Names match exactly in case and spacing: "Saving" and "done " both fall to
// Unknown.
TEST(EnumReaders, CatchAllsAndTheOneKeyForm) {
  expect_reads<Stage>({
      {R"("")", Stage::None},
      {R"("model")", Stage::Model},
      {R"("summarizing")", Stage::Summarizing},
      {R"("unknown")", Stage::Unknown},
      {R"("Saving")", Stage::Unknown},
      {R"({"converting":null})", Stage::Converting},
      {R"({"":null})", Stage::None},
      {"[]", std::nullopt, "invalid type: sequence, expected string or map"},
      {"true", std::nullopt, "invalid type: boolean `true`, expected string or map"},
  });
  // An unrecognised key does not excuse its value: {"whatever":null} reads as Unknown, but
  // {"whatever":false} fails because the value must be null.
  expect_reads<JobState>({
      {R"("done ")", JobState::Unknown},
      {R"("DONE")", JobState::Unknown},
      {R"("cancelled")", JobState::Cancelled},
      {R"({"whatever":null})", JobState::Unknown},
      {R"({"whatever":false})", std::nullopt, "invalid type: boolean `false`, expected unit"},
  });
  // A number is neither of the two forms, so it is an error and does not fall to Unknown.
  expect_reads<JobKind>({
      {R"("import")", JobKind::Import},
      {R"("media")", JobKind::Media},
      {"1.5", std::nullopt, "invalid type: floating point `1.5`, expected string or map"},
  });
}

// Both fields are required in either form, and null does not count as zero. When both are absent
// the message names current, the first. Too few array elements and too many give different
// wordings. The largest accepted value is 18446744073709551615, the top of uint64_t.
TEST(ContextRequestReader, IsStrict) {
  expect_reads<ContextRequest>({
      {"[4096,8192]", ContextRequest{4096, 8192}},
      {"[0,18446744073709551615]", ContextRequest{0, std::numeric_limits<uint64_t>::max()}},
      {R"({"current":1,"requested":2,"other":{"x":[]}})", ContextRequest{1, 2}},
      {"{}", std::nullopt, "missing field `current`"},
      {R"({"requested":2})", std::nullopt, "missing field `current`"},
      {R"({"current":null,"requested":2})", std::nullopt, "invalid type: null, expected usize"},
      {"[]", std::nullopt, "invalid length 0, expected struct ContextRequest with 2 elements"},
      {"[4096]", std::nullopt, "invalid length 1, expected struct ContextRequest with 2 elements"},
      {"[1,2,3]", std::nullopt, "invalid length 3, expected fewer elements in array"},
      {"[-1,2]", std::nullopt, "invalid value: integer `-1`, expected usize"},
      {"[1,2.0]", std::nullopt, "invalid type: floating point `2.0`, expected usize"},
      {"\"4096\"", std::nullopt, "invalid type: string \"4096\", expected struct ContextRequest"},
  });
}

// Missing fields take defaults here, in contrast to ContextRequest, yet an explicit null date is
// refused. The date is kept as plain text, so "not a date" reads without an error.
TEST(ExistingReader, IsDefaulted) {
  expect_reads<Existing>({
      {"{}", Existing{}},
      {"[]", Existing{}},
      {R"([5,"2024-05-01"])", Existing{5, "2024-05-01"}},
      {R"({"date":"not a date"})", Existing{0, "not a date"}},
      {R"({"date":null})", std::nullopt, "invalid type: null, expected a string"},
      {"[1,\"d\",3]", std::nullopt, "invalid length 3, expected fewer elements in array"},
      {"7", std::nullopt, "invalid type: integer `7`, expected struct Existing"},
  });
}

// The single field has no default, so {} and [] both fail. A bare true fails as well: the flag has
// to sit inside an object or an array.
TEST(QuitCheckReader, IsStrict) {
  expect_reads<QuitCheck>({
      {R"({"running":true})", QuitCheck{true}},
      {"[false]", QuitCheck{false}},
      {R"({"running":"yes"})", std::nullopt, "invalid type: string \"yes\", expected a boolean"},
      {"{}", std::nullopt, "missing field `running`"},
      {"[]", std::nullopt, "invalid length 0, expected struct QuitCheck with 1 element"},
      {"[true,true]", std::nullopt, "invalid length 2, expected fewer elements in array"},
      {"true", std::nullopt, "invalid type: boolean `true`, expected struct QuitCheck"},
  });
}

// The written date 0001-01-01 means no time whatever the clock and offset say, as the
// 12:30:00.25-01:00 row shows; year 2 is already a real time. The offset is stored, not applied:
// 10:00 at +02:00 keeps hour 10 and records 2 * 3600 = 7200 seconds.
TEST(TimestampReader, ZeroTimeIsNone) {
  expect_reads<Timestamp>({
      {"null", Timestamp{}},
      {R"("0001-01-01T00:00:00Z")", Timestamp{}},
      {R"("0001-01-01 12:30:00.25-01:00")", Timestamp{}},
      {R"("0002-01-01T00:00:00Z")", parsed("0002-01-01T00:00:00Z")},
      {R"("2024-05-01T10:00:00+02:00")", DateTime{2024, 5, 1, 10, 0, 0, 0, 7200}},
      {R"("2024-05-01")", std::nullopt, "premature end of input"},
      {"{}", std::nullopt, "invalid type: map, expected a string"},
  });
}

// An empty map is not a unit either. The wording matches what the one-key enum form reports for a
// value that is not null.
TEST(UnitReader, OnlyNull) {
  EXPECT_TRUE(read_unit(json_of("null")).ok());
  EXPECT_EQ(read_unit(json_of("true")).error(), "invalid type: boolean `true`, expected unit");
  EXPECT_EQ(read_unit(json_of("{}")).error(), "invalid type: map, expected unit");
}

}  // namespace
}  // namespace velmora
