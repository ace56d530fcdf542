/*
 * Holds, paints and scrolls a list of transcripts that is either flat or split under group
 * headers. The model keeps the transcripts in one vector; in grouped form a second list says for
 * each visible line whether it is a header or which transcript it shows. The delegate and the view
 * therefore ask rowAt and groupAt instead of indexing the vector. The delegate picks a fixed
 * height and paints from those answers, and the view turns clicks into signals that carry an id or
 * a group index. The view also listens to model resets to hold its place, so wholesale changes
 * must run between the begin and end reset calls.
 */
#include "library/rows_model.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "library/texts.h"
#include "base/prefs_store.h"
#include "prefs/themes.h"
#include "text/libtext.h"
#include "themes/kit_themes.h"
#include "ui/pieces.h"

namespace velmora {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

constexpr int kPadX = 12;
constexpr int kPadY = 6;

QFont sized(const QFont& base, double rem, int weight = QFont::Normal) {
  QFont f = base;
  f.setPixelSize(ui::rem_px(rem));
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

// Clips the marks to the first `limit` UTF-16 units, the unit QTextLayout counts in. With limit
// 10, a mark at 8 of length 5 becomes length 2, and a mark that starts at 10 is dropped.
QList<QTextLayout::FormatRange> mark_formats(const std::vector<library::Utf16Range>& marks, int limit,
                                             const QColor& mark) {
  QList<QTextLayout::FormatRange> out;
  for (const auto& m : marks) {
    if (m.start >= limit) continue;
    QTextLayout::FormatRange r;
    r.start = m.start;
    r.length = std::min(m.length, limit - m.start);
    r.format.setBackground(mark);
    r.format.setFontWeight(QFont::DemiBold);
    out.push_back(r);
  }
  return out;
}

// One line of text with marks, cut with an ellipsis to `width`.
void draw_marked_line(QPainter* p, const QPointF& at, int width, const QString& text,
                      const std::vector<library::Utf16Range>& marks, const QFont& font, const QColor& color,
                      const QColor& mark) {
  QFontMetrics fm(font);
  QString shown = fm.elidedText(text, Qt::ElideRight, width);
  // Cut text ends in the ellipsis, which must not be highlighted: 30 units shown as 12 give limit
  // 11. The max covers a width so small that nothing is left.
  int limit = shown == text ? static_cast<int>(text.size()) : std::max(0, static_cast<int>(shown.size()) - 1);
  QTextLayout layout(shown, font);
  layout.setFormats(mark_formats(marks, limit, mark));
  layout.beginLayout();
  QTextLine line = layout.createLine();
  // The text is already cut to width, so the slack of one widest glyph only keeps heavier marked
  // letters or rounding from wrapping the end away; a second line is never created.
  if (line.isValid()) line.setLineWidth(width + fm.maxWidth());
  layout.endLayout();
  p->setPen(color);
  layout.draw(p, at);
}

// Wrapped text with marks, at most `max_lines` lines.
void draw_marked_block(QPainter* p, const QRectF& rect, const QString& text,
                       const std::vector<library::Utf16Range>& marks, const QFont& font, const QColor& color,
                       const QColor& mark, int max_lines) {
  QTextLayout layout(text, font);
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  layout.setFormats(mark_formats(marks, static_cast<int>(text.size()), mark));
  layout.beginLayout();
  qreal y = 0;
  // Text past the last created line is not laid out and so not drawn, which is how max_lines cuts
  // it. Each line needs its width before its height is read, because the width decides what fits
  // on it.
  for (int i = 0; i < max_lines; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(rect.width());
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  p->save();
  // Replaces the caller's clip rather than narrowing it; the save and restore around it bring the
  // row's clip back.
  p->setClipRect(rect);
  p->setPen(color);
  layout.draw(p, rect.topLeft());
  p->restore();
}

// A short label beside the title. Muted is bare text, while the other kinds sit in a rounded box.
struct Chip {
  QString text;
  enum Kind { Muted, Neutral, Info, Warning } kind;
};

int chip_width(const Chip& c, const QFontMetrics& fm) {
  int w = fm.horizontalAdvance(c.text);
  // A boxed chip gets 6 px on either side of its centred text: 30 px of text makes a 42 px chip,
  // or 30 px when muted. Layout and drawing both use this width.
  return c.kind == Chip::Muted ? w : w + 12;
}

void draw_chip(QPainter* p, const QRect& r, const Chip& c, const QPalette& pal, const QFont& font) {
  p->save();
  p->setFont(font);
  QColor muted = ui::muted_color();
  switch (c.kind) {
    case Chip::Muted:
      p->setPen(muted);
      p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, c.text);
      break;
    case Chip::Neutral: {
      QColor bg = pal.color(QPalette::Text);
      // A faint tint of the text colour, so the box shows on light and dark palettes alike.
      bg.setAlpha(22);
      p->setRenderHint(QPainter::Antialiasing);
      p->setPen(Qt::NoPen);
      p->setBrush(bg);
      p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
      p->setPen(pal.color(QPalette::Text));
      p->drawText(r, Qt::AlignCenter, c.text);
      break;
    }
    case Chip::Info:
    case Chip::Warning: {
      QColor line = c.kind == Chip::Info ? QColor("#2b6cb0") : QColor("#b7791f");
      // A window lightness under 128 counts as dark, the same test mark_color uses, and the
      // outline is brightened to stand out there.
      if (pal.color(QPalette::Window).lightness() < 128) line = line.lighter(150);
      p->setRenderHint(QPainter::Antialiasing);
      p->setPen(QPen(line, 1));
      p->setBrush(Qt::NoBrush);
      // The half pixel inset puts the 1 px outline on pixel centres, so it stays sharp and inside
      // the chip.
      p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
      p->setPen(line);
      p->drawText(r, Qt::AlignCenter, c.text);
      break;
    }
  }
  p->restore();
}

DateTime local_now() {
  QDateTime now = QDateTime::currentDateTime();
  // Seconds and offset come from the same QDateTime, so they describe one instant even when the
  // clock changes for daylight saving.
  return DateTime::from_unix(now.toSecsSinceEpoch(), 0, now.offsetFromUtc());
}

// Points down when open and right when closed, centred on `c`.
void draw_chevron(QPainter* p, const QPointF& c, bool open, const QColor& color) {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath path;
  if (open) {
    path.moveTo(c + QPointF(-4, -2));
    path.lineTo(c + QPointF(0, 2));
    path.lineTo(c + QPointF(4, -2));
  } else {
    path.moveTo(c + QPointF(-2, -4));
    path.lineTo(c + QPointF(2, 0));
    path.lineTo(c + QPointF(-2, 4));
  }
  p->drawPath(path);
  p->restore();
}

}  // namespace

QColor mark_color(const QPalette& palette) {
  // The theme family's mark, of its light or dark set.
  bool dark = palette.color(QPalette::Window).lightness() < 128;
  return to_qcolor(current_family(current_prefs().theme).tokens(dark).mark);
}

// ---------------------------------------------------------------------------

LibraryRowsModel::LibraryRowsModel(QObject* parent) : QAbstractListModel(parent) {}

void LibraryRowsModel::setPlain(std::vector<LibraryRow> rows, std::vector<TermView> terms) {
  // The terms must match too, since the title marks are made from them. Ids 4, 7, 9 replaced by 4,
  // 7, 9 update in place; 4, 9, 7 cause a reset. The size test comes first because std::equal
  // reads rows_ as far as `rows` goes.
  if (!grouped_ && rows.size() == rows_.size() && terms == terms_ &&
      std::equal(rows.begin(), rows.end(), rows_.begin(),
                 [](const LibraryRow& a, const LibraryRow& b) { return a.summary.id == b.summary.id; })) {
    rows_ = std::move(rows);
    if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
    return;
  }
  // Announced before any field changes: the view's handler still reads the old rows here to
  // remember which one is on top.
  beginResetModel();
  grouped_ = false;
  rows_ = std::move(rows);
  terms_ = std::move(terms);
  groups_ = {};
  endResetModel();
}

void LibraryRowsModel::appendPlain(std::vector<LibraryRow> rows) {
  // In grouped form the visible lines come from groups_, so adding to rows_ alone would announce
  // lines that don't exist. An empty batch would give an insert range that ends before it starts.
  if (grouped_ || rows.empty()) return;
  const int first = static_cast<int>(rows_.size());
  // The last row is inclusive: 20 rows added to 50 are announced as 50 to 69.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
  for (auto& row : rows) rows_.push_back(std::move(row));
  endInsertRows();
}

// The entries in `grouped` index into `rows`, so the two must be built from the same list.
// Clearing the terms drops the search marks from the titles.
void LibraryRowsModel::setGrouped(std::vector<LibraryRow> rows, GroupedLibrary grouped) {
  beginResetModel();
  grouped_ = true;
  rows_ = std::move(rows);
  terms_.clear();
  groups_ = std::move(grouped);
  endResetModel();
}

void LibraryRowsModel::setSelected(std::optional<std::int64_t> id) {
  if (selected_ == id) return;
  // Looked up separately from the new row so that just these two lines repaint. The selection is
  // an id, so it outlives resets and may name a transcript that isn't listed, in which case the
  // lookup gives -1.
  int before = selected_ ? indexOfId(*selected_) : -1;
  selected_ = id;
  int after = id ? indexOfId(*id) : -1;
  for (int r : {before, after})
    if (r >= 0) emit dataChanged(index(r), index(r));
}

// Emits no signal; the view reads both values when it paints a model without rows.
void LibraryRowsModel::setStatus(Status status, bool hint) {
  status_ = status;
  hint_ = hint;
}

int LibraryRowsModel::rowCount(const QModelIndex& parent) const {
  // A flat list has no children, and Qt expects zero for a valid parent.
  if (parent.isValid()) return 0;
  return static_cast<int>(grouped_ ? groups_.rows.size() : rows_.size());
}

bool LibraryRowsModel::isHeader(int row) const {
  return grouped_ && row >= 0 && row < rowCount() && groups_.rows[row].kind == GroupRow::Kind::Header;
}

// Takes a visible line, not a position in rows_. Gives null for headers and for lines out of
// range, so callers can use it to tell the two kinds apart. The pointer reaches into rows_ and
// holds only until the rows are next replaced or added to.
const LibraryRow* LibraryRowsModel::rowAt(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  if (!grouped_) return &rows_[row];
  const GroupRow& g = groups_.rows[row];
  return g.kind == GroupRow::Kind::Item ? &rows_[g.index] : nullptr;
}

const LibraryGroup* LibraryRowsModel::groupAt(int row) const {
  if (!isHeader(row)) return nullptr;
  // The same index field means a group on a header line and a transcript on an item line, so the
  // kind has to be checked first.
  return &groups_.groups[groups_.rows[row].index];
}

int LibraryRowsModel::groupIndexAt(int row) const {
  return isHeader(row) ? static_cast<int>(groups_.rows[row].index) : -1;
}

// Walks the visible lines and returns the first match; headers are skipped because rowAt gives
// null for them. The cost grows with the list, so avoid calling it once per row.
int LibraryRowsModel::indexOfId(std::int64_t id) const {
  for (int r = 0, n = rowCount(); r < n; ++r) {
    const LibraryRow* row = rowAt(r);
    if (row && row->summary.id == id) return r;
  }
  return -1;
}

QVariant LibraryRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  int r = index.row();
  // Headers are answered first; past this block a line is a transcript or out of range.
  if (const LibraryGroup* g = groupAt(r)) {
    switch (role) {
      case Qt::DisplayRole: return ui::shown(library::group_header_name(g->name));
      case Qt::ToolTipRole: return ui::plain_tip(ui::shown(library::group_header_name(g->name)));
      case Qt::AccessibleTextRole: return qs(library::group_header_label(g->name, g->collapsed));
      case IsHeaderRole: return true;
      case ElementIdRole: return QString("group-%1").arg(groupIndexAt(r));
      default: return {};
    }
  }
  const LibraryRow* row = rowAt(r);
  if (!row) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return ui::shown(library::row_title(row->summary));
    case Qt::ToolTipRole: {
      // The row cuts both lines to its width; the tooltip has them whole.
      const std::string source = source_label(row->summary);
      QString tip = ui::shown(library::row_title(row->summary));
      if (!source.empty()) tip += "\n" + ui::shown(source);
      return ui::plain_tip(tip);
    }
    case IsHeaderRole: return false;
    case IdRole: return QVariant::fromValue<qlonglong>(row->summary.id);
    // The prefix keeps the two kinds of line apart: transcript 3 is "transcript-3" and group 3 is
    // "group-3".
    case ElementIdRole: return QString("transcript-%1").arg(row->summary.id);
    default: return {};
  }
}

// ---------------------------------------------------------------------------

LibraryRowDelegate::LibraryRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize LibraryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  auto* model = qobject_cast<const LibraryRowsModel*>(index.model());
  int w = option.rect.width();
  if (!model) return {w, kEntryRowHeight};
  if (model->isHeader(index.row())) return {w, kGroupHeaderHeight};
  // Grouped rows keep the entry height whether or not they carry a hit; the taller height is for
  // hits in the plain list.
  if (model->grouped()) return {w, kEntryRowHeight};
  const LibraryRow* row = model->rowAt(index.row());
  return {w, row && row->hit ? kHitRowHeight : kEntryRowHeight};
}

// The base class paint isn't called, so the style draws no selection or hover of its own; the
// selected look comes from the model's selected id in paintRow.
void LibraryRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  auto* model = qobject_cast<const LibraryRowsModel*>(index.model());
  if (!model) return;
  if (const LibraryGroup* g = model->groupAt(index.row())) {
    paintHeader(p, option.rect, *g, model->groupIndexAt(index.row()), option);
    return;
  }
  if (const LibraryRow* row = model->rowAt(index.row())) paintRow(p, option.rect, *row, *model, option);
}

void LibraryRowDelegate::paintHeader(QPainter* p, const QRect& rect, const LibraryGroup& group, int group_index,
                                     const QStyleOptionViewItem& option) const {
  const QPalette& pal = option.palette;
  // Headers after the first keep a small gap above them.
  QRect r = rect.adjusted(kPadX, group_index == 0 ? 0 : 6, -kPadX, 0);
  QColor muted = ui::muted_color();
  draw_chevron(p, QPointF(r.left() + 6, r.center().y() + 0.5), !group.collapsed, muted);
  QFont name_font = sized(option.font, 0.8125, QFont::DemiBold);
  QFont count_font = sized(option.font, 0.75);
  QFontMetrics nfm(name_font), cfm(count_font);
  QString count = QString::number(group.indices.size());
  int count_w = cfm.horizontalAdvance(count);
  int x = r.left() + 18;
  // Room is kept for the chevron, the count and the gap, so a long name is cut before the count
  // is. With r from 12 to 287 and a count 16 px wide, x is 30 and the name gets 233 px.
  int avail = std::max(0, r.right() - x - count_w - 8);
  QString name = nfm.elidedText(ui::shown(library::group_header_name(group.name)), Qt::ElideRight, avail);
  p->save();
  p->setFont(name_font);
  p->setPen(pal.color(QPalette::Text));
  // As wide as the shown name, so the count follows right after it instead of sitting at the far
  // edge.
  QRect name_rect(x, r.top(), nfm.horizontalAdvance(name) + 1, r.height());
  p->drawText(name_rect, Qt::AlignVCenter | Qt::AlignLeft, name);
  p->setFont(count_font);
  p->setPen(muted);
  p->drawText(QRect(name_rect.right() + 8, r.top(), count_w + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, count);
  p->restore();
}

void LibraryRowDelegate::paintRow(QPainter* p, const QRect& rect, const LibraryRow& row, const LibraryRowsModel& model,
                                  const QStyleOptionViewItem& option) const {
  const QPalette& pal = option.palette;
  const SummaryView& s = row.summary;
  p->save();
  p->setClipRect(rect);
  // An empty selection compares unequal to any id, so nothing is tinted then.
  if (model.selected() == s.id) {
    QColor sel = pal.color(QPalette::Highlight);
    sel.setAlpha(48);
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(sel);
    p->drawRoundedRect(QRectF(rect).adjusted(4, 1, -4, -1), 6, 6);
  }
  QRect c = rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
  const QColor text = pal.color(QPalette::Text);
  const QColor muted = ui::muted_color();
  const QColor mark = mark_color(pal);
  QFont title_font = sized(option.font, 0.875, QFont::DemiBold);
  QFont small = sized(option.font, 0.75);
  QFontMetrics tfm(title_font), sfm(small);

  // Chips, right to left after the title.
  std::vector<Chip> chips;
  // The order here is also the priority: when space runs out, later chips are the ones left out.
  if (auto d = library::duration_chip(s.durationS)) chips.push_back({qs(*d), Chip::Muted});
  if (!s.language.empty()) chips.push_back({qs(s.language), Chip::Neutral});
  if (s.hasTldr) chips.push_back({"TLDR", Chip::Info});
  if (row.hit) chips.push_back({qs(library::matches_chip(row.hit->matches)), Chip::Warning});
  const int line_h = tfm.height() + 2;
  {
    // The content block sits in the middle of its fixed height.
    int used = line_h + 2 + sfm.height() + (row.hit ? 4 + 2 * sfm.lineSpacing() + 2 : 0);
    int spare = c.height() - used;
    // Of 62 px, 37 used leaves 25 spare: the top moves down 12 and the bottom up 13. With fonts
    // too large for the row nothing moves, and the row's clip cuts the overflow.
    if (spare > 0) c.adjust(0, spare / 2, 0, -(spare - spare / 2));
  }
  int chips_w = 0;
  for (const Chip& chip : chips) chips_w += chip_width(chip, sfm) + 4;
  // Chips of 40 and 28 px take 76 with their gaps, so a 276 px row leaves the title 196. The chips
  // then start at 204, and the last one ends exactly at 276.
  int title_w = std::max(0, c.width() - chips_w - (chips.empty() ? 0 : 4));
  int x = c.left() + title_w + (chips.empty() ? 0 : 8);
  const int chip_h = sfm.height() + 2;
  for (const Chip& chip : chips) {
    int w = chip_width(chip, sfm);
    // QRect::right() is the last pixel inside, hence the 1. The loop stops at the first chip that
    // doesn't fit, even if a narrower one follows.
    if (x + w > c.right() + 1) break;
    draw_chip(p, QRect(x, c.top() + (line_h - chip_h) / 2, w, chip_h), chip, pal, small);
    x += w + 4;
  }

  library::MarkedText title = library::highlighted_title(s, model.terms());
  draw_marked_line(p, QPointF(c.left(), c.top() + (line_h - tfm.height()) / 2.0), title_w,
                   ui::shown_marked(title.text, title.marks), title.marks, title_font, text, mark);

  // The day and where it came from.
  int y2 = c.top() + line_h + 2;
  // Worked out at each paint, so the label is made against the current time.
  QString day = qs(date_label(s.transcribed, local_now()));
  p->setFont(small);
  p->setPen(muted);
  int day_w = day.isEmpty() ? 0 : sfm.horizontalAdvance(day);
  if (!day.isEmpty()) p->drawText(QRect(c.left(), y2, day_w + 1, sfm.height()), Qt::AlignLeft | Qt::AlignVCenter, day);
  // Without a day the source starts at the left edge, with no gap.
  int sx = c.left() + (day.isEmpty() ? 0 : day_w + 10);
  QString source = sfm.elidedText(ui::shown(source_label(s)), Qt::ElideRight, std::max(0, c.right() - sx));
  p->drawText(QRect(sx, y2, std::max(0, c.right() - sx + 1), sfm.height()), Qt::AlignLeft | Qt::AlignVCenter, source);

  if (row.hit) {
    library::MarkedText snippet = library::highlighted_snippet(row.hit->snippet);
    QColor faded = text;
    faded.setAlphaF(0.8);
    int y3 = y2 + sfm.height() + 4;
    // Two lines at most, or less where the row ends sooner; the block clips itself to this height.
    draw_marked_block(p, QRectF(c.left(), y3, c.width(), std::min(c.bottom() - y3, 2 * sfm.lineSpacing() + 2)),
                      ui::shown_marked(snippet.text, snippet.marks, false), snippet.marks, small, faded, mark, 2);
  }
  p->restore();
}

// ---------------------------------------------------------------------------

LibraryListView::LibraryListView(QWidget* parent) : QListView(parent) {
  // Qt's own selection is off because the selected transcript is an id held by the model.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Scroll values must be pixels: the place kept across a reset and the nearEnd distance are both
  // worked out in pixels.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(false);
  setItemDelegate(new LibraryRowDelegate(this));
  setFocusPolicy(Qt::StrongFocus);
}

// Null when no model is set or it is of another type, so callers test the result.
LibraryRowsModel* LibraryListView::rowsModel() const { return qobject_cast<LibraryRowsModel*>(model()); }

void LibraryListView::setModel(QAbstractItemModel* model) {
  // Runs before the connections below, so the base view's own reset handling is connected first
  // and is done by the time the place is restored.
  QListView::setModel(model);
  if (!model) return;
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    top_id_.reset();
    LibraryRowsModel* m = rowsModel();
    QModelIndex top = indexAt(QPoint(4, 0));
    // A view at the very top stays there, so new rows at the start come into sight.
    if (!m || !top.isValid() || verticalScrollBar()->value() == 0) return;
    if (const LibraryRow* row = m->rowAt(top.row())) {
      top_id_ = row->summary.id;
      // Zero or negative: a row scrolled 20 px out of sight gives -20.
      top_offset_ = visualRect(top).top();
    }
  });
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    if (!top_id_) return;
    LibraryRowsModel* m = rowsModel();
    const int r = m ? m->indexOfId(*top_id_) : -1;
    top_id_.reset();
    // The remembered transcript is gone from the list, so the view stays where the reset left it.
    if (r < 0) return;
    // Laid out now, so the row's place is known.
    doItemsLayout();
    scrollTo(m->index(r), QAbstractItemView::PositionAtTop);
    QScrollBar* bar = verticalScrollBar();
    // Subtracting the negative offset scrolls on past the row's top: -20 adds 20 px, as it was
    // before the reset.
    bar->setValue(bar->value() - top_offset_);
  });
}

void LibraryListView::scrollToId(std::int64_t id) {
  LibraryRowsModel* m = rowsModel();
  if (!m) return;
  int r = m->indexOfId(id);
  // EnsureVisible scrolls no further than needed, and not at all when the row is already in view.
  if (r >= 0) scrollTo(m->index(r), QAbstractItemView::EnsureVisible);
}

void LibraryListView::paintEvent(QPaintEvent* e) {
  LibraryRowsModel* m = rowsModel();
  if (m && m->rowCount() == 0) {
    QPainter p(viewport());
    QString line;
    if (m->status() == LibraryRowsModel::Status::NothingFound) line = "No transcript mentions that.";
    if (m->status() == LibraryRowsModel::Status::Failed) line = "The search failed.";
    // With no status the empty list stays blank, and the hint is left out too, since it only goes
    // with a message.
    if (line.isEmpty()) return;
    QFont f = font();
    f.setPixelSize(ui::rem_px(0.875));
    QFont h = font();
    h.setPixelSize(ui::rem_px(0.75));
    QFontMetrics fm(f), hm(h);
    // Height of the message and hint together, so that the pair is centred: 16 + 14 + 4 gives 34,
    // starting 17 px above the middle.
    int total = fm.height() + (m->hint() ? hm.height() + 4 : 0);
    QRect r = viewport()->rect();
    int y = r.center().y() - total / 2;
    p.setPen(ui::muted_color());
    p.setFont(f);
    p.drawText(QRect(r.left() + 8, y, r.width() - 16, fm.height()), Qt::AlignCenter, line);
    if (m->hint()) {
      p.setFont(h);
      p.drawText(QRect(r.left() + 8, y + fm.height() + 4, r.width() - 16, hm.height()), Qt::AlignCenter,
                 "Try fewer or shorter words.");
    }
    return;
  }
  QListView::paintEvent(e);
}

void LibraryListView::mousePressEvent(QMouseEvent* e) {
  // Comes before the checks, so a press on empty space or with another button takes the focus too.
  setFocus(Qt::MouseFocusReason);
  QModelIndex i = indexAt(e->position().toPoint());
  LibraryRowsModel* m = rowsModel();
  if (!i.isValid() || !m || e->button() != Qt::LeftButton) return;
  if (m->isHeader(i.row())) {
    emit headerClicked(m->groupIndexAt(i.row()));
  } else if (const LibraryRow* row = m->rowAt(i.row())) {
    // The id is passed by value, so a slot may replace the rows; `row` isn't used afterwards.
    emit rowClicked(row->summary.id);
  }
}

// Qt sends this in place of the second press, so a double click gives one rowClicked and then one
// rowActivated. Headers are passed over because rowAt gives null for them.
void LibraryListView::mouseDoubleClickEvent(QMouseEvent* e) {
  QModelIndex i = indexAt(e->position().toPoint());
  LibraryRowsModel* m = rowsModel();
  if (!i.isValid() || !m) return;
  if (const LibraryRow* row = m->rowAt(i.row())) emit rowActivated(row->summary.id);
}

void LibraryListView::keyPressEvent(QKeyEvent* e) {
  // Moving and opening are actions of the key bindings; the view only
  // scrolls by pages.
  switch (e->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: {
      QScrollBar* bar = verticalScrollBar();
      // The scroll bar clamps the value to its range, so no check is needed at either end.
      if (e->key() == Qt::Key_PageUp) bar->setValue(bar->value() - bar->pageStep());
      if (e->key() == Qt::Key_PageDown) bar->setValue(bar->value() + bar->pageStep());
      if (e->key() == Qt::Key_Home) bar->setValue(bar->minimum());
      if (e->key() == Qt::Key_End) bar->setValue(bar->maximum());
      e->accept();
      return;
    }
    case Qt::Key_Escape:
      emit cancelled();
      e->accept();
      return;
    // Ignored keys go on to the parent widget. QListView's handler isn't called, so arrow keys and
    // type-to-find do nothing in the view itself.
    default: e->ignore();
  }
}

void LibraryListView::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  QScrollBar* bar = verticalScrollBar();
  // Fires at each scroll step while under three screens remain, not once: a 600 px viewport emits
  // whenever less than 1800 px is left. Receivers must cope with repeats.
  if (bar->maximum() - bar->value() < 3 * viewport()->height()) emit nearEnd();
}

}  // namespace velmora
