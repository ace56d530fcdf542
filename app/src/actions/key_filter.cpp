#include "actions/key_filter.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "actions/dispatch.h"
#include "ui/layers.h"

namespace velmora {

using workspace::Keystroke;

std::optional<Keystroke> keystroke_of(const QKeyEvent& e) {
  Keystroke k;
  Qt::KeyboardModifiers m = e.modifiers();
  k.ctrl = m & Qt::ControlModifier;
  k.shift = m & Qt::ShiftModifier;
  k.alt = m & Qt::AltModifier;
  k.super = m & Qt::MetaModifier;
  int key = e.key();
  switch (key) {
    case Qt::Key_Up: k.key = "up"; return k;
    case Qt::Key_Down: k.key = "down"; return k;
    case Qt::Key_Left: k.key = "left"; return k;
    case Qt::Key_Right: k.key = "right"; return k;
    case Qt::Key_Return:
    case Qt::Key_Enter: k.key = "enter"; return k;
    case Qt::Key_Escape: k.key = "escape"; return k;
    case Qt::Key_Delete: k.key = "delete"; return k;
    case Qt::Key_Backspace: k.key = "backspace"; return k;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: k.key = "tab"; return k;
    case Qt::Key_Space: k.key = "space"; return k;
    case Qt::Key_Home: k.key = "home"; return k;
    case Qt::Key_End: k.key = "end"; return k;
    case Qt::Key_PageUp: k.key = "pageup"; return k;
    case Qt::Key_PageDown: k.key = "pagedown"; return k;
    case Qt::Key_Insert: k.key = "insert"; return k;
    default: break;
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
    k.key = "f" + std::to_string(key - Qt::Key_F1 + 1);
    return k;
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    k.key = std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
    return k;
  }
  // Qt's codes for the other printable ASCII keys are the characters.
  if (key > 0x20 && key < 0x7f) {
    k.key = std::string(1, static_cast<char>(key));
    return k;
  }
  return std::nullopt;
}

bool is_text_input(const QWidget* w) {
  if (!w) return false;
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly();
  if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly();
  if (qobject_cast<const QAbstractSpinBox*>(w)) return true;
  if (auto* c = qobject_cast<const QComboBox*>(w)) return c->isEditable();
  return false;
}

std::set<std::string> key_contexts_at(const QWidget* widget) {
  std::set<std::string> contexts;
  if (is_text_input(widget)) contexts.insert("Input");
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QVariant v = w->property(kKeyContextProperty);
    if (v.isValid() && !v.toString().isEmpty()) contexts.insert(v.toString().toStdString());
    if (w->property(kKeyContextScopeProperty).toBool()) break;
  }
  return contexts;
}

static bool owns_key(const QWidget* widget, int key) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kOwnKeysProperty);
    if (!v.isValid()) continue;
    for (const QVariant& k : v.toList())
      if (k.toInt() == key) return true;
  }
  return false;
}

namespace {
const QKeyEvent* g_dispatching = nullptr;
}

KeyFilter::KeyFilter(workspace::Keymap keymap, Dispatcher* dispatcher, QObject* parent)
    : QObject(parent), keymap_(std::move(keymap)), dispatcher_(dispatcher) {}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
  QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
  // An open menu owns the keyboard (Esc closes it, letters pick its items);
  // the page under it must not see its keys.
  if (qobject_cast<QMenu*>(QApplication::activePopupWidget())) return false;
  // A key reaches the window first and then its focus widget; only the
  // widget delivery is looked at, so an action runs once.
  auto* receiver = qobject_cast<QWidget*>(watched);
  if (!receiver) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  QWidget* origin = QApplication::focusWidget();
  if (!origin || origin->window() != receiver->window()) origin = receiver;
  if (ui::DialogLayer* layer = ui::DialogLayer::openIn(origin->window())) {
    ui::DialogCard* card = layer->current();
    if (origin != card && !card->isAncestorOf(origin)) {
      // The key was aimed behind the card: it only brings the focus back,
      // and Escape still answers the card.
      event->accept();
      if (type == QEvent::ShortcutOverride) return true;
      if (key->key() == Qt::Key_Escape)
        layer->dismiss();
      else
        layer->focusCard();
      return true;
    }
  }
  std::optional<Keystroke> stroke = keystroke_of(*key);
  if (!stroke) return false;
  if (key->modifiers() == Qt::NoModifier && owns_key(origin, key->key())) return false;
  // A menu bar left in keyboard mode by Esc holds the focus; the window's
  // keys still apply, as from the window's content, which gets the focus.
  QWidget* focus_back = nullptr;
  if (auto* bar = qobject_cast<QMenuBar*>(origin))
    if (auto* mw = qobject_cast<QMainWindow*>(bar->window()); mw && mw->centralWidget())
      origin = focus_back = mw->centralWidget();
  std::optional<workspace::ActionId> action = keymap_.match(*stroke, key_contexts_at(origin));
  if (!action) return false;
  if (focus_back && type == QEvent::KeyPress) focus_back->setFocus(Qt::OtherFocusReason);
  if (type == QEvent::ShortcutOverride) {
    // Claim the key so no widget or shortcut takes it; the KeyPress that
    // follows runs the action.
    event->accept();
    return true;
  }
  const QKeyEvent* outer = g_dispatching;
  g_dispatching = key;
  (dispatcher_ ? *dispatcher_ : app_dispatcher()).dispatch(*action, origin);
  g_dispatching = outer;
  event->accept();
  return true;
}

namespace {
KeyFilter* g_filter = nullptr;
}

const QKeyEvent* key_being_dispatched() { return g_dispatching; }

KeyFilter* install_key_bindings(Dispatcher* dispatcher) {
  auto* filter = new KeyFilter(workspace::default_keymap(), dispatcher, qApp);
  if (g_filter) {
    qApp->removeEventFilter(g_filter);
    g_filter->deleteLater();
  }
  g_filter = filter;
  qApp->installEventFilter(filter);
  return filter;
}

const workspace::Keymap& app_keymap() {
  if (g_filter) return g_filter->keymap();
  static const workspace::Keymap fallback = workspace::default_keymap();
  return fallback;
}

QString workspace_shortcut_label(workspace::ActionId action) {
  std::optional<std::string> text = app_keymap().binding_text(action, {"Workspace"});
  if (!text) return {};
  return QString::fromStdString(workspace::keystroke_label(*text));
}

}  // namespace velmora
