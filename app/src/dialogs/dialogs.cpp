/*
 * Builds the cards shown in the window's dialog layer, and the card that asks about a context
 * reload. The cards hold no program state: they show the text they are given and pass a choice on
 * through callbacks, the action dispatch or the model. Dialog buttons close by asking the parent
 * layer, which they look up at the moment of the click. The shortcuts card also rearranges its
 * sections as its width changes.
 */
#include "dialogs/dialogs.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "actions/dispatch.h"
#include "model/app_model.h"
#include "prefs/card_layout.h"
#include "text/model_choice.h"
#include "ui/pieces.h"
#include "workspace/shortcuts.h"

namespace velmora {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// The engine and updates labels start out empty and stay so until setEngineText() and
// setUpdatesText() are called. The object names set here identify the widgets to lookups and style
// sheets, so renaming one can break code that relies on it.
AboutCard::AboutCard(QWidget* parent) : ui::DialogCard("Velmora", "about", 480, parent) {
  QLabel* tagline =
      ui::plain_label("Transcripts of talks, podcasts and recordings, kept and searchable on your computer.", this);
  tagline->setWordWrap(true);
  body()->addWidget(tagline);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(8);
  int row = 0;
  // Captures row by reference, so each call fills the next grid line and the order of the calls is
  // the order on screen. The caption is aligned to the top to stay level with the first line of a
  // value that wraps.
  auto add_row = [&](const QString& label, QWidget* value) {
    QLabel* l = ui::muted(label, this);
    grid->addWidget(l, row, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(value, row, 1);
    ++row;
  };
  QLabel* version = ui::plain_label(kAppVersion, this);
  version->setObjectName("about-version");
  add_row("Version", version);
  engine_ = ui::plain_label("", this);
  engine_->setObjectName("about-engine");
  add_row("Engine", engine_);
  auto* updates = new QWidget(this);
  auto* uh = new QHBoxLayout(updates);
  uh->setContentsMargins(0, 0, 0, 0);
  updates_ = ui::plain_label("", updates);
  updates_->setObjectName("about-updates");
  updates_->setWordWrap(true);
  uh->addWidget(updates_, 1);
  auto* check = new QPushButton("Check for Updates", updates);
  check->setObjectName("about-check-updates");
  // The click only dispatches the action; the text beside the button changes when setUpdatesText()
  // is called.
  connect(check, &QPushButton::clicked, this, [this] { dispatch_action(ActionId::CheckForUpdates, this); });
  uh->addWidget(check);
  add_row("Updates", updates);
  QLabel* built = ui::plain_label(builtWithText(), this);
  built->setObjectName("about-built-with");
  built->setWordWrap(true);
  add_row("Built with", built);
  grid->setColumnStretch(1, 1);
  body()->addLayout(grid);
  QPushButton* close = addButton("Close", "about-close", true);
  connect(close, &QPushButton::clicked, this, [this] {
    // The parent is looked up on click, not at construction, because the card may be given to a
    // layer later. Under any other parent the cast gives null and the button does nothing.
    if (auto* layer = qobject_cast<ui::DialogLayer*>(parentWidget())) layer->close();
  });
}

void AboutCard::setEngineText(const QString& text) { engine_->setText(ui::shown(text)); }
void AboutCard::setUpdatesText(const QString& text) { updates_->setText(ui::shown(text)); }
// Returns the text as displayed, after ui::shown(), which may differ from what setEngineText() was
// given.
QString AboutCard::engineText() const { return engine_->text(); }

QString AboutCard::builtWithText() {
  // QT_VERSION_STR is fixed when the program is compiled, while qVersion() asks the library loaded
  // now; with a shared Qt the two can differ, so both are shown.
  return QString("Qt Widgets %1, running on Qt %2 (%3)")
      .arg(QT_VERSION_STR, qVersion(), QGuiApplication::platformName());
}

namespace {

QWidget* shortcut_row(const workspace::ShortcutRow& row, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("shortcut-row");
  auto* h = new QHBoxLayout(w);
  int pad = ui::rem_px(0.125);
  h->setContentsMargins(0, pad, 0, pad);
  h->setSpacing(ui::rem_px(1));
  QLabel* text = ui::plain_label(qs(row.text), w);
  ui::set_font_rem(text, 0.875);
  // The stretch after the text pushes the key hint to the right edge, which lines the keys up down
  // the column.
  h->addWidget(text);
  h->addStretch(1);
  h->addWidget(new ui::KeyHint(qs(row.key), w));
  return w;
}

QWidget* shortcut_section(std::string_view group, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("shortcut-section");
  w->setProperty("group", qs(group));
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(ui::rem_px(0.25));
  QLabel* title = ui::heading(qs(group), 0.875, 600, w);
  title->setObjectName("shortcut-group");
  v->addWidget(title);
  for (const workspace::ShortcutRow& row : workspace::shortcut_rows(group)) v->addWidget(shortcut_row(row, w));
  return w;
}

}  // namespace

namespace {

// A scroll area as tall as what it holds; the dialog layer caps the card to
// the window and the area gives way first.
class FittingScroll : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  // QScrollArea limits its own hint to a size based on the font, which would make a long table
  // scroll even in a tall window. This one returns the full size of the content plus the frame on
  // both sides. The scroll bar's width is always included, so the rows keep their room when the
  // bar appears.
  QSize sizeHint() const override {
    const int f = 2 * frameWidth();
    QSize s = widget() ? widget()->sizeHint() : QSize();
    return s + QSize(f + verticalScrollBar()->sizeHint().width(), f);
  }
};

// The groups in two columns when the card has room for two of its widest
// rows side by side, else in one (a narrow window), top to bottom.
class ShortcutsCard : public ui::DialogCard {
 public:
  explicit ShortcutsCard(QWidget* parent) : ui::DialogCard("Keyboard Shortcuts", "shortcuts", 760, parent) {
    scroll_ = new FittingScroll(this);
    scroll_->setObjectName("shortcuts-scroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The card's own background shows through.
    scroll_->setStyleSheet(
        "QScrollArea#shortcuts-scroll, QScrollArea#shortcuts-scroll > QWidget, QWidget#shortcuts-content"
        " { background: transparent; }");
    // Created without a parent; setWidget() below takes ownership.
    content_ = new QWidget;
    content_->setObjectName("shortcuts-content");
    content_->setAutoFillBackground(false);
    columns_ = new QHBoxLayout(content_);
    // A little room between the keys and the scroll bar.
    columns_->setContentsMargins(0, 0, 8, 0);
    columns_->setSpacing(kColumnGap);
    // The sections are built once as children of content_. Later changes of layout only move them
    // between columns.
    for (std::string_view group : workspace::shortcut_groups()) sections_.push_back(shortcut_section(group, content_));
    scroll_->setWidget(content_);
    body()->addWidget(scroll_);
    // A first arrangement, so the card has a sensible size hint before it is shown; resizeEvent()
    // then corrects it for the real width.
    arrange(2);
  }

 protected:
  // Measures the widest section on each resize, then takes the card's margins and the scroll bar
  // off the width, whether or not the bar is showing. Both columns are judged by that one widest
  // section, because they share the width equally.
  void resizeEvent(QResizeEvent* e) override {
    QMargins m = layout()->contentsMargins();
    int widest = 0;
    for (QWidget* s : sections_) widest = std::max(widest, s->sizeHint().width());
    const int room = width() - m.left() - m.right() - scroll_->verticalScrollBar()->sizeHint().width();
    arrange(card_columns(room, widest, kColumnGap, 2));
    ui::DialogCard::resizeEvent(e);
  }

 private:
  static constexpr int kColumnGap = 32;
  // Does nothing when the count is unchanged, so ordinary resizing doesn't rebuild the layouts.
  // columns_count_ starts at 0 to let the first call through. The count must be at least 1, as it
  // is divided by below.
  void arrange(int columns) {
    if (columns == columns_count_) return;
    columns_count_ = columns;
    while (QLayoutItem* item = columns_->takeAt(0)) delete item;  // the column layouts, not the sections
    // Rounds up so that no section is left over: 5 sections in 2 columns give (5 + 2 - 1) / 2 = 3,
    // so the first column takes three and the second two.
    const std::size_t per_column = (sections_.size() + columns - 1) / columns;
    QVBoxLayout* col = nullptr;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      if (i % per_column == 0) {
        // A stretch closes each column, keeping its sections at the top when the other column is
        // taller.
        if (col) col->addStretch(1);
        col = new QVBoxLayout;
        col->setSpacing(ui::rem_px(0.75));
        columns_->addLayout(col, 1);
      }
      col->addWidget(sections_[i]);
    }
    if (col) col->addStretch(1);
  }
  FittingScroll* scroll_;
  QWidget* content_;
  QHBoxLayout* columns_;
  std::vector<QWidget*> sections_;
  int columns_count_ = 0;
};

}  // namespace

ui::DialogCard* make_shortcuts_card(QWidget* parent) {
  auto* card = new ShortcutsCard(parent);
  QPushButton* close = card->addButton("Close", "shortcuts-close", true);
  QObject::connect(close, &QPushButton::clicked, card, [card] {
    if (auto* layer = qobject_cast<ui::DialogLayer*>(card->parentWidget())) layer->close();
  });
  return card;
}

// Either callback may be empty; its button then just closes the card.
ui::DialogCard* make_quit_confirmation(const QString& body, std::function<void()> quit, std::function<void()> keep,
                                       QWidget* parent) {
  auto* card = new ui::DialogCard("Stop the transcription?", "quit-confirmation", 440, parent);
  QLabel* text = ui::plain_label(body, card);
  text->setObjectName("quit-body");
  text->setWordWrap(true);
  card->body()->addWidget(text);
  QPushButton* keep_b = card->addButton("Keep Transcribing", "keep-transcribing", true);
  QPushButton* quit_b = card->addButton("Quit", "quit-anyway");
  auto close = [card] {
    if (auto* layer = qobject_cast<ui::DialogLayer*>(card->parentWidget())) layer->close();
  };
  // Closes first and calls back afterwards, so the callback runs once the layer has been told to
  // close and may open another dialog. The callbacks are captured by value because the parameters
  // are gone by the time of a click.
  QObject::connect(keep_b, &QPushButton::clicked, card, [close, keep] {
    close();
    if (keep) keep();
  });
  QObject::connect(quit_b, &QPushButton::clicked, card, [close, quit] {
    close();
    if (quit) quit();
  });
  // Escape gives the same answer as the keep button, but this is the bare callback, without the
  // close() call of the button's handler.
  card->on_escape = keep;
  return card;
}

// Both counts have the same type, so swapping them compiles: requested comes first. For 16384
// requested and 8192 current the title reads "with 16384 tokens instead of 8192".
QString ContextReloadCard::titleText(const QString& model, std::uint64_t requested, std::uint64_t current) {
  return QString("Reload %1 with %2 tokens instead of %3?").arg(model).arg(requested).arg(current);
}

// The 30 seconds are only mentioned in the text; the card runs no timer. If the real time limit
// changes, the caption must change with it.
ContextReloadCard::ContextReloadCard(std::int64_t job_id, const QString& model, std::uint64_t requested,
                                     std::uint64_t current, std::function<void(std::int64_t, bool)> answer,
                                     QWidget* parent)
    : QFrame(parent) {
  setObjectName("context-reload");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 4, 0, 4);
  v->setSpacing(6);
  QLabel* title = ui::heading(titleText(model, requested, current), 0.875, 600, this);
  title->setObjectName("context-reload-title");
  title->setWordWrap(true);
  v->addWidget(title);
  v->addWidget(
      ui::caption("Reloading uses more memory and may affect other apps. Without a choice, this job continues with "
                  "the current context after 30 seconds.",
                  this));
  auto* row = new QHBoxLayout;
  auto* keep = new QPushButton("Keep current", this);
  keep->setObjectName("keep-context");
  auto* reload = new QPushButton("Reload model", this);
  reload->setObjectName("reload-context");
  row->addWidget(keep);
  row->addWidget(reload);
  row->addStretch(1);
  v->addLayout(row);
  // The job id is copied into the handler, so the answer goes to the job the card was built for.
  // The buttons stay enabled, and the receiver must cope with repeated or contradictory answers.
  connect(keep, &QPushButton::clicked, this, [job_id, answer] {
    if (answer) answer(job_id, false);
  });
  connect(reload, &QPushButton::clicked, this, [job_id, answer] {
    if (answer) answer(job_id, true);
  });
}

ContextReloadCard* make_context_reload_card(std::int64_t job_id, const std::string& model_identifier,
                                            std::uint64_t requested, std::uint64_t current, AppModel* model,
                                            QWidget* parent) {
  // The card can outlive the model. QPointer turns null when the model is destroyed, and a later
  // click is then ignored.
  QPointer<AppModel> target(model);
  return new ContextReloadCard(
      job_id, QString::fromStdString(model_choice_label(model_identifier)), requested, current,
      [target](std::int64_t id, bool allow) {
        if (target) target->answer_context(id, allow);
      },
      parent);
}

}  // namespace velmora
