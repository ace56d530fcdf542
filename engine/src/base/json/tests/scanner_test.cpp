/*
 * Pins the exact error texts and end positions of the JSON scanner. Two helpers turn the result of
 * new_decoder into a string that is empty on success, one for input that must hold a single value
 * and one for streaming input, so the tests compare plain text. The last test goes past the
 * decoder and calls the scan functions directly to see where they stop.
 */
#include "base/json/decoder.h"
#include "base/json/scanner.h"

#include <gtest/gtest.h>

#include <string>

using namespace base::json;

namespace {

// The whole-input check's message, or "" when the text is valid.
std::string whole(std::string_view text) {
  auto d = new_decoder(text, false, "", "");
  return d.ok() ? "" : d.error().text();
}
std::string streaming(std::string_view text) {
  auto d = new_decoder(text, true, "", "");
  return d.ok() ? "" : d.error().text();
}

}  // namespace

TEST(Scanner, Messages) {
  // Input that breaks off too early reports the end of input, while a wrong byte is named with the
  // place where it was met. A leading zero ends its number, so "01" fails at the 1 as text after
  // the value.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"  \n\t", "unexpected end of JSON input"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"\"a\tb\"", "invalid character '\\t' in string"},
      {"\"a\nb\"", "invalid character '\\n' in string"},
      {"\"a\x01\"", "invalid character '\\x01' in string"},
      {"01", "invalid character '1' after top-level value"},
      {"-", "unexpected end of JSON input"},
      {"1.", "unexpected end of JSON input"},
      {"1e+", "unexpected end of JSON input"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.e5", "invalid character 'e' in numeric literal"},
      {"0.5E-3", ""},
      {"nul", "unexpected end of JSON input"},
      {"nulL", "invalid character 'L' in literal null (expecting 'l')"},
      {"tru3", "invalid character '3' in literal true (expecting 'e')"},
      {"truex", "invalid character 'x' after top-level value"},
      {"\"\\q\"", "invalid escape sequence `\\q` in string"},
      {"\"\\ \"", "invalid escape sequence \"\\\\ \" in string"},
      {"\"\\u12G4\"", "invalid escape sequence `\\u12G4` in string"},
      {"\"\\u12", "unexpected end of JSON input"},
      {"\"\\u1x", "invalid escape sequence `\\u1x` in string"},
      {"\"a\xff\"", ""},
      {"\xff", "invalid character '\\xff' looking for beginning of value"},
      {"\xc3\xa9", "invalid character '\xc3\xa9' looking for beginning of value"},
      {"'", "invalid character '\\'' looking for beginning of value"},
      {"\"\xe2\x82", "unexpected end of JSON input"},
      {"[]", ""},
      {"{ }", ""},
      {" [ 1 , {\"a\" : [true,false,null]} ] ", ""},
      {"{\"a\":1}x", "invalid character 'x' after top-level value"},
  };
  for (const auto& c : cases) EXPECT_EQ(whole(c.text), c.message) << "input: " << c.text;
}

TEST(Scanner, StreamingMessages) {
  EXPECT_EQ(streaming(""), "EOF");
  // White space alone is no value and gives EOF; "unexpected EOF" needs a value that has begun.
  EXPECT_EQ(streaming(" \r\n"), "EOF");
  EXPECT_EQ(streaming("{\"a\":"), "unexpected EOF");
  // Streaming checks one value and leaves the rest, so text that whole would reject passes here.
  EXPECT_EQ(streaming("{\"a\":1} garbage"), "");
  EXPECT_EQ(streaming("[1,]"), "invalid character ']' looking for beginning of value");
}

TEST(Scanner, DepthLimit) {
  // The limit is inclusive: 10000 open brackets pass, one more fails.
  std::string ok = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_EQ(whole(ok), "");
  std::string deep = std::string(10001, '[') + std::string(10001, ']');
  EXPECT_EQ(whole(deep), "exceeded max depth");
  std::string objects;
  for (int i = 0; i < 10000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(10000, '}');
  EXPECT_EQ(whole(objects), "");
}

TEST(Scanner, ScanValueStopsAfterValue) {
  auto r = scan_value("  [1, 2]  xyz", 0);
  ASSERT_TRUE(r.complete());
  // Two spaces and the six bytes of the array put the end at 8; the spaces after it are not
  // consumed.
  EXPECT_EQ(r.pos, 8u);
  auto s = scan_string("\"a\\\"b\" rest", 0);
  ASSERT_TRUE(s.complete());
  // The escaped quote at index 3 does not end the string; the one at 5 does.
  EXPECT_EQ(s.pos, 6u);
  auto k = scan_key(" \"k\" : 1", 0);
  ASSERT_TRUE(k.complete());
  // The key's colon at index 5 is consumed too.
  EXPECT_EQ(k.pos, 6u);
}
