/*
 * Builds the reader's whole page and keeps it in step with a separate state object. User input,
 * model signals and engine replies change that state, which answers with a set of effects; apply()
 * carries them out, after refresh() has drawn the state onto the widgets. Loads go out with a
 * ticket and come back through loaded(), so the state can match a reply to its request. The header
 * is rebuilt through a key of what it shows, and the minimap only when the active document
 * changes. Engine replies and file writes finish later, so their callbacks hold weak pointers or
 * are handed the page on the interface thread.
 */
#include "library/reader_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "actions/key_filter.h"
#include "appearance/appearance.h"
#include "client/engine.h"
#include "library/minimap_view.h"
#include "library/reader_body.h"
#include "library/reader_display.h"
#include "library/reader_header.h"
#include "library/reader_icons.h"
#include "model/app_model.h"
#include "model/on_ui_thread.h"
#include "popup_menus/popup_menus.h"
#include "preferences/preferences_window.h"
#include "text/start_folder.h"
#include "reader/timecode.h"
#include "base/log.h"
#include "text/format.h"
#include "text/libtext.h"
#include "themes/kit_themes.h"
#include "ui/icons.h"
#include "ui/pieces.h"
#include "ui/widgets.h"
#include "ui/switch.h"

namespace velmora {

namespace {

constexpr std::string_view kLog = "velmora_gui::library::reader";

QString qs(const std::string& s) { return QString::fromStdString(s); }

// TabFocus keeps mouse clicks from taking the keyboard focus, so clicking a button leaves it in
// the text or the find field; Tab still reaches the button.
QToolButton* tool_button(const char* id, const QString& icon, const QString& tooltip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(id);
  b->setIcon(reader_icon(icon));
  b->setToolTip(tooltip);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::TabFocus);
  return b;
}

// A label of "Ctrl+F" turns "Find in transcript" into "Find in transcript (Ctrl+F)"; an action
// without a shortcut keeps the bare text. The shortcut is read once, when the tooltip is built.
QString with_keys(const QString& text, ActionId action) {
  const QString keys = workspace_shortcut_label(action);
  return keys.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, keys);
}

}  // namespace

// A 1 px rule in the kit's border colour under the header and find bars.
class Rule : public QWidget {
 public:
  explicit Rule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The colour is looked up on every paint, so a theme change needs no more than a repaint here.
    QPainter(this).fillRect(rect(), QApplication::palette().color(QPalette::Mid));
  }
};

// The rail of match ticks at the body's right edge when there is no minimap.
class TickRail : public QWidget {
 public:
  explicit TickRail(ReaderPage* page, QWidget* parent) : QWidget(parent), page_(page) {
    setObjectName("tick-rail");
    setFixedWidth(8);
    setCursor(Qt::PointingHandCursor);
  }
  // Ticks are fractions of the rail's height, 0 for the top and 1 for the bottom; current is an
  // index into the same list, or empty when no match is current.
  void setTicks(std::vector<double> ticks, std::optional<std::size_t> current) {
    ticks_ = std::move(ticks);
    current_ = current;
    update();
  }
  // The 4 px of the tick itself are taken off the height first, so a tick at 1 still fits. On a
  // rail 404 px high, 0.5 gives y = 200 and 1 gives y = 400. The index must be below the number of
  // ticks.
  QRectF tickRect(std::size_t k) const { return QRectF(0, ticks_[k] * (height() - 4), width(), 4); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ReaderColors c = reader_colors();
    const double r = ui::rem_px(0.375);
    p.setPen(Qt::NoPen);
    p.setBrush(c.rail);
    p.drawRoundedRect(rect(), r, r);
    for (std::size_t k = 0; k < ticks_.size(); ++k) {
      p.setBrush(current_ && *current_ == k ? c.mark_current : c.tick);
      p.drawRoundedRect(tickRect(k), ui::rem_px(0.25), ui::rem_px(0.25));
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    // The nearest tick within a few pixels.
    std::optional<std::size_t> best;
    // The distance starts at the largest miss allowed and shrinks with each closer tick. Because
    // the test is <=, the later of two equally near ticks wins: with centres at 97 and 103, a
    // click at 100 goes to the second.
    double dist = 6;
    for (std::size_t k = 0; k < ticks_.size(); ++k) {
      const double d = std::abs(tickRect(k).center().y() - e->position().y());
      if (d <= dist) {
        dist = d;
        best = k;
      }
    }
    if (best && page_) page_->goToTick(*best);
  }

 private:
  // Weak, so a click does nothing if the page is already gone.
  QPointer<ReaderPage> page_;
  std::vector<double> ticks_;
  std::optional<std::size_t> current_;
};

std::string reader_content_type(const std::string& path) {
  // By the bytes alone: a name can claim any type.
  static const QMimeDatabase db;
  // openSourceAt() passes this function to plan_open(), which may use it to judge a file before it
  // is opened.
  return db.mimeTypeForFile(qs(path), QMimeDatabase::MatchContent).name().toStdString();
}

// One set of functions shared by all reader pages, returned by reference so that an entry can be
// replaced. An empty entry is allowed: open() then does nothing, and exportAs() acts as if the
// dialog had been cancelled.
ReaderDesktop& reader_desktop() {
  static ReaderDesktop d{
      [](const QUrl& url) { QDesktopServices::openUrl(url); },
      [](QWidget* parent, const QString& folder, const QString& name) {
        // Returns an empty string when the user cancels, which exportAs() takes as the end of the
        // export.
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Export"), QDir(folder).filePath(name));
      },
  };
  return d;
}

// The model may be null; the page is still built, but no model signals are connected, and the
// methods that need the model test for it first.
ReaderPage::ReaderPage(AppModel* model, ReaderHost host, QWidget* parent)
    : QWidget(parent), model_(model), host_(std::move(host)) {
  setObjectName("reader");
  setProperty(kKeyContextProperty, "Reader");
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  // The order of the addWidget() calls on this stack matters, because refresh() picks pages by
  // number: 0 error, 1 document, 2 loading, 3 empty.
  stack_ = new QStackedWidget(this);
  root->addWidget(stack_);

  // Error state.
  auto* error = new QWidget(stack_);
  auto* ev = new QVBoxLayout(error);
  ev->addStretch(1);
  error_text_ = ui::muted({}, error);
  error_text_->setObjectName("load-error");
  error_text_->setAlignment(Qt::AlignCenter);
  error_text_->setWordWrap(true);
  ev->addWidget(error_text_);
  auto* retry = new QPushButton("Retry", error);
  retry->setObjectName("retry-transcript");
  // Retry takes the same route as a library change: the state decides whether to load and hands
  // out a new ticket.
  connect(retry, &QPushButton::clicked, this, &ReaderPage::loadTranscript);
  ev->addWidget(retry, 0, Qt::AlignHCenter);
  ev->addStretch(1);
  stack_->addWidget(error);

  // Document state.
  doc_page_ = new QWidget(stack_);
  auto* dv = new QVBoxLayout(doc_page_);
  dv->setContentsMargins(0, 0, 0, 0);
  dv->setSpacing(0);
  auto* bar = new QWidget(doc_page_);
  bar->setObjectName("reader-bar");
  bar->setFixedHeight(44);
  auto* bl = new QHBoxLayout(bar);
  bl->setContentsMargins(ui::rem_px(0.75), 0, ui::rem_px(0.75), 0);
  bl->setSpacing(ui::rem_px(0.25));
  back_ = tool_button("back", "chevron-left", "Library", bar);
  back_->setText("Library");
  back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(back_, &QToolButton::clicked, this, [this] {
    // The host's callbacks are optional, so each one is tested before it is called.
    if (host_.back) host_.back();
  });
  copy_main_ = tool_button("copy-main", "copy", with_keys("Copy the transcript", ActionId::CopyTranscript), bar);
  copy_main_->setText("Copy");
  connect(copy_main_, &QToolButton::clicked, this, [this] { dispatch_action(ActionId::CopyTranscript, this); });
  export_ = tool_button("export", "file-down", "Export", bar);
  export_->setText("Export");
  connect(export_, &QToolButton::clicked, this, &ReaderPage::showExportMenu);
  open_source_ = tool_button("open-source", "external-link", {}, bar);
  connect(open_source_, &QToolButton::clicked, this, [this] { dispatch_action(ActionId::OpenSource, this); });
  header_count_ = ui::caption({}, bar);
  header_count_->setObjectName("match-count");
  header_count_->setWordWrap(false);
  timestamps_ = new ui::Switch("Timestamps", bar);
  timestamps_->setObjectName("timestamps");
  timestamps_->setToolTip("Timestamps (T)");
  timestamps_->setFocusPolicy(Qt::TabFocus);
  // Fires for a user's click only: refresh() blocks the signal while it copies the stored setting
  // into the switch.
  connect(timestamps_, &QCheckBox::toggled, this, [](bool on) {
    if (reader_display().set_timestamps) reader_display().set_timestamps(on);
  });
  find_ = tool_button("find", "search", with_keys("Find in transcript", ActionId::FindInTranscript), bar);
  connect(find_, &QToolButton::clicked, this, [this] { dispatch_action(ActionId::FindInTranscript, this); });
  menu_ = tool_button("reader-menu", "ellipsis-vertical", {}, bar);
  menu_->setAccessibleName("More");
  connect(menu_, &QToolButton::clicked, this, &ReaderPage::showReaderMenu);
  bl->addWidget(back_);
  bl->addWidget(copy_main_);
  bl->addWidget(export_);
  bl->addWidget(open_source_);
  bl->addStretch(1);
  bl->addWidget(header_count_);
  bl->addWidget(timestamps_);
  bl->addWidget(find_);
  bl->addWidget(menu_);
  dv->addWidget(bar);
  dv->addWidget(new Rule(doc_page_));

  find_bar_ = new QWidget(doc_page_);
  find_bar_->setObjectName("find-bar");
  find_bar_->setAutoFillBackground(true);
  auto* fl = new QHBoxLayout(find_bar_);
  fl->setContentsMargins(ui::rem_px(0.75), ui::rem_px(0.375), ui::rem_px(0.75), ui::rem_px(0.375));
  fl->setSpacing(ui::rem_px(0.5));
  find_input_ = new QLineEdit(find_bar_);
  find_input_->setObjectName("find-input");
  find_input_->setPlaceholderText("Find in transcript");
  find_icon_ = find_input_->addAction(reader_icon("search"), QLineEdit::LeadingPosition);
  find_input_->setMinimumWidth(180);
  // Enter and Escape in the field are taken by eventFilter() before the line edit sees them.
  find_input_->installEventFilter(this);
  // textEdited reports typing but not setText(), which is why setFindQuery() has to run the query
  // itself.
  connect(find_input_, &QLineEdit::textEdited, this, [this](const QString& t) { findQueryChanged(t.toStdString()); });
  find_count_ = ui::caption({}, find_bar_);
  find_count_->setObjectName("find-count");
  find_count_->setWordWrap(false);
  // A minimum width keeps the arrows next to it from shifting while the count is short or empty.
  find_count_->setMinimumWidth(72);
  auto* prev = tool_button("find-prev", "chevron-up", "Previous match (Shift+Enter)", find_bar_);
  connect(prev, &QToolButton::clicked, this, [this] { findStep(-1); });
  auto* next = tool_button("find-next", "chevron-down", "Next match (Enter)", find_bar_);
  connect(next, &QToolButton::clicked, this, [this] { findStep(1); });
  auto* close = tool_button("find-close", "x", "Close", find_bar_);
  connect(close, &QToolButton::clicked, this, &ReaderPage::closeFind);
  fl->addWidget(find_input_, 2);
  fl->addWidget(find_count_);
  fl->addWidget(prev);
  fl->addWidget(next);
  fl->addStretch(1);
  fl->addWidget(new ui::KeyHint("escape", find_bar_));
  fl->addWidget(close);
  find_bar_->hide();
  dv->addWidget(find_bar_);
  find_rule_ = new Rule(doc_page_);
  find_rule_->hide();
  dv->addWidget(find_rule_);

  auto* row = new QWidget(doc_page_);
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(0);
  body_ = new ReaderBody(row);
  // Created without a parent and deleted in the destructor, so the page is responsible for it
  // whatever the body does with its layout.
  header_item_ = new ReaderHeaderItem(model_, nullptr);
  body_->setHeader(header_item_);
  // Works like copyTldr() but shows no notice.
  connect(header_item_, &ReaderHeaderItem::copyTldr, this, [this] {
    // The copy button copies the stored text as it is.
    if (state_.doc() && state_.doc()->transcript && !state_.doc()->transcript->tldr.empty())
      QApplication::clipboard()->setText(qs(state_.doc()->transcript->tldr));
  });
  connect(header_item_, &ReaderHeaderItem::generateTldr, this,
          [this] { dispatch_action(ActionId::GenerateTldr, this); });
  // The TLDR and the body have separate selections, and starting one clears the other; the next
  // connection covers the opposite direction. The focus moves to the body so that keys work there
  // after a drag in the TLDR.
  connect(header_item_->tldrText(), &TldrText::selectionStarted, body_, [this] {
    body_->clearSelection();
    body_->setFocus(Qt::MouseFocusReason);
  });
  connect(body_, &ReaderBody::selectionChanged, this, [this] { header_item_->tldrText()->clearSelection(); });
  connect(body_, &ReaderBody::customContextMenuRequested, this, &ReaderPage::showContextMenu);
  connect(body_, &ReaderBody::timecodeClicked, this, &ReaderPage::timecodeClicked);
  // The rail is a child of the viewport and in no layout, so it floats over the text. placeRail()
  // must position it again each time the viewport changes size, which the event filter below
  // watches for.
  rail_ = new TickRail(this, body_->viewport());
  body_->viewport()->installEventFilter(this);
  minimap_ = new MinimapView(body_, row);
  // qOverload picks the update() without arguments; a bare &QWidget::update would be ambiguous.
  connect(body_, &ReaderBody::scrolled, minimap_, qOverload<>(&QWidget::update));
  rl->addWidget(body_, 1);
  rl->addWidget(minimap_);
  dv->addWidget(row, 1);
  stack_->addWidget(doc_page_);

  // Loading placeholder.
  auto* loading = new QWidget(stack_);
  loading->setObjectName("reader-loading");
  auto* lo = new QHBoxLayout(loading);
  auto* col = new QWidget(loading);
  col->setMaximumWidth(700);
  auto* cv = new QVBoxLayout(col);
  cv->setContentsMargins(0, ui::rem_px(2), 0, ui::rem_px(2));
  cv->setSpacing(ui::rem_px(0.75));
  struct BarSize {
    double h, w, r;
  } specs[] = {{2, 0.7, 0.375}, {1, 0.5, 0.375}, {6, 1, 0.75}, {1, 1, 0.375}, {1, 1, 0.375}, {1, 0.8, 0.375}};
  for (const auto& s : specs) cv->addWidget(new ui::SkeletonBar(s.h, s.w, s.r, 0.3, col));
  cv->addStretch(1);
  lo->addWidget(col, 1);
  stack_->addWidget(loading);

  // Empty state.
  auto* empty = new QWidget(stack_);
  empty->setObjectName("reader-empty");
  auto* emv = new QVBoxLayout(empty);
  emv->setContentsMargins(0, ui::rem_px(3), 0, 0);
  auto* icon = new QLabel(empty);
  ui::keep_icon(icon, "book-open-text", 32, ui::muted_color);
  emv->addWidget(icon, 0, Qt::AlignHCenter);
  emv->addWidget(ui::heading("No transcript selected", 1.0, 600, empty), 0, Qt::AlignHCenter);
  emv->addWidget(ui::muted("Pick one from the list, or search with /.", empty), 0, Qt::AlignHCenter);
  emv->addStretch(1);
  stack_->addWidget(empty);

  if (model_) {
    // A change in the library asks for the selected transcript again. The flag tells the state
    // whether there is a client to send the request through.
    connect(model_, &AppModel::libraryChanged, this,
            [this] { apply(state_.load_transcript(model_->request_client() != nullptr)); });
    connect(model_, &AppModel::jobsChanged, this, [this] {
      // The state learns first whether a TLDR job is open; only then is the header compared with
      // what it should show.
      apply(state_.refresh_tldr_state(tldrJobOpen()));
      refreshHeaderItem();
    });
    connect(model_, &AppModel::changed, this, [this] { refreshHeaderItem(); });
  }
  connect(ReaderDisplayHub::instance(), &ReaderDisplayHub::changed, this, [this] {
    // Text size, timestamps and the minimap setting are read afresh in these two calls, so the
    // signal needs to carry no values.
    refresh();
    refreshHeaderItem();
  });
  // After the whole switch (palette and style sheet): the paper, the find
  // bar and the header take the new colours, whichever way it came.
  connect(&AppearanceNotifier::instance(), &AppearanceNotifier::changed, this, [this] {
    refresh();
    refreshHeaderItem();
    update();
  });
  // Without this first call the stack would show page 0, the error page, until something changed.
  refresh();
}

// Runs before Qt deletes the child widgets. Deleting a widget also takes it off its parent's list,
// so a parent given to the header later on doesn't delete it a second time.
ReaderPage::~ReaderPage() { delete header_item_; }

// Measures the top-level window, not the page: a page 500 px wide in a 900 px window counts as
// wide, unless setNarrow(true) has overruled it.
bool ReaderPage::wide() const {
  const QWidget* w = window();
  return !narrow_ && (w ? w->width() : width()) >= 700;
}

// False also when there is no model or no loaded transcript, so callers can pass the result
// straight to the state.
bool ReaderPage::tldrJobOpen() const {
  const auto& doc = state_.doc();
  if (!model_ || !doc || !doc->transcript) return false;
  return readerview::open_tldr_job(model_->jobs(), doc->transcript->id) != nullptr;
}

// ---- state to screen ----

void ReaderPage::apply(const readerview::Effects& e) {
  // The order below matters. The body gets its new content first, the header's text is set before
  // it is measured, and an item is revealed only after both, since scrolling depends on their
  // heights.
  refresh();
  if (e.tldr_text_changed) header_item_->tldrText()->setText(qs(state_.tldr_text()));
  if (e.reset_list) body_->resetItems();
  if (e.remeasure_header || e.tldr_text_changed) {
    refreshHeaderItem();
    body_->remeasureHeader();
  }
  if (e.clear_text_selection) {
    body_->clearSelection();
    header_item_->tldrText()->clearSelection();
  }
  if (e.reveal_item) body_->revealItem(*e.reveal_item);
  if (e.focus_reader) body_->setFocus(Qt::OtherFocusReason);
  // Comes after focus_reader, so the find field ends up with the focus if both effects are set.
  // Selecting all lets typing replace the previous query.
  if (e.focus_find) {
    find_input_->setFocus(Qt::ShortcutFocusReason);
    find_input_->selectAll();
  }
  // Marks are byte ranges of the TLDR text, so they are set after setText() above has put the
  // matching text into the widget.
  syncTldrView();
  if (e.load_ticket) sendLoad(*e.load_ticket);
  if (e.not_found) {
    const std::int64_t id = *e.not_found;
    QPointer<ReaderPage> weak(this);
    // Put off to the next turn of the event loop, so that a host which reacts by showing another
    // transcript doesn't re-enter this function halfway through.
    QTimer::singleShot(0, this, [weak, id] {
      if (weak && weak->host_.open_failed) weak->host_.open_failed(id, true, "");
    });
  }
  minimap_->update();
}

void ReaderPage::refreshHeaderItem() {
  const auto& doc = state_.doc();
  if (!doc || !doc->transcript) return;
  const TranscriptView& v = *doc->transcript;
  const Job* job = model_ ? readerview::open_tldr_job(model_->jobs(), v.id) : nullptr;
  const auto settings = model_ ? model_->effective_settings() : std::nullopt;
  const std::vector<ToolStatus> tools = model_ ? model_->tools() : std::vector<ToolStatus>{};
  // The model changes often (job progress, demo ticks); the header is
  // rebuilt only when something it shows changed.
  std::string key = fmt::format("{}\x1f{}\x1f{}\x1f{}\x1f{}\x1f{}", v.id, v.title, v.tldr, v.tldrModel, v.transcribed,
                                reader_text_size());
  // Whatever setTranscript() draws has to be part of the key, or a change to it would leave the
  // old header standing. The \x1f separator keeps neighbouring fields apart, so "ab" and "c" don't
  // give the same key as "a" and "bc".
  if (job)
    key += fmt::format("\x1fjob {} {} {} {}", job->id, job->line, job->settings.tldrModel,
                       job->contextRequest ? job->contextRequest->requested : 0);
  if (settings) key += "\x1f" + settings->tldrModel;
  for (const auto& t : tools) key += fmt::format("\x1f{}={}", t.name, t.found);
  // The header's icons and box take the theme's colours when it is built.
  key += "\x1f" + current_kit_theme().name;
  // An equal key also skips measuring and marking. Callers that need those regardless, as apply()
  // does, call them on their own.
  if (key == header_key_) return;
  header_key_ = key;
  header_item_->setTranscript(v, job, settings, tools, reader_text_size());
  body_->remeasureHeader();
  // The rebuild may have put new text into the TLDR widget, so its marks are worked out again.
  syncTldrView();
}

void ReaderPage::syncTldrView() {
  const ReaderColors c = reader_colors();
  QString why;
  // The ranges are computed from the state's text but checked against the widget's text. If the
  // two differ, a range can fall outside; setMarks() then marks nothing and gives the reason that
  // is logged.
  const auto marks = readerview::tldr_marks(state_.tldr_text(), state_.active().get(), state_.current_match());
  if (!header_item_->tldrText()->setMarks(marks, c.mark, c.mark_current, &why))
    log::warn(kLog, "couldn't mark the TLDR: {}", why.toStdString());
}

// Copies the whole state onto the widgets and can be called at any time and repeatedly. It runs on
// every resize too, so costly work such as building the minimap is kept behind checks.
void ReaderPage::refresh() {
  const ReaderColors colors = reader_colors();
  QPalette pal = palette();
  pal.setColor(QPalette::Window, colors.paper);
  // A changed palette sends PaletteChange to this page, which leads back here through
  // changeEvent(). The flag there lets that nested call run once and stops anything deeper.
  setPalette(pal);
  QPalette fp = find_bar_->palette();
  fp.setColor(QPalette::Window, QApplication::palette().color(QPalette::AlternateBase));
  find_bar_->setPalette(fp);

  // The error, loading and empty views return at once; everything after the switch relies on a
  // document with a transcript.
  switch (state_.view()) {
    case readerview::ReaderView::Error:
      error_text_->setText(ui::shown_text(*state_.load_error()));
      stack_->setCurrentIndex(0);
      return;
    case readerview::ReaderView::Loading: stack_->setCurrentIndex(2); return;
    case readerview::ReaderView::Empty: stack_->setCurrentIndex(3); return;
    case readerview::ReaderView::Document: stack_->setCurrentIndex(1); break;
  }
  const auto& doc = state_.doc();
  const TranscriptView& view = *doc->transcript;
  const bool is_wide = wide();
  back_->setVisible(!is_wide);
  // Narrow pages keep only the icons. The texts stay set on the buttons, so they reappear when the
  // page is wide again.
  auto style = [is_wide](QToolButton* b) {
    b->setToolButtonStyle(is_wide ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
  };
  style(copy_main_);
  style(export_);
  style(open_source_);
  const auto source = open_source_label(view);
  // A transcript without a source label has nothing to open, so the button goes away instead of
  // being disabled.
  open_source_->setVisible(source.has_value());
  if (source) {
    open_source_->setText(ui::shown(*source));
    open_source_->setToolTip(ui::plain_tip(*source));
  }
  const QString count = qs(state_.header_count_text());
  header_count_->setText(count);
  header_count_->setVisible(!count.isEmpty());
  timestamps_->setVisible(view.timed);
  {
    // setChecked() would otherwise emit toggled and write back the very setting that was just
    // read.
    const QSignalBlocker block(timestamps_);
    timestamps_->setChecked(reader_timestamps());
  }
  find_bar_->setVisible(state_.find_open());
  find_rule_->setVisible(state_.find_open());
  find_count_->setText(qs(state_.find_count_text()));

  BodyStyle bs;
  bs.size = reader_text_size();
  // The setting alone isn't enough: an untimed transcript has no times to show, yet the setting
  // stays on for the next timed one.
  bs.timecodes = reader_timestamps() && view.timed;
  // The same two kinds of source that timecodeClicked() acts on; for a local file a click on a
  // timecode does nothing.
  bs.clickable = view.youTube || is_link(view.source);
  bs.duration = view.durationS;
  bs.all_selected = state_.all_selected();
  bs.current = state_.current_match();
  bs.colors = colors;
  body_->setContent(state_.active(), bs);

  const auto& active = state_.active();
  const bool show_minimap = reader_minimap() && is_wide && active;
  minimap_->setVisible(show_minimap);
  // Checked even while the minimap is hidden, so that the old transcript's data is let go as soon
  // as another one is shown.
  if (minimap_text_ && (!active || minimap_text_->transcript != active->transcript)) {
    // Another transcript: nothing of the old one stays behind.
    minimap_text_.reset();
    minimap_doc_.reset();
    minimap_model_.reset();
    // The view is told as well, since it was given the old model.
    minimap_->setModel(nullptr);
  }
  if (show_minimap) {
    // Compares pointers, so a refresh with the same document, on a resize for example, builds
    // nothing. A new find query brings a new document but usually keeps the text part.
    if (active != minimap_doc_) {
      // The text's rows and bars are shared by every document over it; a
      // find query adds only its matches.
      if (!minimap_text_ || !minimap_text_->fits(*active))
        minimap_text_ = std::make_shared<const readerview::MinimapText>(readerview::build_minimap_text(*active));
      minimap_model_ =
          std::make_shared<const readerview::MinimapModel>(readerview::minimap_with_matches(*minimap_text_, *active));
      minimap_doc_ = active;
      minimap_->setModel(minimap_model_);
    }
    // Outside the check above, because the text size and the current match can change while the
    // document stays the same. A size of 16 gives an estimate of 26.4.
    minimap_->setEstimate(bs.size * 1.65);
    minimap_->setCurrentMatch(state_.current_match());
  }
  // The rail takes over from the minimap when that is switched off or the page is too narrow, and
  // only if there are matches to mark.
  const bool show_rail = !show_minimap && active && !active->marks.empty();
  rail_->setVisible(show_rail);
  if (show_rail) {
    rail_->setTicks(active->marks, state_.current_tick());
    placeRail();
  }
}

void ReaderPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
    // refresh() sets palettes itself, and those send this event again; without the flag the two
    // would keep calling each other.
    if (in_palette_change_) return;
    in_palette_change_ = true;
    // The icons draw in the palette of the moment by themselves.
    refresh();
    refreshHeaderItem();
    in_palette_change_ = false;
  }
}

void ReaderPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The new width may cross the limit in wide(), which changes the button texts and decides
  // between minimap and rail.
  refresh();
}

// ---- loading ----

void ReaderPage::showTranscript(std::optional<std::int64_t> id, const std::vector<TermView>& terms) {
  // The state decides whether a load is needed. If so, its effects carry a ticket and apply()
  // calls sendLoad().
  apply(state_.show_transcript(id, terms, model_ && model_->request_client() != nullptr));
}

void ReaderPage::loadTranscript() { apply(state_.load_transcript(model_ && model_->request_client() != nullptr)); }

// The id and the ticket travel with the request and come back with the reply, so that the state
// can tell an answer to an earlier request from the current one. Without a client or a selection
// nothing is sent.
void ReaderPage::sendLoad(std::uint64_t ticket) {
  auto client = model_ ? model_->request_client() : nullptr;
  if (!client || !state_.selected()) return;
  const std::int64_t id = *state_.selected();
  engine::transcript(*client, id).then(on_ui_thread(this, [id, ticket](ReaderPage& page, CallResult<TranscriptView> r) {
    readerview::LoadResult result;
    if (r.ok()) {
      result = std::move(r).value();
    } else {
      const CallError& e = r.error();
      // Other is the fallback. NotFound is tested last and so wins over Stopped; it is kept apart
      // because the state can answer it with not_found, which apply() reports to the host.
      readerview::LoadFailure kind = readerview::LoadFailure::Other;
      if (e.kind() == CallErrorKind::Stopped) kind = readerview::LoadFailure::Stopped;
      if (e.is_engine_code(ErrorCode::NotFound)) kind = readerview::LoadFailure::NotFound;
      result = readerview::LoadError{kind, e.message()};
    }
    page.loaded(id, ticket, std::move(result));
  }));
}

void ReaderPage::loaded(std::int64_t id, std::uint64_t ticket, readerview::LoadResult result) {
  bool job_open = false;
  // Asks about the id of the reply, not the shown document, because the state takes the new
  // document in only on the next line.
  if (model_) job_open = readerview::open_tldr_job(model_->jobs(), id) != nullptr;
  apply(state_.apply_loaded(id, ticket, result, job_open));
  // Covers replies whose effects don't ask for the header. When apply() has already rebuilt it,
  // the key is equal and this costs almost nothing.
  if (state_.doc()) refreshHeaderItem();
}

void ReaderPage::setNarrow(bool narrow) {
  // Overrides the width test in wide() in one direction only: true forces the narrow layout, false
  // leaves the decision to the window's width.
  narrow_ = narrow;
  refresh();
}

void ReaderPage::takeFocus() { body_->setFocus(Qt::OtherFocusReason); }

// ---- actions ----

void ReaderPage::notice(const std::string& title) {
  if (!model_) return;
  Notice n;
  n.title = title;
  model_->emit_notice(n);
}

void ReaderPage::copyTranscript() {
  const auto& doc = state_.doc();
  if (!doc || !doc->transcript) return;
  // The copy follows what is on screen: times are included only if they are switched on and the
  // transcript has them.
  const bool stamps = reader_timestamps() && doc->transcript->timed;
  QApplication::clipboard()->setText(qs(transcript_text(doc->transcript->paragraphs, stamps)));
  notice(stamps ? "Transcript copied, with timestamps" : "Transcript copied");
}

void ReaderPage::copyTldr() {
  const auto& doc = state_.doc();
  if (!doc || !doc->transcript || doc->transcript->tldr.empty()) return;
  QApplication::clipboard()->setText(qs(doc->transcript->tldr));
  notice("TLDR copied");
}

// Leaves out timestamps even when they are shown, unlike copyTranscript(); showContextMenu()
// offers the same text for a full selection.
void ReaderPage::copyAll() {
  QApplication::clipboard()->setText(qs(transcript_text(state_.doc()->transcript->paragraphs, false)));
}

// Runs in four steps: the engine produces the text and a file name, the user picks a path, a pool
// thread writes the file, and a notice on the interface thread tells how it went. The format is
// the engine's name for it, "md" or "txt" from handleAction().
void ReaderPage::exportAs(const QString& format) {
  const auto& doc = state_.doc();
  auto client = model_ ? model_->request_client() : nullptr;
  if (!doc || !doc->transcript || !client) return;
  const bool stamps = reader_timestamps() && doc->transcript->timed;
  std::string folder;
  if (auto s = model_->effective_settings(); s && !s->folder.empty()) folder = s->folder;
  folder = dialog_start_folder(folder, home_dir());
  // The reply arrives later, when the model may be gone, so errors are reported through a weak
  // pointer.
  QPointer<AppModel> model(model_);
  engine::export_text(*client, doc->transcript->id, format.toStdString(), stamps)
      .then(on_ui_thread(this, [model, folder](ReaderPage& page, CallResult<ExportView> r) {
        if (!r.ok()) {
          if (model) model->report_error(r.error().message());
          return;
        }
        const ExportView view = r.value();
        const QString path = reader_desktop().save_path
                                 ? reader_desktop().save_path(page.window(), qs(folder), qs(view.filename))
                                 : QString();
        // Cancelled: nothing is written and no notice is shown.
        if (path.isEmpty()) return;
        // Written beside the target and renamed over it, off the interface
        // thread.
        const QByteArray bytes = QByteArray::fromStdString(view.content);
        QPointer<ReaderPage> weak(&page);
        QThreadPool::globalInstance()->start([weak, path, bytes] {
          // Every byte reaches the disk before the new file takes the old
          // one's place; a short write leaves the old file alone.
          const auto failed =
              readerview::replace_file(path.toStdString(), std::string_view(bytes.constData(), bytes.size()));
          const QString error = failed ? qs(*failed) : QString();
          // The result is posted to the application object, not the page, which may have been
          // closed during the write. The weak pointer is tested only there, on the interface
          // thread; without a page the file is still written, but no notice appears.
          QMetaObject::invokeMethod(
              qApp,
              [weak, path, error] {
                if (!weak) return;
                if (!error.isEmpty())
                  weak->notice(fmt::format("Couldn't export: {}", error.toStdString()));
                else
                  weak->notice(fmt::format("Exported to {}", home_relative(path.toStdString(), home_dir())));
              },
              Qt::QueuedConnection);
        });
      }));
}

// Carries out a decision made by plan_open(). Links and local paths need different URLs:
// fromLocalFile() escapes characters such as # and ?, which would otherwise end the path.
// StrictMode turns a malformed link into an invalid URL instead of repairing it.
void ReaderPage::open(const readerview::OpenPlan& plan) {
  if (!reader_desktop().open_url) return;
  switch (plan.kind) {
    case readerview::OpenKind::Nothing: return;
    case readerview::OpenKind::Link: reader_desktop().open_url(QUrl(qs(plan.target), QUrl::StrictMode)); return;
    case readerview::OpenKind::File:
    case readerview::OpenKind::RevealFolder: reader_desktop().open_url(QUrl::fromLocalFile(qs(plan.target))); return;
  }
}

// The engine is asked where the source is each time, so nothing about the target is kept in the
// page. openSource() passes 0 to open it from the start.
void ReaderPage::openSourceAt(std::int64_t seconds) {
  const auto& doc = state_.doc();
  auto client = model_ ? model_->request_client() : nullptr;
  if (!doc || !doc->transcript || !client) return;
  QPointer<AppModel> model(model_);
  engine::source_target(*client, doc->transcript->id, seconds)
      .then(on_ui_thread(this, [model](ReaderPage& page, CallResult<SourceTarget> r) {
        if (!r.ok()) {
          if (model) model->report_error(r.error().message());
          return;
        }
        // The type check is passed as a function, so the file's content is read only if the plan
        // calls for it.
        page.open(readerview::plan_open(r.value(), reader_content_type));
      }));
}

void ReaderPage::openSource() { openSourceAt(0); }

// A YouTube source opens at that time. Another link can't be opened at a position, so the time is
// copied as text instead. Other sources do nothing.
void ReaderPage::timecodeClicked(double start) {
  const auto& doc = state_.doc();
  if (!doc || !doc->transcript) return;
  const TranscriptView& v = *doc->transcript;
  if (v.youTube) {
    openSourceAt(readerview::whole_seconds(start));
  } else if (is_link(v.source)) {
    const std::string t = readerview::timecode_text(start, v.durationS);
    QApplication::clipboard()->setText(qs(t));
    notice(fmt::format("Copied {}", t));
  }
}

void ReaderPage::generateTldr() {
  const auto& doc = state_.doc();
  if (!doc || !doc->transcript || !model_) return;
  model_->generate_tldr(doc->transcript->id);
  // Updates the state and the header right away instead of waiting for the model to signal the new
  // job.
  apply(state_.refresh_tldr_state(tldrJobOpen()));
  refreshHeaderItem();
}

// A step of 1 goes to the next match and -1 to the previous one. Like the methods below, it
// changes only the state and leaves marks, counts and scrolling to apply().
void ReaderPage::findStep(int step) { apply(state_.step_match(step)); }

void ReaderPage::goToTick(std::size_t k) { apply(state_.go_to_tick(k)); }

void ReaderPage::openFind() { apply(state_.open_find()); }

void ReaderPage::closeFind() { apply(state_.close_find()); }

void ReaderPage::findQueryChanged(std::string text) {
  // What the last query built (its document and minimap, many small
  // pieces on a long transcript) is freed once the new one is painted.
  auto old_doc = state_.find_doc();
  auto old_map = minimap_model_;
  apply(state_.find_query_changed(std::move(text)));
  // The empty lambda matters for what it holds: its captures keep the old document and minimap
  // alive until the timer has fired, and destroying it releases them.
  if (old_doc || old_map) QTimer::singleShot(0, this, [old_doc = std::move(old_doc), old_map = std::move(old_map)] {});
}

// Makes a query set from code behave like a typed one, since setText() doesn't emit textEdited.
void ReaderPage::setFindQuery(const QString& text) {
  find_input_->setText(text);
  findQueryChanged(text.toStdString());
}

// True means the action was used up here; false leaves it to whoever asked to try elsewhere.
bool ReaderPage::handleAction(ActionId action) {
  using A = ActionId;
  switch (action) {
    case A::SelectTranscript: {
      auto e = state_.select_all();
      if (e.handled) apply(e);
      return true;
    }
    case A::InputCopy:
      // A full selection comes first, then the body's, then the TLDR's. With none of them the
      // action is refused, so another handler can copy something.
      if (state_.all_selected() && state_.doc()) {
        copyAll();
        return true;
      }
      if (body_->hasSelection()) {
        QApplication::clipboard()->setText(body_->selectedText());
        return true;
      }
      if (header_item_->tldrText()->hasSelection()) {
        QApplication::clipboard()->setText(header_item_->tldrText()->selectedText());
        return true;
      }
      return false;
    case A::ClearSelection: {
      // Selections held by the widgets are unknown to the state, so it is told whether there is
      // one. If there was nothing to clear, the action is refused.
      auto e = state_.clear_selection(body_->hasSelection() || header_item_->tldrText()->hasSelection());
      if (!e.handled) return false;
      apply(e);
      return true;
    }
    case A::CopyTranscript: copyTranscript(); return true;
    case A::CopyTldr: copyTldr(); return true;
    case A::GenerateTldr: generateTldr(); return true;
    // The page only passes the request on; confirming and deleting are up to the host.
    case A::DeleteTranscript:
      if (state_.doc() && state_.doc()->transcript && host_.delete_requested)
        host_.delete_requested(state_.doc()->transcript->id);
      return true;
    case A::ExportMarkdown: exportAs("md"); return true;
    case A::ExportText: exportAs("txt"); return true;
    case A::OpenSource: openSource(); return true;
    case A::FindNext: findStep(1); return true;
    case A::FindPrevious: findStep(-1); return true;
    case A::CloseFind: closeFind(); return true;
    case A::ToggleTimestamps:
      if (reader_display().toggle_timestamps) reader_display().toggle_timestamps();
      return true;
    case A::ToggleMinimap:
      if (reader_display().toggle_minimap) reader_display().toggle_minimap();
      return true;
    case A::FindInTranscript:
      // Refused when no document is loaded, because the find bar is part of the document page.
      if (!state_.doc()) return false;
      openFind();
      return true;
    default: return false;
  }
}

// Leaves 14 px free at the right edge. In a viewport of 800 by 600 with a rem of 16 px, the rail
// sits at x = 778, y = 8 and is 584 px high. The minimum of 10 keeps the height positive in a tiny
// viewport, where tickRect() takes off 4.
void ReaderPage::placeRail() {
  QWidget* vp = body_->viewport();
  const int top = ui::rem_px(0.5);
  rail_->setGeometry(vp->width() - 14 - 8, top, 8, std::max(10, vp->height() - 2 * top));
  rail_->raise();
}

bool ReaderPage::eventFilter(QObject* watched, QEvent* event) {
  // Only watched, not consumed: the viewport still gets its resize event.
  if (watched == body_->viewport() && event->type() == QEvent::Resize) placeRail();
  if (watched == find_input_ && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      // Shift+Enter and Ctrl+Enter go back, as the tooltip says.
      const bool back = k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
      findStep(back ? -1 : 1);
      // Returning true keeps the key from the line edit and from handlers further up, so one press
      // makes one step.
      return true;
    }
    if (k->key() == Qt::Key_Escape) {
      closeFind();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- menus ----

void ReaderPage::showExportMenu() {
  QMenu menu(this);
  build_export_menu(&menu, this);
  // The point (0, height) puts the menu directly under the button's left edge. exec() waits until
  // the menu closes, so the menu can live on the stack.
  menu.exec(export_->mapToGlobal(QPoint(0, export_->height())));
}

void ReaderPage::showReaderMenu() {
  const auto& doc = state_.doc();
  if (!doc || !doc->transcript) return;
  const TranscriptView& v = *doc->transcript;
  QMenu menu(this);
  menus::ReaderFacts facts{!v.tldr.empty(), std::nullopt, reader_minimap()};
  // An empty path stays unset, so the menu can tell a transcript without a file from one that has
  // it.
  if (!v.filePath.empty()) facts.file = v.filePath;
  build_reader_menu(&menu, facts, this);
  menu.exec(menu_->mapToGlobal(QPoint(0, menu_->height())));
}

void ReaderPage::showContextMenu(const QPoint& pos) {
  QMenu menu(this);
  // The same selection the copy key would copy.
  std::optional<QString> selection;
  const auto doc = state_.doc();
  // Tried in the same order as InputCopy in handleAction(); changing one without the other would
  // make the menu and the key copy different text.
  if (state_.all_selected() && doc && doc->transcript)
    selection = qs(transcript_text(doc->transcript->paragraphs, false));
  else if (body_->hasSelection())
    selection = body_->selectedText();
  else if (header_item_->tldrText()->hasSelection())
    selection = header_item_->tldrText()->selectedText();
  const bool has_tldr = doc && doc->transcript && !doc->transcript->tldr.empty();
  build_text_context_menu(
      &menu, selection, [this] { dispatch_action(ActionId::SelectTranscript, body_); }, body_, has_tldr);
  // The position is relative to the viewport, not to the body widget, so it has to be mapped from
  // there.
  menu.exec(body_->viewport()->mapToGlobal(pos));
}

// Returns the page by its base type, so callers need not know ReaderPage. With a parent, Qt
// deletes it along with the parent; with null, the caller owns it.
ReaderPane* make_reader(AppModel* model, ReaderHost host, QWidget* parent) {
  return new ReaderPage(model, std::move(host), parent);
}

}  // namespace velmora
