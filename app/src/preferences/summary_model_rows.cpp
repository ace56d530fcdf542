/*
 * Lets the user pick the model for one of two summary tasks, chosen by kind_, and the context
 * length where the view asks for it. view() derives what to show from the app model's present
 * state, and sync() brings the widgets in line with it, adding or removing the optional parts. The
 * menus and the dialog work from values read at the click. Menu choices go out as settings patches
 * and do not touch the widgets themselves.
 */
#include "preferences/summary_model_rows.h"

#include <QMenu>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "popup_menus/popup_menus.h"
#include "preferences/preferences_window.h"
#include "preferences/pref_controls.h"
#include "ui/widgets.h"

namespace velmora::prefs_ui {

namespace {

SettingField field_of(ModelRowKind kind) {
  return kind == ModelRowKind::Tldr ? SettingField::TldrModel : SettingField::GroupingModel;
}

}  // namespace

SummaryModelRow::SummaryModelRow(const std::string& id, ModelRowKind kind, const RowLinks& links)
    : PrefsRow(id), links_(links), kind_(kind) {
  auto* w = new QWidget;
  setBody(w);
  // The body is set before this check, so the row has a widget even without a model. box_ then
  // stays null, which is what makes sync() return early.
  if (!links_.model) return;
  ModelRowView v = view();
  box_ = new QVBoxLayout(w);
  box_->setContentsMargins(0, 0, 0, 0);
  box_->setSpacing(ui::rem_px(0.375));
  auto* column = new QWidget;
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(ui::rem_px(0.25));
  col->addWidget(text(qs(v.title), 0.875, 500));
  button_ = new ElidingButton(ui::shown(v.button_label));
  button_->setObjectName(qs(v.menu_id));
  button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  col->addWidget(button_);
  connect(button_, &QPushButton::clicked, this, [this] { openMenu(); });
  // The control starts out empty; showSetModel() puts the button in when the view names a
  // provider.
  top_ = new ui::ControlRow(column, nullptr, Qt::AlignBottom, ui::rem_px(0.5));
  box_->addWidget(top_);
  note_ = muted_text(QString());
  note_->setObjectName(kind == ModelRowKind::Tldr ? "summary-model-note" : "grouping-model-note");
  box_->addWidget(note_);
  sync();
}

ModelRowView SummaryModelRow::view() const {
  const AppModel* m = links_.model;
  // Nothing is cached: each call reads the model again, so a menu opened later shows the state of
  // that moment and not that of the last sync().
  return model_row_view(kind_, m->effective_settings(), m->tools(), m->providers(), m->providers_loading());
}

void SummaryModelRow::sync() {
  if (!box_ || !links_.model) return;
  ModelRowView v = view();
  button_->setLabel(ui::shown(v.button_label));
  button_->setEnabled(v.enabled);
  // This comes before showContext(), which places the context button in the tab order after
  // set_model_ if there is one.
  showSetModel(v.set_model_provider.has_value());
  set_text(note_, qs(v.description));
  showContext(v.context);
  // The button exists only for the Menu kind. Its label is refreshed at every sync(), since
  // showContext() returns early while the kind stays the same.
  if (context_button_) {
    auto settings = links_.settings();
    ContextView cv = context_view(settings ? settings->tldrContext : std::string());
    context_button_->setText(qs(cv.label));
    context_button_->setEnabled(settings.has_value());
    set_text(context_description_, qs(cv.description));
  }
}

void SummaryModelRow::showSetModel(bool shown) {
  // set_model_ doubles as the record of whether the button is shown, so repeated calls with the
  // same state change nothing and keep the button's focus.
  if (shown == (set_model_ != nullptr)) return;
  if (!shown) {
    set_model_ = nullptr;
    top_->setControl(nullptr);
    return;
  }
  set_model_ = outline_button(QString("custom-model%1").arg(int(kind_)), "Set model\u2026");
  connect(set_model_, &QPushButton::clicked, this, [this] { setModel(); });
  top_->setControl(set_model_);
  tab_after(button_, set_model_);
}

void SummaryModelRow::showContext(ModelRowView::Context context) {
  // context_ starts as None, which matches a new row without a context part.
  if (context == context_) return;
  context_ = context;
  if (context_part_) {
    context_part_->hide();
    delete context_part_;
  }
  // The button and the description are children of the deleted part. Their pointers have to be
  // cleared with it, or sync() would write to deleted widgets.
  context_part_ = nullptr;
  context_button_ = nullptr;
  context_description_ = nullptr;
  if (context == ModelRowView::Context::Menu) {
    auto* block = new QWidget;
    auto* bv = new QVBoxLayout(block);
    bv->setContentsMargins(0, ui::rem_px(0.5), 0, 0);
    bv->setSpacing(ui::rem_px(0.25));
    auto* cbutton = new QPushButton;
    cbutton->setObjectName("context-menu");
    connect(cbutton, &QPushButton::clicked, this, [this, cbutton] { openContextMenu(cbutton); });
    bv->addWidget(ui::control_row(text("Context length", 0.875), cbutton));
    context_description_ = muted_text(QString());
    context_description_->setObjectName("context-description");
    bv->addWidget(context_description_);
    box_->addWidget(block);
    // The block is made after the buttons above it, so its place in the tab order is set by hand:
    // after "Set model…" when that is shown, else after the menu button.
    tab_after(set_model_ ? set_model_ : static_cast<QWidget*>(button_), cbutton);
    context_part_ = block;
    context_button_ = cbutton;
  } else if (context == ModelRowView::Context::LlamaNote) {
    QLabel* note = muted_text(
        "Velmora uses the server\u2019s context. To increase it, restart llama-server with --ctx-size and a token "
        "count.");
    note->setObjectName("llama-context-note");
    box_->addWidget(note);
    context_part_ = note;
  }
}

void SummaryModelRow::openMenu() {
  if (!links_.model) return;
  ModelRowView now = view();
  const SettingField field = field_of(kind_);
  QMenu* menu = choice_menu(links_.card, button_->objectName() + "-popup");
  limit_menu_height(menu, menus::kSummaryMenuMaxHeight);
  for (const ModelMenuEntry& e : now.entries) {
    QAction* a = add_choice(menu, ui::shown(e.text), e.checked);
    // The entries belong to the local view and end with this method, while the handler runs later,
    // so it gets its own copy of the value.
    std::string value = e.value;
    RowLinks links = links_;
    connect(a, &QAction::triggered, links_.card, [links, field, value] { links.send(text_patch(field, value)); });
  }
  popup_under(menu, button_);
}

void SummaryModelRow::openContextMenu(QPushButton* button) {
  if (!links_.model) return;
  auto s = links_.settings();
  std::string current = s ? s->tldrContext : std::string();
  QMenu* menu = choice_menu(links_.card, "context-menu-popup");
  for (const ContextMenuEntry& e : context_menu_entries(current)) {
    QAction* a = add_choice(menu, ui::shown(e.text), e.checked);
    RowLinks links = links_;
    // An entry without a value stands for a custom length: it opens the dialog with the present
    // setting filled in, and sends nothing itself.
    if (e.value) {
      std::string value = *e.value;
      connect(a, &QAction::triggered, links_.card,
              [links, value] { links.send(text_patch(SettingField::TldrContext, value)); });
    } else {
      QString initial = qs(current);
      QPointer<PreferencesCard> card(links_.card);
      connect(a, &QAction::triggered, links_.card, [card, initial] {
        if (card) card->openCustomContextDialog(initial);
      });
    }
  }
  popup_under(menu, button);
}

// The dialog for the provider and the model id the row shows now.
void SummaryModelRow::setModel() {
  if (!links_.model) return;
  // The view is read again at the click, so the dialog opens for the provider of that moment; if
  // there is none by then, nothing opens.
  ModelRowView now = view();
  if (now.set_model_provider)
    links_.card->openProviderModelDialog(*now.set_model_provider, kind_, qs(now.set_model_initial));
}

}  // namespace velmora::prefs_ui
