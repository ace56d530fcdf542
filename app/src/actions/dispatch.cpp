/*
 * Offers an action to one candidate after another until one takes it: a text widget at the origin
 * for a copy, then each handler from the origin up, then an application-wide function.
 * dispatch_action picks the origin and hands it to the override if one is set, else to the shared
 * chain. An action without a taker is dropped silently.
 */
#include "actions/dispatch.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace velmora {

namespace {
Dispatcher* g_override = nullptr;
}

ChainDispatcher& chain_dispatcher() {
  static ChainDispatcher chain;
  return chain;
}

Dispatcher& app_dispatcher() { return g_override ? *g_override : chain_dispatcher(); }

void set_app_dispatcher(Dispatcher* dispatcher) { g_override = dispatcher; }

bool copy_from_text_widget(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    // A field whose echo mode isn't Normal copies nothing but still counts as handled, so the copy
    // goes no further up.
    if (e->echoMode() == QLineEdit::Normal) e->copy();
    return true;
  }
  if (auto* e = qobject_cast<QTextEdit*>(w)) return e->copy(), true;
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->copy(), true;
  return false;
}

void ChainDispatcher::dispatch(ActionId action, QWidget* origin) {
  // The text input component's copy: the focused input copies its own
  // selection before any view is asked.
  if (action == ActionId::InputCopy && copy_from_text_widget(origin)) return;
  for (QWidget* w = origin; w; w = w->parentWidget()) {
    if (auto* h = dynamic_cast<ActionHandler*>(w))
      if (h->handleAction(action)) return;
  }
  auto it = app_handlers_.find(action);
  // Calling an empty std::function would throw, so one counts as no handler.
  if (it != app_handlers_.end() && it->second) it->second();
}

void ChainDispatcher::set_app_handler(ActionId action, std::function<void()> handler) {
  app_handlers_[action] = std::move(handler);
}

void dispatch_action(ActionId action, QWidget* from) {
  QWidget* origin = from ? from : QApplication::focusWidget();
  if (!origin) origin = QApplication::activeWindow();
  app_dispatcher().dispatch(action, origin);
}

}  // namespace velmora
