// Where the client's request lines go: the engine program's standard input,
// or the in-process demo engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class LineSink {
 public:
  virtual ~LineSink() = default;
  // Takes one complete request line (the JSON text and its line feed).
  // Returns nothing when the line was taken, else the error text that the
  // user is shown. An in-process engine may answer through the client's
  // on_line before this returns.
  virtual std::optional<std::string> send_line(std::string_view line) = 0;
};

}  // namespace velmora
