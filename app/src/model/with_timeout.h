#pragma once

// Waits for a reply against a timer. The reply wins a tie: an answer that
// has been read when the timer fires is taken, not the time-out.

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "client/replies.h"
#include "model/timers.h"

namespace velmora {

// `done` runs once on the user-interface thread (through `context`): with
// the outcome, or with none after `limit`.
template <class T, class E>
void with_timeout(QObject* context, Timers& timers, std::chrono::milliseconds limit, Reply<T, E> reply,
                  std::function<void(std::optional<Outcome<T, E>>)> done) {
  struct State {
    std::optional<Outcome<T, E>> outcome;
    bool finished = false;
    std::unique_ptr<Timer> timer;
    std::function<void(std::optional<Outcome<T, E>>)> done;
  };
  auto state = std::make_shared<State>();
  state->done = std::move(done);
  auto finish = [state] {
    if (state->finished) return;
    state->finished = true;
    auto keep = std::move(state->timer);
    auto fn = std::move(state->done);
    fn(std::move(state->outcome));
  };
  QPointer<QObject> weak(context);
  state->timer = timers.start(limit, [finish] { finish(); });
  std::move(reply).then([state, weak, finish](Outcome<T, E> r) {
    state->outcome = std::move(r);
    if (weak) QMetaObject::invokeMethod(weak.data(), finish, Qt::QueuedConnection);
  });
}

}  // namespace velmora
