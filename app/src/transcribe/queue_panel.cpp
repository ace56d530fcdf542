/*
 * Shows the transcription queue as a card for the running job and two lists, up next and finished.
 * A refresh of the panel splits the model's jobs into these parts, builds a display model for each
 * and passes them down; the widgets compare it with what they last showed and rebuild only what
 * differs, so refreshing often stays cheap. Making rows is limited by time, and a false result
 * means that another refresh is needed. Clicks travel the other way, through one set of handlers
 * that the panel holds and the card, sections and rows share by pointer.
 */
#include "transcribe/queue_panel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

#include "actions/menus.h"
#include "dialogs/dialogs.h"
#include "model/app_model.h"
#include "base/prefs_store.h"
#include "prefs/themes.h"
#include "transcribe/queue.h"
#include "themes/kit_themes.h"
#include "ui/icons.h"
#include "appearance/appearance.h"
#include "transcribe/page_pieces.h"
#include "ui/pieces.h"

namespace velmora::transcribe {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Only the text colour of the widget's palette is replaced; its other roles stay as they were.
void set_fg(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  w->setPalette(p);
}

// Tooltips take rich text when it looks like markup: outside text is
// escaped and marked as rich so that it always shows as written.
QString plain_tooltip(const std::string& text) { return text.empty() ? QString() : ui::plain_tip(text); }

QColor warning_color() { return kit_color("warning.background"); }

QString source_icon(SourceKind kind) {
  switch (kind) {
    case SourceKind::Link: return "link";
    case SourceKind::LocalFile: return "file-music";
    case SourceKind::Imported: return "scroll-text";
  }
  return "file-music";
}

// Hundreds of rows show the same few icons: each is drawn once per colour
// and shared, not drawn again for every row made.
QPixmap source_pixmap(SourceKind kind) {
  // The colour is part of the key, so after a theme change new pixmaps are drawn beside the old
  // ones and none shows a stale colour.
  static std::map<std::pair<int, QRgb>, QPixmap> drawn;
  const QColor color = ui::muted_color();
  const std::pair<int, QRgb> key{static_cast<int>(kind), color.rgba()};
  auto it = drawn.find(key);
  if (it == drawn.end()) it = drawn.emplace(key, ui::icon_pixmap(source_icon(kind), 18, color)).first;
  return it->second;
}

// The icon follows the palette as it paints, so one per name serves every
// row.
QIcon shared_icon(const QString& name) {
  static std::map<QString, QIcon> icons;
  auto it = icons.find(name);
  if (it == icons.end()) it = icons.emplace(name, ui::icon(name)).first;
  return it->second;
}

// Gone at once for lookups by id; deleted later, as it may be the button
// whose click is being handled.
void retire(QWidget* w) {
  w->hide();
  w->setObjectName(QString());
  // The buttons inside a row carry ids too, and their replacements take the same ids while the old
  // ones still wait for deletion; a lookup could otherwise find the wrong one.
  for (QObject* child : w->findChildren<QObject*>()) child->setObjectName(QString());
  w->deleteLater();
}

void clear_layout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) retire(w);
    if (QLayout* l = item->layout()) {
      clear_layout(l);
      delete l;
    }
    delete item;
  }
}

DateTime local_now() {
  QDateTime now = QDateTime::currentDateTime();
  // The UTC offset comes from the same instant as the seconds, so it is the one in force at that
  // time.
  return DateTime::from_unix(now.toSecsSinceEpoch(), 0, now.offsetFromUtc());
}

}  // namespace

// ---- waveform ----

Waveform::Waveform(QWidget* parent) : QWidget(parent) {
  setObjectName("wave");
  setAccessibleName("Waveform");
  setMinimumHeight(36);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Waveform::setBars(std::vector<float> bars, double fraction) {
  // Refreshes often bring the same values again; leaving here saves a repaint.
  if (bars == bars_ && fraction == fraction_) return;
  bars_ = std::move(bars);
  fraction_ = fraction;
  update();
}

void Waveform::paintEvent(QPaintEvent*) {
  if (bars_.empty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double n = static_cast<double>(bars_.size());
  // Each bar gets an equal slot and fills 60% of it, but at least 1 pixel. With 50 bars across 200
  // pixels a slot is 4 wide and its bar 2.4, with 0.8 free on either side.
  const double slot = width() / n;
  const double bar = std::max(1.0, slot * 0.6);
  // The family's own waveform colours, read at each paint.
  const Tokens& tokens = current_family(current_prefs().theme).tokens(theme_is_dark());
  const QColor played = to_qcolor(tokens.accent), rest = to_qcolor(tokens.wave_dim);
  for (std::size_t i = 0; i < bars_.size(); ++i) {
    // Bar values are percentages of the widget's height; values outside 0 to 100 are clamped, so a
    // bar can't leave the widget.
    double h = std::clamp(static_cast<double>(bars_[i]), 0.0, 100.0) / 100.0 * height();
    QRectF r(i * slot + (slot - bar) / 2, (height() - h) / 2, bar, h);
    // A bar counts as played once the fraction reaches its middle. With 50 bars and a fraction of
    // 0.5, bar 24 is played (24.5 / 50 = 0.49) and bar 25 is not (0.51).
    bool done = (static_cast<double>(i) + 0.5) / n <= fraction_;
    p.setPen(Qt::NoPen);
    p.setBrush(done ? played : rest);
    p.drawRoundedRect(r, bar / 2, bar / 2);
  }
}

// ---- job row ----

JobRow::JobRow(const RowHandlers* handlers, QWidget* parent) : QFrame(parent), handlers_(handlers) {
  // The row's colours come from the palette of the moment: a theme switch
  // draws it anew.
  connect(&AppearanceNotifier::instance(), &AppearanceNotifier::changed, this, [this] {
    // Until the first setJob there is no model to draw from.
    if (!built_) return;
    // The model hasn't changed, so comparing would find nothing to do and keep the old colours;
    // everything has to be rebuilt.
    rebuild(true);
    // The rebuild has replaced the buttons, so anything built on the old widgets, such as the tab
    // order, must be renewed.
    if (handlers_->controls_changed) handlers_->controls_changed();
  });
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(12, 8, 10, 8);
  h->setSpacing(10);
  icon_ = new QLabel(this);
  icon_->setFixedSize(18, 18);
  h->addWidget(icon_, 0, Qt::AlignTop);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  title_ = new WrapLabel(this);
  title_->setObjectName("job-title");
  ui::set_font_rem(title_, 0.875, 500);
  text->addWidget(title_);
  lines_ = new QVBoxLayout;
  lines_->setSpacing(1);
  text->addLayout(lines_);
  details_ = new QFrame(this);
  details_->setFrameShape(QFrame::StyledPanel);
  auto* dv = new QVBoxLayout(details_);
  dv->setContentsMargins(8, 6, 8, 6);
  details_->hide();
  text->addWidget(details_);
  h->addLayout(text, 1);
  buttons_ = new QHBoxLayout;
  buttons_->setSpacing(4);
  h->addLayout(buttons_, 0);
}

// JobSection asks shows() as well, to tell whether a row will cost time. Both must agree, or rows
// would be counted as work without being changed.
void JobRow::setJob(const Job& job, const JobRowModel& model) {
  if (shows(job, model)) return;
  job_ = job;
  model_ = model;
  built_ = true;
  rebuild(false);
}

// Brings the widgets in line with model_. With all unset, the icon, buttons and details are redone
// only where they differ from the shown_ copies, which keeps the focus and any text selection in
// the untouched parts. With all set, everything is redone, for changes such as colours that the
// copies don't record.
void JobRow::rebuild(bool all) {
  setObjectName(qs(model_.element_id));
  if (all || shown_source_ != model_.source) {
    shown_source_ = model_.source;
    icon_->setPixmap(source_pixmap(model_.source));
  }
  title_->setText(ui::shown(model_.title));
  title_->setToolTip(plain_tooltip(model_.title));

  // The same number of lines: only their texts and colours change.
  if (all || lines_->count() != static_cast<int>(model_.lines.size())) {
    clear_layout(lines_);
    for (std::size_t i = 0; i < model_.lines.size(); ++i) {
      // Wrapped, never cut: the reason a job failed or waits is the point
      // of the row.
      auto* l = new WrapLabel(this);
      l->setObjectName("job-line");
      ui::set_font_rem(l, 0.75);
      lines_->addWidget(l);
      // Shown now, not on a later turn: the row is laid out whole at once.
      l->show();
    }
  }
  for (std::size_t i = 0; i < model_.lines.size(); ++i) {
    // The cast holds because lines_ contains nothing but the labels made above, and by now there
    // is one for each model line, so the index is in range.
    auto* l = static_cast<QLabel*>(lines_->itemAt(static_cast<int>(i))->widget());
    l->setText(ui::shown_text(model_.lines[i]));
    // The first line stays muted even in a row with warnings; the warning colour starts at the
    // second.
    set_fg(l, i > 0 && model_.warning_lines ? warning_color() : ui::muted_color());
  }

  if (all || shown_buttons_ != model_.buttons) rebuild_buttons();
  if (all || shown_details_ != model_.details) rebuild_details();
  details_->setObjectName(qs("details-" + std::to_string(job_.id)));
}

void JobRow::rebuild_buttons() {
  // Records what the new buttons stand for, so the next rebuild leaves them alone, along with the
  // focus they may have, unless the list changes.
  shown_buttons_ = model_.buttons;
  clear_layout(buttons_);
  for (const RowButton& b : model_.buttons) {
    QAbstractButton* button;
    if (b.icon_only) {
      auto* tb = new QToolButton(this);
      tb->setAutoRaise(true);
      if (b.action == JobAction::Details) {
        // Details that are present are being shown, so the arrow points up to close them.
        tb->setArrowType(model_.details.empty() ? Qt::DownArrow : Qt::UpArrow);
      } else {
        tb->setIcon(shared_icon(b.action == JobAction::Remove ? "trash" : "book-open-text"));
      }
      button = tb;
    } else {
      auto* pb = new QPushButton(qs(b.label), this);
      pb->setAutoDefault(false);
      button = pb;
    }
    button->setObjectName(qs(b.id));
    button->setAccessibleName(qs(b.label));
    // The override's tooltip names a model from the settings.
    if (!b.tooltip.empty())
      button->setToolTip(model_.retry && b.tooltip == model_.retry->tooltip ? plain_tooltip(b.tooltip) : qs(b.tooltip));
    // Tab reaches the button, but a mouse click doesn't move the focus to it.
    button->setFocusPolicy(Qt::TabFocus);
    show_focus_ring(button);
    // Copied because b refers to an element of model_.buttons, which the next setJob replaces. The
    // job and the retry override are read through this at the click, so they are the latest ones.
    JobAction action = b.action;
    connect(button, &QAbstractButton::clicked, this, [this, action] {
      if (action == JobAction::Details) {
        if (handlers_->toggle_details) handlers_->toggle_details(job_.id);
        return;
      }
      std::optional<std::string> spec;
      // The override applies to the two retry actions alone; any other action is run without a
      // spec, even when the row has an override.
      if (model_.retry && (action == JobAction::Retry || action == JobAction::RetryTldr)) spec = model_.retry->spec;
      if (handlers_->run) handlers_->run(action, job_, spec);
    });
    buttons_->addWidget(button, 0, Qt::AlignTop);
    button->show();
  }
}

void JobRow::rebuild_details() {
  shown_details_ = model_.details;
  clear_layout(details_->layout());
  if (!model_.details.empty()) {
    QString text;
    for (std::size_t i = 0; i < model_.details.size(); ++i) {
      if (i) text += '\n';
      text += qs(model_.details[i]);
    }
    QLabel* l = ui::plain_label(text, details_);
    l->setObjectName(qs("details-text-" + std::to_string(job_.id)));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    l->setWordWrap(true);
    // A long unbroken line in the details would otherwise set the row's minimum width and push the
    // panel wider.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont mono("monospace");
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(ui::rem_px(0.75));
    l->setFont(mono);
    // A tab stop after the row's buttons, so the text can be selected and
    // copied from the keyboard too.
    l->setFocusPolicy(Qt::StrongFocus);
    show_focus_ring(l);
    details_->layout()->addWidget(l);
    l->show();
  }
  // The frame itself stays in place and is only hidden, so an empty one doesn't leave a bordered
  // gap in the row.
  details_->setVisible(!model_.details.empty());
}

// Appends the buttons first and then the details text, in reading order. The pointers hold only
// until the next rebuild, so the list has to be collected again after one.
void JobRow::tabStops(std::vector<QWidget*>& out) const {
  for (int i = 0; i < buttons_->count(); ++i)
    if (QWidget* w = buttons_->itemAt(i)->widget()) out.push_back(w);
  for (int i = 0; i < details_->layout()->count(); ++i)
    if (QWidget* w = details_->layout()->itemAt(i)->widget()) out.push_back(w);
}

void JobRow::contextMenuEvent(QContextMenuEvent* e) {
  // popup() returns at once, so the menu can't live on the stack; it deletes itself on closing, or
  // goes with the row if that is deleted first.
  auto* menu = new QMenu(this);
  menu->setObjectName("job-menu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const RowButton& b : model_.menu) {
    QAction* a = menu->addAction(menu_escape(qs(b.label)));
    a->setObjectName(qs(b.id));
    JobAction action = b.action;
    connect(a, &QAction::triggered, this, [this, action] {
      std::optional<std::string> spec;
      if (model_.retry && (action == JobAction::Retry || action == JobAction::RetryTldr)) spec = model_.retry->spec;
      if (handlers_->run) handlers_->run(action, job_, spec);
    });
  }
  menu->popup(e->globalPos());
  e->accept();
}

// ---- running card ----

RunningCard::RunningCard(AppModel* model, const RowHandlers* handlers, QWidget* parent)
    : QFrame(parent), model_(model), handlers_(handlers) {
  setObjectName("running-card");
  // The steps' colours come from the palette of the moment.
  connect(&AppearanceNotifier::instance(), &AppearanceNotifier::changed, this, [this] {
    // Each step label carries its state in the "pending" property, so the colours can be renewed
    // here without the job or a rebuild.
    for (QLabel* l : findChildren<QLabel*>("step"))
      set_fg(l,
             l->property("pending").toBool() ? ui::muted_color() : QApplication::palette().color(QPalette::WindowText));
  });
  setFrameShape(QFrame::StyledPanel);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(14, 12, 14, 12);
  v->setSpacing(8);

  auto* top = new QHBoxLayout;
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  // Wrapped inside a word too: a long title or path is never cut.
  title_ = new WrapLabel(this);
  title_->setObjectName("running-title");
  ui::set_font_rem(title_, 1.0, 600);
  names->addWidget(title_);
  source_ = new WrapLabel(this);
  source_->setObjectName("running-source");
  ui::set_font_rem(source_, 0.875);
  ui::keep_muted(source_);
  names->addWidget(source_);
  top->addLayout(names, 1);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancel-running");
  cancel->setAutoDefault(false);
  show_focus_ring(cancel);
  cancel_ = cancel;
  connect(cancel, &QPushButton::clicked, this, [this] {
    // The id is read at the click, so the request goes to the job the card shows at that moment,
    // not to the one it was first made for.
    if (handlers_->cancel_running) handlers_->cancel_running(job_id_);
  });
  top->addWidget(cancel, 0, Qt::AlignTop);
  v->addLayout(top);

  wave_ = new Waveform(this);
  v->addWidget(wave_);

  // The context-reload question, when the job asks it.
  context_slot_ = new QVBoxLayout;
  // The slot stays in the layout while empty, which keeps the question's place between the
  // waveform and the steps.
  context_slot_->setContentsMargins(0, 0, 0, 0);
  v->addLayout(context_slot_);

  steps_ = new QWidget(this);
  steps_->setObjectName("steps");
  // The steps wrap rather than push the card past a narrow window.
  steps_layout_ = new FlowLayout(steps_, 14, 4);
  steps_layout_->setContentsMargins(0, 0, 0, 0);
  v->addWidget(steps_);

  progress_ = new QProgressBar(this);
  progress_->setObjectName("job-progress");
  progress_->setTextVisible(false);
  progress_->setFixedHeight(6);
  progress_->setRange(0, 1000);
  v->addWidget(progress_);

  status_ = ui::muted("", this);
  status_->setObjectName("status-line");
  status_->setWordWrap(true);
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  v->addWidget(status_);
  stage_ = ui::muted("", this);
  stage_->setObjectName("stage-line");
  stage_->setWordWrap(true);
  stage_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  v->addWidget(stage_);

  latest_ = new QWidget(this);
  latest_->setObjectName("latest-line");
  auto* lv = new QVBoxLayout(latest_);
  lv->setContentsMargins(0, 4, 0, 0);
  lv->setSpacing(2);
  QLabel* heading = ui::heading("Latest line", 0.75, 600, latest_);
  ui::keep_muted(heading);
  lv->addWidget(heading);
  latest_text_ = ui::plain_label("", latest_);
  latest_text_->setObjectName("latest-text");
  latest_text_->setWordWrap(true);
  latest_text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QFont f = latest_text_->font();
  f.setItalic(true);
  f.setPixelSize(ui::rem_px(0.875));
  latest_text_->setFont(f);
  lv->addWidget(latest_text_);
  v->addWidget(latest_);
}

// Plain texts are set at each call, while the context question and the steps are rebuilt only on
// change. This runs at every refresh during a job, and replacing the question each time would take
// its buttons away from under the user.
void RunningCard::setJob(const Job& job, const RunningCardModel& card) {
  job_id_ = job.id;
  title_->setText(ui::shown(card.title));
  source_->setText(ui::shown(card.source_line));
  wave_->setBars(card.bars, card.fraction);

  std::optional<std::pair<std::int64_t, ContextRequest>> context;
  // The job id is part of the comparison, so when the next job asks with the very same numbers, it
  // still gets a card of its own.
  if (job.contextRequest) context = std::make_pair(job.id, *job.contextRequest);
  if (context != context_shown_) {
    context_shown_ = context;
    if (context_) {
      retire(context_);
      // retire() deletes later, so the pointer is cleared here; tabStops would otherwise still
      // list the buttons of the old card.
      context_ = nullptr;
    }
    if (context) {
      context_ = make_context_reload_card(job.id, job.settings.tldrModel, context->second.requested,
                                          context->second.current, model_, this);
      for (QAbstractButton* b : context_->findChildren<QAbstractButton*>()) show_focus_ring(b);
      context_slot_->addWidget(context_);
    }
  }

  if (card.steps != shown_steps_) {
    shown_steps_ = card.steps;
    // This also clears the old labels' names, so a search for "step" finds only the new ones while
    // the old wait for deletion.
    clear_layout(steps_layout_);
    for (const JobStep& s : card.steps) {
      auto* l = new ui::ElidedLabel(steps_);
      l->setFullText(qs(s.label));
      l->setToolTip(plain_tooltip(s.label));
      l->setObjectName("step");
      ui::set_font_rem(l, 0.8125, s.state == StepState::Active ? 700 : 400);
      l->setProperty("pending", s.state == StepState::Pending);
      set_fg(l,
             s.state == StepState::Pending ? ui::muted_color() : QApplication::palette().color(QPalette::WindowText));
      steps_layout_->addWidget(l);
    }
  }

  if (card.indeterminate) {
    // Qt shows a bar with the range 0 to 0 as busy, without a position.
    progress_->setRange(0, 0);
  } else {
    // The range comes back before the value is set, as the bar may still be in its busy state and
    // would not take a value outside its range. A fraction of 0.5 becomes 500, and 1.7 is clamped
    // to 1000.
    progress_->setRange(0, 1000);
    progress_->setValue(static_cast<int>(std::clamp(card.fraction, 0.0, 1.0) * 1000));
  }
  status_->setText(qs(card.status_line));
  status_->setVisible(!card.status_line.empty());
  stage_->setText(qs(card.stage_line));
  stage_->setVisible(!card.stage_line.empty());
  if (card.latest_line) latest_text_->setText(ui::shown_text(*card.latest_line));
  latest_->setVisible(card.latest_line.has_value());
}

void RunningCard::tabStops(std::vector<QWidget*>& out) const {
  out.push_back(cancel_);
  if (context_)
    for (QAbstractButton* b : context_->findChildren<QAbstractButton*>()) out.push_back(b);
}

// ---- sections ----

JobSection::JobSection(const QString& title, const QString& id, const RowHandlers* handlers, QWidget* parent)
    : QWidget(parent), handlers_(handlers) {
  setObjectName(id);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(ui::rem_px(0.375));
  QLabel* h = ui::heading(title, 0.75, 600, this);
  h->setObjectName("section-heading");
  ui::keep_muted(h);
  v->addWidget(h);
  box_ = new QFrame(this);
  // The style below selects this very name: for the id "up-next" it is "up-next-box". Selecting by
  // name also keeps the border off the rows inside, which are frames too.
  box_->setObjectName(id + "-box");
  // Palette roles, so that a change of theme reaches the border too.
  box_->setStyleSheet(QString("QFrame#%1-box { border: 1px solid palette(mid); border-radius: 8px; }").arg(id));
  box_layout_ = new QVBoxLayout(box_);
  // One pixel on each side leaves the border visible; rows laid out to the edge would cover it.
  box_layout_->setContentsMargins(1, 1, 1, 1);
  box_layout_->setSpacing(0);
  v->addWidget(box_);
}

// Makes the section list the given jobs in their order, reusing rows by job id. The two vectors
// run in parallel, models[i] belonging to jobs[i], and so must have the same length. Returns false
// when time ran out with rows still missing or out of date; calling again carries on, as the
// finished rows are recognised and skipped. A null deadline means no limit.
bool JobSection::setRows(const std::vector<Job>& jobs, const std::vector<JobRowModel>& models,
                         const QDeadlineTimer* deadline) {
  // Each widget shown inside a visible row would lay the whole list out
  // again: the list is laid out once, after every row is up to date.
  box_layout_->setEnabled(false);
  // The destructor turns the layout on again and runs it once, whichever way the function is left.
  // A layout left disabled would no longer place its rows.
  struct Enable {
    QLayout* layout;
    ~Enable() {
      layout->setEnabled(true);
      layout->activate();
    }
  } enable{box_layout_};

  std::set<std::int64_t> wanted;
  for (const Job& j : jobs) wanted.insert(j.id);
  // Rows of jobs that left this section go; the others are kept.
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (!wanted.count(it->first)) {
      retire(it->second);
      it = rows_.erase(it);
    } else {
      ++it;
    }
  }
  bool complete = true;
  // Counts the rows made or updated in this call. The deadline is heeded only once this is above
  // zero, so even a late call gets one row done: with three stale rows and no time left, the third
  // call completes the list.
  int made = 0;
  std::vector<std::int64_t> order;
  order.reserve(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    auto it = rows_.find(jobs[i].id);
    const bool current = it != rows_.end() && it->second->shows(jobs[i], models[i]);
    // Always some progress, then only as long as the time allows.
    if (!current && made > 0 && deadline && deadline->hasExpired()) {
      complete = false;
      // An existing row keeps its place with its old content until a later call; a job without a
      // row is left out for now.
      if (it != rows_.end()) order.push_back(jobs[i].id);
      continue;
    }
    if (it == rows_.end()) it = rows_.emplace(jobs[i].id, new JobRow(handlers_, box_)).first;
    if (!current) {
      it->second->setJob(jobs[i], models[i]);
      // Shown here, inside the time allowed: showing a row polishes all of
      // its widgets.
      it->second->setVisible(true);
      ++made;
    }
    order.push_back(jobs[i].id);
  }
  // The layout is touched only when the listed ids change. From 1, 2 to 1, 2, 3 just row 3 is
  // added. From 1, 2 to 2, 3 the start differs, so all items are taken out and the rows added
  // again in order, which also drops the items of retired rows. Deleting an item doesn't delete
  // its row.
  if (order != order_) {
    // New jobs mostly come at the end: the rows already listed stay put.
    const bool appended = order.size() >= order_.size() && std::equal(order_.begin(), order_.end(), order.begin());
    if (!appended)
      while (QLayoutItem* item = box_layout_->takeAt(0)) delete item;
    for (std::size_t i = appended ? order_.size() : 0; i < order.size(); ++i) box_layout_->addWidget(rows_[order[i]]);
    order_ = std::move(order);
  }
  // Without any listed row the whole section goes, its heading included.
  setVisible(!order_.empty());
  return complete;
}

void JobSection::tabStops(std::vector<QWidget*>& out) const {
  // at() can't fail here: setRows lists an id only when its row exists, and it alone removes rows,
  // renewing the order in the same call.
  for (std::int64_t id : order_) rows_.at(id)->tabStops(out);
}

// ---- panel ----

QueuePanel::QueuePanel(AppModel* model, RowHandlers handlers, QWidget* parent)
    : QWidget(parent), model_(model), handlers_(std::move(handlers)) {
  setObjectName("queue-panel");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(ui::rem_px(1.0));

  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  QLabel* title = ui::heading("Queue", 1.125, 600, this);
  title->setObjectName("queue-title");
  titles->addWidget(title);
  subtitle_ = ui::muted("", this);
  subtitle_->setObjectName("queue-subtitle");
  subtitle_->setWordWrap(true);
  titles->addWidget(subtitle_);
  header->addLayout(titles, 1);
  clear_ = new QPushButton("Clear Finished", this);
  clear_->setObjectName("clear-finished");
  clear_->setAutoDefault(false);
  show_focus_ring(clear_);
  connect(clear_, &QPushButton::clicked, this, [this] {
    if (model_) model_->clear_finished();
  });
  header->addWidget(clear_, 0, Qt::AlignTop);
  v->addLayout(header);

  empty_ = new QWidget(this);
  empty_->setObjectName("queue-empty");
  auto* ev = new QVBoxLayout(empty_);
  ev->setContentsMargins(0, 24, 0, 24);
  QLabel* nothing = ui::heading("Nothing waiting", 0.9375, 600, empty_);
  nothing->setAlignment(Qt::AlignCenter);
  ev->addWidget(nothing);
  QLabel* hint = ui::muted("Drop a file or paste a link and it starts right away.", empty_);
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);
  ev->addWidget(hint);
  v->addWidget(empty_);

  // The card and the sections get the address of handlers_, not a copy, and the sections pass it
  // on to their rows; the member must therefore stay valid while any of them can be clicked.
  card_ = new RunningCard(model_, &handlers_, this);
  v->addWidget(card_);
  up_next_ = new JobSection("Up next", "up-next", &handlers_, this);
  v->addWidget(up_next_);
  finished_ = new JobSection("Finished", "finished", &handlers_, this);
  v->addWidget(finished_);
  v->addStretch(1);
}

// Brings the whole panel up to date; open_details holds the ids of the jobs whose details are
// unfolded. On false some rows are still to be done, and the caller has to refresh again. Without
// a model the panel shows an empty queue.
bool QueuePanel::refresh(bool narrow, const std::set<std::int64_t>& open_details) {
  // Static, so that the references below can bind to a lasting empty list when there is no model,
  // and no job list is copied when there is one.
  static const std::vector<Job> no_jobs;
  static const std::vector<ToolStatus> no_tools;
  const std::vector<Job>& jobs = model_ ? model_->jobs() : no_jobs;
  const std::vector<ToolStatus>& tools = model_ ? model_->tools() : no_tools;
  std::optional<Settings> settings = model_ ? model_->effective_settings() : std::nullopt;

  QueueSections s = queue_sections(jobs);
  subtitle_->setText(qs(queue_subtitle(jobs)));
  clear_->setVisible(!s.finished.empty());
  empty_->setVisible(jobs.empty());
  // With nothing running the card keeps its last content and is merely hidden.
  if (s.running) card_->setJob(*s.running, running_card_model(*s.running, tldr_step_allowed(*s.running, tools)));
  card_->setVisible(s.running.has_value());

  // Taken once, so all rows of a refresh measure time from the same moment.
  DateTime now = local_now();
  auto models_of = [&](const std::vector<Job>& list) {
    std::vector<JobRowModel> out;
    out.reserve(list.size());
    for (const Job& j : list) out.push_back(job_row_model(j, settings, narrow, open_details.count(j.id) > 0, now));
    return out;
  };
  // Enough for a few dozen rows, short enough that the window keeps
  // answering while hundreds are made (on another page too).
  QDeadlineTimer deadline(12);
  // Both sections draw on the same 12 ms, and building the models uses it up as well. Waiting jobs
  // come first; if they take all the time, the finished section still gets one row done.
  bool complete = up_next_->setRows(s.up_next, models_of(s.up_next), &deadline);
  // setRows stands left of the && on purpose: the other way round, an incomplete first section
  // would skip the call and leave the finished jobs as they were.
  complete = finished_->setRows(s.finished, models_of(s.finished), &deadline) && complete;
  return complete;
}

// Lists the stops from the top of the panel to the bottom. Hidden widgets, such as the Cancel
// button with nothing running, are listed as well; Qt passes over them when Tab is pressed.
void QueuePanel::tabStops(std::vector<QWidget*>& out) const {
  out.push_back(clear_);
  card_->tabStops(out);
  up_next_->tabStops(out);
  finished_->tabStops(out);
}

}  // namespace velmora::transcribe
