#include "ui/layers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "ui/icons.h"
#include "ui/pieces.h"

namespace velmora::ui {

DialogCard::DialogCard(const QString& title, const QString& id, int width, QWidget* parent)
    : QFrame(parent) {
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

DialogLayer::DialogLayer(QWidget* parent) : QWidget(parent) {
  setObjectName("dialog-layer");
  hide();
  if (parent) parent->installEventFilter(this);
}

void DialogLayer::open(DialogCard* card) {
  if (card_) {
    card_->hide();
    card_->setParent(nullptr);
    card_->deleteLater();
  }
  QWidget* f = QApplication::focusWidget();
  if (!card_ && f && isAncestorOf(f) == false) focus_before_ = f;
  card_ = card;
  card->setParent(this);
  setGeometry(parentWidget() ? parentWidget()->rect() : rect());
  show();
  raise();
  card->show();
  place();
  QWidget* first = card->nextInFocusChain();
  if (first && card->isAncestorOf(first) && first->focusPolicy() != Qt::NoFocus)
    first->setFocus(Qt::OtherFocusReason);
  else
    card->setFocus(Qt::OtherFocusReason);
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
  hide();
  if (focus_before_) focus_before_->setFocus(Qt::OtherFocusReason);
  focus_before_ = nullptr;
}

bool DialogLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    place();
  }
  return false;
}

void DialogLayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 96));
}

void DialogLayer::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && card_) {
    std::function<void()> escape = card_->on_escape;
    close();
    if (escape) escape();
    return;
  }
  QWidget::keyPressEvent(e);
}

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
                        .arg(objectName(), QApplication::palette().color(QPalette::Base).name(),
                             muted_color().name()));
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
    x->setIcon(icon("x", 14));
    x->setAutoRaise(true);
    x->setToolTip("Dismiss");
    QObject::connect(x, &QToolButton::clicked, this, [this] {
      hide();
      deleteLater();
    });
    h->addWidget(x, 0, Qt::AlignTop);
    if (t.auto_hide) QTimer::singleShot(t.hide_after_ms > 0 ? t.hide_after_ms : ToastStack::kAutoHideMs, this, [this] {
        hide();
        deleteLater();
      });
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
    if (auto* card = dynamic_cast<ToastCard*>(c); card && card->identity == identity && !card->isHidden())
      return card;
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
