#pragma once

// The widget properties the key filter reads to find the key contexts at
// the focus. Here rather than beside the filter so widgets below it (the
// dialog layer) can name their context without depending on the filter.

namespace velmora {

// A widget's key context: the name of a context of the keymap.
inline constexpr const char* kKeyContextProperty = "keyContext";
// A widget with this property true ends the walk: the contexts of its
// ancestors don't apply inside it (the dialog layer).
inline constexpr const char* kKeyContextScopeProperty = "keyContextScope";
// Qt key codes (pressed without modifiers) that a widget and its children
// handle themselves for now, ahead of their bindings: a list of ints.
inline constexpr const char* kOwnKeysProperty = "ownKeys";

}  // namespace velmora
