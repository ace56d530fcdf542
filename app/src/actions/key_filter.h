#pragma once

// The one application-level key filter. It turns KeyPress and
// ShortcutOverride events into keystrokes, finds the key contexts at the
// focus (the "keyContext" property of the focus widget and its ancestors up
// to the first that is a scope of its own, plus "Input" while an editable
// text, combo or spin box has focus), and dispatches the bound action.
// Inputs claim every key the keymap does not. While a window shows a dialog
// card, a key aimed behind it moves the focus into the card instead, and
// Escape there dismisses the card.

#include <QObject>

#include <optional>
#include <set>
#include <string>

#include "ui/key_context.h"
#include "workspace/keymap.h"

class QKeyEvent;
class QWidget;

namespace velmora {

class Dispatcher;

// The keystroke of a key event in binding notation; none for keys no
// binding can name.
std::optional<workspace::Keystroke> keystroke_of(const QKeyEvent& event);
// Whether the widget is a text input that takes typed keys.
bool is_text_input(const QWidget* widget);
// The key contexts active at a widget.
std::set<std::string> key_contexts_at(const QWidget* widget);

class KeyFilter : public QObject {
  Q_OBJECT
 public:
  // `dispatcher` null: the application's dispatcher at each key.
  explicit KeyFilter(workspace::Keymap keymap, Dispatcher* dispatcher = nullptr, QObject* parent = nullptr);
  const workspace::Keymap& keymap() const { return keymap_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  workspace::Keymap keymap_;
  Dispatcher* dispatcher_;
};

// Builds the default bindings (a bad one throws workspace::KeyBindingError,
// "bad key binding {}: {}") and installs the filter on the application.
KeyFilter* install_key_bindings(Dispatcher* dispatcher = nullptr);

// The key event whose action is being run, while it runs; null otherwise
// (for actions that must not repeat while a key is held).
const QKeyEvent* key_being_dispatched();
// The installed filter's keymap (the default keymap before installation).
const workspace::Keymap& app_keymap();

// Display text of an action's binding in the "Workspace" context, "Ctrl+K";
// empty when unbound.
QString workspace_shortcut_label(workspace::ActionId action);

}  // namespace velmora
