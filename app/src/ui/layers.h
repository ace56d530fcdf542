#pragma once

// The window's two top layers, drawn inside the window so a grab shows them:
// the dialog layer (a scrim and one centred card; Escape closes it) and the
// notification layer (a stack of toasts; one identity replaces its toast).
//
// The dialog layer is modal within its window: while a card is up the keyboard
// focus stays in the card (Tab wraps inside it), clicks end on the scrim, the
// window's menu bar is off, and the card's key context is its own. Toasts
// never take the focus.

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;
class QHBoxLayout;
class QPushButton;

namespace velmora::ui {

// A widget inside a card with this property true (an overlay asking one
// question over the card) keeps Tab within itself while it holds the focus.
inline constexpr const char* kFocusScopeProperty = "focusScope";

// A dialog card: title, a body and a button row.
class DialogCard : public QFrame {
  Q_OBJECT
 public:
  DialogCard(const QString& title, const QString& id, int width, QWidget* parent = nullptr);
  QVBoxLayout* body() const { return body_; }
  QPushButton* addButton(const QString& text, const QString& id, bool primary = false);
  // Runs when the card closes by Escape (not by its buttons).
  std::function<void()> on_escape;
  // The controls Tab visits, in focus-chain order; within `scope` (a
  // descendant) when given.
  QList<QWidget*> tabStops(const QWidget* scope = nullptr) const;

 protected:
  // Tab and Shift+Tab wrap around inside the card.
  bool focusNextPrevChild(bool next) override;

 private:
  QVBoxLayout* body_;
  QHBoxLayout* buttons_;
};

class DialogLayer : public QWidget {
  Q_OBJECT
 public:
  explicit DialogLayer(QWidget* parent);
  ~DialogLayer() override;
  // Shows the card (the layer takes ownership), replacing an open one.
  void open(DialogCard* card);
  void close();
  // Closes the card as Escape does: its own cancel answer runs.
  void dismiss();
  DialogCard* current() const { return card_; }
  bool isOpen() const { return card_ != nullptr; }
  // Puts the focus back into the card: where it last was, else its first control.
  void focusCard();
  // Lays the card out again after its content changed.
  void relayout() { place(); }
  // Where the focus goes when the card closes.
  QWidget* returnFocus() const { return focus_before_; }

  // The open dialog layer of a window; null when none is up.
  static DialogLayer* openIn(const QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  void place();
  void setModal(bool on);
  QPointer<DialogCard> card_;
  QPointer<QWidget> focus_before_;
  QList<QPointer<QWidget>> disabled_menus_;
  bool guarding_ = false;
};

struct Toast {
  QString title;  // may be empty
  QString message;
  QString action_label;  // empty: no button
  QString action_id;     // the button's element id; empty: "toast-action"
  std::function<void()> action;
  QString identity;  // "job-{}", "undo-{}"; empty: none
  bool auto_hide = true;
  int hide_after_ms = 0;  // 0: kAutoHideMs
};

class ToastStack : public QWidget {
  Q_OBJECT
 public:
  explicit ToastStack(QWidget* parent);
  void push(const Toast& toast);
  // Removes the toast of an identity; nothing when none shows.
  void dismiss(const QString& identity);
  int count() const;
  QWidget* find(const QString& identity) const;
  static constexpr int kAutoHideMs = 6000;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();
  QVBoxLayout* stack_;
};

}  // namespace velmora::ui
