#pragma once

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/actions.h"

namespace velmora::workspace {

// One keystroke in binding notation: modifiers joined with "-" ahead of the
// key ("secondary-shift-g", "shift-?", "up", "/"). "secondary" is Ctrl here.
struct Keystroke {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;  // a lower-case letter, one printable character, or a named key

  bool operator==(const Keystroke&) const = default;
};

// Parses a keystroke text; on failure yields none and sets *error.
std::optional<Keystroke> parse_keystroke(std::string_view text, std::string* error = nullptr);

// True for keys that are one punctuation character: their shift is implied by
// the character itself ("?" is Shift+/), so it is not compared.
bool shift_is_implied(std::string_view key);

// Whether a binding's keystroke matches a pressed one.
bool keystroke_matches(const Keystroke& binding, const Keystroke& pressed);

// The key caps shown for a keystroke: {"Ctrl", "Shift", "G"}.
std::vector<std::string> keystroke_caps(const Keystroke& k);
// One line for tooltips and menus: "Ctrl+Shift+G".
std::string keystroke_label(const Keystroke& k);
// keystroke_label of a keystroke text, or the text unchanged when it doesn't parse.
std::string keystroke_label(std::string_view text);

// A key context predicate: identifiers joined with "&&", "||", "!" and
// parentheses ("Workspace && !Input"). The empty predicate matches everywhere.
class ContextPredicate {
 public:
  static std::optional<ContextPredicate> parse(std::string_view text, std::string* error = nullptr);
  bool matches(const std::set<std::string>& contexts) const;
  const std::string& text() const { return text_; }

  struct Node;

 private:
  std::string text_;
  std::shared_ptr<const Node> root_;
};

struct KeyBinding {
  std::string keystroke_text;
  Keystroke keystroke;
  ActionId action;
  std::shared_ptr<const ContextPredicate> context;  // null: applies everywhere
};

// Raised when a built-in binding does not parse; start-up stops with it.
class KeyBindingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds one binding; throws KeyBindingError "bad key binding {}: {}".
KeyBinding make_binding(std::string_view keystroke, ActionId action,
                        std::optional<std::string_view> context = std::nullopt);

class Keymap {
 public:
  void add(KeyBinding binding) { bindings_.push_back(std::move(binding)); }
  void add_all(std::vector<KeyBinding> bindings);
  const std::vector<KeyBinding>& bindings() const { return bindings_; }

  // The action bound to a pressed keystroke in the given contexts (the set of
  // context names active at the focus, "Input" among them while a text input
  // has focus); the first matching binding wins.
  std::optional<ActionId> match(const Keystroke& pressed, const std::set<std::string>& contexts) const;

  // The keystroke text of the first binding of an action that is active in the
  // given contexts, for tooltips and menus.
  std::optional<std::string> binding_text(ActionId action, const std::set<std::string>& contexts) const;

 private:
  std::vector<KeyBinding> bindings_;
};

// The application's default bindings, in installation order.
std::vector<KeyBinding> default_key_bindings();
Keymap default_keymap();

}  // namespace velmora::workspace
