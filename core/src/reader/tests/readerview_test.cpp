/*
 * Checks the reader's logic without a window: time labels, the state behind loading, find and
 * selection, the TLDR text, opening a source, saving a file, and the minimap. The state tests
 * drive a ReaderState as a view would: a call returns Effects, and the ticket in them must come
 * back with the loaded transcript. Many of them count the word "cache" in one sample transcript,
 * so its text and the expected numbers belong together. find_document, minimap_with_matches and
 * match_layer are each compared with a second way of getting the same result.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

#include "reader/find_document.h"
#include "reader/minimap_model.h"
#include "reader/reader_state.h"
#include "reader/timecode.h"

namespace velmora::readerview {
namespace {

// The time is rounded to the nearest second before it is split, so 59.5 carries over to 1:00. The
// hour form is used when either the duration or the time itself reaches 3600, which gives the
// labels of a long transcript one shape from 0:00:00 on. NaN and negative times show as zero, and
// a huge one stops at the largest 64-bit count of seconds.
TEST(Timecode, RoundsAndChoosesHours) {
  struct Case {
    double start, duration;
    const char* text;
  } cases[] = {
      {59.5, 600, "1:00"},    {3599.4, 3599, "59:59"},     {0, 3600, "0:00:00"}, {3725.9, 4000, "1:02:06"},
      {3600, 100, "1:00:00"},  // the time itself passes the hour
      {307, 600, "5:07"},     {std::nan(""), 600, "0:00"}, {-5, 600, "0:00"},    {1e300, 600, "2562047788015215:30:07"},
  };
  for (const auto& c : cases) EXPECT_EQ(timecode_text(c.start, c.duration), c.text) << c.start;
}

// Unlike timecode_text this drops the fraction, 61.9 to 61. NaN and values out of range need their
// own results, because converting such a double to an integer is undefined in C++.
TEST(Timecode, WholeSecondsTruncate) {
  EXPECT_EQ(whole_seconds(61.9), 61);
  EXPECT_EQ(whole_seconds(std::nan("")), 0);
  EXPECT_EQ(whole_seconds(1e300), std::numeric_limits<std::int64_t>::max());
}

// ---- reader state ----

TranscriptView sample(std::int64_t id = 1) {
  // The texts are chosen for their counts. "cache" matches five times: twice in the TLDR, once in
  // paragraph 0 and twice in paragraph 2, so ids 0 and 1 belong to the TLDR and 2 to 4 to the
  // paragraphs. "owned" matches only in paragraph 1. Changing a word here shifts the expected
  // numbers in many tests.
  TranscriptView v;
  v.id = id;
  v.title = "Cache talk";
  v.timed = true;
  v.durationS = 400;
  v.tldr = "Caches lie.\n\n- Own the cache";
  v.paragraphs = {
      {0, "The cache was fast."}, {100, "Nobody owned it."}, {200, "A cache and a cache."}, {300, "The end."}};
  return v;
}

std::vector<TermView> terms(const char* word) { return {TermView{word, false}}; }

// A state with `view` shown (loaded through the normal path).
ReaderState shown(const TranscriptView& view, std::vector<TermView> t = {}) {
  ReaderState s;
  Effects e = s.show_transcript(view.id, std::move(t), true);
  // An ASSERT can't be used here, since it returns without a value and this function returns a
  // state.
  EXPECT_TRUE(e.load_ticket);
  // The last argument says that no TLDR job is open, so the document includes its TLDR.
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
  // The same id with the same terms asks for neither a load nor a list reset.
  Effects again = s.show_transcript(1, terms("cache"), true);
  EXPECT_FALSE(again.load_ticket);
  EXPECT_FALSE(again.reset_list);

  // Two steps move the current match off 0, so that the 0 expected below shows the new terms
  // started over.
  s.step_match(1);
  s.step_match(1);
  Effects e = s.show_transcript(1, terms("owned"), true);
  EXPECT_FALSE(e.load_ticket);  // no reload
  EXPECT_EQ(s.ticket(), ticket);
  EXPECT_FALSE(e.reset_list);  // the same paragraphs keep the scroll position
  EXPECT_EQ(s.match_count(), 1u);
  EXPECT_EQ(s.current_match(), 0u);
  // Item 0 of the list is the header, so paragraph p is item p + 1.
  EXPECT_EQ(e.reveal_item, 2u);  // paragraph 1
  EXPECT_EQ(s.header_count_text(), "1 match");
}

TEST(ReaderState, AStaleReplyChangesNothing) {
  ReaderState s;
  Effects first = s.show_transcript(1, {}, true);
  Effects second = s.show_transcript(2, {}, true);
  ASSERT_TRUE(first.load_ticket && second.load_ticket);
  // Transcript 1 is no longer the selected one, so its late reply must not end the loading of
  // transcript 2.
  s.apply_loaded(1, *first.load_ticket, sample(1), false);
  EXPECT_EQ(s.view(), ReaderView::Loading);
  // The same id with an old ticket (an earlier load of it) is dropped too.
  s.apply_loaded(2, *first.load_ticket, sample(2), false);
  EXPECT_EQ(s.view(), ReaderView::Loading);
  // Only a reply with both the selected id and the newest ticket is taken.
  s.apply_loaded(2, *second.load_ticket, sample(2), false);
  EXPECT_EQ(s.view(), ReaderView::Document);
  EXPECT_EQ(s.doc()->transcript->id, 2);
}

TEST(ReaderState, AReplyCarryingAnotherTranscriptIsIgnored) {
  ReaderState s;
  Effects e = s.show_transcript(2, {}, true);
  ASSERT_TRUE(e.load_ticket);
  // The id and the ticket are right here, but the transcript inside has id 7. The state has to
  // look at the content too, not just at the request it answers.
  s.apply_loaded(2, *e.load_ticket, sample(7), false);
  EXPECT_EQ(s.doc(), nullptr);
  EXPECT_NE(s.view(), ReaderView::Document);

  // A reload of a shown transcript keeps it when the reply is for another.
  ReaderState t = shown(sample(2));
  const DocumentHandle before = t.doc();
  Effects r = t.load_transcript(true);
  ASSERT_TRUE(r.load_ticket);
  t.apply_loaded(2, *r.load_ticket, sample(7), false);
  EXPECT_EQ(t.doc(), before);
  EXPECT_EQ(t.doc()->transcript->id, 2);
  // The mismatched reply still ends the load; otherwise the state would go on waiting for an
  // answer that has already come.
  EXPECT_FALSE(t.load_pending());
}

// Each kind of failure ends the loading but shows differently. NotFound leaves the view empty and
// hands the id to the page through not_found, Stopped is silent, and Other puts up an error text,
// with "unknown error" standing in for an empty message.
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
  // load_transcript asks again for the selected id, so a retry needs no id. The successful reply
  // must also clear the old error.
  Effects retry = s.load_transcript(true);
  ASSERT_TRUE(retry.load_ticket);
  s.apply_loaded(1, *retry.load_ticket, sample(), false);
  EXPECT_EQ(s.view(), ReaderView::Document);
  EXPECT_FALSE(s.load_error());
}

// Without a client nobody could answer, so no ticket is given and the state doesn't claim to be
// loading.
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
  // Only the TLDR differs, and it lives in the header. Item 0 is measured again while the scroll
  // position and select-all stay.
  same.tldr = "Another TLDR";
  Effects e = s.apply_loaded(1, *reload.load_ticket, same, false);
  EXPECT_FALSE(e.reset_list);
  EXPECT_TRUE(e.remeasure_header);
  EXPECT_TRUE(e.tldr_text_changed);
  EXPECT_TRUE(s.all_selected());

  auto changed = sample();
  // A start time alone counts as a changed paragraph, even with the text untouched. The list then
  // starts over and select-all is dropped, as it referred to the old paragraphs.
  changed.paragraphs[3].startS = 301;
  reload = s.load_transcript(true);
  e = s.apply_loaded(1, *reload.load_ticket, changed, false);
  EXPECT_TRUE(e.reset_list);
  EXPECT_FALSE(s.all_selected());
}

// A search makes match 0 current without counting it as visited. The first step forward only
// visits it, and later steps move on. A step back moves at once, from 0 round to the last match.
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

  // Setting the same text again starts the search over: match 0 is current and not yet visited,
  // though match 1 was reached before.
  s.find_query_changed("cache");
  e = s.step_match(-1);
  EXPECT_EQ(s.current_match(), 4u);  // Previous right after a search: the last match
  // Match 4 belongs to paragraph 2, which is item 3 below the header.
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
  // An empty or blank query asks for nothing, so the count stays empty; "No matches" is kept for a
  // query with a word in it.
  EXPECT_EQ(s.find_count_text(), "");
  s.find_query_changed("   ");
  EXPECT_EQ(s.find_count_text(), "");
  s.find_query_changed("zebra");
  EXPECT_EQ(s.find_count_text(), "No matches");
  // Stepping with zero matches must not wrap around a count of 0. It sets the visited flag but
  // chooses no match and scrolls nowhere.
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
  // Closing drops the find document, so counts and matches come from the opened document again:
  // one match for "owned", and none of them current. The find text is kept for the next opening.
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
  // Ticks count matched paragraphs, not matches. Here paragraph 0 is tick 0 and paragraph 2 is
  // tick 1, whichever of its two matches is current.
  EXPECT_EQ(s.current_tick(), 1u);
  Effects e = s.go_to_tick(1);
  // A tick goes to the first match of its paragraph, so the current match moves back from 4 to 3.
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
  // An open job takes the TLDR out of the document and its two matches with it. Match 4 no longer
  // exists among the remaining three, so the current match falls back to 0 and counts as not
  // visited.
  Effects e = s.refresh_tldr_state(true);
  EXPECT_TRUE(e.remeasure_header);
  EXPECT_FALSE(s.doc()->with_tldr);
  EXPECT_EQ(s.match_count(), 3u);  // the TLDR's two are gone
  EXPECT_EQ(s.current_match(), 0u);
  EXPECT_FALSE(s.match_visited());
  // Still open: only the header is measured again.
  auto before = s.doc();
  // Comparing the handles shows that the document isn't built again while the job state is
  // unchanged.
  e = s.refresh_tldr_state(true);
  EXPECT_TRUE(e.remeasure_header);
  EXPECT_EQ(s.doc(), before);
  s.refresh_tldr_state(false);
  EXPECT_TRUE(s.doc()->with_tldr);
  EXPECT_EQ(s.match_count(), 5u);
  auto after = s.doc();
  // The same holds with no job open: a repeated call keeps the document.
  s.refresh_tldr_state(false);
  EXPECT_EQ(s.doc(), after);
}

TEST(TldrJob, OpenJobAtLoadLeavesTheTldrOut) {
  ReaderState s;
  Effects e = s.show_transcript(1, terms("cache"), true);
  s.apply_loaded(1, *e.load_ticket, sample(), true);
  EXPECT_FALSE(s.doc()->with_tldr);
  EXPECT_EQ(s.match_count(), 3u);

  // One job fails each condition: the first is for the right transcript but done, the second is of
  // another kind. The result points into the vector, so it is good only as long as the vector
  // stays unchanged.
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
  // The first Esc below is used up by the select-all flag, although the view reports no text
  // selection of its own.
  EXPECT_TRUE(s.select_all().handled);
  EXPECT_TRUE(s.clear_selection(false).handled);
  EXPECT_TRUE(s.find_open());
  // The view owns the text selection, so the state can only ask for it to be cleared, through the
  // effect.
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
  // With both kinds of selection present, one Esc ends select-all.
  Effects e = s.clear_selection(true);
  EXPECT_FALSE(s.all_selected());  // select-all goes first
  EXPECT_TRUE(e.handled);
  auto empty = sample();
  // With no paragraphs there is nothing to select, so the action is passed on.
  empty.paragraphs.clear();
  auto t = shown(empty);
  EXPECT_FALSE(t.select_all().handled);
}

TEST(Selection, AnotherTranscriptClosesFindAndClearsSelectAll) {
  auto s = shown(sample());
  s.select_all();
  s.open_find();
  // The state has no document for transcript 2 yet. The list is reset and the view shows Loading
  // rather than the old paragraphs.
  Effects e = s.show_transcript(2, {}, true);
  EXPECT_FALSE(s.find_open());
  EXPECT_FALSE(s.all_selected());
  EXPECT_TRUE(e.focus_reader);
  EXPECT_TRUE(e.reset_list);
  EXPECT_EQ(s.view(), ReaderView::Loading);
  s.show_transcript(std::nullopt, {}, true);
  EXPECT_EQ(s.view(), ReaderView::Empty);
}

// document_with_query serves as the reference, and find_document must give the same segments,
// owners, marks and counts for every query. The texts and queries aim at the hard places: repeated
// and overlapping words, accents, apostrophes, hyphens, underscores, digits, blanks and an empty
// paragraph.
TEST(FindDocument, MarksAsTheGeneralQueryDoes) {
  TranscriptView v = sample();
  v.tldr = "Caché **lies**: the THE cache.\n\n- Own the cache, don't pay\n- résumé";
  v.paragraphs.push_back({310, "Résumé of the résumés; RESUME resumed."});
  v.paragraphs.push_back({320, "don't DON'T dont the the the. The-end the_end 42nd 4x2"});
  v.paragraphs.push_back({330, ""});
  // Holds a Kelvin sign, which folds to the letter k, and bytes that aren't valid UTF-8. The
  // literal is split after \xaa because a hex escape takes in every hex digit that follows, and
  // the "e" of "elvin" would become part of it.
  v.paragraphs.push_back({340,
                          "Kelvin \xe2\x84\xaa"
                          "elvin and kELVIN; \xff broken \xc3 bytes the"});
  v.paragraphs.push_back({350, "  spaces   only   "});
  const char* queries[] = {
      "the", "t",  "THE the",      "the the", "cache own", "don't",   "don't pay",    "résumé", "resume", "é", "-",
      "e n", "42", "\xe2\x84\xaa", "k",       "the_end",   "nothing", " the  cache ", "4x",     "the end"};
  for (bool with_tldr : {true, false}) {
    // The base document already has matches for another term, so leftovers from it would show up
    // as differences.
    auto doc = document_from_transcript(v, terms("cach"), with_tldr);
    for (const char* q : queries) {
      auto want = document_with_query(*doc, q);
      auto got = find_document(*doc, q);
      EXPECT_EQ(got->tldr_prose_segments, want->tldr_prose_segments) << q;
      EXPECT_EQ(got->tldr_bullet_segments, want->tldr_bullet_segments) << q;
      EXPECT_EQ(got->paragraph_segments, want->paragraph_segments) << q;
      EXPECT_EQ(got->match_owner, want->match_owner) << q;
      EXPECT_EQ(got->marks, want->marks) << q;
      EXPECT_EQ(got->matched_paragraphs, want->matched_paragraphs) << q;
      EXPECT_EQ(got->match_count, want->match_count) << q;
      // Compares pointers: the found document shares the transcript instead of copying it.
      EXPECT_EQ(got->transcript, doc->transcript) << q;
      EXPECT_EQ(got->with_tldr, with_tldr) << q;
    }
  }
}

// Lines within a paragraph or bullet are joined with a space, and a blank line separates
// paragraphs, also after a carriage return. "-", "*" and "•" start a bullet only when a space
// follows, so "-no space" remains ordinary text.
TEST(TldrText, ShowsParagraphsAndBulletsWithoutMarkdown) {
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"Summary line\n\n- **One**\n  more\n- Two", "Summary line\n\n\u2022 One more\n\u2022 Two"},
      {"**Key** point\nsame paragraph\r\n\nNext one", "Key point same paragraph\n\nNext one"},
      {"* first\n\u2022 second", "\u2022 first\n\u2022 second"},
      {"-no space", "-no space"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tldr_display_text(c.stored), c.shown) << c.stored;

  // The view gets the shown text, and a match inside emphasis is marked.
  TranscriptView v = sample();
  v.tldr = "The **cache** lies.\n\n- Own the __cache__";
  auto s = shown(v);
  EXPECT_EQ(s.tldr_text(), "The cache lies.\n\n\u2022 Own the cache");
  s.open_find();
  s.find_query_changed("cache");
  // The offsets are bytes into the shown text, not the stored Markdown, which is why substr on
  // tldr_text() gives back the words.
  const auto marks = tldr_marks(s.tldr_text(), s.active().get(), 0);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(s.tldr_text().substr(marks[0].start, marks[0].length), "cache");
  EXPECT_EQ(s.tldr_text().substr(marks[1].start, marks[1].length), "cache");
  EXPECT_TRUE(marks[0].current);
}

TEST(TldrMarks, FindsEachBlockInTheText) {
  auto s = shown(sample());
  s.open_find();
  s.find_query_changed("cache");
  const std::string text = s.tldr_text();
  // The last argument is a match id. Id 1 is the bullet's match, so the second mark is the current
  // one.
  auto marks = tldr_marks(text, s.active().get(), 1);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(text.substr(marks[0].start, marks[0].length), "Caches");
  EXPECT_FALSE(marks[0].current);
  EXPECT_EQ(text.substr(marks[1].start, marks[1].length), "cache");
  EXPECT_TRUE(marks[1].current);
  // A block that isn't found in the view's text gives no mark, so a view still showing other text
  // isn't marked in wrong places.
  EXPECT_TRUE(tldr_marks("unrelated", s.active().get(), 0).empty());
}

TEST(PlanOpen, OnlyAudioAndVideoFilesOpen) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("velmora-open-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The type by content: here the first line of the file names it.
  const ContentType by_content = [](const std::string& path) {
    std::string first;
    std::getline(std::ifstream(path), first);
    return first;
  };
  // Writes a file whose first line is the type by_content will report, so that name and content
  // can disagree, as in a "film" with no extension.
  auto file = [&](const char* name, const char* type, bool exec = false) {
    const fs::path p = dir / name;
    std::ofstream(p) << type << "\n";
    // The executable bit is what turns run.sh away below: its reported type is audio, yet only its
    // folder is shown.
    if (exec) fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add);
    return p.string();
  };
  const std::string talk = file("talk.mp3", "audio/mpeg"), film = file("film", "video/mp4"),
                    exe = file("x.exe", "application/x-ms-dos-executable"), page = file("page.html", "text/html"),
                    entry = file("entry", "application/x-desktop"), script = file("run.sh", "audio/mpeg", true),
                    odd = file("app.Desktop", "application/x-desktop");
  const std::string link = (dir / "song.mp3").string(), to_audio = (dir / "alias").string();
  // The name ends in .mp3 but the link leads to the desktop entry; the decision must follow the
  // target, not the name.
  fs::create_symlink(dir / "entry", link);
  fs::create_symlink(dir / "talk.mp3", to_audio);
  fs::create_directories(dir / "folder.mp4");
  const std::string folder = dir.string();
  // Each row pairs a source with its plan. The scheme is compared without regard to case, and
  // other schemes give Nothing. A path that can't be opened falls back to its folder, even when
  // the file is missing; if the folder is missing too, nothing happens. A target of kind Other
  // gives Nothing although its value is a playable file.
  struct Case {
    SourceTarget target;
    OpenPlan plan;
  } cases[] = {
      {{TargetKind::Url, "https://example.com/v?t=5"}, {OpenKind::Link, "https://example.com/v?t=5"}},
      {{TargetKind::Url, "HTTP://example.com"}, {OpenKind::Link, "HTTP://example.com"}},
      {{TargetKind::Url, "file:///etc/passwd"}, {}},
      {{TargetKind::Url, "javascript:alert(1)"}, {}},
      {{TargetKind::Path, talk}, {OpenKind::File, talk}},
      {{TargetKind::Path, film}, {OpenKind::File, film}},
      // A link opens what it points at.
      {{TargetKind::Path, to_audio}, {OpenKind::File, talk}},
      {{TargetKind::Path, exe}, {OpenKind::RevealFolder, folder}},
      {{TargetKind::Path, page}, {OpenKind::RevealFolder, folder}},
      {{TargetKind::Path, entry}, {OpenKind::RevealFolder, folder}},
      {{TargetKind::Path, link}, {OpenKind::RevealFolder, folder}},
      {{TargetKind::Path, odd}, {OpenKind::RevealFolder, folder}},
      {{TargetKind::Path, script}, {OpenKind::RevealFolder, folder}},
      {{TargetKind::Path, (dir / "folder.mp4").string()}, {OpenKind::RevealFolder, folder}},
      {{TargetKind::Path, (dir / "missing.mp3").string()}, {OpenKind::RevealFolder, folder}},
      {{TargetKind::Path, "/no/such/folder/x.mp3"}, {}},
      {{TargetKind::Other, talk}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_open(c.target, by_content), c.plan) << c.target.value;
  fs::remove_all(dir);
}

TEST(ReplaceFile, AShortWriteLeavesTheOldFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velmora-replace-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "talk.md").string();
  std::ofstream(path) << "old text";
  // Sets a mode that differs from a plain private file. A rename brings the temporary file's own
  // mode along, so replace_file has to carry the old one over for the check below to hold.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  auto read = [&] {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto entries = [&] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); };

  EXPECT_EQ(replace_file(path, "new text"), std::nullopt);
  EXPECT_EQ(read(), "new text");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A file size limit makes the write fail part way, as a full disk does.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error that replace_file can return.
  auto old_signal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Only the soft limit is lowered, to 4096 bytes against the 100000 to be written. The hard limit
  // stays, so the old value can be set again.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto failed = replace_file(path, std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  // Limit and signal are put back before the next ASSERT, which could leave the test early and let
  // them affect later tests.
  std::signal(SIGXFSZ, old_signal);
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(failed->empty());
  EXPECT_EQ(read(), "new text");
  EXPECT_EQ(entries(), 1);  // no temporary file left behind

  EXPECT_TRUE(replace_file((dir / "no/such/dir/x.md").string(), "x").has_value());
  fs::remove_all(dir);
}

// An empty tool list doesn't disable the action; a list that names the needed tool as absent does.
// A model spec that can't be understood is refused even with an empty list.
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
  // Rows are half-open column ranges. A break at a space leaves the space out of both rows: "aaa
  // bbb ccc" at 8 gives 0 to 7 and 8 to 11. A word longer than a row is cut, 81 letters at 80 into
  // 80 and 1, and an empty text has no rows.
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
  // 40 + 1 + 39 characters fill one row of 80. The match starts at 40 / 80 = 0.5, and its real
  // width of 1 / 80 = 0.0125 is raised to the minimum.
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
  // Bars are in drawing order: the header box first, so that it lies beneath the rest, and matches
  // last.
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

// The model as its steps read, block by block with layout_block.
MinimapModel reference_model(const ReaderDocument& doc) {
  // Lays out title, TLDR and paragraphs from top to bottom with y and z as running positions in
  // rows. The additions are done in float in a fixed order, because the test compares the results
  // exactly.
  MinimapModel m;
  m.rows.push_back(0);
  const std::string title = doc.transcript->title.empty() ? "Untitled" : doc.transcript->title;
  float y = 1.5f;
  const auto title_rows = wrap_columns({Segment{title, std::nullopt}}, kTitleColumns);
  for (const auto& [a, b] : title_rows) {
    m.bars.push_back({BarKind::Title, -1, y + 0.3f, 1.2f, 0.0f, static_cast<float>(b - a) / 47.0f});
    y += 2.0f;
  }
  y = title_rows.empty() ? 4.0f : y + 2.5f;
  const float top = y;
  float z = y + 1.0f;
  if (!doc.with_tldr) {
    z += 3.0f;
  } else if (doc.transcript->tldr.empty()) {
    z += 2.0f;
  } else {
    z += 1.5f;
    for (const auto& p : doc.tldr_prose_segments)
      z += static_cast<float>(layout_block(p, z, 0.06f, 0.94f, m.bars)) + 0.5f;
    for (const auto& p : doc.tldr_bullet_segments)
      z += static_cast<float>(layout_block(p, z, 0.12f, 0.94f, m.bars)) + 0.2f;
  }
  m.bars.push_back({BarKind::HeaderBox, -1, top, z + 0.5f - top, 0.0f, 1.0f});
  z += 2.5f;
  m.rows.push_back(z);
  for (const auto& p : doc.paragraph_segments) {
    // An empty block reports 0 rows and is raised to 1, so each paragraph has some height to
    // scroll to.
    z += static_cast<float>(std::max<std::size_t>(layout_block(p, z, 0.0f, 1.0f, m.bars), 1)) + 0.6f;
    m.rows.push_back(z);
  }
  auto layer = [](BarKind k) { return k == BarKind::HeaderBox ? 0 : k == BarKind::Match ? 2 : 1; };
  // The sort must be stable: within a layer the bars keep their document order, and a plain sort
  // could swap them and fail the comparison.
  std::stable_sort(m.bars.begin(), m.bars.end(), [&](auto& a, auto& b) { return layer(a.kind) < layer(b.kind); });
  return m;
}

TEST(MinimapModel, AFindQueryAddsItsMatchesToTheSharedText) {
  // Adds words longer than a row, so that a match can cross a row end, and accented text, where
  // bytes and columns differ.
  TranscriptView v = sample();
  v.tldr = "Caché **lies** and a cache.\n\n- Own the cache, always own the cache";
  v.paragraphs.push_back({400, std::string(150, 'c') + " cache " + std::string(79, 'x') + "cache"});
  v.paragraphs.push_back({410, "Ünïcödé cache wörds wrap: " + std::string(70, 'u') + " cachés and cache."});
  v.paragraphs.push_back({420, ""});
  for (bool with_tldr : {true, false}) {
    auto doc = document_from_transcript(v, terms("cach"), with_tldr);
    // The text layout is built once and used for every query; only the matches are laid over it.
    // fits() is checked first, since the layout belongs to this transcript and TLDR setting.
    const MinimapText text = build_minimap_text(*doc);
    for (const char* query : {"cache", "c", "own the", "nothing", "x"}) {
      auto found = document_with_query(*doc, query);
      ASSERT_TRUE(text.fits(*found));
      const MinimapModel ours = minimap_with_matches(text, *found), want = reference_model(*found);
      EXPECT_EQ(ours.rows, want.rows) << query;
      EXPECT_EQ(ours.bars, want.bars) << query;
      EXPECT_EQ(build_minimap_model(*found).bars, want.bars) << query;
    }
  }
}

// The matches as a painter draws them, one bar after another over a
// transparent strip: band, then mark, each rectangle filling the device
// pixels between its rounded edges. Premultiplied RGBA per pixel.
std::vector<std::array<double, 4>> painted(const std::vector<MinimapBar>& bars, const StripGeometry& g,
                                           std::optional<std::size_t> current, const MatchColors& c, int w, int h) {
  std::vector<std::array<double, 4>> px(static_cast<std::size_t>(w * h), {0, 0, 0, 0});
  const double d = g.device_scale;
  auto fill = [&](double x, double y, double rw, double rh, const float(&col)[4]) {
    // Both edges are rounded, not the width, so neighbouring rectangles meet without a gap or
    // overlap.
    const long x0 = std::lround(x * d), x1 = std::lround((x + rw) * d), y0 = std::lround(y * d),
               y1 = std::lround((y + rh) * d);
    for (long yy = std::max(0L, y0); yy < std::min<long>(h, y1); ++yy)
      for (long xx = std::max(0L, x0); xx < std::min<long>(w, x1); ++xx) {
        auto& p = px[static_cast<std::size_t>(yy * w + xx)];
        // Source-over blending with premultiplied colours. Over a transparent pixel, red 0.9 at
        // alpha 0.4 gives 0.36; the same band again gives 0.36 + 0.36 * 0.6 = 0.576, so the number
        // and order of bars matter.
        for (int k = 0; k < 3; ++k) p[k] = col[k] * col[3] + p[k] * (1 - col[3]);
        p[3] = col[3] + p[3] * (1 - col[3]);
      }
  };
  for (const MinimapBar& b : bars) {
    if (b.kind != BarKind::Match) continue;
    const bool cur = current && static_cast<std::int64_t>(*current) == b.match_id;
    // A match is at least 3 high, the current one 4, and grows about its middle. At scale 0.03 a
    // bar one row high is 0.03, so it becomes 3 and its top moves up by 1.485.
    const double h0 = b.height * g.scale, hh = std::max(h0, cur ? 4.0 : 3.0);
    const double y = g.inner_y + b.y * g.scale + (h0 - hh) * 0.5;
    fill(g.inner_x, y, g.inner_w, hh, cur ? c.band_current : c.band);
    fill(g.inner_x + b.x0 * g.inner_w, y, std::max((b.x1 - b.x0) * g.inner_w, 3.0), hh, cur ? c.mark_current : c.mark);
  }
  return px;
}

// match_layer must give the picture that painted gets by drawing every bar. The dense cases put
// 20000 rows at scale 0.03 on 600 pixels, so with 40000 matches some 67 start on each pixel.
TEST(MinimapMatches, TheLayerIsWhatDrawingEveryBarGives) {
  struct Case {
    const char* what;
    std::size_t matches;
    double rows, scale, device_scale;
    std::optional<std::size_t> current;
    bool in_order;  // down the strip, as a document's bars are
  } cases[] = {
      {"dense, more rows than pixels", 40000, 20000, 0.03, 1, 20000, true},
      {"dense, the first match current", 40000, 20000, 0.03, 1, 0, true},
      {"dense, at twice the pixels", 20000, 20000, 0.03, 2, 7, true},
      {"dense, out of order", 40000, 20000, 0.03, 1, 20000, false},
      {"sparse, more rows than pixels", 300, 20000, 0.03, 1, 150, true},
      {"a short document", 400, 150, 3.0, 1, 399, true},
      {"a short document, out of order", 400, 150, 3.0, 1, 399, false},
      {"a short document, no current match", 400, 150, 3.0, 1, std::nullopt, true},
  };
  const MatchColors colors{
      {0.9f, 0.6f, 0.1f, 0.4f}, {0.9f, 0.6f, 0.1f, 1}, {0.9f, 0.6f, 0.1f, 0.9f}, {0.1f, 0.1f, 0.1f, 1}};
  for (const auto& c : cases) {
    std::vector<MinimapBar> bars;
    // A bar that isn't a match, which the layer has to leave out.
    bars.push_back({BarKind::Line, -1, 0.2f, 0.6f, 0.0f, 0.7f});
    // A follow-on bar at y + 1 stays in order only if matches are two rows or more apart. In-order
    // cases therefore get it just when rows is at least twice the matches: 20000 rows with 300
    // matches qualify, 150 rows with 400 do not.
    for (std::size_t k = 0; k < c.matches; ++k) {
      const float y = static_cast<float>(c.rows * static_cast<double>(k) / static_cast<double>(c.matches));
      // Some marks run past the inner width's end.
      const float x0 = static_cast<float>((k * 37) % 101) / 100.0f;
      bars.push_back({BarKind::Match, static_cast<std::int64_t>(k), y, 1.0f, x0, x0 + 0.05f});
      // A match that goes on to the next row.
      if (k % 5 == 0 && (!c.in_order || c.rows >= 2.0 * static_cast<double>(c.matches)))
        bars.push_back({BarKind::Match, static_cast<std::int64_t>(k), y + 1, 1.0f, 0.0f, 0.2f});
      if (!c.in_order && k % 7 == 0)
        bars.push_back({BarKind::Match, static_cast<std::int64_t>(k), y / 2, 1.0f, 0.5f, 0.6f});
    }
    const StripGeometry g{90, 640, 10, 8, 70, c.scale, c.device_scale};
    // The rows are worked out without the current match or the colours; those come in only when
    // the layer is painted.
    const auto rows = match_rows(bars, g);
    const auto layer = match_layer(bars, rows, g, c.current, colors);
    const int w = static_cast<int>(90 * c.device_scale), h = static_cast<int>(640 * c.device_scale);
    // The sizes are asserted first because the loop below indexes the layer's pixels by the size
    // of the reference.
    ASSERT_EQ(layer.width, w) << c.what;
    ASSERT_EQ(layer.height, h) << c.what;
    const auto want = painted(bars, g, c.current, colors, w, h);
    int worst = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      const std::uint32_t p = layer.pixels[i];
      // A pixel is packed with alpha in the top byte, then red, green and blue; it is unpacked in
      // the RGBA order of painted.
      const int got[4] = {static_cast<int>(p >> 16 & 255), static_cast<int>(p >> 8 & 255), static_cast<int>(p & 255),
                          static_cast<int>(p >> 24)};
      for (int k = 0; k < 4; ++k) {
        const int diff = std::abs(got[k] - static_cast<int>(std::lround(want[i][k] * 255)));
        worst = std::max(worst, diff);
      }
    }
    // One step of 255 is allowed for rounding.
    EXPECT_LE(worst, 1) << c.what;
    // The bars kept are limited by the strip's height in device pixels, not by the number of
    // matches.
    std::size_t listed = 0;
    for (const auto& r : rows.rows) listed += r.size();
    EXPECT_LE(listed, static_cast<std::size_t>(h) * kHidingBands) << c.what;
  }
}

// The scale is the height over the total rows, held to 0..3: 600 / 1200 = 0.5, while a negative
// height gives 0 instead of a negative scale.
TEST(MinimapScale, AtMostThreeAndNeverDividesByZero) {
  EXPECT_DOUBLE_EQ(minimap_scale(600, 0.2), 3.0);  // a total below 1 counts as 1
  EXPECT_DOUBLE_EQ(minimap_scale(600, 0), 3.0);
  EXPECT_DOUBLE_EQ(minimap_scale(600, 1200), 0.5);
  EXPECT_DOUBLE_EQ(minimap_scale(-10, 50), 0.0);
}

TEST(MinimapScroll, ScrollToRow) {
  const std::vector<float> rows = {0, 10, 20, 40};
  // Only item 1 has been laid out, with a height of 300; the others have to be estimated from
  // their rows.
  auto known = [](std::size_t i) -> std::optional<double> {
    if (i == 1) return 300.0;
    return std::nullopt;
  };
  // The target row picks the item that holds it, and the part of that item already passed becomes
  // a pixel offset. Row 15 is halfway through item 1 (10 to 20), so half of 300; row 30 is halfway
  // through item 2 (20 to 40), so half of its estimated 20 * 2 = 40. Fewer than two row entries
  // describe no item and give the top.
  struct Case {
    std::vector<float> rows;
    double target;
    std::size_t count;
    ListPosition pos;
  } cases[] = {
      {{}, 5, 3, {0, 0}},
      {{0}, 5, 3, {0, 0}},
      {rows, -4, 3, {0, 0}},
      {rows, 5, 3, {0, 5 * 2.0}},     // not laid out: estimate 2 px per row
      {rows, 15, 3, {1, 0.5 * 300}},  // laid out: its height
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
  // The view starts 50 pixels into item 1, which is 100 high, so its top is at row 10 + 0.5 * 10 =
  // 15. Its lower edge at 150 is 100 pixels into item 2, half of 200, which gives 20 + 0.5 * 20 =
  // 30.
  auto [top, bottom] = visible_rows(rows, 1, 50, 150, boxes);
  EXPECT_DOUBLE_EQ(top, 15);
  EXPECT_DOUBLE_EQ(bottom, 30);
  // Without a box for the first item nothing can be worked out, and both ends are 0.
  auto [t2, b2] = visible_rows(rows, 0, 0, 150, boxes);  // item 0 not laid out
  EXPECT_DOUBLE_EQ(t2, 0);
  EXPECT_DOUBLE_EQ(b2, 0);
}

}  // namespace
}  // namespace velmora::readerview
