#include "ui/layers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "ui/icons.h"
#include "ui/key_context.h"
#include "ui/pieces.h"

namespace velmora::ui {

DialogCard::DialogCard(const QString& title, const QString& id, int width, QWidget* parent) : QFrame(parent) {
  setObjectName(id);
  setFocusPolicy(Qt::StrongFocus);
  // The width it asks for; a narrower window gets a narrower card.
  setProperty("preferredWidth", width);
  setFixedWidth(width);
  setAutoFillBackground(true);
  setFrameShape(QFrame::StyledPanel);
  follow_appearance_sheet(this, [this, id] {
    setStyleSheet(QString("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                      .arg(id, QApplication::palette().color(QPalette::Base).name(), muted_color().name()));
  });
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 20, 24, 20);
  v->setSpacing(12);
  QLabel* t = heading(title, 1.125, 600, this);
  t->setObjectName("dialog-title");
  v->addWidget(t);
  body_ = new QVBoxLayout;
  body_->setSpacing(rem_px(0.75));
  v->addLayout(body_);
  buttons_ = new QHBoxLayout;
  buttons_->addStretch(1);
  v->addLayout(buttons_);
}

QPushButton* DialogCard::addButton(const QString& text, const QString& id, bool primary) {
  auto* b = new QPushButton(text, this);
  b->setObjectName(id);
  b->setDefault(primary);
  b->setAutoDefault(primary);
  buttons_->addWidget(b);
  return b;
}

QList<QWidget*> DialogCard::tabStops(const QWidget* scope) const {
  if (!scope) scope = this;
  QList<QWidget*> stops;
  // The card's descendants follow it in the focus chain; a setTabOrder
  // elsewhere may move some, so the whole chain is walked once.
  const QWidget* start = this;
  for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
    if (!scope->isAncestorOf(w)) continue;
    if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || w->focusProxy()) continue;
    if (!w->isVisibleTo(this) || !w->isEnabled()) continue;
    stops.append(w);
  }
  return stops;
}

bool DialogCard::focusNextPrevChild(bool next) {
  QWidget* focus = QApplication::focusWidget();
  while (focus && focus->focusProxy()) focus = focus->focusProxy();
  const QWidget* scope = nullptr;
  for (QWidget* w = focus; w && w != this && !scope; w = w->parentWidget())
    if (w->property(kFocusScopeProperty).toBool() && w->isVisible()) scope = w;
  const QList<QWidget*> stops = tabStops(scope);
  if (stops.isEmpty()) {
    setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  // From the card itself or a control Tab skips: the first or last stop.
  const qsizetype at = stops.indexOf(focus);
  const qsizetype n = stops.size();
  qsizetype to = at < 0 ? (next ? 0 : n - 1) : ((at + (next ? 1 : -1)) % n + n) % n;
  stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

namespace {

QList<QPointer<DialogLayer>>& open_layers() {
  static QList<QPointer<DialogLayer>> layers;
  return layers;
}

}  // namespace

DialogLayer::DialogLayer(QWidget* parent) : QWidget(parent) {
  setObjectName("dialog-layer");
  // A card's keys are its own: the page and window bindings behind it
  // don't apply.
  setProperty(kKeyContextProperty, "Dialog");
  setProperty(kKeyContextScopeProperty, true);
  // A click on the scrim stops here instead of focusing the page's owner;
  // the focus then goes on into the card.
  setFocusPolicy(Qt::ClickFocus);
  hide();
  if (parent) parent->installEventFilter(this);
}

DialogLayer::~DialogLayer() { setModal(false); }

DialogLayer* DialogLayer::openIn(const QWidget* window) {
  if (!window) return nullptr;
  for (const QPointer<DialogLayer>& layer : open_layers())
    if (layer && layer->isOpen() && layer->isVisible() && layer->window() == window) return layer;
  return nullptr;
}

void DialogLayer::open(DialogCard* card) {
  if (card_) {
    card_->hide();
    card_->setParent(nullptr);
    card_->deleteLater();
  }
  QWidget* f = QApplication::focusWidget();
  if (!card_ && f && !isAncestorOf(f)) focus_before_ = f;
  card_ = card;
  card->setParent(this);
  setGeometry(parentWidget() ? parentWidget()->rect() : rect());
  show();
  raise();
  card->show();
  place();
  setModal(true);
  focusCard();
}

void DialogLayer::focusCard() {
  if (!card_) return;
  QWidget* last = card_->focusWidget();
  if (last && card_->isAncestorOf(last) && last->isVisibleTo(card_) && last->isEnabled() &&
      last->focusPolicy() != Qt::NoFocus) {
    last->setFocus(Qt::OtherFocusReason);
    return;
  }
  const QList<QWidget*> stops = card_->tabStops();
  if (!stops.isEmpty())
    stops.first()->setFocus(Qt::OtherFocusReason);
  else
    card_->setFocus(Qt::OtherFocusReason);
}

void DialogLayer::close() {
  if (card_) {
    // Out of the tree at once; deleted later, since a button of the card
    // may be what closed it.
    card_->hide();
    card_->setParent(nullptr);
    card_->deleteLater();
  }
  card_ = nullptr;
  setModal(false);
  hide();
  QWidget* back = focus_before_;
  focus_before_ = nullptr;
  // A control of a page that was switched away meanwhile can't take it.
  if (back && (!back->isVisible() || !back->isEnabled())) back = nullptr;
  if (!back) back = parentWidget();
  if (back) back->setFocus(Qt::OtherFocusReason);
}

void DialogLayer::dismiss() {
  if (!card_) return;
  std::function<void()> escape = card_->on_escape;
  close();
  if (escape) escape();
}

void DialogLayer::setModal(bool on) {
  if (on == guarding_) return;
  guarding_ = on;
  QList<QPointer<DialogLayer>>& layers = open_layers();
  layers.removeAll(QPointer<DialogLayer>(this));
  layers.removeAll(QPointer<DialogLayer>());
  if (on) {
    layers.append(this);
    qApp->installEventFilter(this);
    // The window's menus act on the page behind; they wait for the card.
    for (QMenuBar* bar : window()->findChildren<QMenuBar*>())
      if (bar->isEnabled() && !isAncestorOf(bar)) {
        bar->setEnabled(false);
        disabled_menus_.append(bar);
      }
  } else {
    qApp->removeEventFilter(this);
    for (const QPointer<QWidget>& bar : disabled_menus_)
      if (bar) bar->setEnabled(true);
    disabled_menus_.clear();
  }
}

bool DialogLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    place();
    return false;
  }
  if (event->type() == QEvent::FocusIn && card_ && watched->isWidgetType()) {
    // Focus that lands behind the card (a page switched by a toast, a
    // widget that took it on its own) goes back into the card; the page's
    // choice is kept for when the card closes.
    auto* w = static_cast<QWidget*>(watched);
    if (w != this && !isAncestorOf(w) && w->window() == window() && !w->isWindow()) {
      focus_before_ = w;
      focusCard();
      return true;
    }
  }
  return false;
}

void DialogLayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 96));
}

void DialogLayer::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && card_) {
    dismiss();
    return;
  }
  QWidget::keyPressEvent(e);
}

void DialogLayer::focusInEvent(QFocusEvent*) { focusCard(); }

// The scrim takes every click and scroll, so none reaches the page behind.
void DialogLayer::mousePressEvent(QMouseEvent* e) { e->accept(); }
void DialogLayer::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }
void DialogLayer::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }
void DialogLayer::wheelEvent(QWheelEvent* e) { e->accept(); }

void DialogLayer::resizeEvent(QResizeEvent*) { place(); }

void DialogLayer::place() {
  if (!card_) return;
  if (int preferred = card_->property("preferredWidth").toInt(); preferred > 0)
    card_->setFixedWidth(qMax(0, qMin(preferred, width() - 16)));
  card_->adjustSize();
  QSize s = card_->sizeHint().expandedTo(card_->minimumSizeHint());
  s.setWidth(qMin(card_->width(), width() - 16));
  s.setHeight(qMin(s.height(), height() - 16));
  card_->resize(s);
  card_->move((width() - s.width()) / 2, qMax(8, (height() - s.height()) / 2));
}

namespace {

class ToastCard : public QFrame {
 public:
  ToastCard(const Toast& t, ToastStack* stack) : QFrame(stack), identity(t.identity) {
    setObjectName(t.identity.isEmpty() ? QString("notification") : t.identity);
    setAutoFillBackground(true);
    setFixedWidth(340);
    follow_appearance_sheet(this, [this] {
      setStyleSheet(QString("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                        .arg(objectName(), QApplication::palette().color(QPalette::Base).name(), muted_color().name()));
    });
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(14, 10, 8, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    if (!t.title.isEmpty()) {
      QLabel* title = heading(t.title, 0.875, 600, this);
      title->setObjectName("notification-title");
      title->setWordWrap(true);
      texts->addWidget(title);
    }
    if (!t.message.isEmpty()) {
      QLabel* msg = plain_label(t.message, this);
      msg->setObjectName("notification-message");
      msg->setWordWrap(true);
      texts->addWidget(msg);
    }
    h->addLayout(texts, 1);
    if (!t.action_label.isEmpty()) {
      auto* b = new QPushButton(t.action_label, this);
      b->setObjectName(t.action_id.isEmpty() ? QString("toast-action") : t.action_id);
      // A toast is no stop on the way: clicking it leaves the focus where it was.
      b->setFocusPolicy(Qt::NoFocus);
      std::function<void()> action = t.action;
      // Clicks queued before the card is gone must not run it again.
      auto ran = std::make_shared<bool>(false);
      QObject::connect(b, &QPushButton::clicked, this, [this, action, ran] {
        if (*ran) return;
        *ran = true;
        if (action) action();
        hide();
        deleteLater();
      });
      h->addWidget(b, 0, Qt::AlignVCenter);
    }
    auto* x = new QToolButton(this);
    x->setObjectName("notification-close");
    x->setFocusPolicy(Qt::NoFocus);
    x->setIcon(icon("x", 14));
    x->setAutoRaise(true);
    x->setToolTip("Dismiss");
    QObject::connect(x, &QToolButton::clicked, this, [this] {
      hide();
      deleteLater();
    });
    h->addWidget(x, 0, Qt::AlignTop);
    if (t.auto_hide) {
      auto* timer = new QTimer(this);
      timer->setSingleShot(true);
      timer->setInterval(t.hide_after_ms > 0 ? t.hide_after_ms : ToastStack::kAutoHideMs);
      // A toast under the pointer waits: the click it is about to get must
      // still find its button.
      QObject::connect(timer, &QTimer::timeout, this, [this, timer] {
        if (underMouse()) {
          timer->start();
          return;
        }
        hide();
        deleteLater();
      });
      timer->start();
    }
  }
  QString identity;
};

}  // namespace

ToastStack::ToastStack(QWidget* parent) : QWidget(parent) {
  setObjectName("notifications");
  stack_ = new QVBoxLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(8);
  stack_->setSizeConstraint(QLayout::SetFixedSize);
  if (parent) parent->installEventFilter(this);
  hide();
}

void ToastStack::push(const Toast& toast) {
  if (!toast.identity.isEmpty()) dismiss(toast.identity);
  auto* card = new ToastCard(toast, this);
  stack_->addWidget(card);
  card->show();
  QObject::connect(card, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, [this] { place(); }); });
  show();
  raise();
  place();
}

void ToastStack::dismiss(const QString& identity) {
  for (QObject* c : children()) {
    auto* card = dynamic_cast<ToastCard*>(c);
    if (card && card->identity == identity) {
      card->hide();
      stack_->removeWidget(card);
      card->setParent(nullptr);
      card->deleteLater();
    }
  }
  place();
}

int ToastStack::count() const {
  int n = 0;
  for (QObject* c : children())
    if (auto* card = dynamic_cast<ToastCard*>(c); card && !card->isHidden()) ++n;
  return n;
}

QWidget* ToastStack::find(const QString& identity) const {
  for (QObject* c : children())
    if (auto* card = dynamic_cast<ToastCard*>(c); card && card->identity == identity && !card->isHidden()) return card;
  return nullptr;
}

void ToastStack::resizeEvent(QResizeEvent*) {}

bool ToastStack::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return false;
}

void ToastStack::place() {
  adjustSize();
  QWidget* p = parentWidget();
  if (!p) return;
  if (count() == 0) {
    hide();
    return;
  }
  move(p->width() - width() - 16, p->height() - height() - 16);
  raise();
}

}  // namespace velmora::ui
