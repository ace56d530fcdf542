// Chat: one summary request to a local server, on its own thread so that a
// canceled job returns at once.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include <pthread.h>

#include "summary/local.h"
#include "summary/local_internal.h"
#include "summary/text.h"

namespace summary {

// Terminal output may precede the answer, so the text is cut at the last cursor-show sequence
// before trimming. The last closing think tag then wins, which also handles an answer that has
// several blocks or lacks the opening tag.
base::Result<std::string> clean_answer(std::string_view raw) {
  std::string_view s = raw;
  constexpr std::string_view show_cursor = "\x1b[?25h";
  size_t p = s.rfind(show_cursor);
  if (p != std::string_view::npos) s.remove_prefix(p + show_cursor.size());
  s = text::trim_space(s);
  size_t think = s.rfind("</think>");
  if (think != std::string_view::npos) return std::string(text::trim_space(s.substr(think + 8)));
  // Reached only without a closing tag, so the text is reasoning that was cut off.
  if (s.substr(0, 7) == "<think>") return base::Error("Local model returned unfinished reasoning");
  return std::string(s);
}

// Sends a system and a user message without streaming, so that the reply is one JSON document.
// Ollama and the other servers differ in path, in where the message sits and in the name of the
// stop reason; both shapes are reduced to message and stop before the shared checks. send_context
// and context_length matter only for Ollama.
base::Result<std::string> local_chat_ctx(const base::Context& ctx, uint16_t port, Provider kind,
                                         const std::string& model, const std::string& system, const std::string& user,
                                         bool send_context, uint64_t context_length) {
  Value body = Value::object();
  body.set("model", Value::string(model));
  body.set("stream", Value::boolean(false));
  Value messages = Value::array();
  Value sys = Value::object();
  sys.set("role", Value::string("system"));
  sys.set("content", Value::string(system));
  Value usr = Value::object();
  usr.set("role", Value::string("user"));
  usr.set("content", Value::string(user));
  messages.push(std::move(sys));
  messages.push(std::move(usr));
  body.set("messages", std::move(messages));
  const bool ollama = kind == Provider::ollama;
  if (ollama && send_context) {
    Value options = Value::object();
    options.set("num_ctx", Value::number_literal(std::to_string(context_length)));
    body.set("options", std::move(options));
  }
  auto reply =
      local_request(port, ollama ? "/api/chat" : "/v1/chat/completions", &body, std::chrono::seconds(600), &ctx);
  if (!reply.ok()) return reply.error();
  const Value* message = nullptr;
  const Value* stop = nullptr;
  if (ollama) {
    message = reply->find("message");
    stop = reply->find("done_reason");
    if (send_context) {
      // A prompt count that reaches the requested context means the window was filled: 4096
      // counted against a context of 4096 is an overflow. A reply without a usable count skips
      // this test.
      auto used = as_u64(reply->find("prompt_eval_count"));
      if (used && *used >= context_length) return local_overflow_error();
    }
  } else {
    const Value* choices = reply->find("choices");
    if (choices && choices->is_array() && !choices->elements().empty()) {
      const Value& first = choices->elements().front();
      message = first.find("message");
      stop = first.find("finish_reason");
    }
  }
  // Checked before the content, so that a truncated answer is not returned as a complete one.
  if (stop && stop->is_string() && stop->text() == "length") return base::Error("model reached its output limit");
  const Value* content = message ? message->find("content") : nullptr;
  if (!content || !content->is_string()) return base::Error("missing local model answer");
  return clean_answer(content->text());
}

// Runs under the background context, so the caller has no means to cancel it; the request's 600
// second timeout still applies.
base::Result<std::string> local_chat(uint16_t port, Provider kind, const std::string& model, const std::string& system,
                                     const std::string& user, bool send_context, uint64_t context_length) {
  return local_chat_ctx(base::Context::background(), port, kind, model, system, user, send_context, context_length);
}

namespace {

// A channel with room for one message.
struct Slot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<base::Result<std::string>> message;
  bool closed = false;
  // The first message wins. A cancellation and the worker's answer may race, and the later one is
  // dropped.
  void put(base::Result<std::string> r) {
    std::lock_guard<std::mutex> lk(mu);
    if (message || closed) return;
    message.emplace(std::move(r));
    cv.notify_all();
  }
  // Closing keeps a message already stored; it only wakes a waiter that would otherwise wait
  // forever.
  void close() {
    std::lock_guard<std::mutex> lk(mu);
    closed = true;
    cv.notify_all();
  }
};

base::Result<std::string> local_summary_thread(const base::Context& ctx, Provider kind, const std::string& model,
                                               const std::string& system, const std::string& user, bool send_context,
                                               uint64_t context_length) {
  // The listing supplies both the port to use and the proof that the exact model name is there.
  auto list = list_local_models(kind, model);
  if (!list.ok()) return list.error();
  if (!contains(list->names, model))
    return base::Error(fmt::format("{} model {} is not available locally", display_name(kind), model));
  // A cancellation seen here leaves as the plain canceled error, without the "summary failed"
  // prefix added below.
  if (ctx.is_done()) return base::canceled_error();
  auto r = local_chat_ctx(ctx, list->port, kind, model, system, user, send_context, context_length);
  if (!r.ok()) return base::Error::wrap(fmt::format("{} summary failed", display_name(kind)), r.error());
  return r;
}

}  // namespace

// Waits for whichever comes first, the worker's result or the cancellation. The worker is detached
// and may outlive this call, so it captures copies of its arguments and shares ownership of the
// slot; capturing by reference would leave it with dangling data.
base::Result<std::string> local_summary(const base::Context& ctx, Provider kind, const std::string& model,
                                        const std::string& system, const std::string& user, bool send_context,
                                        uint64_t context_length) {
  if (ctx.is_done()) return base::canceled_error();
  auto slot = std::make_shared<Slot>();
  auto on_cancel = ctx.after_done([slot] { slot->put(base::canceled_error()); });
  try {
    std::thread([slot, ctx, kind, model, system, user, send_context, context_length] {
      // Linux limits thread names to 15 characters; a longer one would be refused.
      pthread_setname_np(pthread_self(), "local summary");
      try {
        slot->put(local_summary_thread(ctx, kind, model, system, user, send_context, context_length));
      } catch (...) {}
      // Runs after an exception too, so the waiter wakes and returns the closed-channel error set
      // below.
      slot->close();
    }).detach();
  } catch (const std::system_error& e) {
    // No worker exists when the thread cannot start, so the cancel hook is removed and the error
    // returned directly.
    on_cancel.stop();
    return base::Error(e.what());
  }
  base::Result<std::string> result = base::Error("receiving on a closed channel");
  {
    std::unique_lock<std::mutex> lk(slot->mu);
    // The predicate covers a message that arrived before the wait began as well as spurious
    // wakeups.
    slot->cv.wait(lk, [&] { return slot->message.has_value() || slot->closed; });
    if (slot->message) result = *slot->message;
  }
  on_cancel.stop();
  return result;
}
}  // namespace summary
