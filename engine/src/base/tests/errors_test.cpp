/*
 * Checks that text, kind and errno survive wrapping, and that Result and Status hand an error on
 * unchanged. Kinds are matched by their own tag, so equal wording alone does not give two errors
 * the same kind.
 */
#include "base/errors.h"
#include "base/result.h"

#include <gtest/gtest.h>

using namespace base;

TEST(Errors, FixedTextsAndKinds) {
  struct Case {
    Error e;
    std::string_view kind;
    const char* text;
  };
  const Case cases[] = {
      {canceled_error(), kind::Canceled, "context canceled"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.text(), c.text);
    EXPECT_TRUE(c.e.is(c.kind));
  }
  // Same text, no kind: not Canceled.
  EXPECT_FALSE(Error("context canceled").is(kind::Canceled));
}

TEST(Errors, ChainIsWalkedForKindsAndErrno) {
  Error inner("no such file", "NotFound", 2);
  // Two layers sit on the inner error. The text joins them outermost first, and sys_errno() digs
  // down to the 2, while own_errno() looks at the outer layer alone and gives 0.
  Error outer = wrap_with_context(Error::wrap("open x", inner), "library");
  EXPECT_EQ(outer.text(), "library: open x: no such file");
  EXPECT_TRUE(outer.is("NotFound"));
  EXPECT_EQ(outer.sys_errno(), 2);
  EXPECT_EQ(outer.own_errno(), 0);
  ASSERT_TRUE(outer.find("NotFound"));
  EXPECT_EQ(outer.find("NotFound")->message(), "no such file");
  EXPECT_FALSE(outer.find("Invalid"));
}

TEST(Errors, ResultCarriesValueOrError) {
  auto f = [](bool good) -> Result<int> {
    if (good) return 7;
    return Error("bad");
  };
  EXPECT_EQ(*f(true), 7);
  EXPECT_EQ(f(false).error().text(), "bad");
  auto g = [&](bool good) -> Status {
    BASE_TRY(f(good));
    return {};
  };
  EXPECT_TRUE(g(true).ok());
  EXPECT_EQ(g(false).error().text(), "bad");
}
