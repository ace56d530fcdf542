// Titles, sources, folders, errors and model names reach many widgets;
// each place shows them as written (never as markup), in logical order,
// and keeps stacked marks inside its row.

#include <QAbstractItemView>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include "library/reader_header.h"
#include "library/rows_model.h"
#include "outside_text.h"
#include "palette/palette_view.h"
#include "transcribe/queue_panel.h"

namespace velmora {
namespace {

using testing::markup_samples;
using testing::seen_label_text;
using testing::seen_text;

const QString kSpoof = QString::fromUtf8("invoice\u202Ecod.exe");
const QString kSpoofShown = "invoicecod.exe";

// Outside texts and what each place must show for them.
std::vector<std::pair<QString, QString>> outside_cases() {
  std::vector<std::pair<QString, QString>> out;
  for (const QString& m : markup_samples()) out.emplace_back(m, m);
  out.emplace_back(kSpoof, kSpoofShown);
  out.emplace_back(QString::fromUtf8("/media/\u202Egnp.exe"), "/media/gnp.exe");
  return out;
}

QLabel* label(QWidget& w, const char* name) {
  auto* l = w.findChild<QLabel*>(name);
  EXPECT_NE(l, nullptr) << name;
  return l;
}

TEST(OutsideText, JobRowAndRunningCard) {
  transcribe::RowHandlers handlers;
  for (const auto& [in, shown] : outside_cases()) {
    Job job;
    job.id = 1;
    transcribe::JobRowModel m;
    m.element_id = "job-row-j1";
    m.title = in.toStdString();
    m.lines = {"Failed: " + in.toStdString()};
    transcribe::JobRow row(&handlers);
    row.setJob(job, m);
    QLabel* title = label(row, "job-title");
    ASSERT_TRUE(title);
    EXPECT_EQ(seen_label_text(title), shown);
    EXPECT_EQ(seen_text(title->toolTip()), shown);
    QLabel* line = label(row, "job-line");
    ASSERT_TRUE(line);
    EXPECT_EQ(seen_label_text(line), "Failed: " + shown);

    transcribe::RunningCardModel c;
    c.title = in.toStdString();
    c.source_line = in.toStdString();
    c.latest_line = in.toStdString();
    transcribe::RunningCard card(nullptr, &handlers);
    card.setJob(job, c);
    for (const char* name : {"running-title", "running-source"}) {
      QLabel* l = label(card, name);
      ASSERT_TRUE(l);
      EXPECT_EQ(seen_label_text(l), shown) << name;
    }
  }
}

TEST(OutsideText, ReaderHeaderTitleAndDetails) {
  for (const auto& [in, shown] : outside_cases()) {
    TranscriptView view;
    view.id = 1;
    view.title = in.toStdString();
    view.channel = in.toStdString();
    view.source = "/home/a/" + in.toStdString();
    view.sourceKind = "file";
    ReaderHeaderItem header(nullptr);
    header.setTranscript(view, nullptr, std::nullopt, {}, 17);
    QLabel* title = label(header, "reader-title");
    ASSERT_TRUE(title);
    EXPECT_EQ(seen_label_text(title), shown);
    // Every line under the title (channel, source) reads as written.
    bool channel_seen = false;
    for (QLabel* l : header.findChildren<QLabel*>()) {
      const QString t = seen_label_text(l);
      EXPECT_FALSE(t.contains(QChar(0xFFFC))) << t.toStdString();
      EXPECT_FALSE(t.contains(QChar(0x202E))) << t.toStdString();
      if (t.contains(shown) && l != title) channel_seen = true;
    }
    EXPECT_TRUE(channel_seen) << in.toStdString();
  }
}

TEST(OutsideText, LibraryRowsAndPaletteItems) {
  for (const auto& [in, shown] : outside_cases()) {
    SummaryView s;
    s.id = 7;
    s.title = in.toStdString();
    s.source = in.toStdString();
    s.sourceKind = "file";
    LibraryRowsModel rows;
    rows.setPlain({LibraryRow::from_recent(s)}, {});
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.index(0).data(Qt::DisplayRole).toString(), shown);

    palette::Item item;
    item.title = in.toStdString();
    item.subtitle = in.toStdString();
    item.transcript = true;
    PaletteListModel pal;
    pal.setGroups({palette::Group{"Transcripts", {item}}});
    const QModelIndex i = pal.index(pal.firstItemRow());
    EXPECT_EQ(i.data(Qt::DisplayRole).toString(), shown);
    EXPECT_EQ(i.data(PaletteListModel::SubtitleRole).toString(), shown);
    EXPECT_EQ(seen_text(i.data(Qt::ToolTipRole).toString()), shown);
  }
}

// A search mark on a title with a direction override still covers the
// matched word once the override is gone.
TEST(OutsideText, PaletteMarksFollowTheShownTitle) {
  palette::Item item;
  item.title = "\u202Eab cod";
  item.transcript = true;
  item.highlights = {MatchRange{item.title.size() - 3, item.title.size()}};  // "cod"
  PaletteListModel pal;
  pal.setGroups({palette::Group{"Transcripts", {item}}});
  const QModelIndex i = pal.index(pal.firstItemRow());
  const QString shown = i.data(Qt::DisplayRole).toString();
  EXPECT_EQ(shown, "ab cod");
  const QVariantList marks = i.data(PaletteListModel::MarksRole).toList();
  ASSERT_EQ(marks.size(), 1);
  const QPoint m = marks[0].toPoint();
  EXPECT_EQ(shown.mid(m.x(), m.y()), "cod");
}

// Paints a row into the middle of a larger picture and counts the pixels
// drawn above or below the row.
int pixels_outside_row(QAbstractItemDelegate& delegate, const QModelIndex& index, int row_height) {
  QImage img(400, row_height + 200, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QListView view;
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.rect = QRect(0, 100, 400, row_height);
  option.font = view.font();
  {
    QPainter p(&img);
    delegate.paint(&p, option, index);
  }
  if (qEnvironmentVariableIsSet("OUTSIDE_TEXT_PICTURE")) img.save(qEnvironmentVariable("OUTSIDE_TEXT_PICTURE"));
  int outside = 0;
  for (int y = 0; y < img.height(); ++y) {
    if (y >= 100 && y < 100 + row_height) continue;
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) != 0) ++outside;
  }
  return outside;
}

// Whatever a font does with a stack of marks (this one draws them on top of
// each other; others pile them up), a row paints only inside itself: the
// rows here are lower than their text, so anything unclipped shows.
TEST(OutsideText, StackedMarksStayInTheirRow) {
  std::string zalgo = "Z";
  for (int i = 0; i < 80; ++i) zalgo += i % 2 ? "\u0301" : "\u0316";  // above and below
  zalgo += " title";

  SummaryView s;
  s.id = 7;
  s.title = zalgo;
  s.source = zalgo;
  s.sourceKind = "file";
  LibraryRowsModel rows;
  rows.setPlain({LibraryRow::from_recent(s)}, {});
  LibraryRowDelegate library_delegate;
  EXPECT_EQ(pixels_outside_row(library_delegate, rows.index(0), 20), 0);

  palette::Item item;
  item.title = zalgo;
  item.subtitle = zalgo;
  item.transcript = true;
  PaletteListModel pal;
  pal.setGroups({palette::Group{"Transcripts", {item}}});
  PaletteDelegate palette_delegate;
  EXPECT_EQ(pixels_outside_row(palette_delegate, pal.index(pal.firstItemRow()), 14), 0);
}

}  // namespace
}  // namespace velmora
