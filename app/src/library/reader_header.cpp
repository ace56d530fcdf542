/*
 * Builds the reader's header: a title, lines of details, a box for the TLDR and a note for a
 * transcript without text. Two text widgets do their own line breaking, one cutting a label to a
 * number of lines, the other showing the TLDR with marks and a mouse selection; each measures and
 * paints through the same layout routine, so the height it reports fits what it draws. The header
 * item rebuilds the details and the inside of the box at each setTranscript, choosing one of four
 * states, but keeps a single TldrText across rebuilds. That widget's text and marks are set on it
 * separately, the text first, since a new text drops the marks.
 */
#include "library/reader_header.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLine>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <fmt/format.h>

#include "library/reader_icons.h"
#include "model/app_model.h"
#include "text/format.h"
#include "text/languages.h"
#include "text/model_choice.h"
#include "ui/icons.h"
#include "ui/pieces.h"
#include "ui/widgets.h"

namespace velmora {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

DateTime local_now() {
  // The UTC offset is the one in force at this moment, for instance 3600 in a zone one hour ahead,
  // so the result reads as local time.
  const QDateTime now = QDateTime::currentDateTime();
  return DateTime::from_unix(now.toSecsSinceEpoch(), 0, now.offsetFromUtc());
}

QLabel* small_bold(const QString& text, QWidget* parent) { return ui::heading(text, 0.875, 600, parent); }

QLabel* icon_label(const QString& name, const QColor& color, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setPixmap(ui::icon_pixmap(name, 16, color));
  l->setFixedSize(16, 16);
  return l;
}

}  // namespace

// ---- WrapLabel ----

WrapLabel::WrapLabel(int max_lines, QWidget* parent) : QLabel(parent), max_lines_(max_lines) {
  setTextFormat(Qt::PlainText);
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Makes a layout ask heightForWidth, so the label gets taller as its column gets narrower.
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

void WrapLabel::setFullText(const QString& text) {
  // Titles, models and job lines come from outside: shown as plain text only.
  const QString shown = ui::shown_text(text);
  setText(shown);
  setToolTip(elided() ? ui::plain_tip(shown) : QString());
  updateGeometry();
  update();
}

double WrapLabel::lineHeight() const { return QFontMetricsF(font()).lineSpacing(); }

// Breaks the text into the lines to show at this width, and sets `cut` when the last one had to be
// shortened. Painting, measuring and the tooltip all go through here, so they agree on the breaks.
// An empty text gives no lines at all.
QStringList WrapLabel::linesAt(int width, bool* cut) const {
  QStringList out;
  if (cut) *cut = false;
  const QString t = text();
  if (t.isEmpty()) return out;
  const double w = std::max(8, width);
  // A long label is at most a few hundred characters; the layout stops at
  // the last line shown.
  QTextLayout layout(t, font());
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(w);
    // The last line allowed takes all the text that is left and elides it, instead of the part
    // that wrapping would give it. With a limit of 3 this happens when two lines are already out;
    // a limit of 0 never gets here, so the text wraps without end.
    if (max_lines_ > 0 && out.size() + 1 == max_lines_) {
      const QString rest = t.mid(line.textStart());
      const QString shown = QFontMetricsF(font()).elidedText(rest, Qt::ElideRight, w);
      if (shown != rest && cut) *cut = true;
      out << shown;
      break;
    }
    out << t.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  // A wrapped line keeps the space it broke at, which would shift centred or right-aligned text.
  for (QString& l : out)
    if (l.endsWith(QLatin1Char(' '))) l.chop(1);
  return out;
}

bool WrapLabel::elided() const {
  bool cut = false;
  linesAt(width() > 0 ? width() : sizeHint().width(), &cut);
  return cut;
}

int WrapLabel::heightForWidth(int width) const {
  const auto m = contentsMargins();
  // Counts at least one line, so an empty label still holds its place. Three lines of 18.4 px make
  // 55.2, rounded up to 56 before the margins are added.
  const int lines = std::max<int>(1, static_cast<int>(linesAt(width - m.left() - m.right()).size()));
  return static_cast<int>(std::ceil(lines * lineHeight())) + m.top() + m.bottom();
}

QSize WrapLabel::sizeHint() const {
  // The width of the text on one line, with 2 px to spare so that rounding does not force a wrap.
  // Past 700 px the hint stops growing in width and grows in height: a text of 1200 px asks for
  // 700 and the height of its wrapped lines.
  const int w = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 2;
  return {std::min(w, 700), heightForWidth(std::min(w, 700))};
}

QSize WrapLabel::minimumSizeHint() const {
  return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("…")) * 4, static_cast<int>(std::ceil(lineHeight()))};
}

void WrapLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(foregroundRole()));
  const QRect r = contentsRect();
  const double lh = lineHeight();
  const QStringList lines = linesAt(r.width());
  const int flags = static_cast<int>((alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter) | Qt::TextSingleLine;
  // A label taller than its lines (beside a button in a row) keeps them
  // where QLabel would: centred unless aligned otherwise.
  const double spare = std::max(0.0, r.height() - lines.size() * lh);
  double top = r.top();
  if (alignment() & Qt::AlignBottom) {
    top += spare;
  } else if (alignment() & Qt::AlignVCenter) {
    top += spare / 2;
  }
  for (int i = 0; i < lines.size(); ++i) p.drawText(QRectF(r.left(), top + i * lh, r.width(), lh), flags, lines[i]);
}

void WrapLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // Whether the text is cut depends on the width, so the tooltip holding the full text comes and
  // goes with it.
  setToolTip(elided() ? ui::plain_tip(text()) : QString());
}

void WrapLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) updateGeometry();
}

// ---- TldrText ----

TldrText::TldrText(QWidget* parent) : QWidget(parent) {
  setObjectName("tldr-text");
  setCursor(Qt::IBeamCursor);
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

void TldrText::setText(const QString& text) {
  // Selection and marks are offsets into the old text and must go with it. The width of -1 matches
  // no real one, so shown() lays the new text out at its next call.
  sel_a_ = sel_b_ = 0;
  text_ = text;
  utf8_ = text.toStdString();
  shown_width_ = -1;
  ranges_.clear();
  updateGeometry();
  update();
}

// Takes marks as byte ranges of the UTF-8 text and keeps them as the UTF-16 ranges that the layout
// uses. A mark that ends past the text gives false with the reason in `why`, and the marks shown
// before stay, because the new list replaces them only once every mark has passed.
bool TldrText::setMarks(const std::vector<readerview::TldrMark>& marks, const QColor& mark, const QColor& current,
                        QString* why) {
  QVector<QTextLayout::FormatRange> out;
  for (const auto& m : marks) {
    if (m.start + m.length > utf8_.size()) {
      if (why) *why = QStringLiteral("range %1..%2 is outside the text").arg(m.start).arg(m.start + m.length);
      return false;
    }
    QTextLayout::FormatRange r;
    // The offset is the UTF-16 length of the bytes before the mark. In "né x" the x is byte 4,
    // since é takes two bytes, but character 3.
    r.start = static_cast<int>(QString::fromUtf8(utf8_.data(), static_cast<qsizetype>(m.start)).size());
    r.length = static_cast<int>(QString::fromUtf8(utf8_.data() + m.start, static_cast<qsizetype>(m.length)).size());
    r.format.setBackground(m.current ? current : mark);
    out.push_back(r);
  }
  const bool had = !ranges_.isEmpty();
  ranges_ = out;
  if (had || !ranges_.isEmpty()) update();
  return true;
}

// Lays the text out in the given layout and returns the total height. The caller passes the
// layout, so heightForWidth can try any width on a temporary one without touching the one being
// shown.
double TldrText::layoutAt(QTextLayout& layout, double width) const {
  // Line breaks as line separators: the same length, so the marks keep
  // their offsets.
  QString shown = text_;
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  layout.setText(shown);
  layout.setFont(font());
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  const double lh = QFontMetricsF(font()).height() * 1.45;
  double y = 0;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(10.0, width));
    line.setPosition(QPointF(0, y + (lh - line.height()) / 2));
    y += lh;
  }
  layout.endLayout();
  return y;
}

int TldrText::heightForWidth(int width) const {
  QTextLayout layout;
  return static_cast<int>(std::ceil(layoutAt(layout, width)));
}

QSize TldrText::sizeHint() const { return QSize(400, heightForWidth(400)); }

const QTextLayout& TldrText::shown() const {
  // The layout is kept between paints and mouse moves and rebuilt only when the width or the font
  // differs from the last build; setText forces a rebuild by resetting the width.
  if (shown_width_ != width() || shown_font_ != font()) {
    shown_.setCacheEnabled(true);
    layoutAt(shown_, width());
    shown_width_ = width();
    shown_font_ = font();
  }
  return shown_;
}

void TldrText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QTextLayout& layout = shown();
  p.setPen(palette().color(QPalette::WindowText));
  QVector<QTextLayout::FormatRange> ranges = ranges_;
  // Added last, so that the selection is drawn over the marks it overlaps.
  if (hasSelection()) {
    QTextLayout::FormatRange r;
    r.start = std::min(sel_a_, sel_b_);
    r.length = std::abs(sel_b_ - sel_a_);
    r.format.setBackground(QApplication::palette().color(QPalette::Highlight));
    r.format.setForeground(QApplication::palette().color(QPalette::HighlightedText));
    ranges.push_back(r);
  }
  layout.draw(&p, QPointF(0, 0), ranges);
}

// Gives the text position nearest to a point. The gap between two lines counts as the lower one; a
// point above the text falls on the first line and a point below it on the last, so a drag that
// leaves the widget still selects.
int TldrText::cursorAt(const QPointF& pt) const {
  const QTextLayout& layout = shown();
  for (int k = 0; k < layout.lineCount(); ++k) {
    QTextLine line = layout.lineAt(k);
    const QRectF r = line.rect();
    if (pt.y() < r.bottom() || k + 1 == layout.lineCount()) return line.xToCursor(pt.x());
  }
  return 0;
}

void TldrText::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  // sel_a_ stays where the press was and sel_b_ follows the drag. Dragging backwards leaves sel_b_
  // the smaller, which is why readers of the selection take the minimum and the absolute
  // difference.
  sel_a_ = sel_b_ = cursorAt(e->position());
  emit selectionStarted();
  update();
}

void TldrText::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) return;
  sel_b_ = cursorAt(e->position());
  update();
}

void TldrText::mouseDoubleClickEvent(QMouseEvent* e) {
  const int c = cursorAt(e->position());
  // Grows the selection both ways over letters and digits. A double click between two other
  // characters leaves both ends equal, which is an empty selection.
  int a = c, b = c;
  while (a > 0 && text_[a - 1].isLetterOrNumber()) --a;
  while (b < text_.size() && text_[b].isLetterOrNumber()) ++b;
  sel_a_ = a;
  sel_b_ = b;
  update();
}

// Taken from text_ and not from the layout, so line breaks come out as newlines and not as the
// separators put in for display.
QString TldrText::selectedText() const { return text_.mid(std::min(sel_a_, sel_b_), std::abs(sel_b_ - sel_a_)); }

void TldrText::clearSelection() {
  if (!hasSelection()) return;
  sel_a_ = sel_b_ = 0;
  update();
}

// ---- ReaderHeaderItem ----

ReaderHeaderItem::ReaderHeaderItem(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("reader-header");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, ui::rem_px(2), 0, ui::rem_px(1.5));
  v->setSpacing(ui::rem_px(0.75));
  title_ = new WrapLabel(3, this);
  title_->setObjectName("reader-title");
  v->addWidget(title_);
  auto* meta = new QWidget(this);
  meta_ = new QVBoxLayout(meta);
  meta_->setContentsMargins(0, 0, 0, 0);
  meta_->setSpacing(2);
  v->addWidget(meta);
  box_ = new QWidget(this);
  box_->setObjectName("tldr-box");
  box_->setAttribute(Qt::WA_StyledBackground, true);
  box_layout_ = new QVBoxLayout(box_);
  const int pad = ui::rem_px(1);
  box_layout_->setContentsMargins(pad, pad, pad, pad);
  box_layout_->setSpacing(ui::rem_px(0.5));
  v->addSpacing(ui::rem_px(0.75) - v->spacing() > 0 ? ui::rem_px(0.75) - v->spacing() : 0);
  v->addWidget(box_);
  tldr_text_ = new TldrText(box_);
  no_text_ = ui::muted("This transcript has no text.", this);
  no_text_->setObjectName("no-text");
  v->addWidget(no_text_);
  v->addStretch(1);
}

// Leaves the height to the layout, which adds up the wrapped labels, spacing and margins at this
// width.
int ReaderHeaderItem::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

// Empties the box for a new state and leaves a fresh content_ with its layout cl_ to fill. It must
// run before anything is added to either.
void ReaderHeaderItem::clearBox() {
  tldr_text_->hide();
  // In the state that shows the TLDR this widget is a child of content_. Moving it back to the box
  // keeps it from being deleted together with the old content.
  tldr_text_->setParent(box_);
  if (content_) {
    // The click that got here may come from a button inside.
    box_layout_->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget(box_);
  cl_ = new QVBoxLayout(content_);
  cl_->setContentsMargins(0, 0, 0, 0);
  cl_->setSpacing(ui::rem_px(0.5));
  box_layout_->addWidget(content_);
}

void ReaderHeaderItem::setTranscript(const TranscriptView& view, const Job* job,
                                     const std::optional<Settings>& settings, const std::vector<ToolStatus>& tools,
                                     double size) {
  const QPalette pal = QApplication::palette();
  QFont tf(QStringLiteral("Noto Serif"));
  tf.setStyleHint(QFont::Serif);
  // The title scales with the reader's text size: 18 gives 30.6, rounded to 31 px.
  tf.setPixelSize(static_cast<int>(std::lround(1.7 * size)));
  tf.setWeight(QFont::DemiBold);
  title_->setFont(tf);
  title_->setFullText(view.title.empty() ? QStringLiteral("Untitled") : ui::shown(view.title));

  // Taking an item out of a layout hands over the item but not its widget, so each is disposed of
  // by itself.
  while (QLayoutItem* item = meta_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  const QStringList lines = qs(transcript_header(view, local_now())).split('\n');
  for (const QString& line : lines) {
    auto* l = new WrapLabel(2, meta_->parentWidget());
    ui::set_font_rem(l, 0.875);
    ui::keep_muted(l);
    l->setFullText(line);
    meta_->addWidget(l);
  }

  clearBox();
  const QColor border = pal.color(QPalette::Mid);
  box_->setStyleSheet(QStringLiteral("#tldr-box { border: 1px solid %1; border-radius: %2px; background: %3; }")
                          .arg(border.name(QColor::HexArgb))
                          .arg(ui::rem_px(0.75))
                          .arg(pal.color(QPalette::AlternateBase).name(QColor::HexArgb)));
  const QColor primary = pal.color(QPalette::Highlight);
  // The order of the cases is their priority. A job that waits for an answer about its context
  // comes first, then a job at work, which hides a TLDR that already exists, then that TLDR, and
  // last the offer to generate one.
  if (job && job->contextRequest) {
    state_ = TldrBlockState::Prompt;
    const std::string model = model_choice_label(job->settings.tldrModel);
    auto* q = new WrapLabel(0, content_);
    q->setFullText(qs(fmt::format("Reload {} with {} tokens instead of {}?", model, job->contextRequest->requested,
                                  job->contextRequest->current)));
    cl_->addWidget(q);
    auto* why = ui::caption(
        "Reloading uses more memory and may affect other apps. Without a choice, this job continues with the "
        "current context after 30 seconds.",
        content_);
    cl_->addWidget(why);
    auto* row = new QHBoxLayout;
    auto* keep = new QPushButton("Keep", content_);
    keep->setObjectName("keep-context");
    auto* reload = new QPushButton("Reload", content_);
    reload->setObjectName("reload-context");
    // The click comes long after this call, so the handlers keep the job's id and not the pointer
    // to the job.
    const std::int64_t id = job->id;
    AppModel* m = model_;
    connect(keep, &QPushButton::clicked, this, [m, id] {
      if (m) m->answer_context(id, false);
    });
    connect(reload, &QPushButton::clicked, this, [m, id] {
      if (m) m->answer_context(id, true);
    });
    row->addStretch(1);
    row->addWidget(keep);
    row->addWidget(reload);
    cl_->addLayout(row);
  } else if (job) {
    state_ = TldrBlockState::Writing;
    auto* row = new QHBoxLayout;
    row->setSpacing(ui::rem_px(0.5));
    row->addWidget(icon_label("sparkles", primary, content_));
    const std::string label = model_choice_label(job->settings.tldrModel);
    const std::string text =
        job->line.empty() ? fmt::format("Writing the TLDR with {}…", label) : fmt::format("{} · {}…", label, job->line);
    auto* l = new WrapLabel(2, content_);
    l->setObjectName("tldr-writing");
    l->setFullText(qs(text));
    row->addWidget(l, 1);
    cl_->addLayout(row);
    for (double share : {1.0, 0.8, 0.6}) cl_->addWidget(new ui::SkeletonBar(0.75, share, 0.375, 0.35, content_));
  } else if (!view.tldr.empty()) {
    state_ = TldrBlockState::Present;
    auto* row = new QHBoxLayout;
    row->setSpacing(ui::rem_px(0.5));
    row->addWidget(icon_label("sparkles", primary, content_));
    row->addWidget(small_bold("TLDR", content_));
    auto* by = new WrapLabel(1, content_);
    by->setObjectName("tldr-by");
    ui::set_font_rem(by, 0.75);
    ui::keep_muted(by);
    by->setFullText(qs(fmt::format("by {}", model_choice_label(view.tldrModel))));
    row->addWidget(by, 1);
    auto* copy = new QPushButton(content_);
    copy->setObjectName("copy-tldr");
    copy->setIcon(reader_icon("copy"));
    copy->setToolTip("Copy TLDR");
    copy->setFlat(true);
    connect(copy, &QPushButton::clicked, this, &ReaderHeaderItem::copyTldr);
    row->addWidget(copy);
    cl_->addLayout(row);
    QFont f = font();
    f.setPixelSize(ui::rem_px(0.95));
    tldr_text_->setFont(f);
    tldr_text_->show();
    // Adding it to this layout makes content_ its parent, until clearBox takes it back.
    cl_->addWidget(tldr_text_);
  } else {
    state_ = TldrBlockState::None;
    auto* row = new QHBoxLayout;
    row->setSpacing(ui::rem_px(0.75));
    row->addWidget(icon_label("sparkles", ui::muted_color(), content_), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->addWidget(small_bold("No TLDR yet", content_));
    const std::string model = settings ? settings->tldrModel : std::string();
    auto* note = new WrapLabel(0, content_);
    ui::set_font_rem(note, 0.875);
    ui::keep_muted(note);
    // The note and the state of the button below are worked out from the same model and tools, so
    // they must be given the same values.
    note->setFullText(qs(provider_note(model, tools)));
    col->addWidget(note);
    row->addLayout(col, 1);
    auto* gen = new QPushButton("Generate TLDR", content_);
    gen->setObjectName("generate-tldr");
    gen->setEnabled(readerview::can_generate_tldr(model, tools));
    connect(gen, &QPushButton::clicked, this, &ReaderHeaderItem::generateTldr);
    row->addWidget(gen, 0, Qt::AlignVCenter);
    cl_->addLayout(row);
  }
  // Depends on the paragraphs alone, so it can appear under any state of the box.
  no_text_->setVisible(view.paragraphs.empty());
  // Shown now rather than on the next turn of the event loop, so that the
  // body measures the item with its new content.
  for (QWidget* w : content_->findChildren<QWidget*>()) w->setVisible(true);
  content_->setVisible(true);
  for (QWidget* w : meta_->parentWidget()->findChildren<QWidget*>()) w->setVisible(true);
  layout()->activate();
}

}  // namespace velmora
