#pragma once

// Keeps the time each request to the engine was written, so that an engine
// that has stopped answering (hung, or stopped by a signal) is noticed: a
// request that has waited far longer than its kind takes is late.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class AnswerWatch {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // How long a request of `method` may wait before it counts as late; none
  // for requests whose work has no bound (grouping by a language model) or
  // that carry a time-out of their own (hello, prepareQuit).
  static std::optional<std::chrono::seconds> limit_for(std::string_view method);

  void sent(std::int64_t id, std::string method, Instant at);
  void answered(std::int64_t id);
  void clear() { waiting_.clear(); }
  std::size_t waiting() const { return waiting_.size(); }

  struct Late {
    std::int64_t id = 0;
    std::string method;
    std::chrono::seconds waited{0};
  };
  // The request past its limit that was written first; none when every
  // request is within its limit.
  std::optional<Late> late(Instant now) const;
  // When the next request that isn't late yet reaches its limit.
  std::optional<Instant> next_due(Instant now) const;

 private:
  struct Entry {
    std::string method;
    Instant sent;
    Instant due;
  };
  std::map<std::int64_t, Entry> waiting_;
};

// The request id of an engine output line; none for an event or a line that
// isn't a response.
std::optional<std::int64_t> response_id(std::string_view line);

// The id and method of a request line as the client writes it.
struct RequestHead {
  std::int64_t id = 0;
  std::string method;
};
std::optional<RequestHead> request_head(std::string_view line);

}  // namespace velmora
