#include "preferences/preferences_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>

#include "appearance/appearance.h"
#include "prefs/card_layout.h"
#include "model/app_model.h"
#include "popup_menus/popup_menus.h"
#include "preferences/input_overlay.h"
#include "preferences/pref_controls.h"
#include "preferences/theme_cards.h"
#include "base/prefs_store.h"
#include "protocol/json.h"
#include "protocol/records.h"
#include "protocol/records_json.h"
#include "text/format.h"
#include "text/languages.h"
#include "text/model_choice.h"
#include "text/unicode.h"
#include "themes/kit_themes.h"
#include "ui/icons.h"
#include "ui/pieces.h"
#include "ui/widgets.h"
#include "ui/switch.h"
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
  pages_->setItemDelegate(new PageDelegate(pages_));
  pages_->installEventFilter(this);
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
    if (workspace_ && workspace_->dialogLayer()->current() == this) workspace_->dialogLayer()->close();
  });

  connect(search_, &QLineEdit::textChanged, this, [this] { applySearch(); });
  connect(pages_, &QListWidget::currentRowChanged, this, [this](int row) {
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
    structure_.clear();
    refresh();
  });
  if (workspace) {
    watched_workspace_ = workspace;
    workspace->installEventFilter(this);
  }

  restyle();
  reframe();
  showPage(page);
}

void PreferencesCard::showPage(PreferencesPage page) {
  page_ = std::clamp(static_cast<int>(page), 0, kPreferencesPageCount - 1);
  selected_page() = page_;
  if (!search_->text().isEmpty()) search_->clear();
  {
    QSignalBlocker block(pages_);
    pages_->setCurrentRow(page_);
  }
  signature_.clear();
  rebuild();
}

void PreferencesCard::reframe() {
  if (!workspace_) return;
  PreferencesFrame f = preferences_frame(workspace_->width(), workspace_->height());
  setFixedWidth(std::max(f.dialog_width, 200));
  setCompact(preferences_compact(f.dialog_width));
  if (!compact_) left_->setFixedWidth(f.page_list_width);
  // A short window lowers the body so the whole card, buttons included,
  // stays inside the layer (which keeps 8 px free around it).
  QMargins m = layout()->contentsMargins();
  int title = 0;
  if (auto* t = findChild<QWidget*>("dialog-title", Qt::FindDirectChildrenOnly)) title = t->sizeHint().height();
  const int chrome = m.top() + m.bottom() + 2 * layout()->spacing() + title + close_->sizeHint().height();
  // The layer covers the workspace (and may not have followed its resize yet).
  body_->setFixedHeight(fitted_body_height(f.body_height, workspace_->height() - 16, chrome));
}

void PreferencesCard::setCompact(bool compact) {
  if (compact == compact_ && arranged_) return;
  compact_ = compact;
  arranged_ = true;
  // Compact: the search and an icon row of the pages above the settings.
  frame_box_->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  frame_box_->setSpacing(compact ? ui::rem_px(0.5) : ui::rem_px(1));
  side_box_->setDirection(compact ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  side_box_->setStretchFactor(search_, compact ? 1 : 0);
  side_box_->setStretchFactor(pages_, compact ? 0 : 1);
  layout()->setContentsMargins(compact ? QMargins(16, 14, 16, 14) : QMargins(24, 20, 24, 20));
  static_cast<PageDelegate*>(pages_->itemDelegate())->icons_only = compact;
  pages_->setFlow(compact ? QListView::LeftToRight : QListView::TopToBottom);
  pages_->setWrapping(false);
  pages_->setHorizontalScrollBarPolicy(compact ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  pages_->setVerticalScrollBarPolicy(compact ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  for (int i = 0; i < pages_->count(); ++i) pages_->item(i)->setToolTip(compact ? pages_->item(i)->text() : QString());
  if (compact) {
    left_->setMinimumWidth(0);
    left_->setMaximumWidth(QWIDGETSIZE_MAX);
  }
  fitPageStrip();
}

// In compact form the list is exactly as wide as its shown icons.
void PreferencesCard::fitPageStrip() {
  if (!compact_) {
    pages_->setMinimumSize(0, 0);
    pages_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    pages_->doItemsLayout();
    return;
  }
  int width = 0, height = 0;
  for (int i = 0; i < pages_->count(); ++i) {
    QSize s = pages_->sizeHintForIndex(pages_->model()->index(i, 0));
    height = std::max(height, s.height());
    if (!pages_->item(i)->isHidden()) width += s.width();
  }
  const int frame = 2 * pages_->frameWidth();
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
      for (int r = pages_->currentRow() + step; r >= 0 && r < pages_->count(); r += step)
        if (!pages_->item(r)->isHidden()) {
          pages_->setCurrentRow(r);
          break;
        }
      return true;
    }
  }
  return ui::DialogCard::eventFilter(watched, event);
}

void PreferencesCard::resizeEvent(QResizeEvent* e) { ui::DialogCard::resizeEvent(e); }

void PreferencesCard::refresh() {
  if (refresh_pending_) return;
  refresh_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    refresh_pending_ = false;
    if (stateSignature() == signature_) return;
    if (structureSignature() == structure_)
      updateInPlace();
    else
      rebuild();
  });
}

std::string PreferencesCard::structureSignature() const {
  auto settings = model_ ? model_->effective_settings() : std::nullopt;
  return std::to_string(page_) + "|" + search_->text().toStdString() + "|" +
         tldr_destination_text(settings ? settings->tldrModel : std::string());
}

void PreferencesCard::updateInPlace() {
  QWidget* focus = QApplication::focusWidget();
  for (ShownItem& item : shown_) {
    if (!item.row) continue;
    if (item.update) {
      item.update();
      continue;
    }
    QWidget* old = item.row;
    auto* box = old->parentWidget() ? old->parentWidget()->layout() : nullptr;
    if (!box) continue;
    const QString focus_name = focus && old->isAncestorOf(focus) ? focus->objectName() : QString();
    QWidget* row = buildItem(item.info, &item.update);
    delete box->replaceWidget(old, row);
    old->hide();
    old->deleteLater();
    item.row = row;
    if (!focus_name.isEmpty())
      if (auto* w = row->findChild<QWidget*>(focus_name)) w->setFocus(Qt::OtherFocusReason);
  }
  signature_ = stateSignature();
}

std::string PreferencesCard::stateSignature() const {
  std::string s = std::to_string(page_) + "|" + render_prefs(current_prefs()) + "|" + current_kit_theme().name;
  if (!model_) return s;
  auto settings = model_->effective_settings();
  s += settings ? dump_json(write_json(*settings)) : "-";
  for (const ToolStatus& t : model_->tools()) s += dump_json(write_json(t));
  for (const ModelInfo& m : model_->models()) s += dump_json(write_json(m));
  if (model_->providers())
    for (const LocalProvider& p : *model_->providers()) s += dump_json(write_json(p));
  else
    s += "?";
  s += model_->providers_loading() ? "L" : "l";
  s += model_->grouping_running() ? "G" : "g";
  return s;
}

void PreferencesCard::restyle() {
  auto c = [](std::string_view key) {
    QColor col = kit_color(key);
    return QString("rgba(%1,%2,%3,%4)").arg(col.red()).arg(col.green()).arg(col.blue()).arg(col.alphaF(), 0, 'f', 3);
  };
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

void PreferencesCard::applySearch() {
  const std::string query = search_->text().toStdString();
  std::vector<int> shown = pages_matching(
      query, tldr_destination_text(model_ && model_->effective_settings() ? model_->effective_settings()->tldrModel
                                                                          : std::string()));
  for (int i = 0; i < pages_->count(); ++i)
    pages_->item(i)->setHidden(std::find(shown.begin(), shown.end(), i) == shown.end());
  fitPageStrip();
  if (!shown.empty() && std::find(shown.begin(), shown.end(), page_) == shown.end()) {
    page_ = shown.front();
    QSignalBlocker block(pages_);
    pages_->setCurrentRow(page_);
  }
  signature_.clear();
  rebuild();
}

void PreferencesCard::rebuild() {
  QWidget* focus = QApplication::focusWidget();
  QString focus_name = focus && scroll_->isAncestorOf(focus) ? focus->objectName() : QString();
  // Another page starts at its top.
  int scroll_value = built_page_ == page_ ? scroll_->verticalScrollBar()->value() : 0;
  built_page_ = page_;
  if (QWidget* old = scroll_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  shown_.clear();
  scroll_->setWidget(buildPage(page_));
  signature_ = stateSignature();
  structure_ = structureSignature();
  if (!focus_name.isEmpty())
    if (auto* w = scroll_->widget()->findChild<QWidget*>(focus_name)) w->setFocus(Qt::OtherFocusReason);
  QPointer<QScrollArea> scroll(scroll_);
  QTimer::singleShot(0, this, [scroll, scroll_value] {
    if (scroll) scroll->verticalScrollBar()->setValue(scroll_value);
  });
}

void PreferencesCard::sendPatch(const Patch& patch) {
  if (model_) model_->change_settings(patch);
}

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
    std::vector<const ItemInfo*> items;
    for (const ItemInfo& item : group.items)
      if (item_matches(item, query)) items.push_back(&item);
    if (items.empty()) continue;
    any = true;
    auto* header = new QHBoxLayout;
    QLabel* gt = text(qs(group.title), 0.875, 600);
    gt->setObjectName("group-title");
    header->addWidget(gt, 1);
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
      ShownItem shown{*item, nullptr, {}};
      shown.row = buildItem(*item, &shown.update);
      bv->addWidget(shown.row);
      shown_.push_back(std::move(shown));
    }
    v->addWidget(box);
  }
  if (!any) {
    QLabel* none = muted_text("No settings match the search.");
    none->setObjectName("preferences-no-match");
    v->addWidget(none);
  }
  v->addStretch(1);
  return content;
}

QWidget* PreferencesCard::buildItem(const ItemInfo& item, std::function<void()>* update) {
  auto settings = model_ ? model_->effective_settings() : std::nullopt;
  const Prefs& prefs = current_prefs();
  const std::string& id = item.id;
  QWidget* control = nullptr;
  QWidget* custom = nullptr;

  auto bind_switch = [&](const QString& name, bool on, std::function<void(bool)> set) {
    QCheckBox* s = make_switch(name, on);
    connect(s, &QCheckBox::clicked, this, [set = std::move(set)](bool value) { set(value); });
    return s;
  };
  auto settings_switch = [&](const QString& name, bool on, SettingField field) {
    return bind_switch(name, settings && on, [this, field](bool value) { sendPatch(flag_patch(field, value)); });
  };
  // A plain switch or select follows the state in place: `read` gives the
  // value it shows.
  *update = nullptr;
  QPointer<AppModel> model = model_;
  auto now = [model] { return model ? model->effective_settings() : std::nullopt; };
  auto follow_switch = [&](QCheckBox* s, std::function<bool()> read) {
    *update = [s = QPointer<QCheckBox>(s), read = std::move(read)] {
      if (s) s->setChecked(read());
    };
    return s;
  };
  auto follow_select = [&](QComboBox* c, std::function<std::string()> read) {
    *update = [c = QPointer<QComboBox>(c), read = std::move(read)] {
      if (c) c->setCurrentIndex(c->findData(qs(read())));
    };
    return c;
  };

  if (id == "speech-model")
    custom = speechModelRow("model-menu");
  else if (id == "ai-speech-model")
    custom = speechModelRow("ai-whisper-menu");
  else if (id == "tldr-model")
    custom = modelRow(ModelRowKind::Tldr);
  else if (id == "grouping-model")
    custom = modelRow(ModelRowKind::Grouping);
  else if (id == "local-models")
    custom = localModelsRow();
  else if (id == "folder-row")
    custom = folderRow();
  else if (id == "keep-audio-row")
    custom = keepAudioRow();
  else if (id == "families")
    custom = familyCards();
  else if (id == "tools-list")
    custom = toolsList();
  else if (id == "models-list")
    custom = modelsList();
  else if (id == "regroup-row")
    control = regroupRow();
  else if (id == "language") {
    std::vector<std::pair<std::string, std::string>> options;
    for (const LanguageChoice& c : language_choices("auto")) options.emplace_back(c.code, c.name);
    QComboBox* c = make_select("language-select", options, settings ? settings->language : std::string());
    connect(c, &QComboBox::activated, this, [this, c](int i) {
      sendPatch(text_patch(SettingField::Language, c->itemData(i).toString().toStdString()));
    });
    control = follow_select(c, [now] {
      auto s = now();
      return s ? s->language : std::string();
    });
  } else if (id == "tldr" || id == "auto-tldr") {
    control = follow_switch(settings_switch(qs(id + "-switch"), settings && settings->tldr, SettingField::Tldr), [now] {
      auto s = now();
      return s && s->tldr;
    });
  } else if (id == "check-updates") {
    control = follow_switch(bind_switch("check-updates-switch", prefs.check_updates,
                                        [](bool on) { PrefsStore::instance().set_check_updates(on); }),
                            [] { return current_prefs().check_updates; });
  } else if (id == "file-format") {
    std::vector<std::pair<std::string, std::string>> options;
    for (const Choice& c : file_format_choices("")) options.emplace_back(c.value, c.label);
    QComboBox* c = make_select("file-format-select", options, settings ? settings->fileFormat : std::string());
    connect(c, &QComboBox::activated, this, [this, c](int i) {
      sendPatch(text_patch(SettingField::FileFormat, c->itemData(i).toString().toStdString()));
    });
    control = follow_select(c, [now] {
      auto s = now();
      return s ? s->fileFormat : std::string();
    });
  } else if (id == "file-timestamps") {
    control = follow_switch(
        settings_switch("file-timestamps-switch", settings && settings->fileTimestamps, SettingField::FileTimestamps),
        [now] {
          auto s = now();
          return s && s->fileTimestamps;
        });
  } else if (id == "group-library") {
    control = follow_switch(bind_switch("group-library-switch", prefs.group_library,
                                        [m = model_](bool on) {
                                          if (on != current_prefs().group_library)
                                            PrefsStore::instance().set_group_library(on);
                                          if (on && m) m->group_new();
                                        }),
                            [] { return current_prefs().group_library; });
  } else if (id == "light-dark") {
    QComboBox* c = make_select("appearance-select", {{"system", "System"}, {"light", "Light"}, {"dark", "Dark"}},
                               std::string(appearance_name(prefs.appearance)));
    connect(c, &QComboBox::activated, this,
            [c](int i) { PrefsStore::instance().set_appearance_by_name(c->itemData(i).toString().toStdString()); });
    control = follow_select(c, [] { return std::string(appearance_name(current_prefs().appearance)); });
  } else if (id == "text-size") {
    std::vector<std::pair<std::string, std::string>> options;
    for (float size : kReaderSizes) {
      std::string value = reader_size_value_text(size);
      options.emplace_back(value, value + " px");
    }
    QComboBox* c = make_select("text-size-select", options, reader_size_value_text(prefs.reader_size));
    connect(c, &QComboBox::activated, this, [c](int i) {
      if (auto px = read_reader_size_text(c->itemData(i).toString().toStdString()))
        PrefsStore::instance().set_reader_size(*px);
    });
    control = follow_select(c, [] { return reader_size_value_text(current_prefs().reader_size); });
  } else if (id == "margin-timestamps") {
    control = follow_switch(bind_switch("margin-timestamps-switch", prefs.timestamps,
                                        [](bool on) { PrefsStore::instance().set_timestamps(on); }),
                            [] { return current_prefs().timestamps; });
  }

  QWidget* w;
  if (custom) {
    w = custom;
  } else {
    auto* left = new QWidget;
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(2);
    lv->addWidget(text(qs(item.title), 0.875, 500));
    if (!item.description.empty()) lv->addWidget(muted_text(qs(item.description)));
    w = ui::control_row(left, control);
  }
  auto* holder = new QWidget;
  holder->setObjectName(qs("item-" + id));
  auto* hv = new QVBoxLayout(holder);
  hv->setContentsMargins(0, 0, 0, 0);
  hv->addWidget(w);
  return holder;
}

// ---- custom rows ----

QWidget* PreferencesCard::speechModelRow(const QString& menu_id) {
  auto settings = model_ ? model_->effective_settings() : std::nullopt;
  QWidget* left =
      text_column("Transcription \u00b7 Whisper",
                  "Audio is transcribed on this computer. Larger models can be more accurate and slower.", false);
  auto* button = new ElidingButton(qs(speech_button_label(settings)));
  button->setObjectName(menu_id);
  button->setEnabled(settings.has_value());
  connect(button, &QPushButton::clicked, this, [this, button] {
    if (!model_) return;
    auto s = model_->effective_settings();
    if (!s) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(button->objectName() + "-popup");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ModelInfo& m : model_choices(model_->models(), s->model)) {
      QAction* a = menu->addAction(menu_text(qs(speech_menu_text(m))));
      a->setCheckable(true);
      a->setChecked(m.alias == s->model);
      std::string alias = m.alias;
      connect(a, &QAction::triggered, this, [this, alias] { sendPatch(text_patch(SettingField::Model, alias)); });
    }
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
  });
  return ui::control_row(left, button);
}

QWidget* PreferencesCard::modelRow(ModelRowKind kind) {
  if (!model_) return new QWidget;
  auto settings = model_->effective_settings();
  ModelRowView view = model_row_view(kind, settings, model_->tools(), model_->providers(), model_->providers_loading());
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(ui::rem_px(0.375));
  auto* column = new QWidget;
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(ui::rem_px(0.25));
  col->addWidget(text(qs(view.title), 0.875, 500));
  auto* button = new ElidingButton(ui::shown(view.button_label));
  button->setObjectName(qs(view.menu_id));
  button->setEnabled(view.enabled);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  col->addWidget(button);
  QPushButton* set = nullptr;
  const SettingField field = kind == ModelRowKind::Tldr ? SettingField::TldrModel : SettingField::GroupingModel;
  connect(button, &QPushButton::clicked, this, [this, button, kind, field] {
    if (!model_) return;
    ModelRowView now = model_row_view(kind, model_->effective_settings(), model_->tools(), model_->providers(),
                                      model_->providers_loading());
    auto* menu = new QMenu(this);
    menu->setObjectName(button->objectName() + "-popup");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    limit_menu_height(menu, menus::kSummaryMenuMaxHeight);
    for (const ModelMenuEntry& e : now.entries) {
      QAction* a = menu->addAction(menu_text(ui::shown(e.text)));
      a->setCheckable(true);
      a->setChecked(e.checked);
      std::string value = e.value;
      connect(a, &QAction::triggered, this, [this, field, value] { sendPatch(text_patch(field, value)); });
    }
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
  });
  if (view.set_model_provider) {
    set = outline_button(QString("custom-model%1").arg(int(kind)), "Set model\u2026");
    Provider provider = *view.set_model_provider;
    QString initial = qs(view.set_model_initial);
    connect(set, &QPushButton::clicked, this,
            [this, provider, kind, initial] { openProviderModelDialog(provider, kind, initial); });
  }
  v->addWidget(new ui::ControlRow(column, set, Qt::AlignBottom, ui::rem_px(0.5)));
  QLabel* desc = muted_text(qs(view.description));
  desc->setObjectName(kind == ModelRowKind::Tldr ? "summary-model-note" : "grouping-model-note");
  v->addWidget(desc);

  if (view.context == ModelRowView::Context::Menu) {
    std::string context = settings ? settings->tldrContext : std::string();
    ContextView cv = context_view(context);
    auto* block = new QWidget;
    auto* bv = new QVBoxLayout(block);
    bv->setContentsMargins(0, ui::rem_px(0.5), 0, 0);
    bv->setSpacing(ui::rem_px(0.25));
    auto* cbutton = new QPushButton(qs(cv.label));
    cbutton->setObjectName("context-menu");
    cbutton->setEnabled(settings.has_value());
    connect(cbutton, &QPushButton::clicked, this, [this, cbutton] {
      if (!model_) return;
      auto s = model_->effective_settings();
      std::string current = s ? s->tldrContext : std::string();
      auto* menu = new QMenu(this);
      menu->setObjectName("context-menu-popup");
      menu->setAttribute(Qt::WA_DeleteOnClose);
      for (const ContextMenuEntry& e : context_menu_entries(current)) {
        QAction* a = menu->addAction(menu_text(ui::shown(e.text)));
        a->setCheckable(true);
        a->setChecked(e.checked);
        if (e.value) {
          std::string value = *e.value;
          connect(a, &QAction::triggered, this,
                  [this, value] { sendPatch(text_patch(SettingField::TldrContext, value)); });
        } else {
          QString initial = qs(current);
          connect(a, &QAction::triggered, this, [this, initial] { openCustomContextDialog(initial); });
        }
      }
      menu->popup(cbutton->mapToGlobal(QPoint(0, cbutton->height())));
    });
    bv->addWidget(ui::control_row(text("Context length", 0.875), cbutton));
    QLabel* cdesc = muted_text(qs(cv.description));
    cdesc->setObjectName("context-description");
    bv->addWidget(cdesc);
    v->addWidget(block);
  } else if (view.context == ModelRowView::Context::LlamaNote) {
    QLabel* note = muted_text(
        "Velmora uses the server\u2019s context. To increase it, restart llama-server with --ctx-size and a token "
        "count.");
    note->setObjectName("llama-context-note");
    v->addWidget(note);
  }
  return w;
}

QWidget* PreferencesCard::localModelsRow() {
  if (!model_) return new QWidget;
  auto settings = model_->effective_settings();
  LocalFinderView view = local_finder_view(settings, model_->tools(), model_->providers(), model_->providers_loading());
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(ui::rem_px(0.375));
  auto* button = outline_button("find-local-models", qs(view.button_label));
  button->setEnabled(view.enabled);
  button->setProperty("busy", view.busy);
  bool lms = false;
  for (const ToolStatus& t : model_->tools()) lms = lms || (t.name == "lms" && t.found);
  connect(button, &QPushButton::clicked, this, [m = model_, lms] {
    if (!m) return;
    m->refresh_tools(false);
    m->load_local_providers(lms);
  });
  v->addWidget(ui::control_row(text_column("Local models", qs(view.description), false), button));
  for (const auto& [name, detail] : view.lines) {
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(ui::rem_px(0.75));
    h->addWidget(text(qs(name), 0.875), 0);
    QLabel* d = muted_text(qs(detail));
    d->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(d, 1);
    v->addWidget(line);
  }
  if (!view.empty_note.empty()) {
    QLabel* note = muted_text(qs(view.empty_note));
    note->setObjectName("local-models-note");
    v->addWidget(note);
  }
  return w;
}

QWidget* PreferencesCard::folderRow() {
  auto settings = model_ ? model_->effective_settings() : std::nullopt;
  QWidget* left = text_column("Folder", qs(folder_value_text(settings, home_dir())), true);
  auto* button = outline_button("choose-folder", "Choose\u2026", "folder-open");
  button->setEnabled(settings.has_value());
  QPointer<AppModel> model = model_;
  connect(button, &QPushButton::clicked, this, [this, model] {
    // The answer is applied even when the dialog closed meanwhile, as long
    // as the model (the application) is still there.
    auto apply = [model](std::vector<QString> paths) {
      if (!model || paths.empty()) return;
      QByteArray bytes = paths.front().toUtf8();
      if (paths.front().isEmpty() || !unicode::is_valid_utf8(std::string_view(bytes.constData(), bytes.size()))) return;
      model->change_settings(text_patch(SettingField::Folder, bytes.toStdString()));
    };
    if (workspace_ && workspace_->choose_folder_dialog) workspace_->choose_folder_dialog(window(), apply);
  });
  return ui::control_row(left, button);
}

QWidget* PreferencesCard::keepAudioRow() {
  auto settings = model_ ? model_->effective_settings() : std::nullopt;
  KeepAudioView view = keep_audio_view(settings);
  QWidget* left = text_column("Keep audio", qs(view.value), false);
  QCheckBox* s = make_switch("keep-audio", view.checked, view.enabled);
  connect(s, &QCheckBox::clicked, this, [this](bool on) { sendPatch(flag_patch(SettingField::KeepAudio, on)); });
  return ui::control_row(left, s);
}

QWidget* PreferencesCard::familyCards() {
  auto* grid = new FamilyGrid;
  const std::string current = current_family(current_prefs().theme).name;
  for (const Family& family : families()) {
    std::string name = family.name;
    grid->add(new FamilyCard(family, family.name == current, [name] { PrefsStore::instance().set_theme(name); }));
  }
  return grid;
}

QWidget* PreferencesCard::toolsList() {
  auto* w = new QWidget;
  w->setObjectName("tools-list");
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(ui::rem_px(0.75));
  if (!model_) return w;
  auto settings = model_->effective_settings();
  const std::string home = home_dir();
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(ui::rem_px(0.75));
  for (const ToolStatus& tool : shown_tools(model_->tools(), settings.value_or(Settings{}))) {
    ToolRowView view = tool_row_view(tool, home);
    auto* row = new QWidget;
    row->setObjectName(qs("tool-" + tool.name));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(ui::rem_px(0.75));
    auto* mark = new QLabel;
    mark->setObjectName(tool.found ? "tool-found" : "tool-missing");
    mark->setPixmap(status_mark(tool.found, 16));
    h->addWidget(mark, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(text(qs(tool.name), 0.875, 500));
    QLabel* detail = ui::plain_label(qs(view.detail));
    detail->setObjectName("tool-detail");
    detail->setFont(mono);
    detail->setProperty("mono", true);
    detail->setWordWrap(true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(detail);
    if (!view.explanation.empty()) {
      QLabel* ex = text(qs(view.explanation), 0.75);
      ex->setProperty("muted", true);
      ex->setWordWrap(true);
      col->addWidget(ex);
    }
    h->addLayout(col, 1);
    if (!view.copy.empty()) {
      auto* copy = outline_button(qs("copy-" + tool.name), "Copy");
      QString command = qs(view.copy);
      connect(copy, &QPushButton::clicked, this, [command] { QApplication::clipboard()->setText(command); });
      h->addWidget(copy, 0, Qt::AlignTop);
    }
    v->addWidget(row);
  }
  return w;
}

QWidget* PreferencesCard::modelsList() {
  auto* w = new QWidget;
  w->setObjectName("models-list");
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(ui::rem_px(0.5));
  if (!model_) return w;
  auto settings = model_->effective_settings();
  std::string current = settings ? settings->model : std::string();
  for (const ModelInfo& m : model_->models()) {
    auto* left = new QWidget;
    auto* h = new QHBoxLayout(left);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(ui::rem_px(0.75));
    QLabel* name = text(qs(m.alias), 0.875, 500);
    name->setMinimumWidth(110);
    h->addWidget(name, 0, Qt::AlignTop);
    QLabel* details = text(qs(speech_model_details(m)), 0.75);
    details->setProperty("muted", true);
    details->setWordWrap(true);
    // Not wrapped to a word a line: the badges go under the row first.
    details->setMinimumWidth(100);
    h->addWidget(details, 1);
    auto* badges = new QWidget;
    auto* bh = new QHBoxLayout(badges);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->setSpacing(ui::rem_px(0.375));
    SpeechModelBadges b = speech_model_badges(m, current);
    if (b.is_default) bh->addWidget(badge("Default", "default"));
    bh->addWidget(b.downloaded ? badge("Downloaded", "success") : badge("Downloads on first use", "neutral"));
    QWidget* row = ui::control_row(left, badges);
    row->setObjectName(qs("speech-model-" + m.alias));
    v->addWidget(row);
  }
  return w;
}

QWidget* PreferencesCard::regroupRow() {
  bool running = model_ && model_->grouping_running();
  bool has_settings = model_ && model_->effective_settings().has_value();
  auto* button = outline_button("regroup", running ? "Grouping\u2026" : "Regroup");
  button->setEnabled(!running && has_settings);
  button->setProperty("busy", running);
  connect(button, &QPushButton::clicked, this, [m = model_] {
    if (!current_prefs().group_library) PrefsStore::instance().enable_group_library();
    if (m) m->regroup_all();
  });
  return button;
}

// ---- the input dialogs ----

void PreferencesCard::openProviderModelDialog(Provider provider, ModelRowKind target, const QString& initial) {
  if (overlay_) overlay_->deleteLater();
  const SettingField field = target == ModelRowKind::Tldr ? SettingField::TldrModel : SettingField::GroupingModel;
  overlay_ = new InputOverlay(this, qs(provider_dialog_title(provider)), qs(provider_dialog_description(provider)),
                              "Model ID", initial, [this, provider, field](InputOverlay* o) {
                                QByteArray typed = o->input()->text().toUtf8();
                                auto value =
                                    provider_model_value(provider, std::string_view(typed.constData(), typed.size()));
                                if (!value) {
                                  o->refuse(qs(capitalize_first(value.error())));
                                  return false;
                                }
                                sendPatch(text_patch(field, *value));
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
          o->refuse(QString());
          return false;
        }
        sendPatch(text_patch(SettingField::TldrContext, *value));
        return true;
      },
      // Starts from the setting read as a number, never its raw text.
      [initial](QWidget* parent) { return ui::custom_context_input(initial, parent); });
}

QLineEdit* PreferencesCard::overlayInput() const {
  auto* o = static_cast<InputOverlay*>(overlay_.data());
  return o && o->isVisible() ? o->input() : nullptr;
}

// ---- opening ----

void open_preferences(Workspace* workspace, PreferencesPage page) {
  if (!workspace) return;
  selected_page() = std::clamp(static_cast<int>(page), 0, kPreferencesPageCount - 1);
  ui::DialogLayer* layer = workspace->dialogLayer();
  if (layer->isOpen()) {
    // Never a second dialog: the open one switches its page.
    if (auto* card = qobject_cast<PreferencesCard*>(layer->current())) card->showPage(page);
    return;
  }
  AppModel* model = workspace->model() ? workspace->model() : AppModel::instance();
  if (model) model->load_local_providers(false);
  layer->open(new PreferencesCard(workspace, model, page));
}

void open_preferences_named(Workspace* workspace, const std::string& title) {
  open_preferences(workspace, static_cast<PreferencesPage>(page_index_by_title(title)));
}

}  // namespace velmora
