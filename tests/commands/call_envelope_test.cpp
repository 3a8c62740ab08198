// The call envelope shared by the headless host and the window bridge.
#include "commands/call_envelope.hpp"

#include <gtest/gtest.h>

namespace vornak {
namespace {

// read_call fills `id` with the raw JSON text of the call's `id` member, or "null" when there is
// none. The result carries the same text in id_json, so a reply can echo the id exactly even when
// it is an array.
TEST(CallEnvelope, ReadsEveryFormOfArguments) {
  std::string id;
  auto json_call = read_call(R"({"id":[1,"a"],"cmd":"load_settings","args":{"x":1}})", id);
  ASSERT_TRUE(json_call) << json_call.error();
  EXPECT_EQ(id, R"([1,"a"])");
  EXPECT_EQ(json_call->id_json, id);
  EXPECT_EQ(json_call->call.command, "load_settings");
  ASSERT_FALSE(json_call->call.args.is_bytes());
  EXPECT_EQ(json::to_text(json_call->call.args.json()), R"({"x":1})");

  // A call without `args` gets an empty object rather than null, so commands always see `{}` to
  // read keys from.
  auto no_args = read_call(R"({"cmd":"load_settings"})", id);
  ASSERT_TRUE(no_args);
  EXPECT_EQ(id, "null");
  EXPECT_EQ(json::to_text(no_args->call.args.json()), "{}");

  // When `bytes` is true, the string under `args` becomes the raw payload unchanged and is not
  // decoded.
  auto host_bytes = read_call(R"({"id":2,"cmd":"save_settings","bytes":true,"args":"raw text"})", id);
  ASSERT_TRUE(host_bytes && host_bytes->call.args.is_bytes());
  EXPECT_EQ(std::get<CommandArgs::Bytes>(host_bytes->call.args.payload).data, "raw text");

  // When `bytes` holds a string, that string is base64-decoded into the payload. The explicit
  // length 3 keeps the leading zero byte in the expected value.
  auto page_bytes = read_call(R"({"cmd":"save_settings","bytes":"AP9h"})", id);
  ASSERT_TRUE(page_bytes && page_bytes->call.args.is_bytes());
  EXPECT_EQ(std::get<CommandArgs::Bytes>(page_bytes->call.args.payload).data, std::string("\x00\xff"
                                                                                          "a",
                                                                                          3));
}

// Even a refused call overwrites the caller's `id` ("stale" never survives). It takes the call's
// id when the text parsed to an object, and "null" otherwise, so an error reply can still name the
// call.
TEST(CallEnvelope, RejectsWhatIsNoCall) {
  struct Case {
    std::string text;
    std::string id;
    std::string error;
  };
  const Case cases[] = {
      {R"({"id":3})", "3", "invalid call: `cmd` must be a string"},
      {R"({"id":4,"cmd":5})", "4", "invalid call: `cmd` must be a string"},
      {R"({"id":5,"cmd":"x","bytes":"abc"})", "5", "invalid call: `bytes` must be base64"},
      {"[]", "null", "invalid call: expected a JSON object"},
      {"", "null",
       "invalid call: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    std::string id = "stale";
    auto call = read_call(c.text, id);
    ASSERT_FALSE(call) << c.text;
    EXPECT_EQ(call.error(), c.error) << c.text;
    EXPECT_EQ(id, c.id) << c.text;
  }
}

// Success text is spliced in unquoted as JSON under `ok`. Failure text is quoted and escaped as a
// JSON string under `err`. In both cases the id text is inserted as given.
TEST(CallEnvelope, ReplyText) {
  EXPECT_EQ(reply_text("7", CallOutcome{true, R"({"a":1})"}), R"({"id":7,"ok":{"a":1}})");
  EXPECT_EQ(reply_text("null", CallOutcome{false, "say \"no\""}), R"({"id":null,"err":"say \"no\""})");
}

// Decoding is strict. Padding must complete a four-character group and end the input, too much
// padding or a space is refused, and empty text decodes to empty bytes.
TEST(Base64, Decodes) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj", "abc"},
      {"+/+/", "\xfb\xff\xbf"},
      {"YQ=", std::nullopt},
      {"Y===", std::nullopt},
      {"YQ==YWJj", std::nullopt},
      {"YW=j", std::nullopt},
      {"YW J", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace vornak
