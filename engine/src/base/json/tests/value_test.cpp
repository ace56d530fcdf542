/*
 * Exercises the JSON tree from both ends: parsing text and building values by hand, then reading
 * them through lookups and encoding them again. The later tests cover the two helpers that search
 * such trees.
 */
#include "base/json/value.h"
#include "base/json/error.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace base::json;

TEST(Value, ParseKeepsOrderAndEncodes) {
  auto v = Value::parse(R"( {"z":1,"a":[true,false,null,"x<"],"m":{"k":-1.5e3},"z":2,"e":{},"f":[]} )");
  ASSERT_TRUE(v.ok());
  ASSERT_TRUE(v->is_object());
  ASSERT_EQ(v->members().size(), 6u);
  EXPECT_EQ(v->members()[0].key, "z");
  // Both "z" members are kept, which makes six, and find returns the first.
  EXPECT_EQ(v->find("z")->as_int(), 1);
  EXPECT_EQ(v->find("m")->find("k")->as_double(), -1500);
  // The literal -1.5e3 equals -1500 but is not written as an integer, so as_int is empty.
  EXPECT_FALSE(v->find("m")->find("k")->as_int());
  EXPECT_EQ(v->find("a")->elements().size(), 4u);
  EXPECT_EQ(v->string_member("nope"), std::nullopt);
  EXPECT_EQ(v->encode(), R"({"z":1,"a":[true,false,null,"x\u003c"],"m":{"k":-1.5e3},"z":2,"e":{},"f":[]})");
}

TEST(Value, ParseErrorsAreScannerMessages) {
  auto v = Value::parse("{\"a\":1,}");
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().text(), "invalid character '}' looking for beginning of object key string");
  EXPECT_TRUE(v.error().is(base::json::kind_json_error));
  EXPECT_EQ(Value::parse("").error().text(), "unexpected end of JSON input");
}

TEST(Value, BuildAndDeep) {
  Value o = Value::object();
  o.set("model", Value::string("llama"));
  o.set("stream", Value::boolean(false));
  o.set("temperature", Value::number(0.2));
  o.set("n", Value::integer(3));
  // Setting an existing key replaces its value in place, so "model" stays first in the output.
  o.set("model", Value::string("qwen"));
  Value msgs = Value::array();
  msgs.push(Value::string("\xe2\x80\xa8"));
  o.set("messages", std::move(msgs));
  o.set("bad", Value::number(NAN));
  EXPECT_EQ(o.encode(), R"({"model":"qwen","stream":false,"temperature":0.2,"n":3,"messages":["\u2028"],"bad":null})");

  std::string deep = std::string(2000, '[') + std::string(2000, ']');
  auto d = Value::parse(deep);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->encode(), deep);
}

TEST(Value, IntKeyedTexts) {
  // " 7 " is trimmed and then overwritten by "7". The 20-digit key overflows, "" and "+" have no
  // digits, and 9 maps to a number instead of a string.
  auto v = Value::parse(R"({" x":"drop"," 7 ":"seven","+8":"eight","-2":"neg","9":5,"7":"later",
                           "99999999999999999999":"big","":"empty","+":"sign"})");
  ASSERT_TRUE(v.ok());
  auto m = int_keyed_texts(*v);
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m[7], "later");
  EXPECT_EQ(m[8], "eight");
  EXPECT_EQ(m[-2], "neg");
}

TEST(Value, FindNamedEntry) {
  auto v = Value::parse(R"([1,{"name":5,"model":"b"},{"name":"A"},{"name":"a","model":"x"},{"model":"a"}])");
  ASSERT_TRUE(v.ok());
  const auto& list = v->elements();
  // Entry 1 has a numeric name, so its model decides.
  EXPECT_EQ(find_named_entry(list, "b"), &list[1]);
  // Names compare by exact case, which passes over "A".
  EXPECT_EQ(find_named_entry(list, "a"), &list[3]);
  EXPECT_EQ(find_named_entry(list, "x"), &list[3]);
  EXPECT_EQ(find_named_entry(list, "c"), nullptr);
}
