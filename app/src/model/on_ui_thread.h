#pragma once

// A reply continuation for a Qt object. The client calls a continuation on
// its reader thread, or at once inside the call that sent the request (the
// demo engine answers that way); the window or page that asked may be gone
// by then. So the outcome is handed to the user-interface thread, after the
// current event, and applied only while the receiver still exists.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <type_traits>
#include <utility>

namespace velmora {

// Returns a callable taking one outcome (of any type) that later runs
// `apply(receiver, outcome)` on the UI thread, unless `receiver` was
// deleted meanwhile.
template <class Receiver, class Apply>
auto on_ui_thread(Receiver* receiver, Apply apply) {
  QPointer<Receiver> weak(receiver);
  auto shared_apply = std::make_shared<Apply>(std::move(apply));
  return [weak, shared_apply](auto outcome) {
    // The outcome may be move-only; the posted call owns it.
    auto held = std::make_shared<std::decay_t<decltype(outcome)>>(std::move(outcome));
    QMetaObject::invokeMethod(
        qApp,
        [weak, shared_apply, held] {
          if (weak) (*shared_apply)(*weak, std::move(*held));
        },
        Qt::QueuedConnection);
  };
}

}  // namespace velmora
