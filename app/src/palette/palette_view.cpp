/*
 * Runs the command palette from opening to the chosen action. PaletteState stays on the workspace
 * with the query and the transcript index; open_palette starts a read of the index, clears the
 * query and puts a PaletteCard in the dialog layer. Each edit and each new index goes through
 * PaletteCard::refresh, which has the groups rebuilt and hands them to PaletteListModel, whose
 * flat rows PaletteDelegate paints. Enter or a click maps the row back to its group and item,
 * closes the card and passes the choice to palette_confirm.
 */
#include "palette/palette_view.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include "actions/dispatch.h"
#include "actions/key_filter.h"
#include "client/replies.h"
#include "library/texts.h"
#include "model/app_model.h"
#include "palette/theme_names.h"
#include "base/prefs_store.h"
#include "prefs/themes.h"
#include "themes/kit_themes.h"
#include "ui/icons.h"
#include "ui/pieces.h"
#include "workspace/keymap.h"
#include "workspace/pages.h"
#include "workspace/workspace.h"

namespace velmora {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The command table names icons by role; where the icon set has no file of
// that name, a near one stands in.
QString icon_file(const QString& name) {
  // The icon set is asked first, so undo-2 turns into rotate-ccw only while the set has no undo-2
  // of its own. A name found in neither place comes back unchanged, and paint then skips the icon
  // if its pixmap is null.
  if (!ui::icon_path(name).isEmpty()) return name;
  static const QHash<QString, QString> kNear{
      {"file-text", "scroll-text"},
      {"search", "text-search"},
      {"copy", "copy-check"},
      {"external-link", "link"},
      {"undo-2", "rotate-ccw"},
      {"refresh-cw", "rotate-ccw"},
      {"delete", "trash"},
      {"close", "x"},
      {"minus", "x"},
  };
  return kNear.value(name, name);
}

// Looked up again at each call, so a change of theme or of light and dark shows at the next paint.
QColor mark_colour() {
  const Family& family = current_family(current_prefs().theme);
  return to_qcolor(family.tokens(theme_is_dark()).mark);
}

// True only when the Library page is showing and its reader holds a transcript. The page's
// interface and its reader can each be null, which counts as no transcript.
bool transcript_open(Workspace* ws) {
  if (ws->page() != Workspace::Page::Library) return false;
  LibraryPageApi* lib = ws->libraryApi();
  ReaderApi* reader = lib ? lib->reader() : nullptr;
  return reader && reader->hasTranscript();
}

}  // namespace

// ---- state ----

PaletteState* PaletteState::of(Workspace* workspace) {
  // The state is found by object name among the workspace's direct children and created on the
  // first call, so later calls share one query and index. The name must stay the same as the one
  // the constructor sets, or each call would make a new state.
  if (auto* s = workspace->findChild<PaletteState*>("palette-state", Qt::FindDirectChildrenOnly)) return s;
  return new PaletteState(workspace);
}

// The workspace is the parent and owns the state. A library change only marks the kept index here;
// the read waits for the next open_palette.
PaletteState::PaletteState(Workspace* workspace) : QObject(workspace) {
  setObjectName("palette-state");
  if (AppModel* model = workspace->model())
    connect(model, &AppModel::libraryChanged, this, [this] { freshness.changed(); });
}

// The swap is queued even for a caller on the same thread, so an open card never rebuilds its rows
// inside the reader's callback. Lists are installed in the order they were published, so a full
// list replaces an early partial one.
void PaletteState::publish(std::shared_ptr<const std::vector<IndexEntry>> list) {
  QPointer<PaletteState> state(this);
  QMetaObject::invokeMethod(
      this,
      [state, list = std::move(list)] {
        if (!state) return;
        state->index = list;
        emit state->indexChanged();
      },
      Qt::QueuedConnection);
}

void PaletteState::refreshIndex(const std::shared_ptr<Client>& client) {
  // Opening the palette again with a fresh index stops here and costs no request.
  if (!freshness.should_read(client)) return;
  // The number names this read. Both callbacks compare it with the current one, so batches of two
  // overlapping reads can't end up in one list.
  const std::uint64_t read = freshness.begin(client);
  auto gathered = std::make_shared<std::vector<IndexEntry>>();
  QPointer<PaletteState> state(this);
  palette::read_index(
      client,
      [state, read, gathered](std::vector<IndexEntry> entries) {
        // A closed window or a newer read drops the rest.
        if (!state || !state->freshness.is_current(read)) return false;
        // Taken before the insert, as the list is never empty after a batch with entries. With
        // batches of 0, 50 and 50 entries and no kept index, the second batch still counts as
        // first: its 50 show early, and all 100 follow at the end. The early list is a copy
        // because gathered goes on growing.
        const bool first = gathered->empty();
        gathered->insert(gathered->end(), std::make_move_iterator(entries.begin()),
                         std::make_move_iterator(entries.end()));
        // With nothing kept yet, the newest transcripts show at once.
        if (first && state->index->empty() && !gathered->empty())
          state->publish(std::make_shared<const std::vector<IndexEntry>>(*gathered));
        return true;
      },
      [state, read, gathered](std::optional<CallError> error) {
        if (!state || !state->freshness.is_current(read)) return;
        // Recorded before the error is looked at, so that a failed read is also reported to
        // freshness and a later opening can try again.
        state->freshness.finished(read, !error);
        // A failure or an unreadable answer keeps the previous list.
        if (error) return;
        // Moving is fine here, unlike in the batch callback, because the read is over and nothing
        // is appended any more.
        state->publish(std::make_shared<const std::vector<IndexEntry>>(std::move(*gathered)));
      });
}

// ---- list model ----

PaletteListModel::PaletteListModel(QObject* parent) : QAbstractListModel(parent) {}

// Flattens the groups into rows: groups with 2 and 1 items give header, item, item, header, item,
// so five rows. Rows refer to groups_ by position, so both must change inside the same reset. The
// reset also clears the view's current index, which is why refresh selects a row afterwards.
void PaletteListModel::setGroups(std::vector<palette::Group> groups) {
  beginResetModel();
  groups_ = std::move(groups);
  rows_.clear();
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    rows_.push_back({g, std::nullopt});
    for (std::size_t i = 0; i < groups_[g].items.size(); ++i) rows_.push_back({g, i});
  }
  endResetModel();
}

// The list is flat, so a valid parent has no children, as Qt expects of a list model.
int PaletteListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PaletteListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& r = rows_[static_cast<std::size_t>(index.row())];
  const palette::Group& g = groups_[r.group];
  // A header answers for its title and kind only; the other roles give an empty value, so a view
  // asking for a tip or icon gets none.
  if (!r.item) {
    if (role == Qt::DisplayRole) return qs(g.title);
    if (role == KindRole) return Header;
    return {};
  }
  const palette::Item& item = g.items[*r.item];
  switch (role) {
    case Qt::DisplayRole: return ui::shown(item.title);
    case Qt::ToolTipRole: return item.transcript ? ui::plain_tip(item.title) : QVariant();
    case KindRole: return item.transcript ? Transcript : Command;
    case SubtitleRole: return ui::shown(item.subtitle);
    case IconRole: return qs(item.icon);
    case KeysRole: return qs(item.keys);
    case MarksRole: {
      // Start and length pairs in UTF-16 units of the title.
      std::vector<std::pair<std::size_t, std::size_t>> bytes;
      // Highlights count bytes, while Qt counts UTF-16 units. In "é the" the word "the" is bytes 3
      // to 6 but starts at unit 2 with length 3, because é takes two bytes and one unit.
      for (const MatchRange& m : item.highlights) bytes.emplace_back(m.start, m.end);
      QVariantList out;
      std::vector<library::Utf16Range> ranges = library::utf16_ranges(item.title, bytes);
      // The display role returns the shown form of the title, so the ranges go through the
      // matching call before they are handed out.
      ui::shown_marked(item.title, ranges);
      // A QPoint serves as a pair that fits in a QVariant: x is the start and y the length. paint
      // reads them back the same way.
      for (const library::Utf16Range& r : ranges) out << QVariant(QPoint(r.start, r.length));
      return out;
    }
    default: return {};
  }
}

Qt::ItemFlags PaletteListModel::flags(const QModelIndex& index) const {
  // Without flags a header can't be selected or made current by the view.
  if (!isItem(index.row())) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool PaletteListModel::isItem(int row) const {
  // The bounds check also covers -1, the row of an invalid index, so callers may pass whatever row
  // the view reports.
  return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[static_cast<std::size_t>(row)].item.has_value();
}

std::optional<std::pair<std::size_t, std::size_t>> PaletteListModel::position(int row) const {
  if (!isItem(row)) return std::nullopt;
  const Row& r = rows_[static_cast<std::size_t>(row)];
  return std::make_pair(r.group, *r.item);
}

int PaletteListModel::firstItemRow() const {
  // Usually row 1, since row 0 is the first group's header. A leading group without items moves it
  // on: header, header, item gives 2. The result is -1 when there are no items, and callers must
  // test for that.
  for (int r = 0; r < rowCount(); ++r)
    if (isItem(r)) return r;
  return -1;
}

// ---- delegate ----

QSize PaletteDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Must agree with the layout in paint, which centres one line or stacks two in the given height.
  // The differing heights are also why the list can't use uniform item sizes.
  switch (index.data(PaletteListModel::KindRole).toInt()) {
    case PaletteListModel::Header: return {option.rect.width(), kHeaderHeight};
    case PaletteListModel::Transcript: return {option.rect.width(), kTranscriptHeight};
    default: return {option.rect.width(), kCommandHeight};
  }
}

void PaletteDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  const QPalette& pal = option.palette;
  const QRect r = option.rect;
  // Marked titles may be laid out wider than their space, so the clip keeps them from running into
  // the neighbouring rows.
  p->setClipRect(r);
  const int kind = index.data(PaletteListModel::KindRole).toInt();
  QFont base = option.font;
  base.setPixelSize(ui::rem_px(0.875));
  if (kind == PaletteListModel::Header) {
    QFont f = base;
    f.setPixelSize(ui::rem_px(0.75));
    f.setWeight(QFont::DemiBold);
    p->setFont(f);
    p->setPen(ui::muted_color());
    p->drawText(r.adjusted(12, 6, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    // This branch returns early and needs its own restore to match the save above.
    p->restore();
    return;
  }
  const bool selected = option.state & QStyle::State_Selected;
  if (selected) {
    QColor bg = pal.color(QPalette::Highlight);
    bg.setAlpha(40);
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(bg);
    p->drawRoundedRect(r.adjusted(4, 1, -4, -1), 6, 6);
  }
  const QColor fg = pal.color(QPalette::Text);
  const int icon_size = 16;
  QPixmap icon = ui::icon_pixmap(icon_file(index.data(PaletteListModel::IconRole).toString()), icon_size, fg);
  int x = r.left() + 14;
  const bool transcript = kind == PaletteListModel::Transcript;
  // A transcript without a subtitle is laid out as one line, with icon and title centred in its
  // taller row.
  const bool two_lines = transcript && !index.data(PaletteListModel::SubtitleRole).toString().isEmpty();
  const int icon_y = two_lines ? r.top() + 9 : r.top() + (r.height() - icon_size) / 2;
  if (!icon.isNull()) p->drawPixmap(x, icon_y, icon);
  x += icon_size + 10;

  // Key caps at the end, right to left.
  int right = r.right() - 12;
  const QString keys = index.data(PaletteListModel::KeysRole).toString();
  if (!keys.isEmpty()) {
    QStringList caps;
    // Keys that don't parse as a keystroke are still shown, as one cap holding the whole text.
    if (auto k = workspace::parse_keystroke(keys.toStdString())) {
      for (const std::string& c : workspace::keystroke_caps(*k)) caps << qs(c);
    } else {
      caps << keys;
    }
    QFont f = base;
    f.setPixelSize(ui::rem_px(0.6875));
    f.setWeight(QFont::Medium);
    p->setFont(f);
    QFontMetrics fm(f);
    const int h = fm.height() + 4;
    const int y = r.top() + (r.height() - h) / 2;
    p->setRenderHint(QPainter::Antialiasing);
    // Drawn from the last cap to the first, since only the right edge is known. Each cap is at
    // least as wide as it is high, so a single letter gets a square, and right moves on by the
    // width plus a gap of 3.
    for (auto it = caps.crbegin(); it != caps.crend(); ++it) {
      const int w = qMax(fm.horizontalAdvance(*it) + 8, h);
      QRect cap(right - w, y, w, h);
      p->setPen(ui::muted_color());
      p->setBrush(Qt::NoBrush);
      p->drawRoundedRect(QRectF(cap).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
      p->setPen(fg);
      p->drawText(cap, Qt::AlignCenter, *it);
      right -= w + 3;
    }
    right -= 8;
  }

  QFontMetrics bm(base);
  // What is left between the icon and the caps. For a row 600 wide at left 0 without keys, x is 40
  // and right is 587, which leaves 547. Wide caps could make it negative, hence the floor of 0.
  const int text_w = qMax(0, right - x);
  p->setFont(base);
  p->setPen(fg);
  const QString full = index.data().toString();
  const QString title = bm.elidedText(full, Qt::ElideRight, text_w);
  const QVariantList marks = index.data(PaletteListModel::MarksRole).toList();
  const QString subtitle = index.data(PaletteListModel::SubtitleRole).toString();
  const bool one_line = !transcript || subtitle.isEmpty();
  const int title_top = one_line ? r.top() + (r.height() - bm.height()) / 2 : r.top() + 6;
  if (marks.isEmpty()) {
    p->drawText(QRect(x, title_top, text_w, bm.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
  } else {
    // Matched words on the theme's mark colour, at weight 600.
    const int limit = title == full ? int(full.size()) : qMax(0, int(title.size()) - 1);
    QList<QTextLayout::FormatRange> formats;
    for (const QVariant& v : marks) {
      const QPoint m = v.toPoint();
      if (m.x() >= limit) continue;
      QTextLayout::FormatRange f;
      f.start = m.x();
      f.length = qMin(m.y(), limit - m.x());
      f.format.setBackground(mark_colour());
      f.format.setFontWeight(QFont::DemiBold);
      formats << f;
    }
    QTextLayout layout(title, base);
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The title was elided for the base weight, and marked words are set bolder and wider. Only
    // one line is created, so without the extra width a last word could wrap and vanish.
    if (line.isValid()) line.setLineWidth(text_w + bm.maxWidth());
    layout.endLayout();
    layout.draw(p, QPointF(x, title_top));
  }
  if (!one_line) {
    QFont small = base;
    small.setPixelSize(ui::rem_px(0.75));
    QFontMetrics sm(small);
    p->setFont(small);
    p->setPen(ui::muted_color());
    const QString sub = sm.elidedText(subtitle, Qt::ElideRight, text_w);
    p->drawText(QRect(x, r.top() + 8 + bm.height(), text_w, sm.height()), Qt::AlignLeft | Qt::AlignVCenter, sub);
  }
  p->restore();
}

// ---- card ----

PaletteCard::PaletteCard(Workspace* workspace, QWidget* parent)
    : ui::DialogCard(QString(), "palette", 620, parent), workspace_(workspace) {
  setProperty(kKeyContextProperty, "Palette");
  if (auto* title = findChild<QLabel*>("dialog-title")) title->hide();
  layout()->setContentsMargins(10, 10, 10, 8);
  input_ = ui::palette_input(this);
  input_->setMinimumHeight(36);
  input_->setFrame(false);
  ui::set_font_rem(input_, 1.0);
  // The filter sees key presses before the line edit does, so eventFilter can take the arrow and
  // Enter keys while typing goes on as usual.
  input_->installEventFilter(this);
  // The layer focuses the card; the keys belong to the input.
  setFocusProxy(input_);
  body()->setSpacing(6);
  body()->addWidget(input_);
  body()->addWidget(ui::rule(this));

  model_ = new PaletteListModel(this);
  list_ = new QListView(this);
  list_->setObjectName("palette-list");
  list_->setModel(model_);
  list_->setItemDelegate(new PaletteDelegate(list_));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setUniformItemSizes(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // A click on a row leaves the focus in the input, so typing can continue.
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setFixedHeight(400);
  list_->viewport()->setAutoFillBackground(false);
  list_->setStyleSheet("QListView#palette-list { background: transparent; }");
  body()->addWidget(list_);
  body()->addWidget(ui::palette_footer(this));

  // textEdited is emitted for the user's edits and not for setText, so code that fills the input
  // must emit it too. The query is stored first because refresh reads it from the state, not from
  // the input.
  connect(input_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (workspace_) PaletteState::of(workspace_)->query = text.toStdString();
    refresh();
  });
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { confirmRow(i.row()); });
  if (workspace_) {
    connect(PaletteState::of(workspace_), &PaletteState::indexChanged, this, [this] { refresh(); });
  }
  // Fills the list at once from the kept index; a read still under way arrives later through
  // indexChanged.
  refresh();
}

void PaletteCard::refresh() {
  if (!workspace_) return;
  PaletteState* st = PaletteState::of(workspace_);
  palette::PaletteState in;
  in.query = st->query;
  // Borrowed, not shared: the state's own pointer keeps the list alive while the groups are built.
  in.index = st->index.get();
  in.transcript_open = transcript_open(workspace_);
  in.themes = theme_family_names();
  model_->setGroups(palette::palette_items(in));
  // The old selection is not carried over, neither after an edit nor when a new index arrives.
  // Scrolling to the top brings the header above the first item into view as well.
  const int first = model_->firstItemRow();
  if (first >= 0) {
    list_->setCurrentIndex(model_->index(first));
    list_->scrollToTop();
  }
}

// Steps over headers and counts items only. With header, item, item, header, item, one step down
// from row 2 lands on row 4, and one step up from row 1 finds no item and stays. A page step that
// runs out of rows stops at the last item it reached; there is no wrapping.
void PaletteCard::move(int step) {
  const int rows = model_->rowCount();
  if (rows == 0) return;
  int row = list_->currentIndex().isValid() ? list_->currentIndex().row() : -1;
  const int dir = step > 0 ? 1 : -1;
  int remaining = std::abs(step);
  int target = row;
  int r = row;
  while (remaining > 0) {
    r += dir;
    if (r < 0 || r >= rows) break;
    if (model_->isItem(r)) {
      target = r;
      --remaining;
    }
  }
  if (target >= 0 && target != row) {
    list_->setCurrentIndex(model_->index(target));
    list_->scrollTo(model_->index(target));
  }
}

bool PaletteCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_ && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // A page is counted in command rows: a viewport 400 high gives 400 / 36 = 11 items. It is at
    // least 1, so the page keys still move in a very low list.
    const int page = qMax(1, list_->viewport()->height() / PaletteDelegate::kCommandHeight);
    switch (k->key()) {
      case Qt::Key_Up: move(-1); return true;
      case Qt::Key_Down: move(+1); return true;
      case Qt::Key_PageUp: move(-page); return true;
      case Qt::Key_PageDown: move(+page); return true;
      case Qt::Key_Return:
      case Qt::Key_Enter: confirmCurrent(); return true;
      default: break;
    }
  }
  return ui::DialogCard::eventFilter(watched, event);
}

// With nothing selected the row is -1, which confirmRow ignores.
void PaletteCard::confirmCurrent() { confirmRow(list_->currentIndex().row()); }

void PaletteCard::confirmRow(int row) {
  auto pos = model_->position(row);
  if (!pos || !workspace_) return;
  // Resolved while the card is still open, because the groups belong to its model. From the close
  // on, only the local workspace pointer and choice are used, as the card may be going away.
  std::optional<palette::Choice> choice = palette::palette_choice_at(model_->groups(), pos->first, pos->second);
  if (!choice) return;
  QPointer<Workspace> ws = workspace_;
  // Closed first, so that the focus the choice gives is the one that stays.
  ws->dialogLayer()->close();
  palette_confirm(ws, *choice);
}

QStringList PaletteCard::groupTitles() const {
  QStringList out;
  for (const auto& g : model_->groups()) out << qs(g.title);
  return out;
}

QStringList PaletteCard::itemTitles() const {
  QStringList out;
  for (const auto& g : model_->groups())
    for (const auto& i : g.items) out << qs(i.title);
  return out;
}

// ---- opening and choosing ----

PaletteCard* open_palette_card(Workspace* workspace) {
  if (!workspace || !workspace->dialogLayer()) return nullptr;
  // The cast gives null when the layer shows another dialog or none.
  return qobject_cast<PaletteCard*>(workspace->dialogLayer()->current());
}

void open_palette(Workspace* ws) {
  if (!ws || !ws->dialogLayer() || ws->dialogLayer()->isOpen()) return;
  PaletteState* st = PaletteState::of(ws);
  AppModel* model = ws->model();
  // Without a model or client the palette still opens, with whatever index was kept.
  if (std::shared_ptr<Client> client = model ? model->request_client() : nullptr) st->refreshIndex(client);
  // Cleared before the card is made, because its constructor already builds the list from this
  // query and its input starts empty.
  st->query.clear();
  ws->dialogLayer()->open(new PaletteCard(ws));
}

void palette_confirm(Workspace* ws, const palette::Choice& choice) {
  if (!ws) return;
  // The branch is picked at compile time by the type of the choice. There is no final else, so a
  // new kind of choice without its own branch would compile and do nothing.
  std::visit(
      [ws](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, palette::AddLinks>) {
          // Only the Library page is left for Transcribe; on other pages the links are queued
          // without a change of page.
          if (ws->page() == Workspace::Page::Library) ws->setPage(Workspace::Page::Transcribe);
          if (AppModel* model = ws->model()) model->queue_add_inputs(c.inputs, "link");
        } else if constexpr (std::is_same_v<T, palette::OpenTranscript>) {
          ws->setPage(Workspace::Page::Library);
          if (LibraryPageApi* lib = ws->libraryApi()) lib->openTranscript(c.id);
        } else if constexpr (std::is_same_v<T, palette::SearchLibrary>) {
          ws->showWithTarget(Workspace::Target::LibrarySearch);
          if (LibraryPageApi* lib = ws->libraryApi()) lib->setSearchText(qs(c.text));
        } else if constexpr (std::is_same_v<T, palette::RunCommand>) {
          const palette::Command* cmd = palette::command_at(c.index);
          if (!cmd) return;
          if (!cmd->focus_reader) {
            // Focus goes to the workspace before the dispatch, so the action starts there and not
            // from a widget of the closed palette.
            ws->setFocus(Qt::OtherFocusReason);
            dispatch_action(cmd->action, ws);
            return;
          }
          ws->setPage(Workspace::Page::Library);
          LibraryPageApi* lib = ws->libraryApi();
          // The reader is known by its interface, so a cast finds the widget behind it. If there
          // is none, the library page takes the focus, and failing that the action is dispatched
          // from the workspace.
          QWidget* reader = lib ? dynamic_cast<QWidget*>(lib->reader()) : nullptr;
          QWidget* from = reader ? reader : ws->libraryPage();
          if (from) from->setFocus(Qt::OtherFocusReason);
          dispatch_action(cmd->action, from ? from : ws);
        } else if constexpr (std::is_same_v<T, palette::SetTheme>) {
          PrefsStore::instance().set_theme(c.name);
        } else if constexpr (std::is_same_v<T, palette::SetAppearance>) {
          const QString value = QString::fromUtf8(palette::appearance_value(c.mode).data());
          PrefsStore::instance().set_appearance_by_name(value.toStdString());
        }
      },
      choice);
}

}  // namespace velmora
