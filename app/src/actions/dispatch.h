#pragma once

// Dispatching actions: key bindings, menus, the palette and buttons all end
// here. The default chain walks up from the focus widget through every
// ancestor that handles actions (the reader, the library list, dialogs, the
// workspace), then the application-wide handlers (Quit).

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

#include "workspace/actions.h"

namespace velmora {

using workspace::ActionId;

// A widget that handles some actions; true when it handled this one.
class ActionHandler {
 public:
  virtual ~ActionHandler() = default;
  virtual bool handleAction(ActionId action) = 0;
};

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // `origin` is where the action starts (the focus widget); may be null.
  virtual void dispatch(ActionId action, QWidget* origin) = 0;
};

class ChainDispatcher : public Dispatcher {
 public:
  void dispatch(ActionId action, QWidget* origin) override;
  // Handled after the widget chain had no taker.
  void set_app_handler(ActionId action, std::function<void()> handler);

 private:
  std::map<ActionId, std::function<void()>> app_handlers_;
};

// The application's dispatcher (a ChainDispatcher unless replaced).
Dispatcher& app_dispatcher();
ChainDispatcher& chain_dispatcher();
// Tests put a recording dispatcher in place; null restores the chain.
void set_app_dispatcher(Dispatcher* dispatcher);

// Dispatches from `from`, else from the focus widget, else the active window.
void dispatch_action(ActionId action, QWidget* from = nullptr);

// Copies the selection of a text widget; false when it isn't one.
bool copy_from_text_widget(QWidget* widget);

}  // namespace velmora
