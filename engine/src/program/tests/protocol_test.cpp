// Error chains to protocol codes: the first coded error wins, then the
// library's missing-transcript kinds, then validation kinds, else internal.
#include <gtest/gtest.h>

#include "runner/runner.h"
#include "program/protocol.h"
#include "base/errors.h"
#include "server/dispatch.h"
#include "library/library.h"
#include "settings/settings.h"

namespace {

using base::Error;
using base::wrap_with_context;

TEST(EngineProtocol, ErrorCodesFollowTheChain) {
  const Error invalid = settings::invalid_error("unknown model \"x\"");
  const Error unknown_format("unknown export format \"MD\"", server::kind_unknown_export_format);
  struct Case {
    const char* name;
    Error err;
    std::string code;
  } cases[] = {
      {"not found", library::not_found_error(), "not_found"},
      {"deleted under context", wrap_with_context(library::deleted_error(), "library"), "not_found"},
      {"invalid under context", wrap_with_context(invalid, "settings"), "invalid"},
      {"unknown export format", unknown_format, "invalid"},
      {"coded wins over not found", server::coded_error("stale", library::not_found_error()), "stale"},
      {"outer coded wins over inner coded",
       server::coded_error("invalid", wrap_with_context(server::coded_error("stale", Error("x")), "y")), "invalid"},
      {"canceled outside search", base::canceled_error(), "internal"},
      {"shutting down", runner::shutting_down_error(), "internal"},
      {"plain", Error("disk full"), "internal"},
  };
  for (const auto& c : cases) EXPECT_EQ(program::error_code(c.err), c.code) << c.name;
  // The message keeps the context in front of the validation text.
  EXPECT_EQ(server::error_message(wrap_with_context(invalid, "settings")), "settings: unknown model \"x\"");
}

}  // namespace
