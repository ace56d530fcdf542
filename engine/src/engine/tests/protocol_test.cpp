// Error chains to protocol codes: the first coded error wins, then the
// library's missing-transcript kinds, then validation kinds, else internal.
#include <gtest/gtest.h>

#include "engine/protocol.h"
#include "golike/errors.h"
#include "gui/dispatch.h"
#include "library/library.h"
#include "settings/settings.h"

namespace {

using golike::Error;
using golike::wrap_with_context;

TEST(EngineProtocol, ErrorCodesFollowTheChain) {
  const Error invalid = settings::invalid_error("unknown model \"x\"");
  const Error unknown_format("unknown export format \"MD\"", gui::kind_unknown_export_format);
  struct Case {
    const char* name;
    Error err;
    std::string code;
  } cases[] = {
      {"not found", library::not_found_error(), "not_found"},
      {"deleted under context", wrap_with_context(library::deleted_error(), "library"), "not_found"},
      {"invalid under context", wrap_with_context(invalid, "settings"), "invalid"},
      {"unknown export format", unknown_format, "invalid"},
      {"coded wins over not found", gui::coded_error("stale", library::not_found_error()), "stale"},
      {"outer coded wins over inner coded",
       gui::coded_error("invalid", wrap_with_context(gui::coded_error("stale", Error("x")), "y")), "invalid"},
      {"canceled outside search", golike::canceled_error(), "internal"},
      {"shutting down", golike::shutting_down_error(), "internal"},
      {"plain", Error("disk full"), "internal"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::error_code(c.err), c.code) << c.name;
  // The message keeps the context in front of the validation text.
  EXPECT_EQ(gui::error_message(wrap_with_context(invalid, "settings")), "settings: unknown model \"x\"");
}

}  // namespace
