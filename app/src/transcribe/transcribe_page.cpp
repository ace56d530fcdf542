/*
 * Lays out the Transcribe page: an add area (files, links, choices for new transcripts, missing
 * tools) and the job queue, shown in one scrolling column or side by side depending on the
 * window's width. Both halves are built once and moved between the two layouts. Input goes out as
 * settings patches through patch_sink or as calls on the model. Changes come back as model
 * signals, which schedule one refresh() for the next turn of the event loop. refresh() redraws
 * from the model, puts the tab order right and schedules itself again while the queue still has
 * rows to make.
 */
#include "transcribe/transcribe_page.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "actions/dispatch.h"
#include "actions/key_filter.h"
#include "model/app_model.h"
#include "text/languages.h"
#include "themes/kit_themes.h"
#include "transcribe/page_pieces.h"
#include "transcribe/queue_panel.h"
#include "ui/icons.h"
#include "ui/pieces.h"
#include "ui/switch.h"
#include "workspace/workspace.h"

namespace velmora::transcribe {
namespace {

// Takes the bytes as UTF-8, as QString::fromStdString does.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Qt::UserRole itself holds the item's value, since addItem() stores its data there and findData()
// searches it. The hint therefore needs a role of its own.
constexpr int kHintRole = Qt::UserRole + 1;

// With a shortcut label of Ctrl+O, "Choose files" becomes "Choose files (Ctrl+O)"; an action with
// no label keeps the bare text. Both arguments go into one arg() call, so a percent sign in the
// text is not taken for a placeholder.
QString with_keys(const QString& text, ActionId action) {
  QString keys = workspace_shortcut_label(action);
  return keys.isEmpty() ? text : QString("%1 (%2)").arg(text, keys);
}

// Items with a quieter second line (the model's size and ratings).
class TwoLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Items without a hint are left to the stock delegate. For the others the style paints the row
  // with its text removed, so that background, selection and focus look native, and the two lines
  // are then drawn on top.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QString hint = index.data(kHintRole).toString();
    if (hint.isEmpty()) return QStyledItemDelegate::paint(p, option, index);
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    // initStyleOption() has just filled in the display text. Left there, the style would draw it
    // centred underneath the two lines painted below.
    o.text.clear();
    QStyle* style = o.widget ? o.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
    QRect r = o.rect.adjusted(8, 3, -8, -3);
    bool selected = o.state & QStyle::State_Selected;
    QColor fg = o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    p->save();
    p->setClipRect(o.rect);
    p->setPen(fg);
    p->setFont(o.font);
    QFontMetrics fm(o.font);
    p->drawText(QRect(r.left(), r.top(), r.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, r.width()));
    QFont small = o.font;
    small.setPixelSize(ui::rem_px(0.75));
    QFontMetrics sm(small);
    // The quiet colour is the row's own text colour at 150 of 255 alpha, about 59 percent, so it
    // stays readable on a selected row as well as on a plain one.
    QColor muted = fg;
    muted.setAlpha(150);
    p->setPen(muted);
    p->setFont(small);
    p->drawText(QRect(r.left(), r.top() + fm.height(), r.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                sm.elidedText(hint, Qt::ElideRight, r.width()));
    p->restore();
  }
  // Must leave room for what paint() draws. With line heights of 17 and 14 pixels the row is 17 +
  // 14 + 8 = 39 high; paint() starts 3 pixels down and ends at 34, which leaves 5 below the hint.
  // A change to the insets or fonts there has to be made here too.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(kHintRole).toString().isEmpty()) return s;
    QFont small = option.font;
    small.setPixelSize(ui::rem_px(0.75));
    return {s.width(), QFontMetrics(option.font).height() + QFontMetrics(small).height() + 8};
  }
};

// A searchable select: an editable combo whose completer matches anywhere.
QComboBox* searchable_select(const QString& id, const QString& placeholder, QWidget* parent) {
  // setEditable(true) has to come before the lineEdit() and completer() calls below, because a
  // combo that is not editable has neither and both would return null. NoInsert keeps a typed
  // search from being added as an item of its own.
  auto* c = new QComboBox(parent);
  c->setObjectName(id);
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->setMinimumWidth(190);
  c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A long model name must not widen the add area.
  c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  c->setMinimumContentsLength(8);
  c->setMaxVisibleItems(10);
  c->view()->setMaximumHeight(320);
  // Wide enough for a model's detail line.
  c->view()->setMinimumWidth(330);
  c->setItemDelegate(new TwoLineDelegate(c));
  if (!placeholder.isEmpty()) c->lineEdit()->setPlaceholderText(placeholder);
  c->completer()->setFilterMode(Qt::MatchContains);
  c->completer()->setCompletionMode(QCompleter::PopupCompletion);
  c->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  return c;
}

// Clearing drops the selection and the typed text, and the first item added to an empty combo
// becomes the current one. Callers therefore follow this with select_value(). The combo's signals
// are held back while the list is replaced.
void fill_select(QComboBox* c, const std::vector<SelectItem>& items) {
  QSignalBlocker block(c);
  c->clear();
  for (const SelectItem& item : items) {
    c->addItem(ui::shown(item.text), qs(item.value));
    int i = c->count() - 1;
    if (!item.hint.empty()) {
      c->setItemData(i, ui::shown(item.hint), kHintRole);
      c->setItemData(i, ui::plain_tip(item.hint), Qt::ToolTipRole);
    }
  }
}

// Looks the value up by item data, not by the shown text. findData() gives -1 for an unknown
// value, which is also the index of a select with nothing chosen, so the two match and nothing is
// done in that case.
void select_value(QComboBox* c, const std::string& value) {
  // Already there: any text being typed as a search is left alone.
  int i = c->findData(qs(value));
  if (i == c->currentIndex()) return;
  QSignalBlocker block(c);
  // No item for the value (no settings yet): the select shows nothing
  // rather than whichever item came first.
  c->setCurrentIndex(i);
  if (i < 0) c->setEditText(QString());
}

// The select shows the setting again once a search ends without a choice
// (typed text that names no item, Enter, the focus gone elsewhere).
void show_setting(QComboBox* c, const std::string& value) {
  select_value(c, value);
  const QString shown = c->currentIndex() >= 0 ? c->itemText(c->currentIndex()) : QString();
  if (c->currentText() != shown) {
    QSignalBlocker block(c);
    c->setEditText(shown);
  }
}

// labelled_row: a label (and hint) column at least 72 px wide, the control beside it.
QWidget* labelled_row(const QString& label, QLabel** hint_out, QWidget* control, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, ui::rem_px(0.375), 0, ui::rem_px(0.375));
  h->setSpacing(ui::rem_px(0.75));
  auto* left = new QVBoxLayout;
  left->setSpacing(1);
  QLabel* l = ui::plain_label(label, row);
  ui::set_font_rem(l, 0.875);
  l->setMinimumWidth(72);
  left->addWidget(l);
  if (hint_out) {
    QLabel* hint = ui::caption("", row);
    hint->setMinimumWidth(72);
    hint->setMaximumWidth(110);
    left->addWidget(hint);
    *hint_out = hint;
  }
  left->addStretch(1);
  h->addLayout(left, 0);
  control->setParent(row);
  h->addWidget(control, 1);
  return row;
}

// The returned widget's layout is always a QVBoxLayout; callers rely on that when they static_cast
// layout() to reach addLayout() and similar calls.
QWidget* column(QWidget* parent, int spacing) {
  auto* w = new QWidget(parent);
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(spacing);
  return w;
}

}  // namespace

// The order matters. The add area and the queue are made first, then the two containers, and only
// then does applyLayout() place the halves in one of them and run the first refresh, which touches
// widgets of both halves. A null model is tolerated: the handlers and the reads of settings,
// models and tools check for it.
TranscribePage::TranscribePage(AppModel* model, Workspace* workspace, QWidget* parent)
    : QWidget(parent), model_(model), workspace_(workspace) {
  setObjectName("transcribe-page");
  patch_sink = [this](const Patch& p) {
    if (model_) model_->change_settings(p);
  };

  // Made without a parent, so nothing owns it until applyLayout() inserts it into one of the two
  // columns.
  add_content_ = buildAddArea();
  RowHandlers handlers;
  handlers.run = [this](JobAction a, const Job& j, const std::optional<std::string>& spec) { runAction(a, j, spec); };
  handlers.toggle_details = [this](std::int64_t id) { toggleDetails(id); };
  handlers.cancel_running = [this](std::int64_t id) {
    if (model_) model_->cancel_job(id);
  };
  handlers.controls_changed = [this] { scheduleTabOrder(); };
  // The panel keeps the handlers by value, while its rows and card take a pointer to them. The
  // lambdas capture the page, whose child the panel is.
  queue_ = new QueuePanel(model_, std::move(handlers), this);

  modes_ = new QStackedLayout(this);
  modes_->setContentsMargins(0, 0, 0, 0);

  // Narrow: one scrolling column.
  stacked_ = new QScrollArea(this);
  stacked_->setObjectName("transcribe-stacked");
  stacked_->setWidgetResizable(true);
  stacked_->setFrameShape(QFrame::NoFrame);
  stacked_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll areas are no stops of their own (they would show no ring);
  // they follow the focus instead (revealFocus).
  stacked_->setFocusPolicy(Qt::NoFocus);
  auto* sc = new QWidget;
  stacked_column_ = new QVBoxLayout(sc);
  int rem = ui::rem_px(1.0);
  stacked_column_->setContentsMargins(rem, rem, rem, rem);
  stacked_column_->setSpacing(ui::rem_px(1.5));
  // The stretch stays last in each column, because applyLayout() inserts at the front. It takes up
  // the spare height, so short content sits at the top.
  stacked_column_->addStretch(1);
  stacked_->setWidget(sc);
  modes_->addWidget(stacked_);

  // Wide: the add area beside the queue.
  split_ = new QSplitter(Qt::Horizontal, this);
  split_->setObjectName("transcribe-split");
  split_->setChildrenCollapsible(false);
  split_->setHandleWidth(1);
  add_scroll_ = new QScrollArea(split_);
  add_scroll_->setObjectName("add-area");
  add_scroll_->setWidgetResizable(true);
  add_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  add_scroll_->setMinimumWidth(340);
  add_scroll_->setMaximumWidth(560);
  add_scroll_->setFrameShape(QFrame::NoFrame);
  add_scroll_->setFocusPolicy(Qt::NoFocus);
  // Palette roles, so that a change of theme reaches the panel too.
  add_scroll_->setStyleSheet(
      "QScrollArea#add-area { border: none; border-right: 1px solid palette(mid); background: palette(base); } "
      "QWidget#add-holder { background: palette(base); }");
  auto* ah = new QWidget;
  ah->setObjectName("add-holder");
  add_holder_ = new QVBoxLayout(ah);
  int pad = ui::rem_px(1.25);
  add_holder_->setContentsMargins(pad, pad, pad, pad);
  add_holder_->addStretch(1);
  add_scroll_->setWidget(ah);
  queue_scroll_ = new QScrollArea(split_);
  queue_scroll_->setObjectName("queue-scroll");
  queue_scroll_->setWidgetResizable(true);
  queue_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  queue_scroll_->setFrameShape(QFrame::NoFrame);
  queue_scroll_->setFocusPolicy(Qt::NoFocus);
  queue_scroll_->setMinimumWidth(100);
  auto* qh = new QWidget;
  queue_holder_ = new QVBoxLayout(qh);
  queue_holder_->setContentsMargins(pad, pad, pad, pad);
  queue_holder_->addStretch(1);
  queue_scroll_->setWidget(qh);
  split_->addWidget(add_scroll_);
  split_->addWidget(queue_scroll_);
  // Stretch 0 against 1: when the window grows, the extra width goes to the queue and the add area
  // keeps the width the user gave it, within its 340 to 560 pixels.
  split_->setStretchFactor(0, 0);
  split_->setStretchFactor(1, 1);
  split_->setSizes({400, 700});
  modes_->addWidget(split_);

  refresh_timer_.setSingleShot(true);
  refresh_timer_.setInterval(0);
  connect(&refresh_timer_, &QTimer::timeout, this, [this] {
    // A direct refresh(), from a click for instance, clears the flag while the timer may still be
    // running; the timeout then does nothing.
    if (!refresh_due_) return;
    refreshModelItems();
    refresh();
  });
  if (model_) {
    // A burst of engine events (hundreds of jobs added at once) makes one
    // refresh on the next turn of the event loop, not one per event.
    connect(model_, &AppModel::changed, this, &TranscribePage::scheduleRefresh);
    connect(model_, &AppModel::modelsChanged, this, &TranscribePage::scheduleRefresh);
    // The model notifies `changed` right after, which refreshes the rest.
    connect(model_, &AppModel::settingsChanged, this, &TranscribePage::syncChoices);
  }
  // focusChanged reports every focus move in the application, so revealFocus() sorts out those
  // that concern this page. The connection is kept for the destructor, which has to cut it by
  // hand.
  focus_watch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { revealFocus(now); });
  applyLayout();
  refreshModelItems();
  syncChoices();
  refresh();
}

// Deleting the children moves the focus, and the page must not hear of it
// once its own part is gone.
TranscribePage::~TranscribePage() { disconnect(focus_watch_); }

QWidget* TranscribePage::buildAddArea() {
  QWidget* area = column(nullptr, ui::rem_px(1.25));
  area->setObjectName("add-content");
  auto* v = static_cast<QVBoxLayout*>(area->layout());

  // The drop well.
  auto* well = new QFrame(area);
  well->setObjectName("drop-well");
  well->setStyleSheet("QFrame#drop-well { border: 1px dashed palette(mid); border-radius: 10px; }");
  auto* wv = new QVBoxLayout(well);
  wv->setContentsMargins(16, 18, 16, 18);
  wv->setSpacing(6);
  auto* well_icon = new QLabel(well);
  ui::keep_icon(well_icon, "import", 28, ui::muted_color);
  well_icon->setAlignment(Qt::AlignCenter);
  wv->addWidget(well_icon);
  QLabel* drop = ui::heading("Drop audio, video or transcript files", 0.875, 500, well);
  drop->setAlignment(Qt::AlignCenter);
  drop->setWordWrap(true);
  wv->addWidget(drop);
  QLabel* kinds = ui::caption(".md and .txt transcripts are imported as they are", well);
  kinds->setAlignment(Qt::AlignCenter);
  wv->addWidget(kinds);
  auto* choose = new QToolButton(well);
  choose_ = choose;
  choose->setObjectName("choose-files");
  show_focus_ring(choose);
  choose->setToolTip(with_keys("Choose files", ActionId::ChooseFiles));
  choose->setAccessibleName(QString::fromUtf8("Choose Files…"));
  {
    auto* ch = new QHBoxLayout(choose);
    ch->setContentsMargins(10, 4, 10, 4);
    ch->setSpacing(8);
    auto* icon = new QLabel(choose);
    ui::follow_appearance(icon, [icon] {
      icon->setPixmap(ui::icon_pixmap("folder-input", 16, QApplication::palette().color(QPalette::ButtonText)));
    });
    ch->addWidget(icon);
    ch->addWidget(ui::plain_label(QString::fromUtf8("Choose Files…"), choose));
    ch->addWidget(new ui::KeyHint("secondary-o", choose));
    // The label, icon and key hint sit in a layout inside the button, and QToolButton works out
    // its size hint from its own text and icon, which are unset here. Without this minimum the
    // button could be laid out too small for them.
    choose->setMinimumSize(ch->sizeHint());
  }
  connect(choose, &QToolButton::clicked, this, [choose] { dispatch_action(ActionId::ChooseFiles, choose); });
  auto* crow = new QHBoxLayout;
  crow->addStretch(1);
  crow->addWidget(choose);
  crow->addStretch(1);
  wv->addLayout(crow);
  v->addWidget(well);

  // Links.
  QWidget* links = column(area, ui::rem_px(0.5));
  links->setObjectName("links-block");
  auto* lh = new QHBoxLayout;
  lh->addWidget(ui::heading("Links", 0.875, 600, links));
  lh->addStretch(1);
  lh->addWidget(new ui::KeyHint("secondary-l", links));
  static_cast<QVBoxLayout*>(links->layout())->addLayout(lh);
  link_ = new QLineEdit(links);
  link_->setObjectName("link-entry");
  link_->setPlaceholderText("Paste one or more links");
  link_->installEventFilter(this);
  show_focus_ring(link_);
  // textEdited comes only from the user's typing and pasting, not from clear() or setText(). Code
  // that changes the entry itself has to call updateAddButton() afterwards, as addLinks() does.
  connect(link_, &QLineEdit::textEdited, this, [this] { updateAddButton(); });
  links->layout()->addWidget(link_);
  v->addWidget(links);

  add_ = new QPushButton("Add to Queue", area);
  add_->setObjectName("add-links");
  add_->setAutoDefault(false);
  add_->setToolTip(with_keys("Add to Queue", ActionId::FocusLink));
  add_->setEnabled(false);
  show_focus_ring(add_);
  connect(add_, &QPushButton::clicked, this, &TranscribePage::addLinks);
  v->addWidget(add_);

  v->addWidget(buildChoices(area));

  QWidget* missing_slot = column(area, 0);
  missing_holder_ = static_cast<QVBoxLayout*>(missing_slot->layout());
  v->addWidget(missing_slot);
  return area;
}

// The controls are made here once and filled later: refreshModelItems() brings the models,
// syncChoices() the selected values, and refreshChoices() enables the controls once settings
// exist.
QWidget* TranscribePage::buildChoices(QWidget* parent) {
  QWidget* section = column(parent, 0);
  section->setObjectName("new-transcripts");
  auto* v = static_cast<QVBoxLayout*>(section->layout());
  v->addWidget(ui::heading("New transcripts", 0.875, 600, section));
  v->addSpacing(ui::rem_px(0.25));
  loading_ = ui::muted(QString::fromUtf8("Loading…"), section);
  loading_->setObjectName("choices-loading");
  v->addWidget(loading_);

  model_select_ = searchable_select("model-select", "", section);
  // activated is emitted only when the user picks an item, not by setCurrentIndex(). That keeps
  // syncChoices() from sending a setting straight back as a new patch.
  connect(model_select_, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { choose(ChoiceField::Model, model_select_->itemData(i).toString()); });
  connect(model_select_->lineEdit(), &QLineEdit::editingFinished, this, [this] { scheduleShowSettings(); });
  show_focus_ring(model_select_);
  v->addWidget(labelled_row("Model", nullptr, model_select_, section));

  language_select_ = searchable_select("language-select", "Search languages", section);
  connect(language_select_, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { choose(ChoiceField::Language, language_select_->itemData(i).toString()); });
  connect(language_select_->lineEdit(), &QLineEdit::editingFinished, this, [this] { scheduleShowSettings(); });
  // The languages can be listed before any settings have arrived, so the select starts with a full
  // list on "auto" instead of empty. It stays disabled until the settings load.
  fill_select(language_select_, language_items(std::nullopt));
  select_value(language_select_, "auto");
  show_focus_ring(language_select_);
  v->addWidget(labelled_row("Language", nullptr, language_select_, section));

  QWidget* tldr_box = column(section, 2);
  auto* switch_row = new QHBoxLayout;
  switch_row->setSpacing(6);
  tldr_ = new ui::Switch({}, tldr_box);
  tldr_->setObjectName("tldr-switch");
  tldr_->setAccessibleName("TLDR");
  show_focus_halo(tldr_);
  switch_row->addWidget(tldr_, 0, Qt::AlignTop);
  // The status is a wrapped plain label: it can be long and hold "&", and a
  // model that is a file path wraps inside the path rather than being cut.
  tldr_status_ = new WrapLabel(tldr_box);
  tldr_status_->setObjectName("tldr-status");
  ui::set_font_rem(tldr_status_, 0.875);
  switch_row->addWidget(tldr_status_, 1);
  // clicked, unlike toggled, is not emitted by setChecked(), so refreshChoices() can set the
  // switch without sending a patch. The refresh afterwards sets the switch from the model's
  // effective settings again, so it never shows a state the settings do not have.
  connect(tldr_, &QCheckBox::clicked, this, [this](bool on) {
    sendPatch(tldr_patch(on, model_ ? model_->effective_settings() : std::nullopt));
    refresh();
  });
  static_cast<QVBoxLayout*>(tldr_box->layout())->addLayout(switch_row);
  tldr_note_ = ui::caption("", tldr_box);
  tldr_note_->setObjectName("tldr-note");
  // Ignored makes the layout disregard the note's preferred width, so a long sentence cannot push
  // the add area wider. The missing tools' hints and closing note use the same policy.
  tldr_note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  tldr_box->layout()->addWidget(tldr_note_);
  v->addWidget(labelled_row("TLDR", nullptr, tldr_box, section));

  saved_to_ = new QToolButton(section);
  saved_to_->setObjectName("saved-to");
  saved_to_->setToolTip("Files in Preferences");
  saved_to_->setAutoRaise(true);
  show_focus_ring(saved_to_);
  saved_to_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  {
    auto* sh = new QHBoxLayout(saved_to_);
    sh->setContentsMargins(6, 3, 6, 3);
    sh->setSpacing(6);
    auto* icon = new QLabel(saved_to_);
    ui::keep_icon(icon, "folder-input", 14, ui::muted_color);
    sh->addWidget(icon);
    saved_to_text_ = new ui::ElidedLabel(saved_to_);
    saved_to_text_->setObjectName("saved-to-text");
    ui::set_font_rem(saved_to_text_, 0.8125);
    sh->addWidget(saved_to_text_, 1);
    // Only the height is fixed from the inner layout. The width is ignored by the size policy, and
    // the text is elided to whatever room the row gives.
    saved_to_->setMinimumHeight(sh->sizeHint().height());
  }
  connect(saved_to_, &QToolButton::clicked, this, [this] {
    if (workspace_ && workspace_->commands().open_preferences)
      workspace_->commands().open_preferences(workspace_, PreferencesPage::Files);
  });
  v->addWidget(labelled_row("Saved to", nullptr, saved_to_, section));
  return section;
}

// Chooses by the window's width rather than the page's own; a width equal to kSplitWidth counts as
// wide. layout_known_ lets the first call through even if narrow_ already holds the right value.
// Later calls in the same mode return at once, so this is cheap to run on every resize.
void TranscribePage::applyLayout() {
  QWidget* w = window();
  int width = w ? w->width() : this->width();
  bool narrow = width < kSplitWidth;
  if (layout_known_ && narrow == narrow_) return;
  layout_known_ = true;
  narrow_ = narrow;
  if (narrow) {
    // Inserting a widget into another container's layout also gives it a new parent, so the same
    // two widgets move over with their text, selection and rows intact.
    stacked_column_->insertWidget(0, add_content_);
    stacked_column_->insertWidget(1, queue_);
    modes_->setCurrentWidget(stacked_);
  } else {
    add_holder_->insertWidget(0, add_content_);
    queue_holder_->insertWidget(0, queue_);
    modes_->setCurrentWidget(split_);
  }
  // A change of parent hides a widget, so both have to be shown again. This must come after the
  // insertion: shown without a parent, the add area would open as a window of its own.
  add_content_->show();
  queue_->show();
  // The rows and the card are given narrow_, so a change of mode has to reach them as well.
  refresh();
}

void TranscribePage::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  applyLayout();
}

void TranscribePage::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The page may have been made before it was put into its window, when window() was still the
  // page itself. The width is therefore judged again once it is shown.
  applyLayout();
}

bool TranscribePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == link_ && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // Enter takes the links with or without a modifier.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      addLinks();
      // The key is consumed, so the line edit and its parents do not act on the same Enter.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TranscribePage::focusLinkEntry() {
  link_->setFocus(Qt::OtherFocusReason);
  // With the old text selected, a paste replaces it.
  link_->selectAll();
}

void TranscribePage::updateAddButton() { add_->setEnabled(link_plan(link_->text().toStdString()).has_link); }

// Reached by Enter as well as by the button, so it checks for a link itself and cannot count on
// the button being disabled.
void TranscribePage::addLinks() {
  LinkPlan plan = link_plan(link_->text().toStdString());
  if (!plan.has_link || !model_) return;
  // Worked out from the model's state before the links are handed over. The outcome does not
  // decide whether they are handed over, only whether the entry is cleared; otherwise the text
  // stays for another try.
  AddOutcome outcome =
      add_outcome(model_->ready(), model_->settings_loaded(), model_->engine_error().status == EngineStatus::Failed);
  model_->queue_add_inputs(std::move(plan.inputs), "link");
  if (clears_entry(outcome)) link_->clear();
  updateAddButton();
}

// Every settings change made on this page passes through here. An empty patch means there is
// nothing to change, and an unset sink drops the patch.
void TranscribePage::sendPatch(const std::optional<Patch>& patch) {
  if (patch && patch_sink) patch_sink(*patch);
}

void TranscribePage::choose(ChoiceField field, const QString& value) {
  // itemData() of an index without an item turns into an empty string, and so does an item with no
  // value; neither is sent as a setting.
  if (value.isEmpty() || !model_) return;
  sendPatch(choice_patch(field, value.toStdString(), model_->effective_settings()));
}

// Compares the freshly built items with the last ones used, hints included, so a changed hint also
// refills the list. The selection is set again afterwards because refilling loses it.
void TranscribePage::refreshModelItems() {
  std::optional<Settings> s = model_ ? model_->effective_settings() : std::nullopt;
  static const std::vector<ModelInfo> none;
  std::vector<SelectItem> items = model_items(model_ ? model_->models() : none, s);
  // An unchanged list keeps the select as it is (and the user's open search).
  if (items == model_items_) return;
  model_items_ = std::move(items);
  fill_select(model_select_, model_items_);
  select_value(model_select_, s ? s->model : std::string());
}

// Runs directly on settingsChanged, not through the refresh timer. The model list is brought up to
// date first, because select_value() can only find a model that is already listed. Before any
// settings arrive, the selects are left as they are.
void TranscribePage::syncChoices() {
  std::optional<Settings> s = model_ ? model_->effective_settings() : std::nullopt;
  if (!s) return;
  refreshModelItems();
  select_value(model_select_, s->model);
  std::vector<SelectItem> languages = language_items(s);
  if (static_cast<int>(languages.size()) != language_select_->count()) fill_select(language_select_, languages);
  select_value(language_select_, s->language);
}

// Restores both selects, whichever one finished its search; the other normally already shows its
// setting and is left alone. With the page as the timer's context, the call is dropped if the page
// is deleted first.
void TranscribePage::scheduleShowSettings() {
  // After the select has handled the same key or click (a match chosen).
  QTimer::singleShot(0, this, [this] {
    std::optional<Settings> s = model_ ? model_->effective_settings() : std::nullopt;
    show_setting(model_select_, s ? s->model : std::string());
    show_setting(language_select_, s ? s->language : std::string("auto"));
  });
}

// Without settings the controls are disabled, the texts emptied and the loading line shown, so no
// stale or default value passes for a setting. The selected model and language are not touched
// here, which keeps a search in progress.
void TranscribePage::refreshChoices() {
  std::optional<Settings> s = model_ ? model_->effective_settings() : std::nullopt;
  const bool loaded = s.has_value();
  loading_->setVisible(!loaded);
  model_select_->setEnabled(loaded);
  language_select_->setEnabled(loaded);
  tldr_->setEnabled(loaded);
  static const std::vector<ToolStatus> no_tools;
  const std::vector<ToolStatus>& tools = model_ ? model_->tools() : no_tools;
  if (loaded) {
    tldr_->setChecked(s->tldr);
    const QString status = ui::shown(summary_by_text(*s, tools));
    tldr_status_->setText(status);
    tldr_status_->setToolTip(ui::plain_tip(status));
    tldr_note_->setText(qs(tldr_privacy_note(s->tldrModel)));
    QString saved = qs(saving_summary(*s, QDir::homePath().toStdString()));
    saved_to_text_->setFullText(saved);
  } else {
    tldr_status_->setText("");
    tldr_note_->setText("");
    saved_to_text_->setFullText("");
  }
  tldr_note_->setVisible(loaded);
  saved_to_->setEnabled(loaded);
}

// Rebuilds the whole box, but only when the rows differ from the last ones. An unchanged box keeps
// its widgets, and with them the keyboard focus and any text selected in a hint.
void TranscribePage::refreshMissingTools() {
  static const std::vector<ToolStatus> no_tools;
  std::vector<ToolStatus> rows =
      missing_tools_rows(model_ ? model_->tools() : no_tools, model_ ? model_->effective_settings() : std::nullopt);
  if (missing_built_ && rows == missing_rows_) return;
  missing_built_ = true;
  missing_rows_ = rows;
  if (missing_) {
    // deleteLater() leaves the old box alive until control is back in the event loop, so a handler
    // of one of its buttons can still finish. Clearing the pointer takes its buttons out of
    // tabStops() at once.
    missing_->deleteLater();
    missing_ = nullptr;
  }
  if (rows.empty()) return;

  missing_ = new QFrame;
  missing_->setObjectName("missing-tools");
  QFrame* box = missing_;
  ui::follow_appearance_sheet(box, [box] {
    box->setStyleSheet(QString("QFrame#missing-tools { border: 1px solid %1; border-radius: 8px; }")
                           .arg(kit_color("warning.background").name()));
  });
  auto* v = new QVBoxLayout(missing_);
  v->setContentsMargins(12, 10, 12, 10);
  v->setSpacing(8);
  v->addWidget(ui::heading("Missing tools", 0.875, 600, missing_));
  for (const ToolStatus& tool : rows) {
    if (tool.found) continue;
    auto* row = new QWidget(missing_);
    row->setObjectName("missing-tool");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel* name = ui::heading(qs(tool.name), 0.8125, 600, row);
    name->setObjectName("missing-tool-name");
    text->addWidget(name);
    if (!tool.hint.empty()) {
      QLabel* hint = ui::caption(qs(tool.hint), row);
      hint->setObjectName("missing-tool-hint");
      hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
      hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      text->addWidget(hint);
    }
    h->addLayout(text, 1);
    auto* copy = new QToolButton(row);
    copy->setObjectName("copy-hint");
    copy->setToolTip("Copy");
    copy->setAutoRaise(true);
    copy->setIcon(ui::icon("copy-check"));
    show_focus_ring(copy);
    // A copy for the lambda to hold: the loop's tool refers to a local vector that is gone by the
    // time the button is clicked.
    QString hint = qs(tool.hint);
    // Copied for the user to read and run; never run here.
    connect(copy, &QToolButton::clicked, copy, [hint] { QApplication::clipboard()->setText(hint); });
    h->addWidget(copy, 0, Qt::AlignTop);
    v->addWidget(row);
  }
  auto* again = new QPushButton("Check Again", missing_);
  again->setObjectName("check-again");
  again->setAutoDefault(false);
  show_focus_ring(again);
  connect(again, &QPushButton::clicked, again, [again] { dispatch_action(ActionId::CheckTools, again); });
  auto* ar = new QHBoxLayout;
  ar->addWidget(again);
  ar->addStretch(1);
  v->addLayout(ar);
  QLabel* note = ui::caption("Jobs wait for required tools. A missing summary provider only skips the TLDR.", missing_);
  note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  v->addWidget(note);
  missing_holder_->addWidget(missing_);
}

void TranscribePage::scheduleRefresh() {
  if (refresh_due_) return;
  refresh_due_ = true;
  // A timer rather than a posted call: timers and input get their turn
  // between two parts of a long queue's refresh.
  refresh_timer_.start();
}

void TranscribePage::refresh() {
  // Cleared before the work, not after: scheduleRefresh() returns early while the flag is set, so
  // the call at the end would otherwise be lost and the remaining rows never made.
  refresh_due_ = false;
  refreshChoices();
  refreshMissingTools();
  // False means that the panel used up its few milliseconds with rows still to make. The tab order
  // is set for the rows there are, and the next timeout goes on with the rest, so a long queue
  // appears in parts while input is still handled.
  const bool complete = queue_->refresh(narrow_, open_details_);
  applyTabOrder();
  if (!complete) scheduleRefresh();
}

// The list order is the tab order, so a new control has to be added at its place in reading order.
// The missing tools come between the choices and the queue, as they do on screen.
std::vector<QWidget*> TranscribePage::tabStops() const {
  std::vector<QWidget*> stops{choose_, link_, add_, model_select_, language_select_, tldr_, saved_to_};
  if (missing_)
    for (QAbstractButton* b : missing_->findChildren<QAbstractButton*>()) stops.push_back(b);
  queue_->tabStops(stops);
  return stops;
}

// Widgets join the window's focus chain in the order they are made, and
// rows and notices come and go: the page puts its stops back in reading
// order after every change.
void TranscribePage::applyTabOrder() {
  tab_order_due_ = false;
  chain_tab_order(tabStops());
}

// For controls made outside a refresh. Several calls in one turn lead to one pass, and a refresh()
// in between already sets the order and clears the flag, so the queued call then does nothing.
void TranscribePage::scheduleTabOrder() {
  if (tab_order_due_) return;
  tab_order_due_ = true;
  QTimer::singleShot(0, this, [this] {
    if (tab_order_due_) applyTabOrder();
  });
}

void TranscribePage::revealFocus(QWidget* now) {
  // Focus in other pages is ignored, and so is focus in popups: isAncestorOf() does not look past
  // a window's edge, and a combo's list is a window.
  if (!now || !isAncestorOf(now)) return;
  // Only the current mode's areas are visible, and a widget sits in at most one of them, so the
  // first match is the right one. The margins keep 8 pixels at the sides and 16 above and below it
  // in view.
  for (QScrollArea* area : {stacked_, add_scroll_, queue_scroll_}) {
    if (area->isVisible() && area->widget()->isAncestorOf(now)) {
      area->ensureWidgetVisible(now, 8, 16);
      return;
    }
  }
}

void TranscribePage::toggleDetails(std::int64_t id) {
  // erase() returns how many ids it removed: 1 means the details were open and are now closed, 0
  // that they were closed, so the id is added.
  if (!open_details_.erase(id)) open_details_.insert(id);
  refresh();
}

void TranscribePage::runAction(JobAction action, const Job& job, const std::optional<std::string>& spec) {
  if (!model_) return;
  switch (action) {
    case JobAction::Cancel: model_->cancel_job(job.id); break;
    case JobAction::Remove: model_->remove_job(job.id); break;
    case JobAction::Retry:
    case JobAction::RetryTldr:
      // A spec given with the action is passed on as the model for this retry; without one,
      // retry_job() gets the id alone. Retry and RetryTldr make the same call.
      if (spec) {
        model_->retry_job(job.id, *spec);
      } else {
        model_->retry_job(job.id);
      }
      break;
    case JobAction::TranscribeAgain: model_->confirm_job(job.id); break;
    case JobAction::Open:
    case JobAction::ShowTranscript: {
      // The job's own transcript comes first, then the one that already existed. With libraryId 0
      // and an existing id of 42, 42 is opened; with neither, the id is 0 and the page does not
      // change.
      std::int64_t id = job.libraryId != 0 ? job.libraryId : (job.existing ? job.existing->id : 0);
      if (id == 0 || !workspace_) break;
      workspace_->setPage(Workspace::Page::Library);
      if (LibraryPageApi* lib = workspace_->libraryApi()) lib->openTranscript(id);
      break;
    }
    case JobAction::Details: toggleDetails(job.id); break;
  }
}

// Returns null without a model, so callers have to check the result. The page is made without a
// parent, and whoever receives it has to place it in a window or delete it.
QWidget* make_transcribe_page(AppModel* model, Workspace* workspace) {
  if (!model) return nullptr;
  return new TranscribePage(model, workspace);
}

}  // namespace velmora::transcribe
