/*
 * Covers a widget with a scrim and a card that asks for one line of text. The constructor builds,
 * shows and focuses it. Enter and Save both end in trySave(), where the `save` callback reads
 * input() and returns true to close, or calls refuse() and returns false to keep the dialog open.
 * Cancel and Escape close it without saving. The card is placed again when the covered widget
 * resizes or an error line makes it taller.
 */
#pragma once

// The small input dialogs over the Preferences card (a provider's model, a
// custom context length).

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <utility>

#include "preferences/pref_controls.h"
#include "themes/kit_themes.h"
#include "ui/pieces.h"

namespace velmora::prefs_ui {

// A small dialog over the Preferences card: title, description, one input
// and "Save". `save` answers whether it closes.
class InputOverlay : public QWidget {
 public:
  InputOverlay(QWidget* over, const QString& title, const QString& description, const QString& placeholder,
               const QString& initial, std::function<bool(InputOverlay*)> save,
               const std::function<QLineEdit*(QWidget* parent)>& make_input = {})
      : QWidget(over), save_(std::move(save)) {
    setObjectName("input-overlay");
    // Tab stays with the question while it covers the card.
    setProperty(ui::kFocusScopeProperty, true);
    setGeometry(over->rect());
    // A child does not follow its parent's size by itself, so eventFilter() watches for the
    // resizes.
    over->installEventFilter(this);
    card_ = new QFrame(this);
    card_->setObjectName("input-dialog");
    card_->setAutoFillBackground(true);
    card_->setFixedWidth(qMin(420, over->width() - 32));
    auto* v = new QVBoxLayout(card_);
    v->setContentsMargins(20, 16, 20, 16);
    v->setSpacing(10);
    QLabel* t = text(title, 1.0, 600);
    t->setObjectName("input-dialog-title");
    v->addWidget(t);
    QLabel* d = muted_text(description);
    d->setObjectName("input-dialog-description");
    v->addWidget(d);
    if (make_input) {
      // The factory has to return a line edit that already holds its start value; `initial` is set
      // only on the default one below.
      input_ = make_input(card_);
    } else {
      input_ = new QLineEdit;
      input_->setObjectName("input-dialog-input");
      input_->setText(initial);
    }
    input_->setPlaceholderText(placeholder);
    v->addWidget(input_);
    error_ = muted_text("");
    error_->setObjectName("input-dialog-error");
    error_->setProperty("danger", true);
    error_->hide();
    v->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("input-dialog-cancel");
    auto* ok = new QPushButton("Save");
    ok->setObjectName("input-dialog-save");
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    v->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { dismiss(); });
    QObject::connect(ok, &QPushButton::clicked, this, [this] { trySave(); });
    QObject::connect(input_, &QLineEdit::returnPressed, this, [this] { trySave(); });
    show();
    raise();
    place();
    input_->setFocus(Qt::OtherFocusReason);
    input_->selectAll();
  }
  QLineEdit* input() const { return input_; }
  // With an empty `why` the error line stays as it is. Selecting the text lets the next key typed
  // replace the refused value.
  void refuse(const QString& why) {
    if (!why.isEmpty()) {
      error_->setText(ui::shown_text(why));
      error_->show();
      place();
    }
    input_->setFocus(Qt::OtherFocusReason);
    input_->selectAll();
  }
  void trySave() {
    // Without a `save` callback the dialog stays open.
    if (save_ && save_(this)) dismiss();
  }
  void dismiss() {
    hide();
    if (parentWidget()) parentWidget()->setFocus(Qt::OtherFocusReason);
    // Deferred, because this runs inside signals of the dialog's own buttons and input, or in its
    // key handler.
    deleteLater();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      place();
    }
    return false;
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      dismiss();
      // An ignored key event would travel on to the covered widget.
      e->accept();
      return;
    }
    QWidget::keyPressEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor scrim = kit_color("overlay");
    if (scrim.alpha() == 0) scrim = QColor(0, 0, 0, 80);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(scrim);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
  }

 private:
  void place() {
    // In a parent 400 px wide the card is 368 px; from 452 px on it stays at 420.
    card_->setFixedWidth(qMin(420, width() - 32));
    card_->adjustSize();
    // A third of the spare height goes above the card: 240 px high in 600 px, it sits at y = 120.
    card_->move((width() - card_->width()) / 2, qMax(8, (height() - card_->height()) / 3));
  }
  std::function<bool(InputOverlay*)> save_;
  QFrame* card_;
  QLineEdit* input_;
  QLabel* error_;
};

}  // namespace velmora::prefs_ui
