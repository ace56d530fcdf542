#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "reader/minimap_model.h"
#include "reader/reader_state.h"
#include "reader/timecode.h"

namespace velmora::readerview {
namespace {

TEST(Timecode, RoundsAndChoosesHours) {
  struct Case {
    double start, duration;
    const char* text;
  } cases[] = {
      {59.5, 600, "1:00"},
      {3599.4, 3599, "59:59"},
      {0, 3600, "0:00:00"},
      {3725.9, 4000, "1:02:06"},
      {3600, 100, "1:00:00"},  // the time itself passes the hour
      {307, 600, "5:07"},
      {std::nan(""), 600, "0:00"},
      {-5, 600, "0:00"},
      {1e300, 600, "2562047788015215:30:07"},
  };
  for (const auto& c : cases) EXPECT_EQ(timecode_text(c.start, c.duration), c.text) << c.start;
}

TEST(Timecode, WholeSecondsTruncate) {
  EXPECT_EQ(whole_seconds(61.9), 61);
  EXPECT_EQ(whole_seconds(std::nan("")), 0);
  EXPECT_EQ(whole_seconds(1e300), std::numeric_limits<std::int64_t>::max());
}

// ---- reader state ----

TranscriptView sample(std::int64_t id = 1) {
  TranscriptView v;
  v.id = id;
  v.title = "Cache talk";
  v.timed = true;
  v.durationS = 400;
  v.tldr = "Caches lie.\n\n- Own the cache";
  v.paragraphs = {{0, "The cache was fast."}, {100, "Nobody owned it."}, {200, "A cache and a cache."},
                  {300, "The end."}};
  return v;
}

std::vector<TermView> terms(const char* word) { return {TermView{word, false}}; }

// A state with `view` shown (loaded through the normal path).
ReaderState shown(const TranscriptView& view, std::vector<TermView> t = {}) {
  ReaderState s;
  Effects e = s.show_transcript(view.id, std::move(t), true);
  EXPECT_TRUE(e.load_ticket);
  s.apply_loaded(view.id, *e.load_ticket, view, false);
  EXPECT_EQ(s.view(), ReaderView::Document);
  return s;
}

TEST(ReaderState, OpeningWithTermsMakesTheFirstMatchCurrent) {
  auto s = shown(sample(), terms("cache"));
  // TLDR "Caches", "cache"; then paragraphs 0 and 2 (twice).
  EXPECT_EQ(s.match_count(), 5u);
  EXPECT_EQ(s.current_match(), 0u);
  EXPECT_EQ(s.header_count_text(), "5 matches");
  auto plain = shown(sample());
  EXPECT_EQ(plain.current_match(), std::nullopt);
  EXPECT_EQ(plain.header_count_text(), "");
}

TEST(ReaderState, SameIdWithNewTermsRemarksInPlace) {
  auto s = shown(sample(), terms("cache"));
  const std::uint64_t ticket = s.ticket();
  Effects again = s.show_transcript(1, terms("cache"), true);
  EXPECT_FALSE(again.load_ticket);
  EXPECT_FALSE(again.reset_list);

  s.step_match(1);
  s.step_match(1);
  Effects e = s.show_transcript(1, terms("owned"), true);
  EXPECT_FALSE(e.load_ticket);  // no reload
  EXPECT_EQ(s.ticket(), ticket);
  EXPECT_FALSE(e.reset_list);  // the same paragraphs keep the scroll position
  EXPECT_EQ(s.match_count(), 1u);
  EXPECT_EQ(s.current_match(), 0u);
  EXPECT_EQ(e.reveal_item, 2u);  // paragraph 1
  EXPECT_EQ(s.header_count_text(), "1 match");
}

TEST(ReaderState, AStaleReplyChangesNothing) {
  ReaderState s;
  Effects first = s.show_transcript(1, {}, true);
  Effects second = s.show_transcript(2, {}, true);
  ASSERT_TRUE(first.load_ticket && second.load_ticket);
  s.apply_loaded(1, *first.load_ticket, sample(1), false);
  EXPECT_EQ(s.view(), ReaderView::Loading);
  // The same id with an old ticket (an earlier load of it) is dropped too.
  s.apply_loaded(2, *first.load_ticket, sample(2), false);
  EXPECT_EQ(s.view(), ReaderView::Loading);
  s.apply_loaded(2, *second.load_ticket, sample(2), false);
  EXPECT_EQ(s.view(), ReaderView::Document);
  EXPECT_EQ(s.doc()->transcript->id, 2);
}

TEST(ReaderState, LoadFailures) {
  struct Case {
    LoadError error;
    ReaderView view;
    std::optional<std::string> message;
    bool not_found;
  } cases[] = {
      {{LoadFailure::NotFound, "no such transcript"}, ReaderView::Empty, std::nullopt, true},
      {{LoadFailure::Other, "disk on fire"}, ReaderView::Error, "Couldn't open the transcript: disk on fire", false},
      {{LoadFailure::Other, ""}, ReaderView::Error, "Couldn't open the transcript: unknown error", false},
      {{LoadFailure::Stopped, "stopped"}, ReaderView::Empty, std::nullopt, false},
  };
  for (const auto& c : cases) {
    ReaderState s;
    Effects e = s.show_transcript(7, {}, true);
    Effects r = s.apply_loaded(7, *e.load_ticket, c.error, false);
    EXPECT_EQ(s.view(), c.view) << c.error.message;
    EXPECT_EQ(s.load_error(), c.message);
    EXPECT_EQ(r.not_found.has_value(), c.not_found);
    EXPECT_FALSE(s.loading());
  }
}

TEST(ReaderState, ErrorThenRetryShowsTheDocument) {
  ReaderState s;
  Effects e = s.show_transcript(1, {}, true);
  s.apply_loaded(1, *e.load_ticket, LoadError{LoadFailure::Other, "x"}, false);
  Effects retry = s.load_transcript(true);
  ASSERT_TRUE(retry.load_ticket);
  s.apply_loaded(1, *retry.load_ticket, sample(), false);
  EXPECT_EQ(s.view(), ReaderView::Document);
  EXPECT_FALSE(s.load_error());
}

TEST(ReaderState, NoClientNoLoad) {
  ReaderState s;
  EXPECT_FALSE(s.show_transcript(1, {}, false).load_ticket);
  EXPECT_FALSE(s.loading());
}

TEST(ReaderState, ReloadKeepsScrollAndSelectAllUnlessParagraphsChanged) {
  auto s = shown(sample());
  s.select_all();
  EXPECT_TRUE(s.all_selected());
  Effects reload = s.load_transcript(true);
  EXPECT_EQ(s.view(), ReaderView::Document);  // the shown document stays
  auto same = sample();
  same.tldr = "Another TLDR";
  Effects e = s.apply_loaded(1, *reload.load_ticket, same, false);
  EXPECT_FALSE(e.reset_list);
  EXPECT_TRUE(e.remeasure_header);
  EXPECT_TRUE(e.tldr_text_changed);
  EXPECT_TRUE(s.all_selected());

  auto changed = sample();
  changed.paragraphs[3].startS = 301;
  reload = s.load_transcript(true);
  e = s.apply_loaded(1, *reload.load_ticket, changed, false);
  EXPECT_TRUE(e.reset_list);
  EXPECT_FALSE(s.all_selected());
}

TEST(StepMatch, FirstNextStaysPreviousGoesToTheLastAndBothWrap) {
  auto s = shown(sample());
  s.open_find();
  s.find_query_changed("cache");  // 5 matches: TLDR 0, 1; paragraph 0: 2; paragraph 2: 3, 4
  ASSERT_EQ(s.match_count(), 5u);
  EXPECT_EQ(s.find_count_text(), "1 of 5");

  Effects e = s.step_match(1);
  EXPECT_EQ(s.current_match(), 0u);  // the first Next shows the match the search chose
  EXPECT_EQ(e.reveal_item, 0u);      // a TLDR match shows the header
  s.step_match(1);
  EXPECT_EQ(s.current_match(), 1u);

  s.find_query_changed("cache");
  e = s.step_match(-1);
  EXPECT_EQ(s.current_match(), 4u);  // Previous right after a search: the last match
  EXPECT_EQ(e.reveal_item, 3u);
  s.step_match(1);
  EXPECT_EQ(s.current_match(), 0u);  // wrapped
  s.step_match(-1);
  EXPECT_EQ(s.current_match(), 4u);
  EXPECT_EQ(s.find_count_text(), "5 of 5");
}

TEST(StepMatch, NoMatches) {
  auto s = shown(sample());
  s.open_find();
  EXPECT_EQ(s.find_count_text(), "");
  s.find_query_changed("   ");
  EXPECT_EQ(s.find_count_text(), "");
  s.find_query_changed("zebra");
  EXPECT_EQ(s.find_count_text(), "No matches");
  Effects e = s.step_match(1);
  EXPECT_EQ(s.current_match(), std::nullopt);
  EXPECT_TRUE(s.match_visited());
  EXPECT_FALSE(e.reveal_item);
}

TEST(StepMatch, ClosingFindBringsBackTheLibraryTerms) {
  auto s = shown(sample(), terms("owned"));
  s.open_find();
  s.find_query_changed("cache");
  EXPECT_EQ(s.match_count(), 5u);
  Effects e = s.close_find();
  EXPECT_TRUE(e.focus_reader);
  EXPECT_EQ(s.match_count(), 1u);
  EXPECT_EQ(s.current_match(), std::nullopt);
  // Reopening keeps the text and its matches.
  s.open_find();
  EXPECT_EQ(s.find_text(), "cache");
  EXPECT_EQ(s.match_count(), 5u);
  EXPECT_EQ(s.current_match(), 0u);
}

TEST(GoToTick, FirstMatchOfTheParagraph) {
  auto s = shown(sample());
  s.open_find();
  s.find_query_changed("cache");
  s.step_match(-1);  // match 4, the second of paragraph 2
  EXPECT_EQ(s.current_tick(), 1u);
  Effects e = s.go_to_tick(1);
  EXPECT_EQ(s.current_match(), 3u);
  EXPECT_EQ(e.reveal_item, 3u);
  EXPECT_TRUE(s.match_visited());
  s.go_to_tick(0);
  EXPECT_EQ(s.current_match(), 2u);
  s.go_to_tick(9);  // out of range: nothing
  EXPECT_EQ(s.current_match(), 2u);
  // A TLDR match has no tick.
  s.find_query_changed("cache");
  EXPECT_EQ(s.current_tick(), std::nullopt);
}

TEST(TldrJob, HidesAndRestoresTheTldrWithTheMatchClamped) {
  auto s = shown(sample());
  s.open_find();
  s.find_query_changed("cache");
  s.step_match(-1);
  ASSERT_EQ(s.current_match(), 4u);
  Effects e = s.refresh_tldr_state(true);
  EXPECT_TRUE(e.remeasure_header);
  EXPECT_FALSE(s.doc()->with_tldr);
  EXPECT_EQ(s.match_count(), 3u);  // the TLDR's two are gone
  EXPECT_EQ(s.current_match(), 0u);
  EXPECT_FALSE(s.match_visited());
  // Still open: only the header is measured again.
  auto before = s.doc();
  e = s.refresh_tldr_state(true);
  EXPECT_TRUE(e.remeasure_header);
  EXPECT_EQ(s.doc(), before);
  s.refresh_tldr_state(false);
  EXPECT_TRUE(s.doc()->with_tldr);
  EXPECT_EQ(s.match_count(), 5u);
  auto after = s.doc();
  s.refresh_tldr_state(false);
  EXPECT_EQ(s.doc(), after);
}

TEST(TldrJob, OpenJobAtLoadLeavesTheTldrOut) {
  ReaderState s;
  Effects e = s.show_transcript(1, terms("cache"), true);
  s.apply_loaded(1, *e.load_ticket, sample(), true);
  EXPECT_FALSE(s.doc()->with_tldr);
  EXPECT_EQ(s.match_count(), 3u);

  std::vector<Job> jobs(3);
  jobs[0].kind = JobKind::Tldr;
  jobs[0].libraryId = 1;
  jobs[0].state = JobState::Done;
  jobs[1].kind = JobKind::Media;
  jobs[1].libraryId = 1;
  jobs[2].kind = JobKind::Tldr;
  jobs[2].libraryId = 1;
  jobs[2].state = JobState::Waiting;
  EXPECT_EQ(open_tldr_job(jobs, 1), &jobs[2]);
  EXPECT_EQ(open_tldr_job(jobs, 2), nullptr);
}

// Esc with the find bar open: the selection goes first, then the bar,
// then Esc is passed on.
TEST(Selection, EscapeClosesTheFindBarOnceNothingIsSelected) {
  auto s = shown(sample());
  s.open_find();
  ASSERT_TRUE(s.find_open());
  EXPECT_TRUE(s.select_all().handled);
  EXPECT_TRUE(s.clear_selection(false).handled);
  EXPECT_TRUE(s.find_open());
  EXPECT_TRUE(s.clear_selection(true).clear_text_selection);
  EXPECT_TRUE(s.find_open());
  Effects e = s.clear_selection(false);
  EXPECT_TRUE(e.handled);
  EXPECT_TRUE(e.focus_reader);
  EXPECT_FALSE(s.find_open());
  EXPECT_FALSE(s.clear_selection(false).handled);
}

TEST(Selection, SelectAllAndEscape) {
  auto s = shown(sample());
  EXPECT_FALSE(s.clear_selection(false).handled);  // nothing selected: passed on
  EXPECT_TRUE(s.clear_selection(true).clear_text_selection);
  EXPECT_TRUE(s.select_all().handled);
  Effects e = s.clear_selection(true);
  EXPECT_FALSE(s.all_selected());  // select-all goes first
  EXPECT_TRUE(e.handled);
  auto empty = sample();
  empty.paragraphs.clear();
  auto t = shown(empty);
  EXPECT_FALSE(t.select_all().handled);
}

TEST(Selection, AnotherTranscriptClosesFindAndClearsSelectAll) {
  auto s = shown(sample());
  s.select_all();
  s.open_find();
  Effects e = s.show_transcript(2, {}, true);
  EXPECT_FALSE(s.find_open());
  EXPECT_FALSE(s.all_selected());
  EXPECT_TRUE(e.focus_reader);
  EXPECT_TRUE(e.reset_list);
  EXPECT_EQ(s.view(), ReaderView::Loading);
  s.show_transcript(std::nullopt, {}, true);
  EXPECT_EQ(s.view(), ReaderView::Empty);
}

TEST(TldrMarks, FindsEachBlockInTheText) {
  auto s = shown(sample());
  s.open_find();
  s.find_query_changed("cache");
  const std::string text = s.tldr_text();
  auto marks = tldr_marks(text, s.active().get(), 1);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(text.substr(marks[0].start, marks[0].length), "Caches");
  EXPECT_FALSE(marks[0].current);
  EXPECT_EQ(text.substr(marks[1].start, marks[1].length), "cache");
  EXPECT_TRUE(marks[1].current);
  EXPECT_TRUE(tldr_marks("unrelated", s.active().get(), 0).empty());
}

TEST(PlanOpen, OnlySafeTargetsOpen) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velmora-open-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto touch = [&](const char* name, bool exec) {
    const fs::path p = dir / name;
    std::ofstream(p) << "x";
    if (exec) fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add);
    return p.string();
  };
  const std::string plain = touch("talk.mp3", false), script = touch("run.sh", true),
                    desktop = touch("app.Desktop", false);
  struct Case {
    SourceTarget target;
    OpenPlan plan;
  } cases[] = {
      {{TargetKind::Url, "https://example.com/v?t=5"}, {OpenKind::Link, "https://example.com/v?t=5"}},
      {{TargetKind::Url, "HTTP://example.com"}, {OpenKind::Link, "HTTP://example.com"}},
      {{TargetKind::Url, "file:///etc/passwd"}, {}},
      {{TargetKind::Url, "javascript:alert(1)"}, {}},
      {{TargetKind::Path, plain}, {OpenKind::File, plain}},
      {{TargetKind::Path, script}, {OpenKind::RevealFolder, dir.string()}},
      {{TargetKind::Path, desktop}, {OpenKind::RevealFolder, dir.string()}},
      {{TargetKind::Path, (dir / "missing.mp3").string()}, {OpenKind::RevealFolder, dir.string()}},
      {{TargetKind::Path, "/no/such/folder/x.mp3"}, {}},
      {{TargetKind::Other, plain}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_open(c.target), c.plan) << c.target.value;
  fs::remove_all(dir);
}

TEST(GenerateTldr, EnabledUnlessTheProviderIsMissing) {
  std::vector<ToolStatus> none;
  std::vector<ToolStatus> without = {ToolStatus{"claude", false, "", ""}};
  std::vector<ToolStatus> with = {ToolStatus{"claude", true, "/usr/bin/claude", ""}};
  EXPECT_TRUE(can_generate_tldr("sonnet", none));
  EXPECT_FALSE(can_generate_tldr("sonnet", without));
  EXPECT_TRUE(can_generate_tldr("sonnet", with));
  EXPECT_FALSE(can_generate_tldr("nonsense:thing", none));
}

// ---- minimap ----

std::vector<Segment> plain(std::string text) { return {Segment{std::move(text), std::nullopt}}; }

TEST(MinimapWrap, Columns) {
  using Rows = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(wrap_columns(plain(std::string(79, 'x')), 80), (Rows{{0, 79}}));
  EXPECT_EQ(wrap_columns(plain(std::string(81, 'x')), 80), (Rows{{0, 80}, {80, 81}}));
  EXPECT_EQ(wrap_columns(plain("a b"), 1), (Rows{{0, 1}, {2, 3}}));
  EXPECT_EQ(wrap_columns(plain(""), 80), Rows{});
  EXPECT_EQ(wrap_columns(plain("aaa bbb ccc"), 8), (Rows{{0, 7}, {8, 11}}));
  // Characters, not bytes: 80 two-byte letters are one row.
  std::string accents;
  for (int i = 0; i < 80; ++i) accents += "\xc3\xa9";
  EXPECT_EQ(wrap_columns(plain(accents), 80), (Rows{{0, 80}}));
}

TEST(MinimapBlock, LineAndMatchBars) {
  std::vector<MinimapBar> bars;
  std::vector<Segment> segs = {{std::string(40, 'a'), std::nullopt}, {"x", 3}, {std::string(39, 'b'), std::nullopt}};
  EXPECT_EQ(layout_block(segs, 10, 0, 1, bars), 1u);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].kind, BarKind::Line);
  EXPECT_FLOAT_EQ(bars[0].y, 10 + 1.0f / 6);
  EXPECT_FLOAT_EQ(bars[0].x1, 1.0f);
  EXPECT_EQ(bars[1].kind, BarKind::Match);
  EXPECT_EQ(bars[1].match_id, 3);
  EXPECT_FLOAT_EQ(bars[1].x0, 0.5f);
  EXPECT_FLOAT_EQ(bars[1].x1, 0.53f);  // at least 0.03 wide
}

TEST(MinimapModel, RowsPerItemAndLayers) {
  TranscriptView v;
  v.paragraphs = {{0, "short"}, {1, ""}};
  auto doc = document_from_transcript(v, {}, true);
  MinimapModel m = build_minimap_model(*doc);
  // "Untitled": one title row: y = 1.5 + 2 + 2.5 = 6; empty TLDR: z = 6 + 1 + 2; box; + 2.5.
  ASSERT_EQ(m.rows.size(), 4u);
  EXPECT_FLOAT_EQ(m.rows[1], 11.5f);
  EXPECT_FLOAT_EQ(m.rows[2], 13.1f);
  EXPECT_FLOAT_EQ(m.rows[3], 14.7f);  // an empty paragraph still takes a row
  EXPECT_EQ(m.bars.front().kind, BarKind::HeaderBox);
  EXPECT_FLOAT_EQ(m.bars.front().height, 9.5f - 6.0f);
  auto find = document_with_query(*document_from_transcript(sample(), {}, true), "cache");
  MinimapModel f = build_minimap_model(*find);
  EXPECT_EQ(f.bars.back().kind, BarKind::Match);
  std::size_t matches = 0;
  for (const auto& b : f.bars) matches += b.kind == BarKind::Match;
  EXPECT_EQ(matches, 5u);
  // A TLDR being written takes three rows instead of its text.
  auto hidden = document_from_transcript(sample(), {}, false);
  EXPECT_FLOAT_EQ(build_minimap_model(*hidden).rows[1], 6.0f + 1 + 3 + 2.5f);
}

TEST(MinimapScale, AtMostThreeAndNeverDividesByZero) {
  EXPECT_DOUBLE_EQ(minimap_scale(600, 0.2), 3.0);  // a total below 1 counts as 1
  EXPECT_DOUBLE_EQ(minimap_scale(600, 0), 3.0);
  EXPECT_DOUBLE_EQ(minimap_scale(600, 1200), 0.5);
  EXPECT_DOUBLE_EQ(minimap_scale(-10, 50), 0.0);
}

TEST(MinimapScroll, ScrollToRow) {
  const std::vector<float> rows = {0, 10, 20, 40};
  auto known = [](std::size_t i) -> std::optional<double> {
    if (i == 1) return 300.0;
    return std::nullopt;
  };
  struct Case {
    std::vector<float> rows;
    double target;
    std::size_t count;
    ListPosition pos;
  } cases[] = {
      {{}, 5, 3, {0, 0}},
      {{0}, 5, 3, {0, 0}},
      {rows, -4, 3, {0, 0}},
      {rows, 5, 3, {0, 5 * 2.0}},        // not laid out: estimate 2 px per row
      {rows, 15, 3, {1, 0.5 * 300}},     // laid out: its height
      {rows, 30, 3, {2, 0.5 * 40}},
      {rows, 99, 3, {2, 1.0 * 40}},      // clamped to the total
      {rows, 25, 2, {2, 0}},             // beyond the list's items
      {{0, 10, 10, 20}, 10, 3, {2, 0}},  // an item without rows is passed
  };
  for (const auto& c : cases) EXPECT_EQ(scroll_to_row(c.rows, c.target, 2.0, c.count, known), c.pos) << c.target;
}

TEST(MinimapScroll, VisibleRows) {
  const std::vector<float> rows = {0, 10, 20, 40};
  auto boxes = [](std::size_t i) -> std::optional<ItemBox> {
    if (i == 1) return ItemBox{-50, 100};
    if (i == 2) return ItemBox{50, 200};
    return std::nullopt;
  };
  auto [top, bottom] = visible_rows(rows, 1, 50, 150, boxes);
  EXPECT_DOUBLE_EQ(top, 15);
  EXPECT_DOUBLE_EQ(bottom, 30);
  auto [t2, b2] = visible_rows(rows, 0, 0, 150, boxes);  // item 0 not laid out
  EXPECT_DOUBLE_EQ(t2, 0);
  EXPECT_DOUBLE_EQ(b2, 0);
}

}  // namespace
}  // namespace velmora::readerview
