/*
 * Checks that decode_claude_reply fills a ClaudeReply from one JSON object, and that a wrong type
 * or trailing data gives an exact error text.
 */
#include "summary/claude_reply.h"

#include <gtest/gtest.h>

using namespace summary;

TEST(ClaudeReplyRecord, ResultAndErrors) {
  ClaudeReply r;
  ASSERT_TRUE(decode_claude_reply(R"({"type":"result","is_error":false,"result":"A summary."})", r).ok());
  EXPECT_EQ(r.result, "A summary.");
  EXPECT_FALSE(r.is_error);
  auto st = decode_claude_reply(R"({"result":5})", r);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "json: cannot unmarshal number into Go struct field .result of type string");
  st = decode_claude_reply(R"("x")", r);
  EXPECT_EQ(st.error().text(),
            "json: cannot unmarshal string into Go value of type struct { IsError bool \"json:\\\"is_error\\\"\"; "
            "Result string \"json:\\\"result\\\"\" }");
  // The first object alone would decode; the second one after it makes the whole input an error.
  EXPECT_EQ(decode_claude_reply(R"({"result":"a"} {})", r).error().text(),
            "invalid character '{' after top-level value");
}
