/*
 * Checks the readers for library data, from summary rows and pages to search results, transcripts
 * and source targets, and the merging of rows by id. Most of these records read from an object
 * with some or no keys, or from an array in field order; HitView takes objects only. Records
 * nested in a page follow their own rules, and a bad one fails the whole page with its own
 * message. The merge test uses no JSON and builds its rows directly.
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

// "Title" and "duration_s" are not keys of this record, so they are skipped and that row sets only
// the id. The transcribed time stays plain text. An id of 3.0 is a wrong type although it is
// whole, while 9223372036854775808 is a wrong value, one past the int64_t maximum.
TEST(SummaryViewReader, TenKeysExactly) {
  expect_reads<SummaryView>({
      {"{}", SummaryView{}},
      {"[]", SummaryView{}},
      {R"({"id":4,"title":"T","channel":"C","language":"en","source":"https://x/y","sourceKind":"youtube",
           "durationS":90,"transcribed":"2024-05-01T10:00:00Z","hasTldr":true,"category":"Talks"})",
       SummaryView{4, "T", "C", "en", "https://x/y", "youtube", 90.0, "2024-05-01T10:00:00Z", true, "Talks"}},
      {R"({"Title":"x","duration_s":3,"id":-5})", SummaryView{.id = -5}},
      {R"([42,"t"])", SummaryView{.id = 42, .title = "t"}},
      {R"({"durationS":"long"})", std::nullopt, "invalid type: string \"long\", expected f64"},
      {R"({"hasTldr":null})", std::nullopt, "invalid type: null, expected a boolean"},
      {R"({"id":3.0})", std::nullopt, "invalid type: floating point `3.0`, expected i64"},
      {R"({"id":9223372036854775808})", std::nullopt, "invalid value: integer `9223372036854775808`, expected i64"},
      {R"([1,"","","","","",0,"",false,"",11])", std::nullopt, "invalid length 11, expected fewer elements in array"},
  });
}

// There is no hasTldr among the six keys, so its "?" is skipped without a type check. The same
// string would be refused in a SummaryView.
TEST(IndexEntryReader, SixKeys) {
  expect_reads<IndexEntry>({
      {"{}", IndexEntry{}},
      {"[]", IndexEntry{}},
      {R"([42,"one"])", IndexEntry{.id = 42, .title = "one"}},
      {R"({"id":1,"title":"a","channel":"b","tldr":"c","excerpt":"d","transcribed":"e","hasTldr":"?"})",
       IndexEntry{1, "a", "b", "c", "d", "e"}},
      {R"([1,"","","","","",7])", std::nullopt, "invalid length 7, expected fewer elements in array"},
      {R"({"excerpt":[]})", std::nullopt, "invalid type: sequence, expected a string"},
  });
  // The true argument allows null in place of a list.
  auto none = read_list<IndexEntry>(json_of("null"), true);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // An empty object is not taken as an empty list.
  EXPECT_EQ(read_as<std::vector<IndexEntry>>(json_of("{}")).error(), "invalid type: map, expected a sequence");
}

// A faulty row is not dropped from the page: it fails the read, and the first one is reported, so
// the title 5 appears in the message and the title 6 does not. Good rows may mix object and array
// form. Null items mean an empty page, but {} is an error.
TEST(LibraryPageReader, RowsReadAsAWhole) {
  expect_reads<LibraryPage>({
      {"{}", LibraryPage{}},
      {R"({"total":3,"items":null})", LibraryPage{.total = 3}},
      {"[3,[]]", LibraryPage{.total = 3}},
      {R"({"total":2,"items":[{"id":1},[2,"b"]]})",
       LibraryPage{2, {SummaryView{.id = 1}, SummaryView{.id = 2, .title = "b"}}}},
      {R"({"items":{}})", std::nullopt, "invalid type: map, expected a sequence"},
      {R"({"items":[{"id":1},{"title":5},{"title":6}]})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"({"total":-1.5})", std::nullopt, "invalid type: floating point `-1.5`, expected i64"},
  });
}

TEST(CategorizeAndExportReaders, Defaults) {
  // Null and a missing key both leave the categories empty, yet a single element that is not a
  // string refuses the entire record.
  expect_reads<CategorizeResult>({
      {R"({"categorized":12})", CategorizeResult{12, {}}},
      {R"({"categories":null})", CategorizeResult{}},
      {R"([2,["A","B"]])", CategorizeResult{2, {"A", "B"}}},
      {R"({"categories":["A",3]})", std::nullopt, "invalid type: integer `3`, expected a string"},
  });
  // A bare string is not taken as the first field; the same "a.md" reads only inside an array or
  // an object.
  expect_reads<ExportView>({
      {R"({"content":"text"})", ExportView{"", "text"}},
      {R"(["a.md","# A"])", ExportView{"a.md", "# A"}},
      {R"("a.md")", std::nullopt, "invalid type: string \"a.md\", expected struct ExportView"},
  });
}

// A short array such as [12,3] sets total and matched and leaves both lists empty. Terms may be
// objects or arrays, even mixed, but hits must be objects, so [[1]] fails.
TEST(SearchPageReader, TermsAndHits) {
  // The expected snippet is split into two literals because a hex escape takes in as many hex
  // digits as follow it: in "\x02cache" the letters c, a and c would become part of the escape. No
  // split is needed after \x03, where a space follows. The reader passes both control characters
  // through unchanged.
  expect_reads<SearchPage>({
      {"{}", SearchPage{}},
      {"[]", SearchPage{}},
      {"[12,3]", SearchPage{12, 3, {}, {}}},
      {R"({"hits":null,"terms":null})", SearchPage{}},
      {R"({"total":9,"matched":1,"terms":[{"text":"cache","exact":false},["warm up",true]],
           "hits":[{"id":4,"title":"T","snippet":"a \u0002cache\u0003 …","matches":2,"future":[1]}]})",
       SearchPage{9,
                  1,
                  {TermView{"cache", false}, TermView{"warm up", true}},
                  {HitView{SummaryView{.id = 4, .title = "T"},
                           "a \x02"
                           "cache\x03 …",
                           2}}}},
      {R"({"hits":{}})", std::nullopt, "invalid type: map, expected a sequence"},
      {R"({"hits":[[1]]})", std::nullopt, "invalid type: sequence, expected struct HitView"},
      {R"({"terms":["cache"]})", std::nullopt, "invalid type: string \"cache\", expected struct TermView"},
  });
}

// A hit is a summary row plus snippet and matches, and these two are checked before the row's keys
// wherever they stand in the text. In {"title":1,"matches":"x"} the title comes first, yet the
// message is about matches; the title fault shows only once matches is good. Job differs here, as
// its faults follow key order.
TEST(HitViewReader, OwnKeysFirstThenTheRow) {
  expect_reads<HitView>({
      {R"({"snippet":"s"})", HitView{SummaryView{}, "s", 0}},
      {R"({"matches":3,"id":7,"category":"c","snippetX":1})", HitView{SummaryView{.id = 7, .category = "c"}, "", 3}},
      {R"({"matches":2.0})", std::nullopt, "invalid type: floating point `2.0`, expected i64"},
      {R"({"snippet":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"title":1,"matches":"x"})", std::nullopt, "invalid type: string \"x\", expected i64"},
      {R"({"title":1,"matches":1})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {"[]", std::nullopt, "invalid type: sequence, expected struct HitView"},
  });
}

TEST(TranscriptViewReader, BothForms) {
  // Builds 500 paragraphs, 499 good ones and a last one with a number as its text. The fault at
  // the very end still has to refuse the whole transcript.
  std::string long_text = R"({"paragraphs":[)";
  for (int i = 1; i < 500; ++i) long_text += R"({"text":"p"},)";
  long_text += R"({"text":5}]})";
  // A paragraph array is the number, then the text, so the swapped pair ["hello",12.5] fails on
  // its first element. In object form a missing number becomes 0, as for "world".
  expect_reads<TranscriptView>({
      {"{}", TranscriptView{}},
      {"[]", TranscriptView{}},
      {R"([7,"title"])", TranscriptView{.id = 7, .title = "title"}},
      {R"({"id":3,"unknown":{"deep":[[{}]]},"durationS":95,"timed":true,"youTube":true,
           "paragraphs":[[12.5,"hello"],{"text":"world"}]})",
       TranscriptView{.id = 3,
                      .durationS = 95.0,
                      .timed = true,
                      .paragraphs = {Paragraph{12.5, "hello"}, Paragraph{0, "world"}},
                      .youTube = true}},
      {R"({"paragraphs":null})", TranscriptView{}},
      {R"({"paragraphs":{}})", std::nullopt, "invalid type: map, expected a sequence"},
      {R"({"id":7.0})", std::nullopt, "invalid type: floating point `7.0`, expected i64"},
      {R"({"title":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"timed":1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {R"({"paragraphs":[["hello",12.5]]})", std::nullopt, "invalid type: string \"hello\", expected f64"},
      {long_text, std::nullopt, "invalid type: integer `5`, expected a string"},
  });
}

// An unrecognised name is not an error: "URL", "unknown" and the empty string give Other, since
// names match by exact case. A wrong shape is one, even under a known name: {"url":1} fails
// because the value must be null.
TEST(SourceTargetReader, KindCatchAll) {
  expect_reads<SourceTarget>({
      {"{}", SourceTarget{}},
      {R"({"kind":"url","value":"https://x"})", SourceTarget{TargetKind::Url, "https://x"}},
      {R"(["path","/a/b"])", SourceTarget{TargetKind::Path, "/a/b"}},
      {R"({"kind":"URL"})", SourceTarget{TargetKind::Other, ""}},
      {R"({"kind":"unknown"})", SourceTarget{TargetKind::Other, ""}},
      {R"({"kind":""})", SourceTarget{TargetKind::Other, ""}},
      {R"({"kind":{"path":null}})", SourceTarget{TargetKind::Path, ""}},
      {R"({"kind":{"url":1}})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"({"kind":{}})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"kind":3})", std::nullopt, "invalid type: integer `3`, expected string or map"},
  });
}

TEST(MergeById, KeepsHeldRowsAndDropsRepeats) {
  auto row = [](int64_t id, std::string title) { return SummaryView{.id = id, .title = std::move(title)}; };
  // Held rows come first and win, so id 2 keeps "held2" and the page's version is dropped. Id 3
  // occurs twice in the page, and its first row stays.
  auto merged = merge_by_id({row(1, "held1"), row(2, "held2")}, {row(2, "page2"), row(3, "page3"), row(3, "again")});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0], row(1, "held1"));
  EXPECT_EQ(merged[1], row(2, "held2"));
  EXPECT_EQ(merged[2], row(3, "page3"));

  // With nothing held, repeats inside the page are still dropped, even when they are not adjacent:
  // the last row repeats the id of the first. The order is that of first appearance.
  auto fresh = merge_by_id({}, {row(2, "a"), row(3, "b"), row(3, "c"), row(2, "d")});
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0], row(2, "a"));
  EXPECT_EQ(fresh[1], row(3, "b"));

  // An empty page leaves the one held row in the result.
  EXPECT_EQ(merge_new_ids({row(5, "x")}, {}).size(), 1u);
}

}  // namespace
}  // namespace velmora
