/*
 * Checks the envelope decoder with a good line, wrong member kinds, a wrong top-level kind and
 * trailing input.
 */
#include "program/request.h"

#include <gtest/gtest.h>

using namespace program;

TEST(RequestRecord, Envelope) {
  Request r;
  base::Status first;
  ASSERT_TRUE(decode_request(R"({"id":3,"method":"hello","params":null})", r, &first).ok());
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(r.id, 3);
  EXPECT_EQ(r.method, "hello");
  EXPECT_EQ(r.params, "null");

  // Both ids have a wrong kind; the error names the string, so the first one is kept. The members
  // between them are still read, and params keeps its inner spaces.
  Request r2;
  base::Status first2;
  ASSERT_TRUE(decode_request(R"({"id":"x","method":"search","params":{ "q" : "a" },"id":true})", r2, &first2).ok());
  ASSERT_FALSE(first2.ok());
  EXPECT_EQ(first2.error().text(), "json: cannot unmarshal string into Go struct field request.id of type int64");
  EXPECT_EQ(r2.method, "search");
  EXPECT_EQ(r2.params, R"({ "q" : "a" })");

  Request r3;
  base::Status first3;
  auto st = decode_request("[1]", r3, &first3);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "json: cannot unmarshal array into Go value of type engine.request");
  st = decode_request(R"({"id":1} {"id":2})", r3, &first3);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "invalid character '{' after top-level value");
}
