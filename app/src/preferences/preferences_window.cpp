/*
 * Runs the Preferences dialog: a searchable page list next to a scrolled page of grouped rows,
 * sized to the workspace. Signals from the model and the preferences go to refresh(), which
 * compares signatures and then does nothing, lets the rows follow in place, or rebuilds the page.
 * Choosing a page or typing a search rebuilds directly. The input dialogs send patches to the
 * model, and its changed signal brings the result back through refresh().
 */
#include "preferences/preferences_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>

#include "appearance/appearance.h"
#include "base/prefs_store.h"
#include "model/app_model.h"
#include "preferences/input_overlay.h"
#include "preferences/pref_controls.h"
#include "prefs/card_layout.h"
#include "protocol/json.h"
#include "protocol/records_json.h"
#include "text/format.h"
#include "text/unicode.h"
#include "themes/kit_themes.h"
#include "ui/icons.h"
#include "ui/pieces.h"
#include "workspace/workspace.h"

namespace velmora {

using namespace prefs_ui;

namespace {

// The page the dialog shows; kept for the run.
int& selected_page() {
  static int page = 0;
  return page;
}

}  // namespace

// Takes the first variable that is set and valid UTF-8, HOME before USERPROFILE; the result is
// empty when neither qualifies.
std::string home_dir() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    const char* v = std::getenv(name);
    if (v && unicode::is_valid_utf8(v)) return v;
  }
  return {};
}

// ---- the card ----

PreferencesCard::PreferencesCard(Workspace* workspace, AppModel* model, PreferencesPage page)
    : ui::DialogCard("Preferences", "preferences-dialog", 860),
      workspace_(workspace),
      model_(model),
      page_(static_cast<int>(page)) {
  // The card frames itself to the window (see the framing below).
  setProperty("preferredWidth", 0);
  body_ = new QWidget(this);
  body_->setObjectName("preferences-body");
  auto* settings_page = new QWidget(body_);
  settings_page->setObjectName("preferences");
  auto* outer = new QVBoxLayout(body_);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(settings_page);
  // setCompact() turns this layout and the sidebar's at run time, so neither has a fixed
  // direction.
  auto* h = new QBoxLayout(QBoxLayout::LeftToRight, settings_page);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(ui::rem_px(1));
  frame_box_ = h;

  left_ = new QWidget(settings_page);
  left_->setObjectName("preferences-sidebar");
  auto* lv = new QBoxLayout(QBoxLayout::TopToBottom, left_);
  lv->setContentsMargins(0, 0, 0, 0);
  lv->setSpacing(8);
  side_box_ = lv;
  search_ = new QLineEdit(left_);
  search_->setObjectName("preferences-search");
  search_->setPlaceholderText("Search");
  search_->setClearButtonEnabled(true);
  lv->addWidget(search_);
  pages_ = new QListWidget(left_);
  pages_->setObjectName("preferences-pages");
  pages_->setFrameShape(QFrame::NoFrame);
  pages_->setIconSize(QSize(16, 16));
  // setCompact() casts the list's delegate to PageDelegate without a check, so it has to stay of
  // that type.
  pages_->setItemDelegate(new PageDelegate(pages_));
  pages_->installEventFilter(this);
  // Row i is page i throughout: page_ and the list's current row are used as the same number. A
  // search therefore hides items and does not remove them, and sorting the list would break the
  // match.
  for (int i = 0; i < kPreferencesPageCount; ++i) {
    const PageInfo& info = page_info(i);
    auto* item = new QListWidgetItem(ui::icon(page_icon(info.icon), 16), info.title, pages_);
    item->setData(Qt::UserRole, i);
  }
  lv->addWidget(pages_, 1);
  h->addWidget(left_);

  scroll_ = new QScrollArea(settings_page);
  scroll_->setObjectName("preferences-scroll");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The card's own background shows through the page.
  scroll_->viewport()->setAutoFillBackground(false);
  h->addWidget(scroll_, 1);
  body()->addWidget(body_);

  QPushButton* close = addButton("Close", "preferences-close");
  close_ = close;
  connect(close, &QPushButton::clicked, this, [this] {
    // Checked so that a click cannot close some other dialog the layer shows by then.
    if (workspace_ && workspace_->dialogLayer()->current() == this) workspace_->dialogLayer()->close();
  });

  connect(search_, &QLineEdit::textChanged, this, [this] { applySearch(); });
  connect(pages_, &QListWidget::currentRowChanged, this, [this](int row) {
    // A row of -1 means the list has no current item. A row equal to page_ is already shown, so
    // rebuilding would only cost the page its widgets.
    if (row < 0 || row == page_) return;
    page_ = row;
    selected_page() = row;
    signature_.clear();
    rebuild();
  });

  auto schedule = [this] { refresh(); };
  if (model_) connect(model_, &AppModel::changed, this, schedule);
  connect(&PrefsStore::instance(), &PrefsStore::changed, this, schedule);
  connect(&AppearanceNotifier::instance(), &AppearanceNotifier::changed, this, [this] {
    restyle();
    // Icons are drawn in the colours of their appearance: the page is built
    // anew.
    signature_.clear();
    // Each signature begins with the page number and so is not empty. With both cleared, neither
    // comparison in refresh() can match and it has to rebuild; clearing signature_ alone would let
    // it update the old widgets in place.
    structure_.clear();
    refresh();
  });
  if (workspace) {
    watched_workspace_ = workspace;
    workspace->installEventFilter(this);
  }

  // These wait until all the widgets exist: restyle() sets the list's icons, reframe() measures
  // the Close button, and showPage() fills the scroll area.
  restyle();
  reframe();
  showPage(page);
}

void PreferencesCard::showPage(PreferencesPage page) {
  // A value outside the pages goes to the nearest one, so -1 gives page 0.
  page_ = std::clamp(static_cast<int>(page), 0, kPreferencesPageCount - 1);
  selected_page() = page_;
  // A search left in place could hide the page asked for. clear() runs applySearch() at once
  // through textChanged, which rebuilds for page_, so page_ has to be set before this.
  if (!search_->text().isEmpty()) search_->clear();
  {
    QSignalBlocker block(pages_);
    pages_->setCurrentRow(page_);
  }
  signature_.clear();
  rebuild();
}

// Fits the card to the workspace; runs once when the card is made and again at each resize of the
// workspace.
void PreferencesCard::reframe() {
  if (!workspace_) return;
  PreferencesFrame f = preferences_frame(workspace_->width(), workspace_->height());
  setFixedWidth(std::max(f.dialog_width, 200));
  // Has to come before the measuring below, because it changes the layout margins that go into
  // `chrome`. It also settles compact_, which decides whether the page list gets a fixed width.
  setCompact(preferences_compact(f.dialog_width));
  if (!compact_) left_->setFixedWidth(f.page_list_width);
  // A short window lowers the body so the whole card, buttons included,
  // stays inside the layer (which keeps 8 px free around it).
  QMargins m = layout()->contentsMargins();
  int title = 0;
  if (auto* t = findChild<QWidget*>("dialog-title", Qt::FindDirectChildrenOnly)) title = t->sizeHint().height();
  // The height the card needs besides its body: margins, two gaps, the title and the button. With
  // margins of 20 and 20, a spacing of 12, a 24 px title and a 30 px button that is 40 + 24 + 24 +
  // 30 = 118.
  const int chrome = m.top() + m.bottom() + 2 * layout()->spacing() + title + close_->sizeHint().height();
  // The layer covers the workspace (and may not have followed its resize yet).
  body_->setFixedHeight(fitted_body_height(f.body_height, workspace_->height() - 16, chrome));
}

void PreferencesCard::setCompact(bool compact) {
  // arranged_ lets the first call through even when `compact` equals the initial value, so the
  // layout is set up at least once. Later resizes that keep the form stop here.
  if (compact == compact_ && arranged_) return;
  compact_ = compact;
  arranged_ = true;
  // Compact: the search and an icon row of the pages above the settings.
  frame_box_->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  frame_box_->setSpacing(compact ? ui::rem_px(0.5) : ui::rem_px(1));
  side_box_->setDirection(compact ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // The spare room goes to the search field in a row, where the icon strip has a fixed size, and
  // to the page list in a column.
  side_box_->setStretchFactor(search_, compact ? 1 : 0);
  side_box_->setStretchFactor(pages_, compact ? 0 : 1);
  layout()->setContentsMargins(compact ? QMargins(16, 14, 16, 14) : QMargins(24, 20, 24, 20));
  // Set ahead of fitPageStrip(), which measures the items through this delegate.
  static_cast<PageDelegate*>(pages_->itemDelegate())->icons_only = compact;
  pages_->setFlow(compact ? QListView::LeftToRight : QListView::TopToBottom);
  pages_->setWrapping(false);
  pages_->setHorizontalScrollBarPolicy(compact ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  pages_->setVerticalScrollBarPolicy(compact ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  // Compact items draw no title, so the tooltip carries it; in the wide form the title is visible
  // and the tooltip is emptied.
  for (int i = 0; i < pages_->count(); ++i) pages_->item(i)->setToolTip(compact ? pages_->item(i)->text() : QString());
  if (compact) {
    // Lifts the fixed width that reframe() gives the sidebar in the wide form, so it can span the
    // card.
    left_->setMinimumWidth(0);
    left_->setMaximumWidth(QWIDGETSIZE_MAX);
  }
  fitPageStrip();
}

// In compact form the list is exactly as wide as its shown icons.
void PreferencesCard::fitPageStrip() {
  if (!compact_) {
    // Lifts the fixed size left over from the compact form.
    pages_->setMinimumSize(0, 0);
    pages_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    pages_->doItemsLayout();
    return;
  }
  int width = 0, height = 0;
  // The height counts hidden items too, so the strip does not jump while a search narrows it; the
  // width counts only the shown ones.
  for (int i = 0; i < pages_->count(); ++i) {
    QSize s = pages_->sizeHintForIndex(pages_->model()->index(i, 0));
    height = std::max(height, s.height());
    if (!pages_->item(i)->isHidden()) width += s.width();
  }
  const int frame = 2 * pages_->frameWidth();
  // Three shown icons of 30 by 28 in a list without a frame give 92 by 28, the 2 px being slack in
  // the width.
  pages_->setFixedSize(width + frame + 2, height + frame);
  pages_->doItemsLayout();
}

bool PreferencesCard::eventFilter(QObject* watched, QEvent* event) {
  // A plain pointer compare: events still come while ~Workspace runs, when
  // the object is no longer a Workspace and workspace_ may not be read.
  if (watched == watched_workspace_ && event->type() == QEvent::Resize) reframe();
  // The icon row answers Up and Down like the list does.
  if (watched == pages_ && compact_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      const int step = key->key() == Qt::Key_Up ? -1 : 1;
      // Skips pages the search has hidden: with rows 1 and 2 hidden, Down from row 0 goes to row
      // 3. When no shown row is left in that direction the selection stays.
      for (int r = pages_->currentRow() + step; r >= 0 && r < pages_->count(); r += step)
        if (!pages_->item(r)->isHidden()) {
          pages_->setCurrentRow(r);
          break;
        }
      // The key is used up even when nothing moved, so the list does not act on it as well.
      return true;
    }
  }
  return ui::DialogCard::eventFilter(watched, event);
}

void PreferencesCard::resizeEvent(QResizeEvent* e) { ui::DialogCard::resizeEvent(e); }

// Gathers the signals of one event loop turn: the first starts the timer, and the others return
// until it has fired.
void PreferencesCard::refresh() {
  if (refresh_pending_) return;
  refresh_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Reset before the work, so a change signalled during the update starts another check.
    refresh_pending_ = false;
    // A signal that changed nothing the page depends on ends here, without touching a widget.
    if (stateSignature() == signature_) return;
    if (structureSignature() == structure_)
      updateInPlace();
    else
      rebuild();
  });
}

// Names the page, the query and the ids of the shown items in order: page 2 without a query and
// with items a and b gives "2||a|b". It has to choose items by the same test as buildPage(), or
// refresh() would update rows in place when the page needs other ones.
std::string PreferencesCard::structureSignature() const {
  auto settings = model_ ? model_->effective_settings() : std::nullopt;
  const std::string query = search_->text().toStdString();
  std::string s = std::to_string(page_) + "|" + query;
  for (const GroupInfo& group :
       page_groups(page_, tldr_destination_text(settings ? settings->tldrModel : std::string())))
    for (const ItemInfo& item : group.items)
      if (item_matches(item, query)) s += "|" + item.id;
  return s;
}

void PreferencesCard::updateInPlace() {
  for (const QPointer<prefs_ui::PrefsRow>& row : shown_)
    if (row) row->follow();
  // structure_ stays as it is, since refresh() has just found it equal.
  signature_ = stateSignature();
}

// Joins the state the rows are drawn from into one string. A value a row shows but that is not
// covered here could change without refresh() noticing, so a new source of state has to be added
// to it.
std::string PreferencesCard::stateSignature() const {
  std::string s = std::to_string(page_) + "|" + render_prefs(current_prefs()) + "|" + current_kit_theme().name;
  if (!model_) return s;
  auto settings = model_->effective_settings();
  s += settings ? dump_json(write_json(*settings)) : "-";
  for (const ToolStatus& t : model_->tools()) s += dump_json(write_json(t));
  for (const ModelInfo& m : model_->models()) s += dump_json(write_json(m));
  // A provider list that is not there adds "?", while an empty one adds nothing, so the two count
  // as different states.
  if (model_->providers())
    for (const LocalProvider& p : *model_->providers()) s += dump_json(write_json(p));
  else
    s += "?";
  // The letter's case carries the flag, so the start and the end of a load both count as changes.
  s += model_->providers_loading() ? "L" : "l";
  s += model_->grouping_running() ? "G" : "g";
  return s;
}

void PreferencesCard::restyle() {
  // Writes a theme colour in style sheet form, with the alpha to three decimals: opaque red
  // becomes rgba(255,0,0,1.000).
  auto c = [](std::string_view key) {
    QColor col = kit_color(key);
    return QString("rgba(%1,%2,%3,%4)").arg(col.red()).arg(col.green()).arg(col.blue()).arg(col.alphaF(), 0, 'f', 3);
  };
  // The first arg() call fills %1 to %9 and the second %10 to %14, so the colours have to stay in
  // the order of the numbers. The selectors rely on the object names and properties that the page
  // and its controls set.
  setStyleSheet(
      QString("QFrame#preferences-dialog { background: %1; border: 1px solid %2; border-radius: 10px; }\n"
              "QListWidget#preferences-pages { background: transparent; border: none; outline: none; }\n"
              "QListWidget#preferences-pages::item { padding: 6px 8px; border-radius: 6px; color: %3; }\n"
              "QListWidget#preferences-pages::item:hover { background: %4; }\n"
              "QListWidget#preferences-pages::item:selected { background: %5; color: %3; }\n"
              "QScrollArea#preferences-scroll, QScrollArea#preferences-scroll > QWidget,"
              " QWidget[prefPage=\"true\"] { background: transparent; }\n"
              "QFrame[prefGroup=\"true\"] { background: %6; border: 1px solid %2; border-radius: 8px; }\n"
              "QLabel[muted=\"true\"] { color: %7; }\n"
              "QLabel[danger=\"true\"] { color: %8; }\n"
              "QLabel[mono=\"true\"] { color: %7; }\n"
              "QLabel[badge] { border-radius: 4px; padding: 1px 6px; }\n"
              "QLabel[badge=\"default\"] { background: %9; color: %10; }\n"
              "QLabel[badge=\"success\"] { background: %11; color: %12; }\n"
              "QLabel[badge=\"neutral\"] { background: %13; color: %3; }\n"
              "QPushButton[outline=\"true\"] { background: transparent; border: 1px solid %14; border-radius: 6px;"
              " padding: 4px 10px; color: %3; }\n"
              "QPushButton[outline=\"true\"]:hover { background: %4; }\n"
              "QPushButton[outline=\"true\"]:disabled { color: %7; }\n"
              "QFrame#input-dialog { background: %1; border: 1px solid %2; border-radius: 10px; }\n")
          .arg(c("popover.background"), c("border"), c("foreground"), c("list.hover.background"),
               c("list.active.background"), c("group_box.background"), c("muted.foreground"), c("danger.background"),
               c("primary.background"))
          .arg(c("primary.foreground"), c("success.background"), c("success.foreground"), c("secondary.background"),
               c("input.border")));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kit_color("popover.background"));
  setPalette(pal);
  // The icons are drawn in the text colour of the appearance they were made in.
  for (int i = 0; i < pages_->count(); ++i) pages_->item(i)->setIcon(ui::icon(page_icon(page_info(i).icon), 16));
}

// Runs at each change of the search text: hides the pages without a match, moves to another page
// if the current one is hidden, and rebuilds so that only matching items remain.
void PreferencesCard::applySearch() {
  const std::string query = search_->text().toStdString();
  std::vector<int> shown = pages_matching(
      query, tldr_destination_text(model_ && model_->effective_settings() ? model_->effective_settings()->tldrModel
                                                                          : std::string()));
  for (int i = 0; i < pages_->count(); ++i)
    pages_->item(i)->setHidden(std::find(shown.begin(), shown.end(), i) == shown.end());
  // The strip's width depends on which items are hidden, so it is fitted after they are set.
  fitPageStrip();
  // The first matching page takes over when the current one has no match. When no page matches,
  // page_ stays and buildPage() shows its "No settings match" text.
  if (!shown.empty() && std::find(shown.begin(), shown.end(), page_) == shown.end()) {
    page_ = shown.front();
    // The rebuild below does the work, so the list's own handler is kept out of it.
    QSignalBlocker block(pages_);
    pages_->setCurrentRow(page_);
  }
  signature_.clear();
  rebuild();
}

void PreferencesCard::rebuild() {
  QWidget* focus = QApplication::focusWidget();
  // The focused widget is about to be replaced, so its object name stands in for it, and a widget
  // without a name loses the focus. Focus outside the page, as in the search field, is not
  // touched.
  QString focus_name = focus && scroll_->isAncestorOf(focus) ? focus->objectName() : QString();
  // Another page starts at its top.
  int scroll_value = built_page_ == page_ ? scroll_->verticalScrollBar()->value() : 0;
  built_page_ = page_;
  // Taken out first because setWidget() would delete the old page on the spot. deleteLater()
  // leaves it alive until control is back in the event loop.
  if (QWidget* old = scroll_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  // Emptied before buildPage(), which appends the new page's rows.
  shown_.clear();
  scroll_->setWidget(buildPage(page_));
  // Both signatures are taken after the build and describe what is now on screen, so a refresh()
  // already waiting finds nothing to do unless the state changes again.
  signature_ = stateSignature();
  structure_ = structureSignature();
  if (!focus_name.isEmpty())
    if (auto* w = scroll_->widget()->findChild<QWidget*>(focus_name)) w->setFocus(Qt::OtherFocusReason);
  QPointer<QScrollArea> scroll(scroll_);
  // The scroll bar's range follows from the new page's layout, so the old position is set one turn
  // later; set now, it could be cut to a range that is not final.
  QTimer::singleShot(0, this, [scroll, scroll_value] {
    if (scroll) scroll->verticalScrollBar()->setValue(scroll_value);
  });
}

prefs_ui::RowLinks PreferencesCard::rowLinks() { return {this, model_, workspace_}; }

// Makes a whole page for `index`: title, description, then a framed box for each group with its
// matching items. It reads the search text and the settings itself, and as a side effect appends
// each row to shown_.
QWidget* PreferencesCard::buildPage(int index) {
  const PageInfo& info = page_info(index);
  auto* content = new QWidget;
  content->setObjectName(QString("preferences-page-%1").arg(index));
  content->setAutoFillBackground(false);
  content->setProperty("prefPage", true);
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(0, 0, 10, 8);
  v->setSpacing(ui::rem_px(0.75));
  QLabel* title = text(info.title, 1.125, 600);
  title->setObjectName("page-title");
  v->addWidget(title);
  QLabel* desc = muted_text(info.description);
  desc->setObjectName("page-description");
  v->addWidget(desc);

  auto settings = model_ ? model_->effective_settings() : std::nullopt;
  std::string query = search_->text().toStdString();
  std::string tldr_desc = tldr_destination_text(settings ? settings->tldrModel : std::string());
  bool any = false;
  for (const GroupInfo& group : page_groups(index, tldr_desc)) {
    // The pointers reach into `group`, so they are valid only within this pass of the loop.
    std::vector<const ItemInfo*> items;
    for (const ItemInfo& item : group.items)
      if (item_matches(item, query)) items.push_back(&item);
    // A group without a match is left out along with its title.
    if (items.empty()) continue;
    any = true;
    auto* header = new QHBoxLayout;
    QLabel* gt = text(qs(group.title), 0.875, 600);
    gt->setObjectName("group-title");
    header->addWidget(gt, 1);
    // The button hangs on the group's title, so a group renamed in the table would lose it.
    if (group.title == "Tools") {
      QPushButton* again = outline_button("tools-check-again", "Check Again", "rotate-ccw");
      connect(again, &QPushButton::clicked, this, [m = model_] {
        if (m) m->refresh_tools(true);
      });
      header->addWidget(again);
    }
    v->addSpacing(4);
    v->addLayout(header);
    auto* box = new QFrame;
    box->setProperty("prefGroup", true);
    auto* bv = new QVBoxLayout(box);
    bv->setContentsMargins(14, 12, 14, 12);
    bv->setSpacing(ui::rem_px(0.875));
    for (const ItemInfo* item : items) {
      prefs_ui::PrefsRow* row = make_row(*item, rowLinks());
      bv->addWidget(row);
      // Lets updateInPlace() reach the row later without searching the page.
      shown_.push_back(row);
    }
    v->addWidget(box);
  }
  if (!any) {
    QLabel* none = muted_text("No settings match the search.");
    none->setObjectName("preferences-no-match");
    v->addWidget(none);
  }
  // Keeps a short page's content at the top of the scroll area.
  v->addStretch(1);
  return content;
}

// ---- the input dialogs ----

void PreferencesCard::openProviderModelDialog(Provider provider, ModelRowKind target, const QString& initial) {
  // At most one input dialog is kept: an open one is deleted in the next event loop turn, without
  // saving, and overlay_ moves to the new one.
  if (overlay_) overlay_->deleteLater();
  // The row that asked decides which setting receives the model: Tldr goes to TldrModel, any other
  // kind to GroupingModel.
  const SettingField field = target == ModelRowKind::Tldr ? SettingField::TldrModel : SettingField::GroupingModel;
  overlay_ = new InputOverlay(this, qs(provider_dialog_title(provider)), qs(provider_dialog_description(provider)),
                              "Model ID", initial, [this, provider, field](InputOverlay* o) {
                                // Held in a variable because the string_view made from it only
                                // points at these bytes.
                                QByteArray typed = o->input()->text().toUtf8();
                                auto value =
                                    provider_model_value(provider, std::string_view(typed.constData(), typed.size()));
                                if (!value) {
                                  // The reason appears under the input, and returning false keeps
                                  // the dialog open for another try.
                                  o->refuse(qs(capitalize_first(value.error())));
                                  return false;
                                }
                                rowLinks().send(text_patch(field, *value));
                                return true;
                              });
}

void PreferencesCard::openCustomContextDialog(const QString& initial) {
  if (overlay_) overlay_->deleteLater();
  overlay_ = new InputOverlay(
      this, kCustomContextTitle, kCustomContextDescription, "65536", initial,
      [this](InputOverlay* o) {
        QByteArray typed = o->input()->text().toUtf8();
        auto value = custom_context_value(std::string_view(typed.constData(), typed.size()));
        if (!value) {
          // No reason is given here, so the dialog only takes the focus back and selects the text.
          o->refuse(QString());
          return false;
        }
        rowLinks().send(text_patch(SettingField::TldrContext, *value));
        return true;
      },
      // Starts from the setting read as a number, never its raw text.
      [initial](QWidget* parent) { return ui::custom_context_input(initial, parent); });
}

QLineEdit* PreferencesCard::overlayInput() const {
  auto* o = static_cast<InputOverlay*>(overlay_.data());
  // Also null for a dialog that is hidden, which it is between dismiss() and its actual deletion.
  return o && o->isVisible() ? o->input() : nullptr;
}

// ---- opening ----

void open_preferences(Workspace* workspace, PreferencesPage page) {
  if (!workspace) return;
  selected_page() = std::clamp(static_cast<int>(page), 0, kPreferencesPageCount - 1);
  ui::DialogLayer* layer = workspace->dialogLayer();
  // If the open dialog is of another kind, the cast gives null and the request is dropped.
  if (layer->isOpen()) {
    // Never a second dialog: the open one switches its page.
    if (auto* card = qobject_cast<PreferencesCard*>(layer->current())) card->showPage(page);
    return;
  }
  // The workspace's own model comes first, then the shared instance. With neither, the card still
  // opens and its settings count as absent.
  AppModel* model = workspace->model() ? workspace->model() : AppModel::instance();
  if (model) model->load_local_providers(false);
  layer->open(new PreferencesCard(workspace, model, page));
}

// The index found for the title goes through the same clamping as any other page, so it cannot
// select a row outside the list.
void open_preferences_named(Workspace* workspace, const std::string& title) {
  open_preferences(workspace, static_cast<PreferencesPage>(page_index_by_title(title)));
}

}  // namespace velmora
