// The message-channel transport: record parsing, answers by callback script, the one-shot
// channel with its parked payloads, and the callback-script data expression.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bridge/callback_script.h"
#include "tests/unit/bridge/bridge_fixture.h"

namespace vellico::bridge::test {
namespace {

std::string run_callback(std::uint32_t id, std::string_view data) {
  return fmt::format("window.__BRIDGE_INTERNALS__.runCallback({}, {})", id, data);
}

// A JSON array text of exactly `size` bytes: ["xxx..."].
std::string json_array_of_size(std::size_t size) {
  return "[\"" + std::string(size - 4, 'x') + "\"]";
}

std::string text_payload(std::string_view json) {
  return nlohmann::json{{"text", std::string(json)}}.dump();
}

struct BadRecord {
  const char* name;
  const char* text;
  const char* message_part;
};

const BadRecord kBadRecords[] = {
    {"NotJson", "{", "parse error"},
    {"NotAnObject", "[1]", "invalid type"},
    {"NoCmd", R"({"callback":1,"error":2,"payload":{},"__BRIDGE_INVOKE_KEY__":"k"})",
     "missing field `cmd`"},
    {"NoCallback", R"({"cmd":"x","error":2,"payload":{},"__BRIDGE_INVOKE_KEY__":"k"})",
     "missing field `callback`"},
    {"NoKey", R"({"cmd":"x","callback":1,"error":2,"payload":{}})",
     "missing field `__BRIDGE_INVOKE_KEY__`"},
    {"NegativeCallback", R"({"cmd":"x","callback":-1,"error":2,"__BRIDGE_INVOKE_KEY__":"k"})",
     "expected u32"},
    {"HugeError", R"({"cmd":"x","callback":1,"error":4294967296,"__BRIDGE_INVOKE_KEY__":"k"})",
     "expected u32"},
    {"FractionalCallback", R"({"cmd":"x","callback":1.5,"error":2,"__BRIDGE_INVOKE_KEY__":"k"})",
     "expected u32"},
    // An array or object is named by its type, never written out.
    {"ArrayCallback",
     R"({"cmd":"x","callback":[[1],{"a":[2]}],"error":2,"__BRIDGE_INVOKE_KEY__":"k"})",
     "invalid value for field `callback`: array, expected u32"},
    {"ObjectError", R"({"cmd":"x","callback":1,"error":{"a":[2]},"__BRIDGE_INVOKE_KEY__":"k"})",
     "invalid value for field `error`: object, expected u32"},
    {"StringCallback", R"({"cmd":"x","callback":"1","error":2,"__BRIDGE_INVOKE_KEY__":"k"})",
     "invalid value for field `callback`: \"1\", expected u32"},
    {"CmdNotString", R"({"cmd":7,"callback":1,"error":2,"__BRIDGE_INVOKE_KEY__":"k"})", "`cmd`"},
    {"OptionsNotObject",
     R"({"cmd":"x","callback":1,"error":2,"options":3,"__BRIDGE_INVOKE_KEY__":"k"})", "`options`"},
    {"HeaderNotString",
     R"({"cmd":"x","callback":1,"error":2,"options":{"headers":{"a":1}},"__BRIDGE_INVOKE_KEY__":"k"})",
     "header `a`"},
    {"BlockedNotBool",
     R"({"cmd":"x","callback":1,"error":2,"options":{"customProtocolIpcBlocked":"yes"},"__BRIDGE_INVOKE_KEY__":"k"})",
     "customProtocolIpcBlocked"},
};

class BadRecordTest : public BridgeTest, public ::testing::WithParamInterface<BadRecord> {};

TEST_P(BadRecordTest, IsAnsweredWithConsoleErrorOnly) {
  auto scripts = post(GetParam().text);
  ASSERT_EQ(scripts.size(), 1U);
  const std::string& script = scripts[0];
  ASSERT_TRUE(script.starts_with("console.error(\"") && script.ends_with("\")")) << script;
  // The placeholder is the error text as a JSON string.
  auto message = nlohmann::json::parse(script.substr(14, script.size() - 15)).get<std::string>();
  EXPECT_NE(message.find(GetParam().message_part), std::string::npos) << message;
  EXPECT_EQ(authority_->calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Records, BadRecordTest, ::testing::ValuesIn(kBadRecords),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Records nested past the JSON reader's limit, in the callback (read before anything else is
// checked) and in the payload, as arrays and as objects: each is a bad record, answered with
// console.error alone, and the bridge goes on answering.
TEST_F(BridgeTest, DeeplyNestedRecordsAreBadRecords) {
  constexpr std::size_t kDepth = 100'000;
  std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
  std::string objects;
  for (std::size_t i = 0; i < kDepth; ++i) objects += R"({"a":)";
  objects += "0" + std::string(kDepth, '}');
  for (const std::string& deep : {arrays, objects}) {
    const std::string in_callback = R"({"cmd":"plugin:test|echo","callback":)" + deep +
                                    R"(,"error":2,"payload":{},"__BRIDGE_INVOKE_KEY__":")" +
                                    std::string(kKey) + R"("})";
    for (const std::string& text : {in_callback, record("plugin:test|echo", deep)}) {
      EXPECT_EQ(post(text),
                std::vector<std::string>{R"(console.error("JSON nested deeper than 128 levels"))"});
    }
  }
  EXPECT_EQ(authority_->calls, 0);
  EXPECT_EQ(post(record("plugin:test|echo", "42")),
            std::vector<std::string>{run_callback(11, "42")});
}

TEST_F(BridgeTest, RecordKeepsOnlyItsSixKeys) {
  auto origin = web::url::parse("https://app.test/page");
  ASSERT_TRUE(origin.has_value());
  auto parsed = parse_message_record(
      R"({"cmd":"plugin:test|echo","callback":4294967295,"error":0,"extra":[1],)"
      R"("options":{"headers":{"X-A":"1"},"customProtocolIpcBlocked":true,"other":1},)"
      R"("__BRIDGE_INVOKE_KEY__":"k"})",
      *origin);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->request.head.command, "plugin:test|echo");
  EXPECT_EQ(parsed->request.head.callback, 4294967295U);
  EXPECT_EQ(parsed->request.head.error, 0U);
  EXPECT_EQ(parsed->request.head.origin.href(), "https://app.test/page");
  EXPECT_EQ(parsed->request.head.headers.find("x-a"), "1");
  EXPECT_EQ(parsed->request.head.invoke_key, "k");
  EXPECT_TRUE(parsed->custom_protocol_blocked);
  // No payload: null.
  EXPECT_EQ(std::get<nlohmann::json>(parsed->request.body), nullptr);

  parsed = parse_message_record(
      R"({"cmd":"c","callback":1,"error":2,"payload":[1],"__BRIDGE_INVOKE_KEY__":"k"})", *origin);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_FALSE(parsed->custom_protocol_blocked);
  EXPECT_TRUE(parsed->request.head.headers.entries().empty());
}

TEST_F(BridgeTest, ErrorGoesToTheErrorCallback) {
  EXPECT_EQ(post(record("plugin:test|fail", "{}")),
            std::vector<std::string>{run_callback(22, R"("it failed")")});
}

TEST_F(BridgeTest, ScalarResultsGoByCallbackScript) {
  EXPECT_EQ(post(record("plugin:test|echo", "42")),
            std::vector<std::string>{run_callback(11, "42")});
  EXPECT_EQ(post(record("plugin:test|echo", R"("s")")),
            std::vector<std::string>{run_callback(11, R"("s")")});
}

TEST_F(BridgeTest, ObjectResultsUseTheOneShotChannelAtTheDirectLimit) {
  // 8,191 bytes: inline, the text unchanged (no JSON.parse for channel deliveries).
  const std::string below = json_array_of_size(kDirectJsonLimit - 1);
  EXPECT_EQ(post(record("plugin:test|text", text_payload(below))),
            std::vector<std::string>{run_callback(11, below)});

  // 8,192 bytes: parked, and the page is told to fetch it.
  const std::string at = json_array_of_size(kDirectJsonLimit);
  auto scripts = post(record("plugin:test|text", text_payload(at)));
  ASSERT_EQ(scripts.size(), 1U);
  EXPECT_EQ(scripts[0], fetch_parked_script(11, 0));
  EXPECT_NE(scripts[0].find("'Bridge-Channel-Id': '0'"), std::string::npos) << scripts[0];

  // The page fetches it once (the fetch itself is answered by script only)...
  scripts = post(record(kChannelFetchCommand, "null", R"({"headers":{"Bridge-Channel-Id":"0"}})"));
  ASSERT_EQ(scripts.size(), 1U);
  EXPECT_EQ(scripts[0], run_callback(11, at));
  // ...and a second fetch finds nothing.
  EXPECT_EQ(post(record(kChannelFetchCommand, "null", R"({"headers":{"Bridge-Channel-Id":"+0"}})")),
            std::vector<std::string>{run_callback(22, R"("data not found")")});
}

TEST_F(BridgeTest, BlockedCustomProtocolAnswersObjectsByScript) {
  const std::string big = json_array_of_size(20'000);
  auto scripts =
      post(record("plugin:test|text", text_payload(big), R"({"customProtocolIpcBlocked":true})"));
  ASSERT_EQ(scripts.size(), 1U);
  EXPECT_EQ(scripts[0], callback_script(11, callback_data_expression(big)));
  EXPECT_TRUE(scripts[0].starts_with("window.__BRIDGE_INTERNALS__.runCallback(11, JSON.parse('"));
}

TEST_F(BridgeTest, RawResultsInlineBelowTheRawLimitElseParked) {
  EXPECT_EQ(post(record("plugin:test|bytes", R"({"size":3})")),
            std::vector<std::string>{run_callback(11, "new Uint8Array([0,1,2]).buffer")});
  EXPECT_EQ(
      post(record("plugin:test|bytes", R"({"size":3})", R"({"customProtocolIpcBlocked":true})")),
      std::vector<std::string>{run_callback(11, "[0,1,2]")});

  auto scripts = post(record("plugin:test|bytes", R"({"size":1024})"));
  ASSERT_EQ(scripts.size(), 1U);
  EXPECT_EQ(scripts[0], fetch_parked_script(11, 0));
  auto fetched = pending_->take("main", 0);
  ASSERT_TRUE(fetched.has_value());
  EXPECT_EQ(std::get<BytesAnswer>(*fetched).bytes.size(), 1024U);
}

TEST_F(BridgeTest, ChannelFetchRejectsABadIdHeader) {
  for (const char* options : {R"(null)", R"({"headers":{"Bridge-Channel-Id":"-1"}})",
                              R"({"headers":{"Bridge-Channel-Id":"4294967296"}})",
                              R"({"headers":{"Bridge-Channel-Id":"1\u0001"}})"}) {
    EXPECT_EQ(post(record(kChannelFetchCommand, "null", options)),
              std::vector<std::string>{run_callback(22, R"("missing channel id header")")})
        << options;
  }
}

TEST(PendingPayloads, IdsWrapAndSkipParkedOnesPerWebView) {
  PendingPayloads pending;
  pending.set_next_id_for_testing("main", 0xFFFFFFFFU);
  EXPECT_EQ(pending.park("main", JsonAnswer{"1"}), 0xFFFFFFFFU);
  EXPECT_EQ(pending.park("main", JsonAnswer{"2"}), 0U);
  pending.set_next_id_for_testing("main", 0xFFFFFFFFU);
  // 0xFFFFFFFF and 0 are taken: the counter wraps past both.
  EXPECT_EQ(pending.park("main", JsonAnswer{"3"}), 1U);
  // Another web view has its own ids and its own payloads.
  EXPECT_EQ(pending.park("other", JsonAnswer{"4"}), 0U);
  EXPECT_EQ(pending.take("other", 0xFFFFFFFFU), std::nullopt);
  auto taken = pending.take("main", 0);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(std::get<JsonAnswer>(*taken).json, "2");
  pending.discard("main");
  EXPECT_EQ(pending.take("main", 1), std::nullopt);
  EXPECT_TRUE(pending.take("other", 0).has_value());
}

TEST(CallbackScript, DataExpressionAroundTheJsonParseThreshold) {
  // 10,240 bytes: inserted as it is.
  const std::string at = json_array_of_size(kJsonParseThreshold);
  EXPECT_EQ(callback_data_expression(at), at);
  // 10,241 bytes starting with "[": JSON.parse of a single-quoted literal.
  const std::string above = json_array_of_size(kJsonParseThreshold + 1);
  EXPECT_EQ(callback_data_expression(above), "JSON.parse('" + above + "')");
  // A 20,000-byte JSON string is not an object or array: inserted as it is.
  const std::string string_result = "\"" + std::string(19'998, 'y') + "\"";
  EXPECT_EQ(callback_data_expression(string_result), string_result);
}

TEST(CallbackScript, BackslashesAndSingleQuotesAreEscapedForTheLiteral) {
  const std::string json =
      R"({"a":"it's \"q\" \\ done","pad":")" + std::string(kJsonParseThreshold, 'p') + "\"}";
  const std::string expression = callback_data_expression(json);
  std::string expected = "JSON.parse('";
  for (char c : json) {
    if (c == '\\' || c == '\'') expected.push_back('\\');
    expected.push_back(c);
  }
  expected += "')";
  EXPECT_EQ(expression, expected);
  EXPECT_NE(expression.find(R"(it\'s \\"q\\" \\\\ done)"), std::string::npos);
}

TEST(CallbackScript, ExpressionAtTheScriptStringLimitFallsBackToTheLiteral) {
  // The real limit is 2^30 - 2 bytes; the same rule at a small limit. The expression adds 14
  // bytes ("JSON.parse('" and "')") plus one per escaped character.
  const std::string json = json_array_of_size(kJsonParseThreshold + 1);
  const std::size_t expression_size = json.size() + 14;
  EXPECT_EQ(callback_data_expression(json, expression_size), json);
  EXPECT_EQ(callback_data_expression(json, expression_size + 1), "JSON.parse('" + json + "')");
  const std::string quoted = "[\"'" + std::string(kJsonParseThreshold, 'q') + "'\"]";
  EXPECT_EQ(callback_data_expression(quoted, quoted.size() + 14 + 2), quoted);
  EXPECT_NE(callback_data_expression(quoted, quoted.size() + 14 + 3), quoted);
}

// The embedding is written eight bytes at a time: quotes and backslashes at every offset of a
// word, in runs, next to UTF-8 bytes (high bit set) and in the tail must all be escaped exactly
// as the byte-by-byte rule says.
TEST(CallbackScript, EscapingMatchesTheByteRuleAtEveryWordOffset) {
  const std::string pad(kJsonParseThreshold, 'p');
  const std::vector<std::string> middles = {
      "'",
      "\\",
      "''''''''",
      "\\\\\\\\\\\\\\\\",
      "a'b\\c'd\\",
      "\xc3\xa9'\xe2\x82\xac\\",
      "\x7f\x80'\xff",
      "&'(\\[]",
      "plain text",
  };
  for (const std::string& middle : middles) {
    for (std::size_t offset = 0; offset < 9; ++offset) {
      const std::string json = "[\"" + std::string(offset, 'x') + middle + pad + middle + "\"]";
      std::string expected = "JSON.parse('";
      for (char c : json) {
        if (c == '\\' || c == '\'') expected.push_back('\\');
        expected.push_back(c);
      }
      expected += "')";
      EXPECT_EQ(callback_data_expression(json), expected) << "offset " << offset;
    }
  }
}

TEST(CallbackScript, BytesAreWrittenAsAnArrayOfNumbers) {
  std::vector<std::uint8_t> every;
  std::string expected = "[";
  for (unsigned v = 0; v < 256; ++v) {
    every.push_back(static_cast<std::uint8_t>(v));
    expected += (v == 0 ? "" : ",") + std::to_string(v);
  }
  expected += "]";
  EXPECT_EQ(bytes_as_json_array(every), expected);
  EXPECT_EQ(bytes_as_json_array({}), "[]");
  // One-digit, two-digit and three-digit values last, where the writer has no room to spare.
  for (std::uint8_t last : {std::uint8_t{7}, std::uint8_t{42}, std::uint8_t{255}}) {
    const std::vector<std::uint8_t> bytes = {200, last};
    EXPECT_EQ(bytes_as_json_array(bytes), "[200," + std::to_string(last) + "]");
  }
}

}  // namespace
}  // namespace vellico::bridge::test
