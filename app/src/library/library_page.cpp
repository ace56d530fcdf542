/*
 * Shows the library as a list beside a reader, with search, topic groups and deletes that can be
 * undone for a while. User input and model signals change the state in st_, engine replies come
 * back through ask() into that same state, and sync() redraws rows, selection, reader and texts
 * from it. Listing and search replies carry a generation or sequence number so that late ones are
 * dropped. A change to what is shown needs a sync() after it; sync(false) leaves the rows as they
 * are. relayout() handles the geometry alone: empty state, narrow single column or sliding list.
 */
#include "library/library_page.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "actions/key_filter.h"
#include "appearance/appearance.h"
#include "library/groups.h"
#include "library/library_prefs.h"
#include "library/reader_page.h"
#include "library/rows_model.h"
#include "library/texts.h"
#include "client/engine.h"
#include "model/app_model.h"
#include "model/on_ui_thread.h"
#include "base/prefs_store.h"
#include "protocol/records_json.h"
#include "base/log.h"
#include "themes/kit_themes.h"
#include "ui/icons.h"
#include "ui/layers.h"
#include "ui/pieces.h"
#include "ui/widgets.h"
#include "workspace/workspace.h"

namespace velmora {

namespace library_ui {

// The magnifier before the search text.
class SearchGlyph : public QWidget {
 public:
  explicit SearchGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The colour is read at each paint, so a changed theme shows at the next repaint.
    p.setPen(QPen(ui::muted_color(), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QRectF(2.5, 2.5, 8.5, 8.5));
    p.drawLine(QPointF(10, 10), QPointF(13.5, 13.5));
  }
};

}  // namespace library_ui

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Below this width in pixels the page shows the list or the reader, never both: 699 is narrow, 700
// is not.
constexpr int kNarrowBelow = 700;
constexpr auto kSearchDebounce = std::chrono::milliseconds(160);
constexpr auto kPurgeTick = std::chrono::milliseconds(500);
constexpr auto kWidthDebounce = std::chrono::milliseconds(300);
constexpr double kMotionSeconds = 0.18;

// The same string names the notice when it is emitted and when it is dismissed, so undo and purge
// find it by the id alone: 42 gives undo-42.
std::string undo_identity(std::int64_t id) { return "undo-" + std::to_string(id); }

// Listing and search replies use this to leave out the error notice when a call ended only because
// the engine stopped; the state still gets the reply.
bool stopped(const CallError& e) { return e.kind() == CallErrorKind::Stopped; }

// The list panel inside its clipping box: the panel keeps the list's full
// width while the box is narrower, so the list slides in and out.
class ClipBox : public QWidget {
 public:
  explicit ClipBox(QWidget* parent) : QWidget(parent) { setObjectName("library-list-box"); }
  // The box becomes the panel's parent and so deletes it with itself. The geometry isn't set here;
  // it follows at the next resize or setSlideWidth().
  void setPanel(QWidget* panel) {
    panel_ = panel;
    panel->setParent(this);
  }
  // Fixed panel width while sliding; 0: the panel fills the box.
  void setSlideWidth(int w) {
    slide_ = w;
    place();
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor border = palette().color(QPalette::Mid);
    p.fillRect(QRect(width() - 1, 0, 1, height()), border);
  }

 private:
  // The last pixel column is left to the border drawn in paintEvent(). In a slide with a list
  // width of 320 the panel is 319 wide even when the box is only 100, and the box cuts off the
  // rest. The max keeps a box of width 0 from giving the panel -1.
  void place() {
    if (!panel_) return;
    int w = slide_ > 0 ? slide_ : width();
    panel_->setGeometry(0, 0, std::max(0, w - 1), height());
  }
  QWidget* panel_ = nullptr;
  int slide_ = 0;
};

}  // namespace

// The model must not be null, since its timers are taken in the initializer list; the workspace
// may be, and the code that uses its toasts or dialogs checks for that. The widgets and
// frame_timer_ must exist before the sync() at the end, because it and relayout() use them without
// null checks.
LibraryPageView::LibraryPageView(AppModel* model, Workspace* workspace, QWidget* parent)
    : QWidget(parent), model_(model), workspace_(workspace), timers_(&model->timers()) {
  setObjectName("library-page");
  LibraryPrefs& prefs = library_prefs();
  // Grouping and folds have to be in st_ before the first sync(), which chooses the grouped or the
  // plain view from them.
  st_.group_library = prefs.group_library();
  st_.collapsed_groups = prefs.collapsed_groups();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  body_ = new QStackedWidget(this);
  outer->addWidget(body_);

  // ---- the empty state ----
  empty_ = new QWidget(body_);
  empty_->setObjectName("library-empty");
  {
    auto* v = new QVBoxLayout(empty_);
    v->addStretch(1);
    auto* icon = new QLabel(empty_);
    ui::keep_icon(icon, "book-open-text", 40, ui::muted_color);
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    v->addSpacing(8);
    QLabel* title = ui::heading("Nothing here yet", 1.25, 600, empty_);
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    QLabel* line = ui::muted("Transcripts you make appear here.", empty_);
    line->setAlignment(Qt::AlignCenter);
    v->addWidget(line);
    v->addSpacing(12);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* go = new QPushButton(empty_);
    go->setObjectName("go-transcribe");
    auto* gl = new QHBoxLayout(go);
    gl->setContentsMargins(14, 4, 10, 4);
    gl->setSpacing(10);
    auto* label = new QLabel("Transcribe Something", go);
    // The label and the key hint lie on top of the button, so they let the mouse through and hover
    // and presses go straight to it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    gl->addWidget(label);
    auto* hint = new ui::KeyHint("secondary-1", go);
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    gl->addWidget(hint);
    go->setMinimumHeight(34);
    // A push button's size hint counts its own text and icon, not a layout placed inside it. This
    // button has no text of its own, so its minimum width comes from the layout.
    go->setMinimumWidth(gl->sizeHint().width());
    connect(go, &QPushButton::clicked, this, [this] { dispatch_action(ActionId::ShowTranscribe, this); });
    row->addWidget(go);
    row->addStretch(1);
    v->addLayout(row);
    v->addStretch(1);
  }
  body_->addWidget(empty_);

  // ---- the list panel ----
  content_ = new QWidget(body_);
  auto* ch = new QHBoxLayout(content_);
  ch->setContentsMargins(0, 0, 0, 0);
  split_ = new QSplitter(Qt::Horizontal, content_);
  split_->setObjectName("library-split");
  split_->setChildrenCollapsible(false);
  split_->setHandleWidth(3);
  ch->addWidget(split_);

  auto* clip = new ClipBox(split_);
  clip_ = clip;
  panel_ = new QWidget;
  panel_->setObjectName("library-list");
  panel_->setProperty(kKeyContextProperty, "LibraryList");
  panel_->setAutoFillBackground(true);
  clip->setPanel(panel_);
  auto* pv = new QVBoxLayout(panel_);
  pv->setContentsMargins(0, 10, 0, 0);
  pv->setSpacing(6);

  auto* search_row = new QFrame(panel_);
  search_row->setObjectName("library-search-row");
  search_row->setFrameShape(QFrame::StyledPanel);
  auto* sr = new QHBoxLayout(search_row);
  sr->setContentsMargins(8, 2, 6, 2);
  sr->setSpacing(6);
  sr->addWidget(new library_ui::SearchGlyph(search_row));
  search_ = new QLineEdit(search_row);
  search_->setObjectName("library-search");
  search_->setPlaceholderText("Search titles and every word");
  search_->setAccessibleName("Search the library");
  search_->setFrame(false);
  search_->installEventFilter(this);
  sr->addWidget(search_, 1);
  sr->addWidget(new ui::KeyHint("/", search_row));
  auto* search_wrap = new QHBoxLayout;
  search_wrap->setContentsMargins(10, 0, 10, 0);
  search_wrap->addWidget(search_row);
  pv->addLayout(search_wrap);

  auto* status = new QHBoxLayout;
  status->setContentsMargins(14, 0, 8, 0);
  status->setSpacing(6);
  spinner_ = new ui::Spinner(panel_);
  spinner_->setObjectName("library-spinner");
  spinner_->setSpinning(false);
  status->addWidget(spinner_);
  // Both texts give way to the panel's width (a long query is cut, in full
  // in the tooltip): the panel never grows past its column.
  primary_ = new ui::ElidedLabel(panel_);
  primary_->setObjectName("library-summary");
  {
    QFont f = primary_->font();
    f.setPixelSize(ui::rem_px(0.8125));
    f.setWeight(QFont::DemiBold);
    primary_->setFont(f);
  }
  status->addWidget(primary_, 0);
  secondary_ = new ui::ElidedLabel(panel_);
  ui::keep_muted(secondary_);
  secondary_->setObjectName("library-summary-detail");
  {
    QFont f = secondary_->font();
    f.setPixelSize(ui::rem_px(0.8125));
    secondary_->setFont(f);
  }
  status->addWidget(secondary_, 1);
  retry_ = new QPushButton("Retry", panel_);
  retry_->setObjectName("retry-search");
  retry_->setFlat(true);
  retry_->hide();
  // Retry serves two failures: a failed listing is fetched again while the recent list shows, and
  // anything else repeats the search. Setting the count to zero gives that search its automatic
  // repeats back.
  connect(retry_, &QPushButton::clicked, this, [this] {
    stale_retries_ = 0;
    if (kind_ == ListKind::Recent && st_.listing_failed)
      reload();
    else
      runSearch();
  });
  status->addWidget(retry_);
  toggle_groups_ = new QToolButton(panel_);
  toggle_groups_->setObjectName("toggle-groups");
  toggle_groups_->setIcon(ui::icon("list-tree", 16));
  toggle_groups_->setCheckable(true);
  toggle_groups_->setAutoRaise(true);
  // Qt emits clicked for the user's clicks but not for setChecked(), so refreshTexts() can set the
  // button from the prefs without switching the grouping again.
  connect(toggle_groups_, &QToolButton::clicked, this, [this] {
    // The tooltip carries the consent text: clicking the button is the answer.
    consent_given_ = true;
    setGrouping(!library_prefs().group_library());
  });
  status->addWidget(toggle_groups_);
  pv->addLayout(status);

  lists_ = new QStackedWidget(panel_);
  // sync() enables the effect only while a search is pending, so at other times the lists are
  // painted without it.
  dim_ = new QGraphicsOpacityEffect(lists_);
  dim_->setOpacity(1.0);
  dim_->setEnabled(false);
  lists_->setGraphicsEffect(dim_);
  plain_ = new LibraryListView(lists_);
  plain_->setObjectName("library-rows");
  plain_model_ = new LibraryRowsModel(plain_);
  plain_->setModel(plain_model_);
  // With uniform sizes Qt measures one item for the whole list. The grouped list, which has
  // headers among its rows, doesn't set this.
  plain_->setUniformItemSizes(true);
  lists_->addWidget(plain_);
  groups_box_ = new QWidget(lists_);
  groups_box_->setObjectName("library-groups");
  {
    auto* gv = new QVBoxLayout(groups_box_);
    gv->setContentsMargins(0, 0, 0, 0);
    grouped_ = new LibraryListView(groups_box_);
    grouped_->setObjectName("library-groups-list");
    grouped_model_ = new LibraryRowsModel(grouped_);
    grouped_->setModel(grouped_model_);
    gv->addWidget(grouped_);
  }
  lists_->addWidget(groups_box_);
  pv->addWidget(lists_, 1);

  // While a query is typed, Backspace in the list goes on editing it: after
  // Enter moved the focus to the hits it must not delete one.
  for (LibraryListView* view : {plain_, grouped_}) view->installEventFilter(this);
  // textChanged also fires when code changes the text, so clearing the box from clearSearch()
  // gives Backspace back to the list's bindings too. Setting an invalid QVariant removes the
  // property.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const QVariant own = text.isEmpty() ? QVariant() : QVariant(QVariantList{int(Qt::Key_Backspace)});
    for (LibraryListView* view : {plain_, grouped_}) view->setProperty(kOwnKeysProperty, own);
  });
  // Both views drive the same state. A click only selects, while activation goes on to the reader
  // even if the row was selected already. The rows themselves don't change, so sync(false) is
  // enough.
  for (LibraryListView* view : {plain_, grouped_}) {
    connect(view, &LibraryListView::rowClicked, this, [this](std::int64_t id) {
      if (st_.select_id(id)) sync(false);
    });
    connect(view, &LibraryListView::rowActivated, this, [this](std::int64_t id) {
      if (st_.select_id(id)) sync(false);
      confirmRow();
    });
    connect(view, &LibraryListView::nearEnd, this, [this] { loadMore(); });
    connect(view, &LibraryListView::cancelled, this, [this] { clearSearch(); });
  }
  connect(grouped_, &LibraryListView::headerClicked, this, [this](int g) { toggleFold(g); });

  // ---- the reader ----
  ReaderHost host;
  QPointer<LibraryPageView> self(this);
  // The reader's callbacks hold a guarded pointer, so one that runs after the page is gone does
  // nothing.
  host.open_failed = [self](std::int64_t id, bool not_found, const std::string& message) {
    if (self) self->openFailed(id, not_found, message);
  };
  host.delete_requested = [self](std::int64_t id) {
    if (self) self->deleteTranscript(id, self->st_.title_of(id).value_or(""));
  };
  // This matters in a narrow window, as a wide one shows the reader whatever reader_shown_ says.
  // relayout() comes first so that the list is visible again when it gets the focus.
  host.back = [self] {
    if (!self) return;
    self->reader_shown_ = false;
    self->relayout();
    self->focusList();
  };
  reader_ = make_reader(model, host, split_);
  split_->addWidget(clip_);
  split_->addWidget(reader_->widget());
  split_->setStretchFactor(0, 0);
  split_->setStretchFactor(1, 1);
  reader_->widget()->setMinimumWidth(100);
  clip_->setMinimumWidth(static_cast<int>(kListMinWidth));
  clip_->setMaximumWidth(static_cast<int>(kListMaxWidth));
  // Each move replaces the waiting task, so the width is stored once, after the handle has rested
  // for 300 ms. Sizes seen while the list is hidden say nothing about its width and are skipped.
  connect(split_, &QSplitter::splitterMoved, this, [this](int, int) {
    QList<int> sizes = split_->sizes();
    if (sizes.isEmpty() || !clip_->isVisible()) return;
    pending_width_ = sizes.front();
    width_task_ = timers_->start(kWidthDebounce, [this] { commitWidth(); });
  });
  body_->addWidget(content_);
  body_->setCurrentWidget(content_);

  // Drives the slide at about 60 frames a second. relayout() starts it while a slide runs and
  // stops it on its other paths.
  frame_timer_ = new QTimer(this);
  frame_timer_->setInterval(16);
  connect(frame_timer_, &QTimer::timeout, this, [this] { relayout(); });

  // textEdited fires for the user's edits but not for setText() or clear(), so setSearchText() and
  // clearSearch() have to start their search themselves, and they do so without the delay.
  connect(search_, &QLineEdit::textEdited, this, [this] { scheduleSearch(); });

  connect(model_, &AppModel::libraryChanged, this, [this] { reload(); });
  connect(model_, &AppModel::changed, this, [this] { modelChanged(); });
  connect(model_, &AppModel::settingsChanged, this, [this] { refreshTexts(); });
  connect(&AppearanceNotifier::instance(), &AppearanceNotifier::changed, this, [this] { refreshTexts(); });
  // Grouping, folds and the list column may change elsewhere (the
  // preferences page, the palette).
  connect(&PrefsStore::instance(), &PrefsStore::changed, this, [this] {
    LibraryPrefs& prefs = library_prefs();
    bool rows = st_.group_library != prefs.group_library() || st_.collapsed_groups != prefs.collapsed_groups();
    st_.group_library = prefs.group_library();
    st_.collapsed_groups = prefs.collapsed_groups();
    if (rows)
      sync();
    else
      relayout();
  });
  // Pending deletes are purged before the engine goes, whichever way the
  // program quits.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { purgeAllPending(); });

  // Set before the first reload so that the next modelChanged() doesn't take this client for a new
  // one and start over.
  had_client_ = model_->request_client() != nullptr;
  sync();
  if (had_client_) reload();
}

LibraryPageView::~LibraryPageView() = default;

// ---------------------------------------------------------------------------
// Requests

template <class Send, class Done>
void LibraryPageView::ask(Send send, Done done) {
  using Result = typename decltype(send(std::declval<Client&>()))::Result;
  // Replies land after the current event, never inside the call that sent
  // them (the demo engine answers at once).
  auto deliver = on_ui_thread(this, std::move(done));
  // The shared pointer keeps the client alive while send() runs. Without a client the callback
  // still gets a Stopped error, delivered the same way as a real reply, so callers have a single
  // path for failures.
  std::shared_ptr<Client> client = model_->request_client();
  if (!client) {
    deliver(Result(CallError::stopped()));
    return;
  }
  send(*client).then(std::move(deliver));
}

// Starts a whole new listing under a new generation, which makes pages and load-more replies of
// older ones stale. Without a client it does nothing; modelChanged() calls it again once there is
// one.
void LibraryPageView::reload() {
  if (!model_->request_client()) return;
  // One reload at a time: a burst of library changes while one runs makes
  // one more, which takes over at the running one's next page.
  if (reloading_) {
    reload_again_ = true;
    return;
  }
  reloading_ = true;
  reload_again_ = false;
  auto fetch = std::make_shared<library::ListingFetch>(st_.begin_reload());
  reload_fetch_ = fetch->generation();
  fetchPage(fetch, 0);
  // A changed library refreshes the search as well.
  if (!search_->text().isEmpty()) runSearch();
}

// Frees the single reload slot and starts the reload that was asked for meanwhile, if any. A fetch
// has to come through here on each path that ends it: if one were missed, reloading_ would stay
// set and later calls to reload() would only mark reload_again_.
void LibraryPageView::reloadDone(std::uint64_t generation) {
  // A fetch of a client that went away ends after the new one started.
  if (generation != reload_fetch_) return;
  // This must be cleared before reload() is called, which would otherwise see a running fetch and
  // return.
  reloading_ = false;
  if (reload_again_) reload();
}

// Gets one page, then calls itself with the offset that add() returns until there is none, so a
// fetch has one request out at a time. Pages collect in the shared fetch object and reach the
// state as one listing at the end, apart from the first page, which is shown early. A path that
// doesn't ask for another page ends in reloadDone().
void LibraryPageView::fetchPage(std::shared_ptr<library::ListingFetch> fetch, std::int64_t offset) {
  auto send = [offset](Client& client) { return engine::recent(client, offset); };
  ask(send, [fetch, offset](LibraryPageView& page, CallResult<LibraryPage> got) {
    // A newer reload took over: this one stops fetching.
    if (fetch->generation() != page.st_.reload_generation) {
      page.reloadDone(fetch->generation());
      return;
    }
    if (!got.ok()) {
      // The state takes the failure first, then the slot is freed, which may start a waiting
      // reload. The notice comes last.
      page.listingReply(fetch->generation(), got.error().message(), false);
      page.reloadDone(fetch->generation());
      if (!stopped(got.error())) page.model_->report_error(library::listing_failed_notice(got.error()));
      return;
    }
    if (auto next = fetch->add(std::move(got).value())) {
      // The rows at the top are right at once; the rest follow.
      if (offset == 0 && page.st_.apply_reload_head(fetch->generation(), fetch->result())) page.sync();
      // The library changed again meanwhile: the rest of this listing is out
      // of date already, so the next reload starts now.
      if (page.reload_again_) {
        page.reloadDone(fetch->generation());
        return;
      }
      page.fetchPage(fetch, *next);
      return;
    }
    const std::uint64_t generation = fetch->generation();
    page.listingReply(generation, std::move(fetch->result()), false);
    page.reloadDone(generation);
  });
}

// Takes either a listing or the message of a failure. With more set, the answer continues the rows
// already held; otherwise it stands for a whole reload. A stale answer changed nothing, so the
// screen is left alone.
void LibraryPageView::listingReply(std::uint64_t generation, library::ListingAnswer answer, bool more) {
  library::Taken t =
      more ? st_.apply_more(generation, std::move(answer)) : st_.apply_reload(generation, std::move(answer));
  if (t == library::Taken::Stale) return;
  sync();
}

// Runs when a view nears its end, and from sync() to fill the grouped view. Nothing is sent unless
// begin_load_more() gives an offset. The request remembers the reload generation it belongs to, so
// a page that arrives after a newer reload isn't added to the wrong listing.
void LibraryPageView::loadMore() {
  if (!model_->request_client()) return;
  std::optional<std::int64_t> offset = st_.begin_load_more();
  if (!offset) return;
  const std::uint64_t gen = st_.reload_generation;
  const std::int64_t from = *offset;
  auto send = [from](Client& client) { return engine::recent(client, from); };
  ask(send, [gen](LibraryPageView& page, CallResult<LibraryPage> got) {
    if (!got.ok()) {
      // A failure from an outdated generation isn't reported, because a newer reload has already
      // taken over.
      bool current = gen == page.st_.reload_generation;
      page.listingReply(gen, got.error().message(), true);
      if (current && !stopped(got.error())) page.model_->report_error(library::listing_failed_notice(got.error()));
      return;
    }
    page.listingReply(gen, std::move(got).value(), true);
  });
}

void LibraryPageView::scheduleSearch() {
  // New typing is a new search, so repeats spent on the last query don't count against it.
  stale_retries_ = 0;
  // Only the last change of a burst of typing searches.
  QPointer<LibraryPageView> self(this);
  search_task_ = timers_->start(kSearchDebounce, [self] {
    if (self) self->runSearch();
  });
}

void LibraryPageView::runSearch() {
  // Dropping the waiting timer first keeps a search started by Retry or from code from being
  // followed by a second one for the same text. The sync() below comes before the request, so the
  // screen already shows the new search state while the engine works.
  search_task_.reset();
  std::optional<SearchRequest> req = st_.run_search(search_->text().toStdString());
  sync();
  if (!req || !model_->request_client()) return;
  const std::uint64_t seq = req->seq;
  auto send = [query = req->query, seq](Client& client) {
    return engine::search(client, query, static_cast<std::int64_t>(seq));
  };
  ask(send, [seq](LibraryPageView& page, CallResult<SearchPage> got) { page.searchReply(seq, std::move(got)); });
}

// The state decides from seq whether the reply still counts, since a newer search may have been
// started meanwhile. A Stale error for the current search is handled apart from other failures,
// which are shown and, unless the engine stopped, also reported.
void LibraryPageView::searchReply(std::uint64_t seq, CallResult<SearchPage> got) {
  const bool stale = !got.ok() && got.error().is_engine_code(ErrorCode::Stale);
  SearchOutcome out = got.ok() ? st_.search_reply(seq, std::move(got).value())
                               : st_.search_reply(seq, SearchFailure{got.error().message(), stale});
  if (stale && seq == st_.list.search_seq && st_.list.searching) {
    // The engine dropped the current search, so no reply for it is coming:
    // it is asked again, and after that it fails quietly (with Retry)
    // rather than stay pending for good. The engine's text is its own.
    if (stale_retries_ < kStaleRetries) {
      // runSearch() must leave this count alone: if it set it back to zero, an engine that kept
      // answering Stale would be asked again without end.
      ++stale_retries_;
      runSearch();
      return;
    }
    if (st_.fail_unanswered_search()) sync();
    return;
  }
  if (out.kind == SearchOutcome::Kind::Ignored) return;
  // An answer that counted gives the next search its full number of repeats.
  stale_retries_ = 0;
  if (out.kind == SearchOutcome::Kind::Failed && !got.ok() && !stopped(got.error())) model_->report_error(out.message);
  sync();
}

void LibraryPageView::setSearchText(const QString& text) {
  search_->setText(text);
  runSearch();
}

void LibraryPageView::clearSearch() {
  // With an empty box nothing is sent, so openTranscript() can call this whether or not a search
  // is open.
  if (search_->text().isEmpty()) return;
  search_->clear();
  runSearch();
}

// ---------------------------------------------------------------------------
// Delete, undo, purge

void LibraryPageView::deleteTranscript(std::int64_t id, const std::string& title) {
  if (!model_->request_client()) {
    model_->report_engine_stopped();
    return;
  }
  // When begin_delete() refuses, nothing is sent and no notice appears. The title is copied into
  // the reply's callback, so the notice doesn't depend on the row still being there when the
  // answer comes.
  if (!st_.begin_delete(id, timers_->now())) return;
  ask([id](Client& client) { return engine::delete_transcript(client, id); },
      [id, title](LibraryPageView& page, CallResult<Unit> got) { page.deleteReply(id, title, std::move(got)); });
}

// The list isn't touched until the engine has confirmed. deleteTranscript() does no sync() of its
// own, so a failure has nothing on screen to put back and only reports the error.
void LibraryPageView::deleteReply(std::int64_t id, std::string title, CallResult<Unit> got) {
  if (!got.ok()) {
    st_.delete_failed(id);
    model_->report_error(got.error().message());
    return;
  }
  bool moved = st_.delete_confirmed(id, timers_->now());
  focus_reader_ = false;
  // The open transcript went: a narrow window shows the list again.
  if (moved) reader_shown_ = false;
  Notice n;
  n.message = library::deleted_notice(title);
  n.action_label = "Undo";
  // The notice can outlive the page, so its action keeps a guarded pointer and the id.
  QPointer<LibraryPageView> self(this);
  n.action = [self, id] {
    if (self) self->undoDelete(id);
  };
  n.identity = undo_identity(id);
  model_->emit_notice(n);
  // This has to come after delete_confirmed(), because the ticker doesn't start unless the state
  // has a purge pending.
  startPurgeTicker();
  if (moved) sync(false);
  // A narrow window shows the list again: it takes the keys, so the next
  // Down moves on from there.
  if (moved && narrow()) focusList();
}

// True means only that there was a delete to undo. The engine answers later and may still refuse,
// which undoDelete() reports.
bool LibraryPageView::undoNewestDelete() {
  std::optional<std::int64_t> id = st_.undo_target();
  if (!id) return false;
  undoDelete(*id);
  return true;
}

// The undo notice is dismissed only once the engine has confirmed. After a failure the state is
// given the current time and the ticker is started again, so the transcript goes back to waiting
// for its purge.
void LibraryPageView::undoDelete(std::int64_t id) {
  if (!model_->request_client()) {
    model_->report_engine_stopped();
    return;
  }
  if (!st_.begin_undo(id)) return;
  ask([id](Client& client) { return engine::undo(client, id); },
      [id](LibraryPageView& page, CallResult<Unit> got) {
        if (!got.ok()) {
          // Still deleted, still undoable: the notice stays.
          page.st_.undo_failed(id, page.timers_->now());
          page.startPurgeTicker();
          page.model_->report_error(got.error().message());
          return;
        }
        page.st_.undo_succeeded(id);
        if (page.workspace_ && page.workspace_->toasts()) page.workspace_->toasts()->dismiss(qs(undo_identity(id)));
        page.sync(false);
      });
}

// Starts a single tick, and none while one is waiting or nothing is pending. purgeTick() calls
// this again, so the chain goes on as long as purges are left and then ends by itself. Code that
// adds a pending purge or brings one back must call it.
void LibraryPageView::startPurgeTicker() {
  if (purge_task_ || !st_.purge_pending()) return;
  QPointer<LibraryPageView> self(this);
  purge_task_ = timers_->start(kPurgeTick, [self] {
    if (self) self->purgeTick();
  });
}

void LibraryPageView::purgeTick() {
  // Cleared first, since startPurgeTicker() returns at once while a task is held.
  purge_task_.reset();
  // The state is told whether an engine is there to take the purges. When one comes back,
  // modelChanged() starts the ticker again.
  purgeIds(st_.take_due(timers_->now(), model_->request_client() != nullptr));
  startPurgeTicker();
}

// Removes transcripts for good, after which no undo is possible. NotFound counts as done, as there
// is nothing left to remove. For other errors purge_failed() decides: true means a later tick
// tries again and the error is only logged, false means giving up and telling the user.
void LibraryPageView::purgeIds(const std::vector<std::int64_t>& ids) {
  for (std::int64_t id : ids) {
    // The Undo button could do nothing any more.
    if (workspace_ && workspace_->toasts()) workspace_->toasts()->dismiss(qs(undo_identity(id)));
    ask([id](Client& client) { return engine::purge(client, id); },
        [id](LibraryPageView& page, CallResult<Unit> got) {
          if (got.ok() || got.error().is_engine_code(ErrorCode::NotFound)) {
            page.st_.purge_done(id);
            return;
          }
          const std::string message = got.error().message();
          if (page.st_.purge_failed(id, page.timers_->now())) {
            log::info(log::kGui, "purge of a deleted transcript will be tried again: {}", message);
            page.startPurgeTicker();
            return;
          }
          log::warn("velmora_gui::library", "couldn't purge a deleted transcript: {}", message);
          page.model_->report_error("Couldn't remove a deleted transcript for good: " + message);
        });
  }
}

// This goes around ask(), whose callbacks need the UI thread's event loop, and the program is
// quitting. Unlike take_due(), take_all() is given no time, so deletes that could still be undone
// are purged as well. Without a client the state keeps its pending entries.
void LibraryPageView::purgeAllPending() {
  std::shared_ptr<Client> client = model_->request_client();
  if (!client) return;
  std::vector<std::int64_t> ids = st_.take_all();
  // Written now, ahead of the engine's shutdown; nobody waits for them.
  for (std::int64_t id : ids) engine::purge(*client, id).then([](CallResult<Unit>) {});
  purge_task_.reset();
}

// ---------------------------------------------------------------------------
// Grouping

void LibraryPageView::withConsent(std::function<void()> then) {
  // An answer given earlier on this page is enough, so the dialog appears at most until the first
  // yes. Otherwise `then` is kept by the Group button, and Cancel drops it unrun. The answer is
  // held in the page and not written to the prefs.
  if (consent_given_ || !workspace_ || !workspace_->dialogLayer()) {
    consent_given_ = true;
    then();
    return;
  }
  auto* card = new ui::DialogCard("Group by Topic", "grouping-consent", 420);
  QLabel* body = ui::plain_label(qs(library::grouping_consent(model_->effective_settings())), card);
  body->setWordWrap(true);
  card->body()->addWidget(body);
  QPointer<LibraryPageView> self(this);
  QPointer<ui::DialogLayer> layer(workspace_->dialogLayer());
  QPushButton* cancel = card->addButton("Cancel", "grouping-cancel");
  QPushButton* go = card->addButton("Group", "grouping-confirm", true);
  connect(cancel, &QPushButton::clicked, card, [layer] {
    if (layer) layer->close();
  });
  connect(go, &QPushButton::clicked, card, [self, layer, then] {
    if (layer) layer->close();
    if (!self) return;
    self->consent_given_ = true;
    then();
  });
  workspace_->dialogLayer()->open(card);
}

// Neither this nor regroup() asks for consent; toggleGrouping() and regroupLibrary() do that
// before they call them. The pref is written only when it differs, but group_new() is called each
// time grouping is set to on.
void LibraryPageView::setGrouping(bool on) {
  LibraryPrefs& prefs = library_prefs();
  if (prefs.group_library() != on) prefs.set_group_library(on);
  st_.group_library = on;
  if (on) model_->group_new();
  sync();
}

void LibraryPageView::regroup() {
  LibraryPrefs& prefs = library_prefs();
  if (!prefs.group_library()) prefs.set_group_library(true);
  st_.group_library = true;
  model_->regroup_all();
  sync();
}

void LibraryPageView::toggleGrouping() {
  // Turning grouping off needs no consent; only turning it on does.
  if (library_prefs().group_library()) {
    setGrouping(false);
    return;
  }
  QPointer<LibraryPageView> self(this);
  withConsent([self] {
    if (self) self->setGrouping(true);
  });
}

void LibraryPageView::regroupLibrary() {
  QPointer<LibraryPageView> self(this);
  withConsent([self] {
    if (self) self->regroup();
  });
}

void LibraryPageView::toggleFold(int group_index) {
  // The index is one of the shown list's groups.
  const std::vector<LibraryGroup>& groups = grouped_model_->groups().groups;
  if (group_index < 0 || group_index >= static_cast<int>(groups.size())) return;
  // Folds are kept by group name, not by index, so they still fit when a new grouping puts the
  // groups in another order. The name comes from the list as laid out, which can lag behind st_
  // while pages stream in.
  st_.collapsed_groups = toggle_name(st_.collapsed_groups, groups[group_index].name);
  library_prefs().set_collapsed_groups(st_.collapsed_groups);
  sync();
}

// ---------------------------------------------------------------------------
// Selection and the reader

void LibraryPageView::openTranscript(std::int64_t id) {
  // Leaving the search first means the reader opens without search terms to mark. The id is then
  // selected without a check that its row is loaded; if the engine doesn't have it, openFailed()
  // moves the selection on.
  clearSearch();
  st_.selected = id;
  reader_shown_ = true;
  sync(false);
}

void LibraryPageView::confirmRow() {
  if (!st_.selected) return;
  focus_reader_ = true;
  reader_shown_ = true;
  // In a narrow window the reader is hidden until this call shows it, so it has to come before
  // takeFocus().
  relayout();
  reader_->takeFocus();
}

// Only a missing transcript moves the selection. After any other failure it stays where it is, so
// the same transcript can be tried again.
void LibraryPageView::openFailed(std::int64_t id, bool not_found, const std::string& message) {
  std::optional<std::string> notice = library::open_failed_notice(not_found, st_.title_of(id), message);
  if (notice) model_->notify_plain(*notice);
  if (!not_found) return;
  if (std::optional<std::int64_t> next = st_.next_after_missing(id)) {
    st_.selected = next;
  } else {
    st_.selected.reset();
  }
  // Forgetting what the reader was last given makes sync() call showTranscript() again, even if
  // the selection and terms come out the same.
  reader_target_.reset();
  sync(false);
  reload();
}

// True means the action was dealt with here, even when nothing changed, such as SelectNext with no
// row to move to. False means it wasn't this page's to handle.
bool LibraryPageView::handleAction(ActionId action) {
  using A = ActionId;
  switch (action) {
    case A::SelectNext:
      if (st_.move_selection(+1)) sync(false);
      return true;
    case A::SelectPrevious:
      if (st_.move_selection(-1)) sync(false);
      return true;
    case A::FocusReader:
    case A::SelectTranscript:
      // Counts only while the focus is inside the list panel; with no focused widget at all the
      // test fails too.
      if (!panel_->isAncestorOf(QApplication::focusWidget())) return false;
      confirmRow();
      return true;
    case A::DeleteTranscript:
      // A held key deletes one transcript, not one after another.
      if (const QKeyEvent* key = key_being_dispatched(); key && key->isAutoRepeat()) return true;
      if (st_.selected) deleteTranscript(*st_.selected, st_.title_of(*st_.selected).value_or(""));
      return true;
    default: return false;
  }
}

void LibraryPageView::focusList() {
  if (grouped_shown_)
    grouped_->setFocus(Qt::OtherFocusReason);
  else
    plain_->setFocus(Qt::OtherFocusReason);
}

void LibraryPageView::focusSearch() {
  search_->setFocus(Qt::ShortcutFocusReason);
  search_->selectAll();
}

void LibraryPageView::openFind() { reader_->openFind(); }

bool LibraryPageView::isReady() const { return st_.settled(search_->text().toStdString(), reader_->isLoading()); }

// ---------------------------------------------------------------------------
// Sync and layout

void LibraryPageView::sync(bool rows) {
  // Tells whether the list on screen became a different one. If so, the view scrolls to the
  // selection even though the selection itself didn't move.
  bool replaced = false;
  if (rows) {
    const ListKind kind = st_.list.kind();
    const bool was_grouped = grouped_shown_;
    const ListKind was_kind = kind_;
    kind_ = kind;
    // Groups are for the recent list only: a search uses the plain view whatever the pref says.
    grouped_shown_ = kind == ListKind::Recent && st_.group_library;
    // The grouped view ends up holding the whole library; the next page is
    // asked for before this one is laid out, so the engine works meanwhile.
    if (grouped_shown_ && st_.can_load_more()) loadMore();
    if (grouped_shown_) {
      terms_.clear();
      // While the rest of the library streams in, the grouped list is laid
      // out again at most every 250 ms; the last page always shows.
      const bool streaming = st_.loading_more.has_value();
      const auto now = timers_->now();
      // If pages arrive at 0, 100, 200 and 300 ms, the list is built at 0 and at 300, the first
      // time at least 250 ms after the last build. If the final page comes at 310 ms, it is built
      // at once, because nothing is loading any more.
      if (!streaming || !last_group_build_ || now - *last_group_build_ >= std::chrono::milliseconds(250)) {
        ListContent v = st_.view();
        // The groups are made from the rows before the rows are moved into the model, so these two
        // steps can't change places.
        GroupedLibrary g = group_library(v.rows, st_.collapsed_groups);
        grouped_model_->setGrouped(std::move(v.rows), std::move(g));
        last_group_build_ = now;
      }
      replaced = !was_grouped;
      // The plain model isn't kept up to date while groups show. Without this reset a return to
      // the plain view could append to old rows instead of filling it anew.
      plain_epoch_.reset();
    } else {
      LibraryRowsModel::Status status = LibraryRowsModel::Status::None;
      const std::vector<SummaryView>& recent = st_.list.recent_list.items;
      const std::size_t held = plain_model_->rows().size();
      // An unchanged epoch means the rows held are the start of the current listing. With 100 held
      // and 150 in the state, rows 100 to 149 are added; with equal counts the tail is empty. The
      // size check keeps the subtraction below from wrapping around.
      if (kind == ListKind::Recent && plain_epoch_ == st_.recent_epoch && held <= recent.size()) {
        // More rows of the same listing: only the new ones are added, and
        // the view stays where it is.
        std::vector<LibraryRow> tail;
        tail.reserve(recent.size() - held);
        for (std::size_t i = held; i < recent.size(); ++i) tail.push_back(LibraryRow::from_recent(recent[i]));
        plain_model_->appendPlain(std::move(tail));
      } else {
        ListContent v = st_.view();
        terms_ = kind == ListKind::Results ? v.terms : std::vector<TermView>{};
        if (kind == ListKind::Failed) status = LibraryRowsModel::Status::Failed;
        if (kind == ListKind::Results && v.rows.empty()) status = LibraryRowsModel::Status::NothingFound;
        plain_model_->setStatus(status, status == LibraryRowsModel::Status::NothingFound);
        plain_model_->setPlain(std::move(v.rows), terms_);
        // A new listing of the same library keeps the view's place; another
        // kind of list starts at its selection.
        replaced = was_grouped || kind != was_kind || kind != ListKind::Recent;
      }
      // Notes which listing the plain model now holds, so the next sync() can append to it. For
      // any other kind of list it stays empty, which forces a full fill on the way back to the
      // recent list.
      plain_epoch_ = kind == ListKind::Recent ? std::optional<std::uint64_t>(st_.recent_epoch) : std::nullopt;
      if (kind != ListKind::Recent) plain_epoch_.reset();
    }
    if (kind != ListKind::Results) terms_.clear();
    lists_->setCurrentWidget(grouped_shown_ ? groups_box_ : plain_);
    dim_->setEnabled(kind == ListKind::Pending);
    dim_->setOpacity(kind == ListKind::Pending ? 0.55 : 1.0);
  }
  LibraryRowsModel* model = grouped_shown_ ? grouped_model_ : plain_model_;
  model->setSelected(st_.selected);
  // The view follows the selection when it moves or the list is another
  // one, never because more rows came in.
  if (st_.selected && (replaced || scrolled_to_ != st_.selected))
    (grouped_shown_ ? grouped_ : plain_)->scrollToId(*st_.selected);
  // Recorded on each sync, also when nothing is selected, so picking the same row again after that
  // scrolls to it.
  scrolled_to_ = st_.selected;

  // The reader is called only when the transcript or the terms differ from what it was last given.
  // Otherwise each page of a listing that comes in would make it show the open transcript anew.
  auto target = std::make_pair(st_.selected, terms_);
  if (!reader_target_ || *reader_target_ != target) {
    reader_target_ = target;
    reader_->showTranscript(st_.selected, terms_);
  }
  refreshTexts();
  relayout();
}

// Works from the state and from what the last sync() put on screen, so it can run alone when just
// the settings, the theme or the model changed. After a change of rows it must come after kind_
// and grouped_shown_ are set.
void LibraryPageView::refreshTexts() {
  ListContent v;
  v.kind = kind_;
  if (kind_ == ListKind::Results && st_.list.results) v.page = st_.list.results->second;
  library::SummaryInputs in;
  in.recent_loaded = st_.recent_loaded;
  in.recent_total = st_.list.recent_list.total;
  in.query = st_.list.query;
  in.grouped = grouped_shown_;
  in.grouping_running = model_->grouping_running();
  in.listing_failed = kind_ == ListKind::Recent && st_.listing_failed;
  // The group without a name isn't counted as a topic: two named groups and the unnamed one give
  // 2.
  if (grouped_shown_) {
    // Counted from the grouped list as laid out, not from every row again.
    for (const LibraryGroup& g : grouped_model_->groups().groups)
      if (!g.name.empty()) ++in.named_groups;
  }
  library::SummaryLine line = library::summary_line(v, in);
  primary_->setFullText(qs(line.primary));
  secondary_->setFullText(qs(line.secondary));
  if (line.error) {
    QPalette pal = primary_->palette();
    pal.setColor(QPalette::WindowText, kit_color("danger.background"));
    primary_->setPalette(pal);
  } else {
    // The inherited colour, which follows the theme.
    primary_->setPalette(QPalette());
  }
  retry_->setVisible(line.error);
  spinner_->setSpinning(library::status_spinner(v, in));
  const bool on = library_prefs().group_library();
  toggle_groups_->setChecked(on);
  toggle_groups_->setToolTip(ui::plain_tip(library::groups_toggle_tip(on, model_->effective_settings())));
}

bool LibraryPageView::narrow() const { return width() < kNarrowBelow; }

// A total of 0 counts only once a listing has loaded; otherwise the empty state could flash up at
// the start, before the first reply.
bool LibraryPageView::emptyShown() const { return st_.recent_loaded && st_.list.recent_list.total == 0; }

// Runs on each resize and each frame of a slide, so repeating it with nothing changed must change
// nothing. That is why the stored width goes into the splitter only when apply_width_ is set:
// otherwise it would undo a drag whose width isn't stored yet.
void LibraryPageView::relayout() {
  if (emptyShown()) {
    body_->setCurrentWidget(empty_);
    frame_timer_->stop();
    return;
  }
  body_->setCurrentWidget(content_);
  auto* clip = static_cast<ClipBox*>(clip_);
  QWidget* reader = reader_->widget();
  LibraryPrefs& prefs = library_prefs();
  const int width = static_cast<int>(std::lround(prefs.list_width()));
  reader_->setNarrow(narrow());

  if (narrow()) {
    // Without a selection the reader would have nothing to show, so the list stays even if
    // reader_shown_ is set.
    bool show_reader = reader_shown_ && st_.selected.has_value();
    clip->setSlideWidth(0);
    // The list fills the whole page here, so its column limits are lifted. apply_width_ brings the
    // stored width back once the window is wide again.
    clip_->setMinimumWidth(0);
    clip_->setMaximumWidth(QWIDGETSIZE_MAX);
    clip_->setVisible(!show_reader);
    reader->setVisible(show_reader);
    apply_width_ = true;
    frame_timer_->stop();
    return;
  }

  reader->setVisible(true);
  if (motion_start_) {
    double t = std::chrono::duration<double>(timers_->now() - *motion_start_).count() / kMotionSeconds;
    if (t < 0) t = 0;
    if (t < 1) {
      // With a stored width of 300 and 0.09 s gone, t is 0.5 and OutQuint gives 1 - 0.5^5 =
      // 0.96875. An opening list is then 291 pixels wide and a closing one 9.
      double e = QEasingCurve(QEasingCurve::OutQuint).valueForProgress(t);
      double f = motion_opening_ ? e : 1 - e;
      int w = static_cast<int>(std::lround(f * width));
      clip_->setVisible(true);
      // Equal limits pin the box to this frame's width; the minimum used at rest would keep it
      // from shrinking to nothing. The panel inside keeps the full width, so its rows aren't laid
      // out again for each frame.
      clip_->setMinimumWidth(w);
      clip_->setMaximumWidth(w);
      clip->setSlideWidth(width);
      split_->setSizes({w, std::max(0, split_->width() - w)});
      if (!frame_timer_->isActive()) frame_timer_->start();
      return;
    }
    // The slide is over. The code below puts the column limits back, hides a closed list and gives
    // an open one its stored width.
    motion_start_.reset();
    apply_width_ = true;
  }
  frame_timer_->stop();
  clip->setSlideWidth(0);
  clip_->setMinimumWidth(static_cast<int>(kListMinWidth));
  clip_->setMaximumWidth(static_cast<int>(kListMaxWidth));
  const bool open = prefs.list_open();
  if (clip_->isVisible() != open) {
    clip_->setVisible(open);
    apply_width_ = true;
  }
  if (open && apply_width_) {
    // The reader gets what the list and the handle leave, but at least 100: a splitter of 1000
    // with a list of 300 and the handle of 3 leaves it 697.
    split_->setSizes({width, std::max(100, split_->width() - width - split_->handleWidth())});
    apply_width_ = false;
  }
}

void LibraryPageView::toggleList() {
  // A narrow window just swaps list and reader and leaves the stored open flag alone, so the wide
  // layout comes back as the user left it.
  if (narrow()) {
    reader_shown_ = !reader_shown_;
    relayout();
    // The list that comes back takes the keys, as from the reader's button.
    if (!reader_shown_ || !st_.selected) focusList();
    return;
  }
  LibraryPrefs& prefs = library_prefs();
  const bool open = !prefs.list_open();
  prefs.set_list_open(open);
  // A toggle during a slide restarts it from now, in the new direction.
  motion_start_ = timers_->now();
  motion_opening_ = open;
  relayout();
}

void LibraryPageView::commitWidth() {
  width_task_.reset();
  LibraryPrefs& prefs = library_prefs();
  // Differences of up to one pixel are taken as rounding: a stored 300.4 is laid out as 300 and
  // isn't written back, while a drag to 302 is.
  if (std::abs(pending_width_ - prefs.list_width()) > 1) prefs.set_list_width(pending_width_);
}

// The signal doesn't say what changed, so had_client_ is kept to catch the moment a client
// appears. Only that step reloads; otherwise just the texts are refreshed.
void LibraryPageView::modelChanged() {
  const bool has = model_->request_client() != nullptr;
  if (has && !had_client_) {
    had_client_ = true;
    // The old client's fetch, if any, will never finish its pages.
    reloading_ = false;
    reload();
    // Purges that waited for an engine can go now.
    startPurgeTicker();
  } else if (!has) {
    had_client_ = false;
  }
  refreshTexts();
}

void LibraryPageView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  relayout();
}

bool LibraryPageView::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == plain_ || watched == grouped_) && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Backspace && k->modifiers() == Qt::NoModifier && !search_->text().isEmpty()) {
      // The key is replayed as an edit in the search box: with the cursor at the end, abc becomes
      // ab. The selection is dropped first, because backspace() would remove all the selected
      // text. The edit emits textEdited and so schedules a search like typing does.
      search_->setFocus(Qt::OtherFocusReason);
      search_->deselect();
      search_->end(false);
      search_->backspace();
      return true;
    }
  }
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // With an empty box Escape isn't used up here and goes on to the line edit.
    if (k->key() == Qt::Key_Escape && !search_->text().isEmpty()) {
      clearSearch();
      return true;
    }
    // Enter moves to the list; the search typed so far goes out on its own
    // timer, so Enter never sends a second one. The key is used up so that
    // it doesn't also reach the list's own bindings.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      focusList();
      return true;
    }
    if (k->key() == Qt::Key_Down) {
      focusList();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The page is made without a parent, so the caller owns it until it is put into a parent widget. A
// null model gives null, which callers must check for.
QWidget* make_library_page(AppModel* model, Workspace* workspace) {
  if (!model) return nullptr;
  return new LibraryPageView(model, workspace);
}

}  // namespace velmora
