// The reply the claude command line prints, and its decoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/decoder.h"
#include "base/result.h"

namespace summary {

// The claude command line's JSON reply.
struct ClaudeReply {
  bool is_error = false;
  std::string result;
};
inline constexpr std::string_view claude_reply_type =
    "struct { IsError bool \"json:\\\"is_error\\\"\"; Result string \"json:\\\"result\\\"\" }";

// Whole input; the short name is empty.
base::Status decode_claude_reply(std::string_view text, ClaudeReply& out);
base::Status decode_claude_reply_record(base::json::Decoder& d, std::string_view type_text, ClaudeReply& out);

}  // namespace summary
