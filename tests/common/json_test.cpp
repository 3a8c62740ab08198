/*
 * Checks the JSON layer: two parsers that differ in key handling and error text, depth limiting
 * with an optional skip mode, compact and pretty writing, value descriptions used in error
 * messages, and typed field readers. parse_argument orders object members by key bytes and keeps
 * the last of a repeated key. parse_document keeps the written order and every repeat. The
 * nested() helper builds alternating array and object nests, so depth can be counted one level at
 * a time.
 */
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace vornak::json {
namespace {

std::vector<std::string> keys(const Value& v) {
  std::vector<std::string> out;
  for (const auto& m : v.as_object()) out.push_back(m.key);
  return out;
}

// Keys are ordered by raw UTF-8 bytes, so upper-case "B" precedes "a" and the multi-byte key sorts
// after all ASCII keys. The repeated "b" keeps its later value, 5.
TEST(JsonParse, ArgumentsVisitKeysInAscendingByteOrderAndKeepTheLastOfARepeatedKey) {
  auto v = parse_argument(R"({"b":1,"a":2,"B":3,"\u00e9":4,"b":5})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(keys(*v), (std::vector<std::string>{"B", "a", "b", "\xC3\xA9"}));
  EXPECT_EQ(v->find("b")->as_unsigned(), 5u);
}

TEST(JsonParse, DocumentsKeepWrittenOrderAndRepeatedKeys) {
  auto v = parse_document(R"({"b":1,"a":2,"b":5})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(keys(*v), (std::vector<std::string>{"b", "a", "b"}));
}

// Integers that fit u64, or that are negative and fit i64, keep an integer kind. -0, any fraction
// or exponent, and integers past those ranges become floating. For example, 18446744073709551616
// is one past the u64 maximum.
TEST(JsonParse, IntegersAndFloatingPointNumbers) {
  struct Case {
    const char* text;
    Value::Kind kind;
  };
  const Case cases[] = {
      {"0", Value::Kind::unsigned_integer},
      {"18446744073709551615", Value::Kind::unsigned_integer},
      {"-1", Value::Kind::negative_integer},
      {"-9223372036854775808", Value::Kind::negative_integer},
      {"2.0", Value::Kind::floating},
      {"1e3", Value::Kind::floating},
      {"-0", Value::Kind::floating},
      {"18446744073709551616", Value::Kind::floating},
      {"-9223372036854775809", Value::Kind::floating},
  };
  for (const auto& c : cases) {
    auto v = parse_argument(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
  }
  EXPECT_TRUE(std::signbit(parse_argument("-0")->as_float()));
}

// Both parsers refuse the same inputs, among them a leading byte order mark, text after the value,
// single quotes, invalid UTF-8 inside a string and a number overflowing a double. Trailing
// whitespace alone is accepted.
TEST(JsonParse, RefusesMalformedText) {
  for (const char* bad : {"", "   ", "{", "[1,]", "5x", "-1}", "2.5e3]", "0 0", "{\"a\":}", "nul", "\xEF\xBB\xBF{}",
                          "{} x", "{}{}", "1e400", "\"\xFF\"", "[1] ]", "{'a':1}"}) {
    EXPECT_FALSE(parse_document(bad)) << bad;
    EXPECT_FALSE(parse_argument(bad)) << bad;
  }
  EXPECT_TRUE(parse_document("{}\n  \t\r\n"));
}

// parse_document adds the line and column of the error; parse_argument gives the bare message.
TEST(JsonParse, DocumentErrorsNameTheirPosition) {
  auto r = parse_document("{\"a\":1}\nx");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "trailing characters at line 2 column 1");
  EXPECT_EQ(parse_argument("{} x").error(), "trailing characters");
}

// max_depth nested arrays parse and one more fails with "recursion limit exceeded". A million
// opening brackets also fail, without recursing that deep.
TEST(JsonParse, LimitsNesting) {
  std::string deep(max_depth, '[');
  deep += std::string(max_depth, ']');
  EXPECT_TRUE(parse_argument(deep));
  std::string deeper(max_depth + 1, '[');
  deeper += std::string(max_depth + 1, ']');
  auto r = parse_argument(deeper);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "recursion limit exceeded");
  // Far deeper input is refused just as cleanly, without exhausting the stack.
  EXPECT_FALSE(parse_argument(std::string(1 << 20, '[')));
}

// Containers that open one inside the other, `depth` of them, alternating arrays and objects, with
// scalars of every kind on the way, and `center` innermost.
std::string nested(std::size_t depth, const std::string& center = "0") {
  std::string open, close;
  // Each array level opens with a float and a string before its child. Each object level opens
  // with key k holding true and then a second k holding the child. The closing text adds a
  // trailing null or a z member holding -0, in reverse order.
  for (std::size_t i = 0; i < depth; ++i) open += i % 2 == 0 ? "[2.5,\"s\"," : "{\"k\":true,\"k\":";
  for (std::size_t i = depth; i-- > 0;) close += i % 2 == 0 ? ",null]" : ",\"z\":-0}";
  return open + center + close;
}

// The container inside one made by nested().
const Value& inner(const Value& v) { return v.kind() == Value::Kind::array ? v.as_array()[2] : v.as_object()[1].value; }

// nested(1 << 18) reaches far past max_depth, so only the skip mode can accept a document holding
// it.
TEST(JsonParse, DocumentsMaySkipValuesNestedTooDeep) {
  const std::string deep = nested(1 << 18, "-1e300");
  const std::string text = "{\"a\":1,\n\"deep\":" + deep + ",\"b\":[" + nested(max_depth - 2) + "]}";

  // Refused by default, as page arguments always are.
  auto refused = parse_document(text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().substr(0, 24), "recursion limit exceeded");
  EXPECT_FALSE(parse_argument(deep));

  // Skipped: the container at the limit stands empty in the tree, marked, and ends where it ends.
  auto v = parse_document(text, DeepValues::skip);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(keys(*v), (std::vector<std::string>{"a", "deep", "b"}));
  const Value* at = v->find("deep");
  std::size_t depth = 2;  // the root is the first level
  // inner() relies on parse_document keeping order and repeats: a child is the array's third
  // element, after 2.5 and "s", or the object's second k member. Descent stops at the node marked
  // too_deep, which must sit at level max_depth + 1.
  for (; !at->too_deep; ++depth) {
    ASSERT_TRUE(at->kind() == Value::Kind::array || at->kind() == Value::Kind::object);
    at = &inner(*at);
  }
  EXPECT_EQ(depth, max_depth + 1);
  EXPECT_TRUE(at->kind() == Value::Kind::array ? at->as_array().empty() : at->as_object().empty());
  // end_offset of the skipped value marks where its text ends in the input: the prefix length plus
  // the length of deep.
  EXPECT_EQ(v->find("deep")->end_offset, std::string("{\"a\":1,\n\"deep\":").size() + deep.size());
  // Values up to the limit are kept whole.
  EXPECT_EQ(to_text(v->find("b")->as_array()[0]), to_text(*parse_document(nested(max_depth - 2))));

  // What is skipped must still be well-formed JSON.
  for (const std::string& bad : {"[" + deep, "[" + deep + ",]", nested(300, "x"), nested(300, "[1,]")})
    EXPECT_FALSE(parse_document(bad, DeepValues::skip)) << bad.substr(0, 40);
}

// A too_deep node stands empty, so a record reader must refuse it rather than read an empty
// container as valid; read_record reports the same limit error.
TEST(JsonRead, RecordReadersRefuseAValueThatWasTooDeepToKeep) {
  struct R {
    std::uint32_t n = 0;
  };
  const std::array<Field<R>, 1> fields{field("n", &R::n)};
  auto v = parse_document("[" + nested(max_depth) + "]", DeepValues::skip);
  ASSERT_TRUE(v) << v.error();
  const Value* at = &v->as_array()[0];
  while (!at->too_deep) at = &inner(*at);
  auto r = read_record<R>(*at, Source{}, fields, "struct R");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "recursion limit exceeded");
}

// Pretty output indents by two spaces per level and still writes an empty object as {}.
TEST(JsonWrite, CompactAndPrettyForms) {
  auto v = parse_document(R"({"a":{"b":[1,-2,2.5,true,null],"c":"x"},"d":{}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_text(*v), R"({"a":{"b":[1,-2,2.5,true,null],"c":"x"},"d":{}})");
  Writer pretty(true);
  pretty.value(*v);
  EXPECT_EQ(pretty.text(),
            "{\n  \"a\": {\n    \"b\": [\n      1,\n      -2,\n      2.5,\n      true,\n      null\n    ],\n"
            "    \"c\": \"x\"\n  },\n  \"d\": {}\n}");
}

TEST(JsonWrite, StringEscapes) {
  EXPECT_EQ(quote("q\"b\\/\b\f\n\r\t\x01\x1f\xC3\xA9"), "\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\xC3\xA9\"");
}

// Floating values show at least one fractional digit (1500.0, and 1e3 as 1000.0), while 1e20
// switches to exponent form. Strings are shown quoted with escapes.
TEST(JsonDescribe, NamesTheOffendingValue) {
  struct Case {
    const char* text;
    const char* found;
  };
  const Case cases[] = {{"null", "null"},
                        {"true", "boolean `true`"},
                        {"5", "integer `5`"},
                        {"-1", "integer `-1`"},
                        {"1500.0", "floating point `1500.0`"},
                        {"500.5", "floating point `500.5`"},
                        {"1e3", "floating point `1000.0`"},
                        {"-0", "floating point `-0.0`"},
                        {"1e20", "floating point `1e20`"},
                        {"\"15\\n00\"", "string \"15\\n00\""},
                        {"[]", "sequence"},
                        {"{}", "map"}};
  for (const auto& c : cases) EXPECT_EQ(describe(*parse_argument(c.text)), c.found) << c.text;
}

// u32 accepts only non-negative integers up to 4294967295. Floats, even 2.0, and numeric strings
// are type errors, while f64 also accepts integers.
TEST(JsonRead, PrimitiveFieldRules) {
  Source args;
  auto v = [](const char* t) { return *parse_argument(t); };
  EXPECT_EQ(*read_u32(v("4294967295"), args), 4294967295u);
  EXPECT_EQ(read_u32(v("4294967296"), args).error(), "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(read_u32(v("-1"), args).error(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(read_u32(v("2.0"), args).error(), "invalid type: floating point `2.0`, expected u32");
  EXPECT_EQ(read_u32(v("\"1500\""), args).error(), "invalid type: string \"1500\", expected u32");
  EXPECT_EQ(*read_f64(v("2"), args), 2.0);
  EXPECT_EQ(read_f64(v("true"), args).error(), "invalid type: boolean `true`, expected f64");
  EXPECT_EQ(read_bool(v("1"), args).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(read_string(v("null"), args).error(), "invalid type: null, expected a string");
}

}  // namespace
}  // namespace vornak::json
