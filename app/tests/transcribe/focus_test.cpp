// The Transcribe page by keyboard and at narrow widths: Tab follows reading
// order with a visible ring at every stop, and the rows' status lines wrap
// instead of being cut.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "appearance/appearance.h"
#include "page_support.h"
#include "themes/kit_themes.h"
#include "transcribe/page_pieces.h"
#include "transcribe/queue_panel.h"

namespace velmora {
namespace {

using test::PageFixture;

QString name_of(QWidget* w) { return w ? w->objectName() : QString("(none)"); }

void activate(PageFixture& f) {
  // Qt gives a widget keyboard focus only while its window is active, so the focus checks depend
  // on this.
  f.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
}

// Presses Tab from the first control until the focus leaves the page.
std::vector<QWidget*> tab_walk(PageFixture& f) {
  std::vector<QWidget*> seen;
  QWidget* w = f.find("choose-files");
  w->setFocus(Qt::TabFocusReason);
  // Ends when Tab reaches nothing or a widget outside the page. The limit of 100 stops a walk that
  // would go round inside the page for ever.
  while (w && f.page->isAncestorOf(w) && seen.size() < 100) {
    seen.push_back(w);
    QTest::keyClick(w, Qt::Key_Tab);
    w = QApplication::focusWidget();
  }
  return seen;
}

std::vector<QString> names(const std::vector<QWidget*>& ws) {
  std::vector<QString> out;
  for (QWidget* w : ws) out.push_back(name_of(w));
  return out;
}

int distance(QColor a, QColor b) {
  // The sum of the three channel differences, from 0 for equal colours to 765 for black against
  // white. Alpha is left out.
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Pixels where the focus laid the theme's ring colour over what was there.
int ring_pixels(const QImage& before, const QImage& after, const QRect& skip = {}) {
  const QColor ring = kit_color("ring");
  const double alpha = ring.alphaF();
  int n = 0;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x) {
      // `skip` is in the image's own coordinates. The default rectangle is empty and contains no
      // pixel.
      if (skip.contains(x, y)) continue;
      const QColor a = before.pixelColor(x, y), b = after.pixelColor(x, y);
      // The colour expected where a half-transparent ring covers the old pixel. With alpha 0.5, a
      // red of 1.0 under a ring red of 0.2 gives 0.6.
      const QColor over = QColor::fromRgbF(a.redF() * (1 - alpha) + ring.redF() * alpha,
                                           a.greenF() * (1 - alpha) + ring.greenF() * alpha,
                                           a.blueF() * (1 - alpha) + ring.blueF() * alpha);
      // Laid on a surface of another colour (a ring drawn over a fill of
      // its own colour can't be seen).
      if (distance(a, b) > 40 && distance(b, over) < 60 && distance(a, ring) > 90) ++n;
    }
  return n;
}

// The demo's queue: up next 2, 3, 4 (a duplicate), finished 5 (failed, with
// details), 6 (done), 7 (done with a warning), 8 (cancelled).
const std::vector<QString> kQueueStops = {
    "clear-finished", "cancel-running", "Remove-2", "Remove-3", "Open-4", "Transcribe Again-4",
    "Remove-4",       "Details-5",      "Retry-5",  "Remove-5", "Open-6", "Remove-7",
    "Retry-8",        "Remove-8"};

// Both layouts share one list. Two stops depend on the page's state: "add-links" needs text in the
// link entry, and the opened details text follows "Remove-5", the last button of its row.
std::vector<QString> expected_stops(bool with_add, bool with_details) {
  std::vector<QString> out = {"choose-files", "link-entry"};
  if (with_add) out.push_back("add-links");
  for (const char* n : {"model-select", "language-select", "tldr-switch", "saved-to"}) out.push_back(n);
  for (const QString& q : kQueueStops) {
    out.push_back(q);
    if (with_details && q == "Remove-5") out.push_back("details-text-5");
  }
  return out;
}

TEST(PageFocus, TabFollowsReadingOrderInBothLayouts) {
  // 859 is one pixel below the width from which the check further down treats the two areas as
  // side by side, and 360 is the smallest width the fixture's window allows.
  struct Case {
    int width;
    bool typed_link;
    bool open_details;
    // Rows remade outside a refresh, as a theme switch does.
    bool restyled;
  } cases[] = {
      {1100, false, false, false}, {1100, true, true, false}, {859, false, false, false},
      {859, true, true, true},     {360, true, false, false}, {1100, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    PageFixture f;
    f.open_demo(DemoMode::Still, c.width);
    activate(f);
    if (c.typed_link) {
      auto* entry = f.find<QLineEdit>("link-entry");
      entry->setFocus();
      QTest::keyClicks(entry, "example.com/talk");
    }
    if (c.open_details) f.page->toggleDetails(5);
    // Comes after the details are opened, so in the case with both, the remade rows must still
    // show the details text and keep its place in the order.
    if (c.restyled) emit AppearanceNotifier::instance().changed();
    // The walk holds plain widget pointers, so the rows must be finished before it starts and must
    // not be remade until their positions have been compared.
    f.settle();
    std::vector<QWidget*> walk = tab_walk(f);
    EXPECT_EQ(names(walk), expected_stops(c.typed_link, c.open_details));

    // Reading order on screen: top to bottom (left to right within a row),
    // the add area's column before the queue's when they stand side by side.
    QWidget* queue = f.find("queue-panel");
    for (std::size_t i = 1; i < walk.size(); ++i) {
      QWidget* a = walk[i - 1];
      QWidget* b = walk[i];
      const bool a_queue = queue->isAncestorOf(a), b_queue = queue->isAncestorOf(b);
      EXPECT_FALSE(a_queue && !b_queue) << "back to the add area at " << name_of(b).toStdString();
      // Side by side, the queue's first control may stand higher than the add area's last one, so
      // positions say nothing about this one step. Stacked, the step is compared like the others.
      if (a_queue != b_queue && c.width >= 860) continue;
      // The two controls can have different parents, so their top left corners are compared in the
      // window's coordinates. Left to right applies only when both tops are exactly equal;
      // otherwise the later stop must be lower.
      const QPoint pa = a->mapTo(f.window.get(), QPoint()), pb = b->mapTo(f.window.get(), QPoint());
      EXPECT_TRUE(pb.y() > pa.y() || (pb.y() == pa.y() && pb.x() > pa.x()))
          << name_of(a).toStdString() << " then " << name_of(b).toStdString();
    }
  }
}

TEST(PageFocus, MissingToolsControlsComeBeforeTheQueue) {
  PageFixture f;
  f.open_demo(DemoMode::Missing, 1100);
  activate(f);
  std::vector<QString> walk = names(tab_walk(f));
  // Two hints share the object name "copy-hint", so it stands here twice. The list ends at the
  // queue's first stop, which is enough to show that the tools' controls come before it.
  const std::vector<QString> head = {"choose-files", "link-entry", "model-select", "language-select", "tldr-switch",
                                     "saved-to",     "copy-hint",  "copy-hint",    "check-again",     "clear-finished"};
  // Guards the range below, which would run past the end of a shorter walk.
  ASSERT_GE(walk.size(), head.size());
  EXPECT_EQ(std::vector<QString>(walk.begin(), walk.begin() + head.size()), head);
}

TEST(PageFocus, EveryStopShowsTheRing) {
  for (int width : {1100, 360}) {
    SCOPED_TRACE(width);
    PageFixture f;
    f.open_demo(DemoMode::Still, width);
    activate(f);
    f.page->toggleDetails(5);
    f.find<QLineEdit>("link-entry")->setText("example.com/talk");
    f.settle();
    std::vector<QWidget*> walk = tab_walk(f);
    // With a link entered and the details open, expected_stops() gives 22 stops: 7 in the add
    // area, 14 in the queue and the details text. The lower bound here just catches a walk that
    // broke off early, which would leave the loop little to check.
    ASSERT_GT(walk.size(), 15u);
    for (QWidget* w : walk) {
      SCOPED_TRACE(name_of(w).toStdString());
      // Qt's scroll areas accept Tab focus by default, so one would turn up as a stop of its own
      // unless its focus policy was changed.
      EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(w), nullptr);
      EXPECT_TRUE(w->isVisible());
      EXPECT_TRUE(w->width() > 0 && w->height() > 0);
      // The window as seen with the focus on the control and away from it
      // (in the title bar, so that the page keeps its scroll position).
      w->setFocus(Qt::TabFocusReason);
      f.settle();
      ASSERT_TRUE(w->hasFocus());
      // Worked out after the control has the focus, because focusing may scroll it into view and
      // move it. The six extra pixels take in a ring drawn outside the control, and both grabs use
      // the same area so that their pixels line up.
      const QRect area = QRect(w->mapTo(f.window.get(), QPoint()), w->size()).adjusted(-6, -6, 6, 6);
      const QImage focused = f.window->grab(area).toImage();
      f.find("show-library")->setFocus(Qt::TabFocusReason);
      f.settle();
      const QImage plain = f.window->grab(area).toImage();
      // A ring all round the control, at least one pixel deep.
      EXPECT_GE(ring_pixels(plain, focused), 2 * (w->width() + w->height()) - 8);
    }
  }
}

TEST(PageFocus, TheSwitchRingStandsApartFromItsTrack) {
  // The track of a switch that is on has the ring's colour: a ring on its
  // edge would merge with it, so it goes round it with a gap.
  PageFixture f;
  f.open_demo(DemoMode::Still, 1100);
  activate(f);
  auto* sw = f.find<QAbstractButton>("tldr-switch");
  // The test needs the switch on, since that is when the track has the ring's colour.
  ASSERT_TRUE(sw->isChecked());
  const QRect area = QRect(sw->mapTo(f.window.get(), QPoint()), sw->size()).adjusted(-8, -8, 8, 8);
  // The switch in the grab's coordinates: it starts at (8, 8) because of the margin, and is grown
  // by two pixels a side. For a 40 by 20 switch this leaves out 44 by 24 pixels of a 56 by 36
  // grab, so only a ring beyond that gap is counted.
  const QRect own = QRect(QPoint(8, 8), sw->size()).adjusted(-2, -2, 2, 2);
  sw->setFocus(Qt::TabFocusReason);
  f.settle();
  const QImage focused = f.window->grab(area).toImage();
  f.find("show-library")->setFocus(Qt::TabFocusReason);
  f.settle();
  const QImage plain = f.window->grab(area).toImage();
  // No slack for corners here: a ring outside the gap is longer than the switch's own outline.
  EXPECT_GE(ring_pixels(plain, focused, own), 2 * (sw->width() + sw->height()));
  // Gone with the focus.
  EXPECT_EQ(ring_pixels(plain, f.window->grab(area).toImage()), 0);
}

TEST(PageFocus, KeyboardFocusScrollsTheNarrowPage) {
  PageFixture f;
  f.open_demo(DemoMode::Still, 360);
  activate(f);
  auto* stacked = f.find<QScrollArea>("transcribe-stacked");
  // The page must start at the top, or the scroll position checked below wouldn't show that the
  // focus moved it.
  ASSERT_EQ(stacked->verticalScrollBar()->value(), 0);
  QWidget* last = f.find("Remove-8");
  ASSERT_NE(last, nullptr);
  last->setFocus(Qt::TabFocusReason);
  f.settle();
  const QPoint at = last->mapTo(stacked->viewport(), QPoint());
  EXPECT_GT(stacked->verticalScrollBar()->value(), 0);
  // The whole control has to be in view, not just its corner, so its full size is checked against
  // the viewport.
  EXPECT_TRUE(stacked->viewport()->rect().contains(QRect(at, last->size())));
}

// Every visible label of `box` lies inside it, and no two overlap.
void expect_apart(QWidget* box, const QList<QWidget*>& parts, const std::string& where) {
  std::vector<QRect> rects;
  for (QWidget* p : parts) {
    // A hidden part may keep an old position, which would give false overlaps.
    if (!p->isVisible()) continue;
    QRect r(p->mapTo(box, QPoint()), p->size());
    EXPECT_TRUE(box->rect().contains(r)) << where << ": " << name_of(p).toStdString() << " leaves its box";
    // Comparing with the parts before it covers each pair once. Parts that merely touch pass: a
    // rectangle 10 high at y 0 ends at row 9, and one at y 10 doesn't intersect it.
    for (const QRect& o : rects) EXPECT_FALSE(o.intersects(r)) << where << ": " << name_of(p).toStdString();
    rects.push_back(r);
  }
}

TEST(QueueRows, StatusLinesWrapAndRowsMakeRoom) {
  for (int width : {360, 699, 859, 1100}) {
    SCOPED_TRACE(width);
    PageFixture f;
    f.open_demo(DemoMode::Still, width);
    const Job* failed = f.job_in(JobState::Failed);
    const Job* confirm = f.job_in(JobState::Confirm);
    ASSERT_TRUE(failed && confirm);
    const std::string where = std::to_string(width);

    // The failed row says its whole reason.
    QWidget* row = f.find(QString("job-row-%1").arg(failed->id));
    ASSERT_NE(row, nullptr);
    QList<transcribe::WrapLabel*> lines = row->findChildren<transcribe::WrapLabel*>("job-line");
    ASSERT_EQ(lines.size(), 1);
    // Comparing the full text rules out a reason shortened with an ellipsis, and the height check
    // after it rules out lines cut off below.
    EXPECT_EQ(lines[0]->text().toStdString(), failed->error);
    EXPECT_GE(lines[0]->height(), lines[0]->heightForWidth(lines[0]->width()));
    // Asked at the narrowest width alone, as the reason may fit on one line in a wider row.
    if (width == 360) { EXPECT_GE(lines[0]->lineCount(), 2); }
    QWidget* dup = f.find(QString("job-row-%1").arg(confirm->id));
    QString dup_line = dup->findChild<QLabel*>("job-line")->text();
    // What stands between the brackets is left open.
    EXPECT_TRUE(dup_line.startsWith("Already in your library (") && dup_line.endsWith(")")) << dup_line.toStdString();

    // Every wrapped text gets the height it needs, inside its row, and
    // rows and sections keep apart.
    for (auto* r : f.window->findChildren<transcribe::JobRow*>()) {
      if (!r->isVisible()) continue;
      QList<QWidget*> parts;
      for (auto* l : r->findChildren<transcribe::WrapLabel*>()) {
        EXPECT_GE(l->height(), l->heightForWidth(l->width())) << name_of(r).toStdString();
        parts.push_back(l);
      }
      // Buttons are checked together with the labels, so a long status line can't run underneath
      // them.
      for (auto* b : r->findChildren<QAbstractButton*>()) parts.push_back(b);
      expect_apart(r, parts, where + " " + name_of(r).toStdString());
    }
    for (const char* box : {"up-next-box", "finished-box"}) {
      QWidget* b = f.find(box);
      QList<QWidget*> rows;
      // Direct children only: expect_apart() would report a widget and its own child as
      // overlapping.
      for (auto* r : b->findChildren<transcribe::JobRow*>(Qt::FindDirectChildrenOnly)) rows.push_back(r);
      expect_apart(b, rows, where + " " + box);
    }
    QWidget* card = f.find("running-card");
    QList<QWidget*> card_parts;
    // The step labels lie inside "steps", which is added below as one part, so a search through
    // all levels would make them collide with it.
    for (auto* l : card->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
      if (l->wordWrap()) { EXPECT_GE(l->height(), l->heightForWidth(l->width())) << name_of(l).toStdString(); }
      card_parts.push_back(l);
    }
    for (const char* id : {"wave", "steps", "job-progress", "latest-line", "cancel-running"})
      card_parts.push_back(f.find(id));
    expect_apart(card, card_parts, where + " card");
    QWidget* panel = f.find("queue-panel");
    expect_apart(panel, {card, f.find("up-next"), f.find("finished")}, where + " panel");
    // Nothing reaches past the page's right edge.
    EXPECT_LE(panel->mapTo(f.page, QPoint(panel->width(), 0)).x(), f.page->width()) << where;
  }
}

TEST(QueueRows, AWordLongerThanTheLineStillWraps) {
  transcribe::WrapLabel l;
  // The run of 60 letters has no place to break and is wider than the label, so the text has to be
  // split inside a word.
  l.setText(QString("Could not read /home/user/") + QString(60, 'x') + ".wav");
  l.resize(120, l.heightForWidth(120));
  EXPECT_GE(l.lineCount(), 3);
  EXPECT_GE(l.heightForWidth(120), l.fontMetrics().height() * 3);
  l.setText("");
  // Empty text still takes the height of one line.
  EXPECT_EQ(l.heightForWidth(120), l.fontMetrics().height());
}

TEST(QueueRows, Grabs) {
  for (int width : {360, 859}) {
    PageFixture f;
    f.open_demo(DemoMode::Still, width);
    auto* stacked = f.find<QScrollArea>("transcribe-stacked");
    // Comes before the scrolling, since focusing a control may scroll the page too; the position
    // set last is the one grabbed.
    f.find("Details-5")->setFocus(Qt::TabFocusReason);
    stacked->ensureWidgetVisible(f.find("up-next"), 0, 0);
    // The y of "up-next" counts from its parent, so the panel's y is added. With 500 and 60 the
    // bar goes to 540, which leaves 20 pixels above the section.
    stacked->verticalScrollBar()->setValue(f.find("queue-panel")->y() + f.find("up-next")->y() - 20);
    QString path = test::save_grab(f.window.get(), QString("queue-rows-%1").arg(width));
    // Checks just that the saved picture can be read back; how the rows look isn't compared with
    // anything.
    EXPECT_FALSE(QImage(path).isNull());
  }
}

TEST(RunningCard, TheContextQuestionJoinsTheStopsAfterCancel) {
  // Declared before the card, which gets a pointer to it, so that it is destroyed after the card.
  transcribe::RowHandlers handlers;
  transcribe::RunningCard card(nullptr, &handlers);
  Job job = test::context_question_job();
  card.setJob(job, transcribe::running_card_model(job, true));
  std::vector<QWidget*> stops;
  card.tabStops(stops);
  EXPECT_EQ(names(stops), (std::vector<QString>{"cancel-running", "keep-context", "reload-context"}));
  for (QWidget* w : stops) EXPECT_TRUE(transcribe::shows_focus_ring(w)) << name_of(w).toStdString();
  // The same card is set again without the question, so its two buttons must leave the stops even
  // though the card itself isn't new.
  job.contextRequest.reset();
  card.setJob(job, transcribe::running_card_model(job, true));
  stops.clear();
  card.tabStops(stops);
  EXPECT_EQ(names(stops), std::vector<QString>{"cancel-running"});
}

TEST(RunningCard, StepsWrapInANarrowCard) {
  transcribe::RowHandlers handlers;
  transcribe::RunningCard card(nullptr, &handlers);
  Job job;
  job.id = 4;
  job.kind = JobKind::Media;
  job.state = JobState::Running;
  job.stage = Stage::Model;
  job.input = "https://example.com/a-long-talk";
  job.settings.model = "large-v3-turbo-q5_0-english-only";
  job.settings.tldr = true;
  job.settings.tldrModel = "ollama:llama3";
  card.setJob(job, transcribe::running_card_model(job, true));
  // No layout holds this card, so the height for a width of 300 is set by hand.
  card.resize(300, card.heightForWidth(300));
  // expect_apart() passes over widgets that aren't visible, and children of a card that isn't
  // shown count as such. Without this the check below would pass without comparing anything.
  card.QWidget::show();
  QApplication::processEvents();
  // A larger minimum width would let a layout push the card wider than a narrow page.
  EXPECT_LE(card.minimumSizeHint().width(), 300);
  QWidget* steps = card.findChild<QWidget*>("steps");
  QList<QWidget*> labels;
  for (QLabel* l : steps->findChildren<QLabel*>("step")) labels.push_back(l);
  ASSERT_EQ(labels.size(), 5);
  expect_apart(steps, labels, "steps");
  // On a single line the first and last labels would share their y, so a lower last label shows
  // that the steps wrapped.
  EXPECT_GT(labels.back()->y(), labels.front()->y());
  card.hide();
}

}  // namespace
}  // namespace velmora
