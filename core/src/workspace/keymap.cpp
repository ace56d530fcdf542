/*
 * Turns binding notation into Keystroke values and context texts into predicate trees, then looks
 * up actions by pressed key and active contexts. make_binding joins the two parsers and throws
 * when either rejects its text, so a Keymap filled through it holds parsed bindings. Keymap scans
 * its vector from the front for both directions, key to action and action to key text, which makes
 * insertion order the priority. default_key_bindings supplies that order for default_keymap.
 */
#include "workspace/keymap.h"

#include <cctype>

#include <fmt/format.h>

namespace velmora::workspace {

namespace {

constexpr std::string_view kNamedKeys[] = {
    "up",    "down", "left", "right",  "enter",    "escape", "delete", "backspace", "tab",
    "space", "home", "end",  "pageup", "pagedown", "insert", "f1",     "f2",        "f3",
    "f4",    "f5",   "f6",   "f7",     "f8",       "f9",     "f10",    "f11",       "f12",
};

// The comparison is exact, so "pageup" is accepted and "page-up" or "PageUp" is not.
bool is_named_key(std::string_view key) {
  for (std::string_view k : kNamedKeys)
    if (k == key) return true;
  return false;
}

}  // namespace

std::optional<Keystroke> parse_keystroke(std::string_view text, std::string* error) {
  // The error pointer is optional; each failing path goes through here, so a null one is never
  // written to.
  auto fail = [&](std::string message) -> std::optional<Keystroke> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  if (text.empty()) return fail("empty keystroke");
  Keystroke k;
  std::string_view rest = text;
  // Modifiers are consumed while a "-" follows them and something is left,
  // so "secondary--" is Ctrl with the key "-".
  while (true) {
    std::size_t dash = rest.find('-');
    // A dash at position 0 is the key itself. For "secondary--" the first dash is at 9 of 11
    // characters, leaving "-", whose dash at 0 ends the loop. "ctrl-" has nothing after its dash,
    // so the whole text goes on to fail as an unknown key.
    if (dash == std::string_view::npos || dash == 0 || dash + 1 >= rest.size()) break;
    std::string_view mod = rest.substr(0, dash);
    // These spellings share one flag, so "ctrl-secondary-k" is rejected as a modifier given twice.
    if (mod == "secondary" || mod == "ctrl" || mod == "control") {
      if (k.ctrl) return fail(fmt::format("modifier `{}` given twice", mod));
      k.ctrl = true;
    } else if (mod == "shift") {
      if (k.shift) return fail("modifier `shift` given twice");
      k.shift = true;
    } else if (mod == "alt") {
      if (k.alt) return fail("modifier `alt` given twice");
      k.alt = true;
    } else if (mod == "super" || mod == "cmd") {
      if (k.super) return fail(fmt::format("modifier `{}` given twice", mod));
      k.super = true;
    } else {
      return fail(fmt::format("unknown modifier `{}`", mod));
    }
    rest.remove_prefix(dash + 1);
  }
  if (rest.size() == 1) {
    unsigned char c = static_cast<unsigned char>(rest[0]);
    // The range is printable ASCII without the space, which has to be written as "space". Going
    // through unsigned char keeps bytes above 0x7f from turning negative and reaching
    // std::isupper, where they would be undefined.
    if (c < 0x21 || c > 0x7e) return fail(fmt::format("unknown key `{}`", rest));
    // Capitals are refused so that a letter has a single spelling: "shift-g", not "G".
    // keystroke_matches compares keys exactly and relies on this.
    if (std::isupper(c)) return fail(fmt::format("key `{}` must be lower case", rest));
    k.key = std::string(rest);
    return k;
  }
  if (is_named_key(rest)) {
    k.key = std::string(rest);
    return k;
  }
  return fail(fmt::format("unknown key `{}`", rest));
}

bool shift_is_implied(std::string_view key) {
  return key.size() == 1 && std::ispunct(static_cast<unsigned char>(key[0]));
}

bool keystroke_matches(const Keystroke& binding, const Keystroke& pressed) {
  if (binding.key != pressed.key) return false;
  if (binding.ctrl != pressed.ctrl || binding.alt != pressed.alt || binding.super != pressed.super) return false;
  // A "?" binding therefore matches whether or not the pressed keystroke reports shift, while
  // "secondary-g" and "secondary-shift-g" stay distinct because a letter implies nothing.
  if (shift_is_implied(binding.key)) return true;
  return binding.shift == pressed.shift;
}

std::vector<std::string> keystroke_caps(const Keystroke& k) {
  std::vector<std::string> caps;
  // The order of caps is fixed here and does not follow the order of modifiers in the binding
  // text: "shift-secondary-g" also shows Ctrl before Shift.
  if (k.super) caps.emplace_back("Super");
  if (k.ctrl) caps.emplace_back("Ctrl");
  if (k.alt) caps.emplace_back("Alt");
  if (k.shift) caps.emplace_back("Shift");
  static const std::pair<std::string_view, std::string_view> names[] = {
      {"up", "↑"},           {"down", "↓"},
      {"left", "←"},         {"right", "→"},
      {"enter", "Enter"},    {"escape", "Esc"},
      {"delete", "Delete"},  {"backspace", "Backspace"},
      {"tab", "Tab"},        {"space", "Space"},
      {"home", "Home"},      {"end", "End"},
      {"pageup", "Page Up"}, {"pagedown", "Page Down"},
      {"insert", "Insert"},
  };
  for (const auto& [name, shown] : names) {
    if (k.key == name) {
      caps.emplace_back(shown);
      return caps;
    }
  }
  // The length test separates the function keys from the letter f: "f5" becomes "F5" here, and
  // plain "f" falls through to the upper-casing below.
  if (k.key.size() > 1 && k.key[0] == 'f') {
    caps.push_back("F" + k.key.substr(1));
    return caps;
  }
  std::string key = k.key;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  caps.push_back(key);
  return caps;
}

std::string keystroke_label(const Keystroke& k) {
  std::string out;
  for (const std::string& cap : keystroke_caps(k)) {
    if (!out.empty()) out += '+';
    out += cap;
  }
  return out;
}

std::string keystroke_label(std::string_view text) {
  std::optional<Keystroke> k = parse_keystroke(text);
  // The fallback copies the text, so the result never refers to the caller's buffer.
  return k ? keystroke_label(*k) : std::string(text);
}

// ---- context predicates ----

struct ContextPredicate::Node {
  // The kind decides which members are filled: Ident uses only ident, Not only left, And and Or
  // both children. eval follows the children without null checks, so the parser must never build a
  // node with a missing operand. Nodes are shared and const, which lets copies of a predicate use
  // one tree.
  enum class Kind { Ident, Not, And, Or } kind;
  std::string ident;
  std::shared_ptr<const Node> left, right;

  bool eval(const std::set<std::string>& ctx) const {
    switch (kind) {
      case Kind::Ident: return ctx.count(ident) > 0;
      case Kind::Not: return !left->eval(ctx);
      case Kind::And: return left->eval(ctx) && right->eval(ctx);
      case Kind::Or: return left->eval(ctx) || right->eval(ctx);
    }
    return false;
  }
};

namespace {

using NodePtr = std::shared_ptr<const ContextPredicate::Node>;
using Node = ContextPredicate::Node;

// Recursive descent with one level per precedence: parse_or calls parse_and, which calls
// parse_unary, so "a || b && c" groups as a || (b && c). The levels share pos_ and error_; a null
// result means that error_ has been set by the level that failed, and callers only pass the null
// up. The parser keeps a view, so the text must outlive it.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  NodePtr parse(std::string* error) {
    NodePtr n = parse_or();
    skip_space();
    // A valid prefix is not enough: "a b" parses a, stops at offset 2 and is reported as an
    // unexpected `b`.
    if (n && pos_ != s_.size() && error_.empty())
      error_ = fmt::format("unexpected `{}` at offset {}", s_.substr(pos_, 1), pos_);
    if (!error_.empty()) {
      if (error) *error = error_;
      return nullptr;
    }
    return n;
  }

 private:
  void skip_space() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool take(std::string_view tok) {
    skip_space();
    // substr clips at the end of the text, so a short remainder just fails to compare. It would
    // throw if pos_ passed s_.size(), but pos_ only advances over characters that are there.
    if (s_.substr(pos_, tok.size()) == tok) {
      pos_ += tok.size();
      return true;
    }
    return false;
  }
  NodePtr binary(Node::Kind kind, NodePtr l, NodePtr r) {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->left = std::move(l);
    n->right = std::move(r);
    return n;
  }
  NodePtr parse_or() {
    NodePtr l = parse_and();
    while (l && take("||")) {
      NodePtr r = parse_and();
      if (!r) return nullptr;
      // Wrapping the tree built so far as the left child makes a chain group from the left: "a ||
      // b || c" becomes (a || b) || c.
      l = binary(Node::Kind::Or, l, r);
    }
    return l;
  }
  NodePtr parse_and() {
    NodePtr l = parse_unary();
    while (l && take("&&")) {
      NodePtr r = parse_unary();
      if (!r) return nullptr;
      l = binary(Node::Kind::And, l, r);
    }
    return l;
  }
  NodePtr parse_unary() {
    if (take("!")) {
      // Recursing into parse_unary rather than parse_or makes "!" bind tightest, so "!a && b" is
      // (!a) && b, and "!!a" is allowed.
      NodePtr inner = parse_unary();
      if (!inner) return nullptr;
      auto n = std::make_shared<Node>();
      n->kind = Node::Kind::Not;
      n->left = inner;
      return n;
    }
    if (take("(")) {
      NodePtr inner = parse_or();
      if (!inner) return nullptr;
      if (!take(")")) {
        error_ = "missing `)`";
        return nullptr;
      }
      return inner;
    }
    skip_space();
    std::size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    // Names start with a letter or underscore. The loop above accepts digits too, so a text such
    // as "1a" is consumed first and then rejected with the offset where it began.
    if (start == pos_ || std::isdigit(static_cast<unsigned char>(s_[start]))) {
      if (pos_ >= s_.size() && start == pos_)
        error_ = "expected a context name at the end";
      else
        error_ = fmt::format("expected a context name at offset {}", start);
      return nullptr;
    }
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Ident;
    n->ident = std::string(s_.substr(start, pos_ - start));
    return n;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::optional<ContextPredicate> ContextPredicate::parse(std::string_view text, std::string* error) {
  ContextPredicate p;
  p.text_ = std::string(text);
  bool blank = true;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) blank = false;
  // Blank text succeeds with a null root, which matches() reads as true; the parser would have
  // reported a missing name instead.
  if (blank) return p;
  std::string err;
  p.root_ = Parser(text).parse(&err);
  if (!p.root_) {
    if (error) *error = err;
    return std::nullopt;
  }
  return p;
}

bool ContextPredicate::matches(const std::set<std::string>& contexts) const { return !root_ || root_->eval(contexts); }

// ---- bindings ----

KeyBinding make_binding(std::string_view keystroke, ActionId action, std::optional<std::string_view> context) {
  std::string error;
  std::optional<Keystroke> k = parse_keystroke(keystroke, &error);
  if (!k) throw KeyBindingError(fmt::format("bad key binding {}: {}", keystroke, error));
  // The original text is kept beside the parsed form because binding_text returns it.
  KeyBinding b{std::string(keystroke), *k, action, nullptr};
  if (context) {
    std::optional<ContextPredicate> p = ContextPredicate::parse(*context, &error);
    if (!p) throw KeyBindingError(fmt::format("bad key binding {}: {}", keystroke, error));
    b.context = std::make_shared<const ContextPredicate>(std::move(*p));
  }
  return b;
}

void Keymap::add_all(std::vector<KeyBinding> bindings) {
  for (KeyBinding& b : bindings) bindings_.push_back(std::move(b));
}

std::optional<ActionId> Keymap::match(const Keystroke& pressed, const std::set<std::string>& contexts) const {
  for (const KeyBinding& b : bindings_) {
    // Key and context must both fit before the scan stops, so a binding whose context is inactive
    // does not hide a later one on the same key. With {"Workspace", "Input"} active, "/" finds
    // "Workspace && !Input" false and, in the default keymap, ends with none.
    if (!keystroke_matches(b.keystroke, pressed)) continue;
    if (b.context && !b.context->matches(contexts)) continue;
    return b.action;
  }
  return std::nullopt;
}

std::optional<std::string> Keymap::binding_text(ActionId action, const std::set<std::string>& contexts) const {
  for (const KeyBinding& b : bindings_)
    if (b.action == action && (!b.context || b.context->matches(contexts))) return b.keystroke_text;
  return std::nullopt;
}

// Order matters in two ways: match takes the first fitting binding, and binding_text shows the
// first one of an action. In a Workspace context ReaderLarger is thus shown as "secondary-=", with
// "secondary-+" as a silent alternative. A text that does not parse makes this function throw.
std::vector<KeyBinding> default_key_bindings() {
  using A = ActionId;
  constexpr std::string_view ws = "Workspace";
  constexpr std::string_view ws_ni = "Workspace && !Input";
  constexpr std::string_view list = "LibraryList && !Input";
  constexpr std::string_view reader = "Reader && !Input";
  std::vector<KeyBinding> b;
  b.reserve(35);
  b.push_back(make_binding("secondary-k", A::OpenPalette, ws));
  b.push_back(make_binding("secondary-1", A::ShowTranscribe, ws));
  b.push_back(make_binding("secondary-2", A::ShowLibrary, ws));
  b.push_back(make_binding("secondary-o", A::ChooseFiles, ws));
  b.push_back(make_binding("secondary-l", A::FocusLink, ws));
  b.push_back(make_binding("secondary-v", A::PasteLinks, ws_ni));
  // Keys that also type a character or edit text carry !Input, which keeps them from matching
  // while a text input has focus.
  b.push_back(make_binding("/", A::FocusSearch, ws_ni));
  b.push_back(make_binding("secondary-,", A::OpenPreferences, ws));
  b.push_back(make_binding("secondary-/", A::ShowShortcuts, ws));
  // Needed next to "secondary-/" because keys are compared before shift: a press reported as "?"
  // never equals "/".
  b.push_back(make_binding("secondary-?", A::ShowShortcuts, ws));
  b.push_back(make_binding("shift-?", A::ShowShortcuts, ws_ni));
  // Without a context this matches even when the set of active contexts is empty.
  b.push_back(make_binding("secondary-q", A::Quit));
  b.push_back(make_binding("secondary-z", A::UndoDelete, ws_ni));
  b.push_back(make_binding("secondary-b", A::ToggleSidebar, ws));
  b.push_back(make_binding("secondary-shift-d", A::ToggleDarkMode, ws));
  b.push_back(make_binding("secondary-f", A::FindInTranscript, ws));
  b.push_back(make_binding("up", A::SelectPrevious, list));
  b.push_back(make_binding("down", A::SelectNext, list));
  b.push_back(make_binding("enter", A::FocusReader, list));
  b.push_back(make_binding("delete", A::DeleteTranscript, list));
  b.push_back(make_binding("backspace", A::DeleteTranscript, list));
  b.push_back(make_binding("delete", A::DeleteTranscript, reader));
  b.push_back(make_binding("backspace", A::DeleteTranscript, reader));
  b.push_back(make_binding("t", A::ToggleTimestamps, reader));
  b.push_back(make_binding("m", A::ToggleMinimap, reader));
  b.push_back(make_binding("secondary-a", A::SelectTranscript, reader));
  b.push_back(make_binding("secondary-c", A::InputCopy, reader));
  b.push_back(make_binding("escape", A::ClearSelection, reader));
  b.push_back(make_binding("secondary-shift-c", A::CopyTranscript, ws));
  b.push_back(make_binding("secondary-e", A::ExportMarkdown, ws));
  b.push_back(make_binding("secondary-=", A::ReaderLarger, ws));
  b.push_back(make_binding("secondary-+", A::ReaderLarger, ws));
  b.push_back(make_binding("secondary--", A::ReaderSmaller, ws));
  b.push_back(make_binding("secondary-g", A::FindNext, ws));
  b.push_back(make_binding("secondary-shift-g", A::FindPrevious, ws));
  return b;
}

Keymap default_keymap() {
  Keymap k;
  k.add_all(default_key_bindings());
  return k;
}

}  // namespace velmora::workspace
