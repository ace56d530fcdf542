/*
 * Builds the window's root widget and keeps it in step with the application model. Commands from
 * buttons, keys and menus arrive at handleAction(), which routes them to the pages, the backend,
 * the preferences store or the hooks in commands_. State changes end in refresh(), which reads a
 * new FrameData into frame_ and derives the title bar, the shown page, the drop veil and the layer
 * order from it and from page_. A close by the user goes through quit() and closeAfterQuit(). File
 * drags anywhere in the window are caught by an application-wide event filter and pass through
 * dragEvent() to addFiles().
 */
#include "workspace/workspace.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>

#include "actions/key_filter.h"
#include "actions/menus.h"
#include "appearance/appearance.h"
#include "base/prefs_store.h"
#include "dialogs/dialogs.h"
#include "model/app_model.h"
#include "prefs/preferences.h"
#include "prefs/prefs.h"
#include "text/start_folder.h"
#include "themes/kit_themes.h"
#include "ui/icons.h"
#include "ui/pieces.h"
#include "workspace/job_actions.h"
#include "workspace/pages.h"
#include "workspace/theme_commands.h"

namespace velmora {

// Defined in model_backend.cpp; this declaration must be kept equal to it.
std::unique_ptr<WorkspaceBackend> make_model_backend(AppModel* model);

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QString tooltip_with_keys(const QString& text, ActionId action) {
  QString keys = workspace_shortcut_label(action);
  // The two-argument arg() fills both places in one pass, so a percent sign inside the text is not
  // taken for a placeholder. An action without a shortcut keeps the bare text.
  return keys.isEmpty() ? text : QString("%1 (%2)").arg(text, keys);
}

// The theme's own status colours: each mode has shades that read on its
// background.
QColor engine_color(workspace::EngineStatus s) {
  switch (s) {
    case workspace::EngineStatus::Starting: return kit_color("warning.background");
    case workspace::EngineStatus::Running: return kit_color("success.background");
    case workspace::EngineStatus::Failed: return kit_color("danger.background");
    case workspace::EngineStatus::NotAnswering: return kit_color("warning.background");
  }
  // Reached only by a value outside the four statuses; the result is an invalid colour.
  return {};
}

// A model notice as a toast; its button is "toast-action".
ui::Toast toast_of(const Notice& n) {
  ui::Toast t;
  t.title = qs(n.title);
  t.message = qs(n.message);
  t.action_label = qs(n.action_label);
  t.action = n.action;
  t.identity = qs(n.identity);
  // Seconds become milliseconds: a display_s of 8 gives 8000. The time is set for a staying notice
  // too; there auto_hide being off is what keeps the toast up.
  t.hide_after_ms = n.display_s * 1000;
  t.auto_hide = !n.stays;
  return t;
}

}  // namespace

Workspace::Workspace(AppModel* model, WorkspaceParts parts, QWidget* parent)
    : QWidget(parent), model_(model), backend_(std::move(parts.backend)), commands_(std::move(parts.commands)) {
  // Done before the pages are made and before the first refresh(), which reads the backend without
  // testing it for null.
  if (!backend_) backend_ = make_model_backend(model_);
  setObjectName("workspace");
  setProperty(kKeyContextProperty, "Workspace");
  setFocusPolicy(Qt::ClickFocus);  // a focus home for the keys, not a Tab stop: it draws no ring
  setAcceptDrops(true);
  setAutoFillBackground(true);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName("title-bar");
  buildTitleBar(bar);
  v->addWidget(bar);
  // In a narrow window the status area moves here, under the title bar,
  // rather than going out of sight.
  status_row_ = new QWidget(this);
  status_row_->setObjectName("status-row");
  auto* sr = new QHBoxLayout(status_row_);
  sr->setContentsMargins(8, 0, 8, 6);
  sr->setSpacing(0);
  status_row_->hide();
  v->addWidget(status_row_);
  v->addWidget(ui::rule(this));

  body_ = new QStackedWidget(this);
  body_->setObjectName("page-body");
  // The factories receive a workspace that is still being built: the title bar and the backend
  // exist, but the engine screen, the veil, the dialogs and the toasts do not. A page must
  // therefore not cause a refresh(), a page switch or a toast from its constructor.
  transcribe_ = parts.transcribe_page ? parts.transcribe_page(model_, this) : nullptr;
  // A blank widget keeps the stack complete. It implements no page interface, so transcribeApi()
  // gives null for it, and libraryApi() does the same for the blank Library below.
  if (!transcribe_) transcribe_ = new QWidget;
  library_ = parts.library_page ? parts.library_page(model_, this) : nullptr;
  if (!library_) library_ = new QWidget;
  engine_down_ = new EngineDownScreen;
  body_->addWidget(transcribe_);
  body_->addWidget(library_);
  body_->addWidget(engine_down_);
  v->addWidget(body_, 1);
  connect(engine_down_, &EngineDownScreen::tryAgain, this, [this] { backend_->try_again(); });

  // The veil, the dialog layer and the toasts are children of the workspace but in no layout of
  // it; placeLayers() sets the veil's and the dialogs' geometry and the stacking of all three.
  veil_ = new QWidget(this);
  veil_->setObjectName("drop-veil");
  veil_->setAutoFillBackground(true);
  {
    auto* vv = new QVBoxLayout(veil_);
    vv->addStretch(1);
    auto* icon = new QLabel(veil_);
    icon->setAlignment(Qt::AlignCenter);
    vv->addWidget(icon);
    QLabel* h = ui::heading("Drop to transcribe", 1.5, 600, veil_);
    h->setAlignment(Qt::AlignCenter);
    vv->addWidget(h);
    QLabel* line = ui::muted("Audio, video, or .md and .txt transcripts to import", veil_);
    line->setAlignment(Qt::AlignCenter);
    vv->addWidget(line);
    vv->addStretch(1);
    // A style sheet on the veil replaces the palette fill, so the sheet
    // paints the backdrop too; without it the page shows through the text.
    veil_->setAttribute(Qt::WA_StyledBackground, true);
    // Icon and sheet are set together because both take their colours from the application
    // palette.
    ui::follow_appearance_sheet(veil_, [this, icon] {
      QPalette pal = QApplication::palette();
      QColor bg = pal.color(QPalette::Window);
      icon->setPixmap(ui::icon_pixmap("import", 48, pal.color(QPalette::WindowText)));
      // arg() fills the lowest placeholder number first, wherever it stands in the text, so the
      // border colour for %1 is given first although it appears last. An alpha of 235 out of 255
      // leaves the backdrop about 92 % opaque.
      veil_->setStyleSheet(
          QString(
              "QWidget#drop-veil { background: rgba(%2, %3, %4, 235); border: 2px dashed %1; border-radius: 12px; }")
              .arg(pal.color(QPalette::Highlight).name())
              .arg(bg.red())
              .arg(bg.green())
              .arg(bg.blue()));
    });
  }
  veil_->hide();
  dialogs_ = new ui::DialogLayer(this);
  toasts_ = new ui::ToastStack(this);

  // This chooser does not block: open() returns at once and `done` is called later with the
  // choice. After a cancel `done` is not called at all, so a caller must not wait for it. The
  // dialog deletes itself when closed.
  choose_folder_dialog = [](QWidget* parent, FolderChoice done) {
    auto* dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, "Choose");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [done](const QStringList& files) { done(std::vector<QString>(files.begin(), files.end())); });
    dialog->open();
  };
  // Unlike the folder chooser this one blocks in exec() and returns the picked paths; an empty
  // list means that the user cancelled.
  choose_files_dialog = [](QWidget* parent) {
    // Opens where files were last chosen in this session, else at home.
    static std::string last_folder;
    // getenv() gives null when HOME is not set, and a string can't be made from null, hence the
    // test where it is used.
    const char* home = std::getenv("HOME");
    QFileDialog dialog(parent, "Add Files");
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, "Add to Queue");
    dialog.setDirectory(QString::fromStdString(dialog_start_folder(last_folder, home ? home : "")));
    std::vector<std::string> out;
    if (dialog.exec() != QDialog::Accepted) return out;
    for (const QString& f : dialog.selectedFiles()) out.push_back(f.toStdString());
    // Reached only after an accepted choice, so a cancelled dialog leaves the remembered folder as
    // it was.
    last_folder = dialog.directory().absolutePath().toStdString();
    return out;
  };

  // Without a model there are no signals to follow. The workspace is receiver or context of each
  // connection here, so they end with it.
  if (model_) {
    connect(model_, &AppModel::changed, this, &Workspace::refresh);
    connect(model_, &AppModel::notice, this, [this](const Notice& n) { pushToast(toast_of(n)); });
    connect(model_, &AppModel::jobNotice, this, [this](const Notice& n) { pushToast(toast_of(n)); });
    // The meaning of `value` depends on the request: a transcript's id for ShowTranscript, a job's
    // id for TranscribeAgain, and unused for ShowQueue.
    connect(model_, &AppModel::workspaceEvent, this, [this](WorkspaceRequest request, qint64 value) {
      switch (request) {
        case WorkspaceRequest::ShowQueue: setPage(Page::Transcribe); break;
        case WorkspaceRequest::ShowTranscript:
          setPage(Page::Library);
          if (LibraryPageApi* lib = libraryApi()) lib->openTranscript(value);
          break;
        case WorkspaceRequest::TranscribeAgain:
          jobAction(JobAction::TranscribeAgain, value, std::nullopt, std::nullopt);
          break;
      }
    });
  }

  // Closing the window is quitting: the quit flow decides when it closes.
  if (parent) parent->window()->installEventFilter(this);
  // Files dragged over any part of the window are the window's: inputs
  // that take text drops must not swallow them.
  qApp->installEventFilter(this);

  // setPage() does nothing for the page that is already shown, so the backend has to be told about
  // the first page here.
  backend_->set_transcribe_visible(true);
  refresh();
  // The engine status colour comes from the theme and is set in refresh(), so a change of
  // appearance has to run it again.
  connect(&AppearanceNotifier::instance(), &AppearanceNotifier::changed, this, &Workspace::refresh);
  // The Transcribe page's focus target is the workspace itself, so the
  // window's keys have their context from the first moment.
  setFocus(Qt::OtherFocusReason);
}

Workspace::~Workspace() = default;

// Looks at the widget itself, then at a main window's central widget, then at all descendants.
// Null gives null, so the result of activeWindow() can be passed unchecked. The search goes
// downwards only: a widget inside a workspace does not find the workspace around it.
Workspace* Workspace::of(QWidget* window) {
  if (!window) return nullptr;
  if (auto* ws = qobject_cast<Workspace*>(window)) return ws;
  if (auto* mw = qobject_cast<QMainWindow*>(window))
    if (auto* ws = qobject_cast<Workspace*>(mw->centralWidget())) return ws;
  return window->findChild<Workspace*>();
}

void Workspace::buildTitleBar(QWidget* bar) {
  title_bar_ = bar;
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(12, 8, 12, 8);
  h->setSpacing(8);

  auto* sw = new QWidget(bar);
  sw->setObjectName("page-switch");
  auto* sh = new QHBoxLayout(sw);
  sh->setContentsMargins(0, 0, 0, 0);
  sh->setSpacing(0);
  show_transcribe_ = new QToolButton(sw);
  show_transcribe_->setText("Transcribe");
  show_transcribe_->setObjectName("show-transcribe");
  show_library_ = new QToolButton(sw);
  show_library_->setText("Library");
  show_library_->setObjectName("show-library");
  for (QToolButton* b : {show_transcribe_, show_library_}) {
    b->setCheckable(true);
    // Tab reaches the buttons, but a click does not take the keyboard focus from the page.
    b->setFocusPolicy(Qt::TabFocus);
    b->setMinimumHeight(26);
    sh->addWidget(b);
  }
  show_transcribe_->setToolTip(tooltip_with_keys("Transcribe", ActionId::ShowTranscribe));
  show_library_->setToolTip(tooltip_with_keys("Library", ActionId::ShowLibrary));
  // A click flips a checkable button by itself. When its page is already shown, setPage() returns
  // early and would leave the button unchecked, so refresh() is called here to set the check mark
  // from page_ again. The Library button below needs the same.
  connect(show_transcribe_, &QToolButton::clicked, this, [this] {
    dispatch_action(ActionId::ShowTranscribe, this);
    refresh();
  });
  connect(show_library_, &QToolButton::clicked, this, [this] {
    dispatch_action(ActionId::ShowLibrary, this);
    refresh();
  });
  h->addWidget(sw);

  toggle_list_ = new QToolButton(bar);
  toggle_list_->setObjectName("toggle-list");
  ui::follow_appearance(toggle_list_, [b = toggle_list_] { b->setIcon(ui::icon("panel-left")); });
  toggle_list_->setAutoRaise(true);
  toggle_list_->setToolTip(tooltip_with_keys("Show or hide the list", ActionId::ToggleSidebar));
  connect(toggle_list_, &QToolButton::clicked, this, [this] { dispatch_action(ActionId::ToggleSidebar, this); });
  h->addWidget(toggle_list_);

  activity_ = new QToolButton(bar);
  activity_->setObjectName("activity");
  activity_->setAutoRaise(true);
  auto* ah = new QHBoxLayout(activity_);
  ah->setContentsMargins(8, 2, 8, 2);
  ah->setSpacing(6);
  activity_progress_ = new QProgressBar(activity_);
  activity_progress_->setObjectName("activity-progress");
  activity_progress_->setRange(0, 100);
  activity_progress_->setTextVisible(false);
  activity_progress_->setFixedSize(64, 6);
  ah->addWidget(activity_progress_);
  activity_text_ = ui::plain_label("", activity_);
  activity_text_->setObjectName("activity-text");
  ah->addWidget(activity_text_);
  connect(activity_, &QToolButton::clicked, this, [this] { setPage(Page::Transcribe); });
  h->addWidget(activity_);

  h->addStretch(1);
  app_title_ = ui::heading("Velmora", 0.9375, 600, bar);
  app_title_->setObjectName("app-title");
  h->addWidget(app_title_);
  h->addStretch(1);

  status_area_ = new QWidget(bar);
  status_area_->setObjectName("status-area");
  auto* st = new QHBoxLayout(status_area_);
  st->setContentsMargins(0, 0, 0, 0);
  st->setSpacing(10);
  engine_status_ = new ui::ElidedLabel(status_area_);
  engine_status_->setObjectName("engine-status");
  queue_status_ = new ui::ElidedLabel(status_area_);
  queue_status_->setObjectName("queue-status");
  for (ui::ElidedLabel* l : {engine_status_, queue_status_}) ui::set_font_rem(l, 0.75);
  ui::keep_muted(queue_status_);
  st->addWidget(engine_status_);
  // The queue text takes the spare width inside the area. The area itself has no stretch in the
  // bar, so that the two stretches around the title share the free room; placeStatusArea() repeats
  // this when it moves the area back.
  st->addWidget(queue_status_, 1);
  h->addWidget(status_area_, 0);

  auto* palette = new QToolButton(bar);
  palette_ = palette;
  palette->setObjectName("open-palette");
  palette->setAutoRaise(true);
  ui::follow_appearance(palette, [palette] { palette->setIcon(ui::icon("command")); });
  palette->setToolTip(tooltip_with_keys("Command palette", ActionId::OpenPalette));
  // The words are a child of the button without a layout to place them; refresh() sizes the button
  // from their size hint and then lays them over it.
  palette_words_ = new QWidget(palette);
  auto* ph = new QHBoxLayout(palette_words_);
  ph->setContentsMargins(10, 3, 10, 3);
  ph->setSpacing(8);
  ph->addWidget(ui::plain_label("Commands", palette_words_));
  ph->addWidget(new ui::KeyHint("secondary-k", palette_words_));
  connect(palette, &QToolButton::clicked, this, [this] { dispatch_action(ActionId::OpenPalette, this); });
  h->addWidget(palette);

  auto* menu = new QToolButton(bar);
  // openMainMenu() finds the button by this name to place the menu under it.
  menu->setObjectName("main-menu");
  ui::follow_appearance(menu, [menu] { menu->setIcon(ui::icon("menu")); });
  menu->setAutoRaise(true);
  menu->setToolTip("Main menu");
  connect(menu, &QToolButton::clicked, this, [this] { openMainMenu(); });
  h->addWidget(menu);
}

// Derives everything shown from frame_, page_, drop_veil_ and the window's width, so it can be
// called again at any time with the same outcome. It uses nearly all child widgets and may run
// only once the constructor has made them.
void Workspace::refresh() {
  frame_ = backend_->frame();
  const bool failed = frame_.engine == workspace::EngineStatus::Failed;
  // A failed engine covers both pages, but page_ is left alone, so the page that was open comes
  // back when the engine does.
  if (failed) {
    engine_down_->setError(qs(frame_.error), qs(frame_.engine_said));
    body_->setCurrentWidget(engine_down_);
  } else {
    body_->setCurrentWidget(page_ == Page::Library ? library_ : transcribe_);
  }

  show_transcribe_->setText(qs(workspace::page_switch_label(frame_.unfinished)));
  show_transcribe_->setChecked(page_ == Page::Transcribe);
  show_library_->setChecked(page_ == Page::Library);

  const bool library = page_ == Page::Library;
  toggle_list_->setVisible(library);
  const bool activity = library && frame_.running.has_value();
  activity_->setVisible(activity);
  // Without a running job the old values stay in the widgets, which does no harm as the button is
  // hidden then.
  if (frame_.running) {
    activity_progress_->setValue(workspace::clamp_percent(frame_.running->pct));
    activity_text_->setText(ui::shown(frame_.running->progress));
    activity_->setToolTip(ui::plain_tip(workspace::activity_tooltip(frame_.running->progress)));
  }
  // Has to precede the width below: a hidden label is not counted in the layout's size hint, so
  // the button shrinks to the progress bar alone.
  activity_text_->setVisible(workspace::activity_shows_text(window()->width()));
  // The button holds a layout of its own; it is as wide as what it shows.
  activity_->setFixedWidth(activity_->layout()->sizeHint().width());

  engine_status_->setFullText(qs(workspace::engine_status_text(frame_.engine, frame_.version)));
  // A copy of the palette with one colour changed, so the label keeps its other colours.
  QPalette ep = engine_status_->palette();
  ep.setColor(QPalette::WindowText, engine_color(frame_.engine));
  engine_status_->setPalette(ep);
  std::optional<workspace::RunningTexts> running;
  if (frame_.running) running = workspace::RunningTexts{frame_.running->progress, frame_.running->detail};
  queue_status_->setFullText(qs(workspace::queue_status_text(frame_.unfinished, running)));
  // One answer, taken from the window's width and not the workspace's own, drives all the compact
  // forms below, so that they switch together.
  const bool compact = workspace::title_bar_compact(window()->width());
  placeStatusArea(compact);
  // In the row of its own the area may take the full width, so the limit is lifted there; in the
  // bar it is bounded to leave room for the rest.
  status_area_->setMaximumWidth(compact ? QWIDGETSIZE_MAX : workspace::status_area_max_width(window()->width()));
  app_title_->setVisible(!compact);
  // The palette button shows its words and key hint, or only its icon.
  palette_words_->setVisible(!compact);
  palette_->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
  palette_->setFixedSize(compact ? QSize(30, 28) : palette_words_->sizeHint());
  // Follows setFixedSize(), because rect() must already have the new size.
  if (!compact) palette_words_->setGeometry(palette_->rect());
  title_bar_->layout()->setSpacing(compact ? 4 : 8);
  title_bar_->layout()->setContentsMargins(compact ? QMargins(8, 6, 8, 6) : QMargins(12, 8, 12, 8));

  veil_->setVisible(drop_veil_);
  // The About card shows the engine and update state, so an open one is brought up to date as
  // well.
  if (about_) refreshAbout();
  placeLayers();
}

// Moves the one status area between the title bar and the row beneath it. Where it is now is read
// from the row's layout, with no flag that could fall out of step, so a call that asks for the
// present place changes nothing.
void Workspace::placeStatusArea(bool below) {
  // The casts hold because both layouts are created as QHBoxLayout, in buildTitleBar() and in the
  // constructor; another layout type there would break them.
  auto* bar = static_cast<QHBoxLayout*>(title_bar_->layout());
  auto* row = static_cast<QHBoxLayout*>(status_row_->layout());
  const bool is_below = row->indexOf(status_area_) >= 0;
  if (below == is_below) return;
  if (below) {
    bar->removeWidget(status_area_);
    status_area_->setParent(status_row_);
    row->addWidget(status_area_, 1);
  } else {
    row->removeWidget(status_area_);
    status_area_->setParent(title_bar_);
    // The palette button's index puts the area directly before that button, its first place in the
    // bar.
    bar->insertWidget(bar->indexOf(palette_), status_area_, 0);
  }
  // setParent() hides a widget, so without this the area would vanish after each move.
  status_area_->show();
  status_row_->setVisible(below);
}

void Workspace::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Title bar texts, widths and the compact form depend on the window's width, and the layers are
  // placed by hand, so a new size needs the full refresh.
  refresh();
}

// The order of the raise() calls is the stacking order: veil, then an open dialog, then the toasts
// on top of both.
void Workspace::placeLayers() {
  // Eight pixels are taken off each side: over a body of 800 × 600 the veil is 784 × 584. Both
  // widgets have the workspace as parent, so the coordinates agree.
  veil_->setGeometry(body_->geometry().adjusted(8, 8, -8, -8));
  if (drop_veil_) veil_->raise();
  dialogs_->setGeometry(rect());
  if (dialogs_->isOpen()) dialogs_->raise();
  toasts_->raise();
}

void Workspace::setPage(Page page) {
  // Asking for the page already shown moves no focus, refreshes nothing and emits nothing.
  if (page == page_) return;
  // Set before anything below runs, because refresh() picks the visible page from it.
  page_ = page;
  if (page == Page::Transcribe) {
    backend_->set_transcribe_visible(true);
    setFocus(Qt::OtherFocusReason);
  } else {
    backend_->set_transcribe_visible(false);
    if (LibraryPageApi* lib = libraryApi()) lib->focusList();
  }
  refresh();
  // Emitted last, so listeners find the page, the focus and the title bar already changed.
  emit pageChanged(page_);
}

void Workspace::showTranscribe() { setPage(Page::Transcribe); }
void Workspace::showLibrary() { setPage(Page::Library); }

// The page is switched first and the target focused after it, since setPage() moves the focus
// itself: for LibrarySearch the list gets it first and the search input then takes it over.
void Workspace::showWithTarget(Target target) {
  switch (target) {
    case Target::Transcribe: setPage(Page::Transcribe); break;
    case Target::LibrarySearch:
      setPage(Page::Library);
      if (LibraryPageApi* lib = libraryApi()) lib->focusSearch();
      break;
    case Target::LinkEntry:
      if (page_ == Page::Library) setPage(Page::Transcribe);
      if (TranscribePageApi* t = transcribeApi()) t->focusLinkEntry();
      break;
    case Target::ReaderFind:
      setPage(Page::Library);
      if (LibraryPageApi* lib = libraryApi()) lib->openFind();
      break;
  }
}

// The page interfaces are not QWidget classes, so the cast goes sideways through the object's real
// type. It gives null for a blank page or one that does not implement the interface, and callers
// have to test for that.
TranscribePageApi* Workspace::transcribeApi() const { return dynamic_cast<TranscribePageApi*>(transcribe_); }
LibraryPageApi* Workspace::libraryApi() const { return dynamic_cast<LibraryPageApi*>(library_); }

// Does nothing unless there is a Library page with a reader and an open transcript, so the small
// functions passed from handleAction() can use the reader without tests of their own.
void Workspace::readerCommand(const std::function<void(ReaderApi&)>& run) {
  LibraryPageApi* lib = libraryApi();
  ReaderApi* reader = lib ? lib->reader() : nullptr;
  if (!reader || !reader->hasTranscript()) return;
  run(*reader);
}

// True means that the action belongs to the workspace, not that something happened: an empty hook
// or a missing page still gives true. False is left for actions not listed here.
bool Workspace::handleAction(ActionId action) {
  using A = ActionId;
  switch (action) {
    case A::ShowTranscribe: showTranscribe(); return true;
    case A::ShowLibrary: showLibrary(); return true;
    case A::ChooseFiles: chooseFiles(); return true;
    case A::PasteLinks: pasteLinks(); return true;
    case A::FocusLink: showWithTarget(Target::LinkEntry); return true;
    case A::FocusSearch: showWithTarget(Target::LibrarySearch); return true;
    case A::OpenPalette:
      // The hooks are optional, and calling an empty std::function throws, hence the test before
      // each call.
      if (commands_.open_palette) commands_.open_palette(this);
      return true;
    case A::OpenPreferences:
      if (commands_.open_preferences) commands_.open_preferences(this, PreferencesPage::General);
      return true;
    case A::ShowShortcuts: openShortcuts(); return true;
    case A::ShowAbout: openAbout(); return true;
    case A::Quit: quit(false); return true;
    case A::CheckForUpdates:
      if (commands_.check_for_updates) commands_.check_for_updates(true);
      return true;
    case A::RestartToUpdate:
      // With an update ready this quits and asks for a restart; otherwise it turns into a check
      // asked for by the user.
      if (commands_.update_ready && commands_.update_ready())
        quit(true);
      else if (commands_.check_for_updates)
        commands_.check_for_updates(true);
      return true;
    case A::ToggleDarkMode: toggle_dark_mode(); return true;
    case A::UndoDelete:
      if (LibraryPageApi* lib = libraryApi()) lib->undoNewestDelete();
      return true;
    case A::ToggleGroups:
      if (LibraryPageApi* lib = libraryApi()) lib->toggleGrouping();
      showLibrary();
      return true;
    case A::RegroupLibrary:
      // Asked for by the user: a regroup that can't be sent is said so.
      if (!backend_->refuse_regroup())
        if (LibraryPageApi* lib = libraryApi()) lib->regroupLibrary();
      // The Library is shown even when the regroup was refused.
      showLibrary();
      return true;
    case A::ToggleSidebar:
      // The page comes first here, so the list is shown or hidden on a page the user can see.
      showLibrary();
      if (LibraryPageApi* lib = libraryApi()) lib->toggleList();
      return true;
    case A::FindInTranscript: showWithTarget(Target::ReaderFind); return true;
    case A::ClearFinished: backend_->clear_finished(); return true;
    case A::CheckTools: backend_->check_tools(); return true;
    case A::ReaderLarger: PrefsStore::instance().reader_larger(); return true;
    case A::ReaderSmaller: PrefsStore::instance().reader_smaller(); return true;
    case A::ToggleTimestamps: PrefsStore::instance().toggle_timestamps(); return true;
    case A::ToggleMinimap: PrefsStore::instance().toggle_minimap(); return true;
    case A::CopyTranscript: readerCommand([](ReaderApi& r) { r.copyTranscript(); }); return true;
    case A::CopyTldr: readerCommand([](ReaderApi& r) { r.copyTldr(); }); return true;
    case A::ExportMarkdown: readerCommand([](ReaderApi& r) { r.exportAs("md"); }); return true;
    case A::ExportText: readerCommand([](ReaderApi& r) { r.exportAs("txt"); }); return true;
    case A::OpenSource: readerCommand([](ReaderApi& r) { r.openSource(); }); return true;
    case A::GenerateTldr: readerCommand([](ReaderApi& r) { r.generateTldr(); }); return true;
    case A::FindNext: readerCommand([](ReaderApi& r) { r.findStep(+1); }); return true;
    case A::FindPrevious: readerCommand([](ReaderApi& r) { r.findStep(-1); }); return true;
    default: return false;
  }
}

// As a filter of the whole application this sees the events of other windows and dialogs too, so
// each branch first makes sure that the object concerns this workspace. Returning true keeps the
// event from its receiver.
bool Workspace::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop: {
      auto* w = qobject_cast<QWidget*>(watched);
      // The workspace's own drag events are left out because they reach dragEvent() through the
      // handlers further down and would be handled twice. Widgets of other windows are not
      // descendants in this sense and keep their drags.
      if (w && w != this && isAncestorOf(w)) return dragEvent(event);
      break;
    }
    default: break;
  }
  // Back at the front after another window had it (the user may have
  // installed a tool in a terminal): the engine reads its state again.
  if (watched == window()) {
    if (event->type() == QEvent::WindowDeactivate) {
      // Remembered so that the first activation at start-up, with no deactivation before it,
      // causes no recheck.
      was_inactive_ = true;
    } else if (event->type() == QEvent::WindowActivate && was_inactive_) {
      // Cleared at once: the filter sits on the application and may sit on the window too, so one
      // activation can pass here twice, and only the first pass may recheck.
      was_inactive_ = false;
      backend_->recheck();
    }
  }
  // Only the user's close goes through the quit flow; the application's own
  // closing (a quit on a signal, the end of the loop) is let through.
  if (event->type() == QEvent::Close && watched == window() && event->spontaneous() && !quitting_) {
    // Ignoring the event keeps the window open while the quit flow decides, and returning true
    // keeps it from the window's own close handling.
    event->ignore();
    windowCloseRequested();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void Workspace::windowCloseRequested() { quit(false); }

void Workspace::closeAfterQuit() {
  // Set before the closing step, so that a close event which follows from it passes eventFilter()
  // and does not start the quit flow again.
  quitting_ = true;
  // A given step replaces the default entirely: set_quitting() and QApplication::quit() below are
  // then not called from here.
  if (commands_.quit_close_step) {
    commands_.quit_close_step(this);
    return;
  }
  backend_->set_quitting();
  QApplication::quit();
}

// Decides whether the window closes now or later. It closes at once when the hook says so, or when
// there is no hook and no job is running; otherwise the confirmation's answer leads to
// closeAfterQuit().
void Workspace::quit(bool restart) {
  // Stored first because the flow may end long after this call. Each request overwrites the one
  // before, so a plain quit after an abandoned restart does not restart.
  restart_after_quit_ = restart;
  bool close_now;
  if (commands_.start_quit) {
    // On false the window stays open and nothing in this method closes it later.
    close_now = commands_.start_quit(this);
  } else if (frame_.running) {
    // The dialog's answer comes after this method has returned, so the callback checks that the
    // workspace still exists.
    QPointer<Workspace> self(this);
    openQuitConfirmation(
        "A transcription is running. Quitting stops it; it can be added again later.",
        [self] {
          if (self) self->closeAfterQuit();
        },
        nullptr);
    close_now = false;
  } else {
    close_now = true;
  }
  if (close_now) closeAfterQuit();
}

void Workspace::chooseFiles() {
  if (!choose_files_dialog) return;
  std::vector<std::string> files = choose_files_dialog(this);
  // An empty list is a cancelled dialog: neither the page nor the queue changes.
  if (!files.empty()) addFiles(files);
}

// The way in for chosen, dropped and pasted files. Paths that can't be added get a notice each and
// don't hold up the others: of three paths with one unreadable, one notice is shown and two files
// are queued.
void Workspace::addFiles(const std::vector<std::string>& paths) {
  AddFilesSplit split = backend_->classify_paths(paths);
  for (const std::string& message : split.messages) backend_->notice(message);
  // With nothing left to add the page is not switched, so the user stays where the notices
  // appeared.
  if (split.files.empty()) return;
  showTranscribe();
  backend_->add_files(std::move(split.files));
}

void Workspace::addDroppedFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> owned(paths.begin(), paths.end());
  addFiles(owned);
}

void Workspace::pasteLinks() {
  // The clipboard can give null here, which counts as nothing to paste.
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  if (!mime) return;
  workspace::ClipboardContents clip;
  // Files win over text. File managers often put a copied file's path on the clipboard as text as
  // well, so text is read only when no local file was found. Web addresses in the URL list are
  // skipped here and can still come in through the text.
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) clip.paths.push_back(url.toLocalFile().toStdString());
  if (clip.paths.empty() && mime->hasText()) clip.texts.push_back(mime->text().toStdString());
  workspace::PasteDecision d = workspace::classify_clipboard(clip, backend_->paste_tests());
  using K = workspace::PasteDecision::Kind;
  switch (d.kind) {
    case K::Nothing: return;
    case K::AddFiles: addFiles(d.paths); return;
    case K::NoLinks: backend_->notice("No links on the clipboard"); return;
    case K::AddFromText:
      showTranscribe();
      // The text is moved out of the decision, which is not used again afterwards.
      backend_->add_from_text(std::move(d.text));
      return;
  }
}

// job_action_plan() decides what the action means for this job and the switch below carries it
// out. The action goes over as its number, so the order of the JobAction enumerators must stay in
// step with what the plan expects.
void Workspace::jobAction(JobAction action, std::int64_t id, const std::optional<std::string>& text,
                          const std::optional<std::string>& model) {
  // The plan takes the action's place among the row buttons.
  workspace::JobActionPlan plan =
      workspace::job_action_plan(static_cast<int>(action), text, model, backend_->job_error(id));
  using E = workspace::JobEffect;
  switch (plan.effect) {
    case E::Cancel: backend_->cancel_job(id); break;
    case E::Remove: backend_->remove_job(id); break;
    case E::Retry: backend_->retry_job(id); break;
    case E::RetryWithModel: backend_->retry_job(id, plan.model); break;
    case E::Notice: backend_->notice(plan.notice); break;
    case E::Confirm: backend_->confirm_job(id); break;
    case E::Nothing: break;
  }
}

void Workspace::setDropVeil(bool shown) {
  // Move events arrive all through a drag and each asks for the veil; without this test each of
  // them would run a full refresh().
  if (drop_veil_ == shown) return;
  drop_veil_ = shown;
  refresh();
}

bool Workspace::dropVeilShown() const { return drop_veil_; }

namespace {

// Gives paths of local files only. A drag of text or of a web address yields an empty list, which
// dragEvent() takes as not its business.
std::vector<std::string> local_files(const QMimeData* mime) {
  std::vector<std::string> out;
  if (!mime) return out;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) out.push_back(url.toLocalFile().toStdString());
  return out;
}

}  // namespace

// True means that the event is dealt with, and eventFilter() then keeps it from the widget under
// the pointer. False lets that widget have it, so text can still be dropped into an input.
bool Workspace::dragEvent(QEvent* event) {
  // A dialog over the window keeps it: files can't be dropped past it.
  const bool dialog_up = dialogs_ && dialogs_->isOpen();
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
      auto* e = static_cast<QDragMoveEvent*>(event);
      if (dialog_up) {
        // Ignored but still reported as handled, so that no widget behind the dialog can accept
        // the drag.
        e->ignore();
        setDropVeil(false);
        return true;
      }
      if (local_files(e->mimeData()).empty()) return false;
      ++drag_seq_;
      e->acceptProposedAction();
      setDropVeil(true);
      return true;
    }
    case QEvent::DragLeave: {
      // Moving from one widget to another is a leave and an enter at once;
      // only a leave that no enter follows ends the drag.
      int seq = drag_seq_;
      // The zero timer fires once the event loop runs again, after an enter that belongs to the
      // same move. Say the count is 5 at the leave: entering the next widget makes it 6 and the
      // veil stays; if it is still 5, the drag has left and the veil goes. With the workspace as
      // context the timer is dropped when the workspace is destroyed.
      QTimer::singleShot(0, this, [this, seq] {
        if (drag_seq_ == seq) setDropVeil(false);
      });
      return false;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      std::vector<std::string> files = local_files(e->mimeData());
      // Counting the drop as well turns a leave timer still waiting into a no-op; the veil is
      // taken down directly below.
      ++drag_seq_;
      setDropVeil(false);
      if (dialog_up) {
        e->ignore();
        return true;
      }
      if (files.empty()) return false;
      e->acceptProposedAction();
      addDroppedFiles(files);
      return true;
    }
    default: return false;
  }
}

// The four handlers serve drags over the workspace itself. The result of dragEvent() is for the
// event filter and has no use here.
void Workspace::dragEnterEvent(QDragEnterEvent* e) { dragEvent(e); }
void Workspace::dragMoveEvent(QDragMoveEvent* e) { dragEvent(e); }
void Workspace::dragLeaveEvent(QDragLeaveEvent* e) { dragEvent(e); }
void Workspace::dropEvent(QDropEvent* e) { dragEvent(e); }

void Workspace::pushToast(const ui::Toast& toast) {
  toasts_->push(toast);
  // Puts the toasts back on top, above a dialog that may be open.
  placeLayers();
}

// Reads the frame_ of the last refresh() and asks nothing new of the backend.
void Workspace::refreshAbout() {
  if (!about_) return;
  about_->setEngineText(qs(workspace::about_engine_text(frame_.demo, frame_.linked, frame_.version.value_or(""))));
  QString updates;
  if (commands_.updates_status) updates = commands_.updates_status();
  // Covers both a missing hook and a hook with nothing to say yet, so the card never shows an
  // empty line.
  if (updates.isEmpty()) updates = frame_.demo ? "Not checked in demo mode" : "Not checked yet";
  about_->setUpdatesText(updates);
}

void Workspace::openAbout() {
  auto* card = new AboutCard;
  about_ = card;
  // Fills the texts before the card is opened, so it does not appear without them.
  refreshAbout();
  dialogs_->open(card);
}

void Workspace::openShortcuts() { dialogs_->open(make_shortcuts_card()); }

void Workspace::openQuitConfirmation(const QString& body, std::function<void()> quit, std::function<void()> keep) {
  dialogs_->open(make_quit_confirmation(body, std::move(quit), std::move(keep)));
}

// The menu is built anew at each opening, so its theme and appearance check marks come from the
// preferences of that moment.
void Workspace::openMainMenu() {
  auto* button = findChild<QToolButton*>("main-menu");
  auto* menu = new QMenu(this);
  menu->setObjectName("app-menu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<Workspace> self(this);
  // The theme submenu is filled through a callback, which holds a guarded pointer and does nothing
  // if the workspace is gone by then.
  build_app_menu(menu, this, [self](QMenu* theme) {
    if (!self) return;
    fill_theme_families(theme);
    theme->addSeparator();
    // fromUtf8() gets no length here and reads up to a null byte, so appearance_name() has to
    // return text that ends with one.
    const QString current = QString::fromUtf8(appearance_name(current_prefs().appearance).data());
    for (const workspace::AppearanceItem& item : workspace::appearance_items()) {
      QAction* a = theme->addAction(menu_escape(qs(item.label)));
      QString value = qs(item.value);
      a->setCheckable(true);
      a->setChecked(value == current);
      // The value is copied into the handler, since `item` and the loop's variables are gone when
      // the user picks an entry.
      QObject::connect(a, &QAction::triggered, theme, [self, value] {
        if (self) PrefsStore::instance().set_appearance_by_name(value.toStdString());
      });
    }
  });
  // Lines up the right edges of menu and button: with a button 30 wide and a menu 200 wide the
  // menu starts 170 to the left of the button, directly below it. Without the button it opens at
  // the pointer.
  QPoint at = button ? button->mapToGlobal(QPoint(button->width() - menu->sizeHint().width(), button->height()))
                     : QCursor::pos();
  // popup() returns while the menu is still open, which is why the menu is on the heap and deletes
  // itself on closing.
  menu->popup(at);
}

// ---- engine-not-running screen ----

EngineDownScreen::EngineDownScreen(QWidget* parent) : QWidget(parent) {
  setObjectName("engine-down");
  auto* v = new QVBoxLayout(this);
  v->addStretch(1);
  heading_ = ui::heading("", 1.25, 600, this);
  heading_->setObjectName("engine-down-heading");
  heading_->setAlignment(Qt::AlignCenter);
  v->addWidget(heading_);
  detail_ = ui::muted("", this);
  detail_->setObjectName("engine-down-detail");
  detail_->setAlignment(Qt::AlignCenter);
  detail_->setWordWrap(true);
  v->addWidget(detail_);
  said_ = ui::muted("", this);
  said_->setObjectName("engine-down-said");
  said_->setAlignment(Qt::AlignCenter);
  said_->setWordWrap(true);
  // Hidden until setError() has a line from the engine to show.
  said_->hide();
  v->addWidget(said_);
  v->addSpacing(12);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* again = new QPushButton("Try Again", this);
  again->setObjectName("try-again");
  // Passed on as a signal, so this screen needs no backend; the workspace connects it to
  // try_again().
  connect(again, &QPushButton::clicked, this, &EngineDownScreen::tryAgain);
  row->addWidget(again);
  row->addStretch(1);
  v->addLayout(row);
  v->addStretch(1);
}

// Called at each refresh() while the engine is failed, so it replaces all three texts and keeps
// nothing from an earlier error.
void EngineDownScreen::setError(const QString& error, const QString& engine_said) {
  workspace::NotRunningTexts t = workspace::not_running_texts(error.toStdString());
  heading_->setText(qs(t.heading));
  detail_->setText(ui::shown_text(t.detail));
  const QString said = qs(workspace::engine_said_text(engine_said.toStdString()));
  said_->setText(ui::shown_text(said));
  // Hiding the empty label lets the layout close the gap above the button.
  said_->setVisible(!said.isEmpty());
}

QString EngineDownScreen::heading() const { return heading_->text(); }
QString EngineDownScreen::detail() const { return detail_->text(); }
// Gives the label's text whether or not the label is visible; it is empty when the engine left no
// line.
QString EngineDownScreen::engineSaid() const { return said_->text(); }

}  // namespace velmora
