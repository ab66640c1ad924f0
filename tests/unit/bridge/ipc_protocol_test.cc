// The custom-protocol transport: every parse step in order, the body read only after the key
// compare and the authorization, and the HTTP answers.
#include <gtest/gtest.h>

#include "tests/unit/bridge/bridge_fixture.h"

namespace vellico::bridge::test {
namespace {

// One way to spoil a good request, with the message expected for it.
struct ParseCase {
  // Becomes part of the test's name, so it must be unique in the table and made of characters
  // GoogleTest accepts there.
  const char* name;
  // Headers to set (replacing) or, with a null value, remove.
  std::vector<std::pair<std::string, const char*>> changes;
  const char* message;
};

// Copies the entries of a good request that the case does not mention, then appends the case's own
// values. A header with a null value is therefore left out, and a header with a value is replaced
// and not doubled.
FakeIpcRequest with_changes(const ParseCase& c) {
  FakeIpcRequest request = ipc_request("plugin:test|echo");
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [name, value] : request.headers_.entries()) {
    bool changed = false;
    // This compares names exactly, while the parser ignores case. A row has to spell a name as
    // ipc_request() does, or the original header would stay beside the new one.
    for (const auto& [cname, cvalue] : c.changes) changed = changed || cname == name;
    if (!changed) entries.emplace_back(name, value);
  }
  for (const auto& [name, value] : c.changes) {
    if (value != nullptr) entries.emplace_back(name, value);
  }
  request.headers_ = Headers(std::move(entries));
  // None of these requests may get as far as the body; the test checks the read count as well.
  request.body_readable = false;
  return request;
}

// Each case breaks one or more headers of an otherwise good request; the message is that of
// the first failing step.
const ParseCase kParseCases[] = {
    {"NoKey", {{"Bridge-Invoke-Key", nullptr}}, "missing Bridge-Invoke-Key header"},
    {"KeyControlByte",
     {{"Bridge-Invoke-Key", "abc\x01"}},
     "Bridge invoke key header value must be a string"},
    {"KeyNonAscii",
     {{"Bridge-Invoke-Key", "cl\xC3\xA9"}},
     "Bridge invoke key header value must be a string"},
    {"NoOrigin", {{"Origin", nullptr}}, "missing Origin header"},
    {"OriginNonAscii",
     {{"Origin", "https://caf\xC3\xA9.test"}},
     "Origin header value must be a string"},
    {"OriginRelative", {{"Origin", "/index.html"}}, "Origin header is not a valid URL"},
    {"OriginBadHost", {{"Origin", "https://a b/"}}, "Origin header is not a valid URL"},
    {"NoCallback", {{"Bridge-Callback", nullptr}}, "missing Bridge-Callback header"},
    {"CallbackDel",
     {{"Bridge-Callback", "4\x7F"}},
     "Bridge callback header value must be a string"},
    {"CallbackNegative",
     {{"Bridge-Callback", "-1"}},
     "Bridge callback header value must be a numeric string"},
    {"Callback2Pow32",
     {{"Bridge-Callback", "4294967296"}},
     "Bridge callback header value must be a numeric string"},
    {"CallbackSuffix",
     {{"Bridge-Callback", "4x"}},
     "Bridge callback header value must be a numeric string"},
    {"CallbackEmpty",
     {{"Bridge-Callback", ""}},
     "Bridge callback header value must be a numeric string"},
    {"CallbackPlusOnly",
     {{"Bridge-Callback", "+"}},
     "Bridge callback header value must be a numeric string"},
    {"CallbackSpace",
     {{"Bridge-Callback", " 4"}},
     "Bridge callback header value must be a numeric string"},
    {"NoError", {{"Bridge-Error", nullptr}}, "missing Bridge-Error header"},
    {"ErrorTab", {{"Bridge-Error", "\x02"}}, "Bridge error header value must be a string"},
    {"ErrorTwoPlus",
     {{"Bridge-Error", "++1"}},
     "Bridge error header value must be a numeric string"},
    {"ContentTypeHtml",
     {{"Content-Type", "text/html"}},
     "content type text/html is not implemented"},
    {"ContentTypeGarbage", {{"Content-Type", "garbage"}}, "unknown content type"},
    // Order: the content type parses before the key is looked at, but "not implemented" is
    // decided only after every header.
    {"GarbageTypeBeforeKey",
     {{"Content-Type", "nonsense"}, {"Bridge-Invoke-Key", nullptr}},
     "unknown content type"},
    {"KeyBeforeNotImplemented",
     {{"Content-Type", "text/html"}, {"Bridge-Invoke-Key", nullptr}},
     "missing Bridge-Invoke-Key header"},
    {"KeyBeforeOrigin",
     {{"Origin", nullptr}, {"Bridge-Invoke-Key", nullptr}},
     "missing Bridge-Invoke-Key header"},
    {"OriginBeforeCallback",
     {{"Origin", nullptr}, {"Bridge-Callback", nullptr}},
     "missing Origin header"},
    {"CallbackBeforeError",
     {{"Bridge-Error", "x"}, {"Bridge-Callback", "y"}},
     "Bridge callback header value must be a numeric string"},
    {"ErrorBeforeContentType",
     {{"Bridge-Error", "x"}, {"Content-Type", "text/html"}},
     "Bridge error header value must be a numeric string"},
    // A wrong key does not matter while the headers do not parse.
    {"ParseBeforeKeyCompare",
     {{"Bridge-Invoke-Key", "wrong"}, {"Origin", nullptr}},
     "missing Origin header"},
};

class IpcParseTest : public BridgeTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(IpcParseTest, AnswersTheFirstFailingStep) {
  FakeIpcRequest request = with_changes(GetParam());
  auto response = send(request);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 500);
  EXPECT_EQ(response->header("Content-Type"), "text/plain");
  // The header is absent because no command was reached. A command's own failure looks different:
  // status 200 with "Bridge-Response: error".
  EXPECT_EQ(response->header("Bridge-Response"), std::nullopt);
  // Without this header a browser would not let a page of another origin read the message.
  EXPECT_EQ(response->header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(response->body_view(), GetParam().message);
  // Parsing comes before authorization and before the body, so a malformed request costs neither.
  EXPECT_EQ(authority_->calls, 0);
  EXPECT_EQ(request.body_reads, 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, IpcParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The largest value is 4294967295. One more must give no value instead of wrapping to 0, since a
// wrapped id would name a different callback.
TEST(ParseU32, AcceptsOptionalPlusAndTheWholeRange) {
  EXPECT_EQ(parse_u32("+42"), 42U);
  EXPECT_EQ(parse_u32("0"), 0U);
  EXPECT_EQ(parse_u32("0007"), 7U);
  EXPECT_EQ(parse_u32("4294967295"), 4294967295U);
  EXPECT_EQ(parse_u32("+4294967295"), 4294967295U);
  // Nothing may surround the digits: spaces, a second sign, a suffix and a hex prefix each make
  // the whole text invalid.
  for (const char* bad :
       {"-1", "4294967296", "99999999999999999999", "4x", "", "+", "+-1", "1 ", "0x10"}) {
    EXPECT_EQ(parse_u32(bad), std::nullopt) << bad;
  }
}

TEST_F(BridgeTest, HeadCarriesTheDecodedCommandAndCallbackIds) {
  // The names are written in mixed case on purpose, as header lookup must not depend on case.
  const Headers headers({{"bridge-callback", "+42"},
                         {"BRIDGE-ERROR", "4294967295"},
                         {"bridge-invoke-key", "k"},
                         {"origin", "https://app.test/a?b#c"}});
  // "%3A" is ":" and "%7C" is "|", so the path decodes to "plugin:app|version" once the leading
  // slash is gone.
  auto parsed = parse_ipc_head("/plugin%3Aapp%7Cversion", headers);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->head.command, "plugin:app|version");
  EXPECT_EQ(parsed->head.callback, 42U);
  EXPECT_EQ(parsed->head.error, 4294967295U);
  // The origin header is parsed as a full URL, and its path, query and fragment are kept.
  EXPECT_EQ(parsed->head.origin.href(), "https://app.test/a?b#c");
  // No Content-Type: the body is raw bytes.
  EXPECT_EQ(parsed->encoding, BodyEncoding::kRaw);

  // Only one leading "/" goes; bytes that are not UTF-8 become U+FFFD.
  parsed = parse_ipc_head("//a%FFb", headers);
  ASSERT_TRUE(parsed.has_value());
  // The literal is split because "b" is a hex digit: written together, the compiler would read it
  // as part of the escape before it.
  EXPECT_EQ(parsed->head.command,
            "/a\xEF\xBF\xBD"
            "b");
}

TEST_F(BridgeTest, ContentTypeSelectsTheBodyEncoding) {
  struct Case {
    const char* content_type;
    BodyEncoding encoding;
  };
  // The type is matched without regard to case and its parameters are ignored. The last row shows
  // that a value with non-ASCII bytes falls back to raw, whereas a plain "text/html" is refused as
  // not implemented.
  for (const Case& c : {Case{"application/json", BodyEncoding::kJson},
                        Case{"Application/JSON; charset=utf-8", BodyEncoding::kJson},
                        Case{"application/octet-stream", BodyEncoding::kRaw},
                        // A value that is not plain text is not parsed at all.
                        Case{"text/html\xC3\xA9", BodyEncoding::kRaw}}) {
    Headers headers = ipc_request("x").headers_;
    // The case's own type goes in first and the one from the fixture is filtered out below, so the
    // parser sees exactly one Content-Type.
    std::vector<std::pair<std::string, std::string>> entries{{"Content-Type", c.content_type}};
    for (const auto& e : headers.entries()) {
      if (e.first != "Content-Type") entries.push_back(e);
    }
    auto parsed = parse_ipc_head("/x", Headers(std::move(entries)));
    ASSERT_TRUE(parsed.has_value()) << c.content_type << ": " << parsed.error();
    EXPECT_EQ(parsed->encoding, c.encoding) << c.content_type;
  }
}

TEST_F(BridgeTest, JsonResultIsAnsweredOkWithItsText) {
  FakeIpcRequest request = ipc_request("plugin:test|echo", R"({"a":[1,2]})");
  auto response = send(request);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->header("Content-Type"), "application/json");
  EXPECT_EQ(response->header("Bridge-Response"), "ok");
  // Browsers hide response headers like this one from cross-origin scripts unless they are listed
  // here. Without it the page could not tell "ok" from "error".
  EXPECT_EQ(response->header("Access-Control-Expose-Headers"), "Bridge-Response");
  EXPECT_EQ(response->body_view(), R"({"a":[1,2]})");
}

// A command without arguments may send no body at all. Empty text is not valid JSON, so it has to
// be turned into an object before parsing.
TEST_F(BridgeTest, EmptyJsonBodyReachesTheCommandAsAnEmptyObject) {
  FakeIpcRequest request = ipc_request("plugin:test|echo", "");
  auto response = send(request);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->body_view(), "{}");
  ASSERT_TRUE(last_.has_value());
  // The body must hold the JSON alternative; std::get throws if it holds raw bytes.
  EXPECT_EQ(std::get<nlohmann::json>(last_->body), nlohmann::json::object());
}

TEST_F(BridgeTest, BodyWithoutContentTypeIsRawBytes) {
  // The length is given explicitly because the data starts with a NUL, which would otherwise end
  // the string at once.
  FakeIpcRequest request = ipc_request("plugin:test|echo", std::string("\x00\x01\xFF", 3));
  request.headers_ = Headers([&] {
    auto entries = request.headers_.entries();
    std::erase_if(entries, [](const auto& e) { return e.first == "Content-Type"; });
    return entries;
  }());
  auto response = send(request);
  ASSERT_TRUE(response.has_value());
  // The command returns the body it was given, so raw bytes in come back as raw bytes out, with
  // the matching content type.
  EXPECT_EQ(response->header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(response->header("Bridge-Response"), "ok");
  EXPECT_EQ(response->body_view(), std::string_view("\x00\x01\xFF", 3));
}

TEST_F(BridgeTest, InvalidJsonBodyGivesTheParserMessage) {
  FakeIpcRequest request = ipc_request("plugin:test|echo", "{nope");
  auto response = send(request);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 500);
  EXPECT_EQ(response->header("Content-Type"), "text/plain");
  // Only a fixed part of the parser's message is checked; the rest carries details such as the
  // position.
  EXPECT_NE(response->body_view().find("parse error"), std::string_view::npos)
      << response->body_view();
  // The command must not have run, as there were no arguments to give it.
  EXPECT_FALSE(last_.has_value());
}

TEST_F(BridgeTest, DeeplyNestedJsonBodyIsABodyParseFailure) {
  // The first body is well-formed and the second never closes its brackets. Both get the depth
  // message, so the limit of 128 takes effect before the missing end is noticed.
  for (std::string body : {std::string(100'000, '[') + std::string(100'000, ']'),
                           R"({"a":)" + std::string(100'000, '[')}) {
    FakeIpcRequest request = ipc_request("plugin:test|echo", std::move(body));
    auto response = send(request);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(response->header("Content-Type"), "text/plain");
    EXPECT_EQ(response->body_view(), "JSON nested deeper than 128 levels");
  }
  EXPECT_FALSE(last_.has_value());
}

TEST_F(BridgeTest, BodyOverTheCapOrOutOfMemoryIsAnswered500) {
  struct Case {
    const char* name;
    // Stands in for the request's body source, so a row can return too many bytes or throw while
    // the body is being read.
    std::function<std::expected<Bytes, std::string>()> read;
    const char* answer;
  };
  // The limit of 268435456 bytes is 256 MiB, and the first row returns 268435457. The second
  // throws std::bad_alloc, which must become an answer and not leave the handler.
  const Case cases[] = {
      {"one byte over the cap", [] { return Bytes(kMaxIpcBodySize + 1); },
       "request body is larger than the limit of 268435456 bytes"},
      {"no memory for the body",
       []() -> std::expected<Bytes, std::string> { throw std::bad_alloc(); },
       "not enough memory to read the request body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeIpcRequest request = ipc_request("plugin:test|echo");
    request.body_source = c.read;
    auto response = send(request);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(response->header("Content-Type"), "text/plain");
    EXPECT_EQ(response->body_view(), c.answer);
  }
  EXPECT_FALSE(last_.has_value());
  // The bridge goes on answering.
  FakeIpcRequest good = ipc_request("plugin:test|echo", R"({"a":1})");
  // Neither failure may leave the dispatcher in a state that affects the next request.
  auto response = send(good);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 200);
}

TEST_F(BridgeTest, CommandErrorIsAnsweredWithBridgeResponseError) {
  FakeIpcRequest request = ipc_request("plugin:test|fail");
  auto response = send(request);
  ASSERT_TRUE(response.has_value());
  // The transport worked and the command gave an answer, so the status stays 200. Only the
  // Bridge-Response header marks the failure, and the body is the error as JSON.
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->header("Content-Type"), "application/json");
  EXPECT_EQ(response->header("Bridge-Response"), "error");
  EXPECT_EQ(response->body_view(), R"("it failed")");
}

TEST_F(BridgeTest, WrongKeyIsDroppedUnansweredWithoutReadingTheBody) {
  FakeIpcRequest request = ipc_request("plugin:test|echo");
  request.headers_ = Headers([&] {
    auto entries = request.headers_.entries();
    for (auto& e : entries) {
      if (e.first == "Bridge-Invoke-Key") e.second = "not-the-key";
    }
    return entries;
  }());
  request.body_readable = false;
  // No value means that the request was never answered, unlike a header fault, which gets a 500.
  EXPECT_EQ(send(request), std::nullopt);
  EXPECT_EQ(request.body_reads, 0);
  EXPECT_EQ(authority_->calls, 0);
  // The diagnostic has the same form as on the message channel: the expected key is redacted and
  // the received one is shown.
  EXPECT_EQ(diagnostics_,
            std::vector<std::string>{
                "__BRIDGE_INVOKE_KEY__ expected <redacted> but received not-the-key"});
  // The drop must not be answered through the page's scripts either.
  EXPECT_TRUE(scripts().empty());
}

TEST_F(BridgeTest, RefusedRequestIsAnsweredWithoutReadingTheBody) {
  authority_->refused = {"plugin:dialog|message"};
  FakeIpcRequest request = ipc_request("plugin:dialog|message");
  request.body_readable = false;
  auto response = send(request);
  ASSERT_TRUE(response.has_value());
  // A refusal takes the form of a command error, with the same text as on the message channel, so
  // a page handles both transports alike.
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->header("Bridge-Response"), "error");
  EXPECT_EQ(response->body_view(), R"("Command plugin:dialog|message not allowed by ACL")");
  // Authorization needs only the headers and the path, so a refused body is never read into
  // memory.
  EXPECT_EQ(request.body_reads, 0);
}

TEST_F(BridgeTest, ChannelFetchNeverReadsTheBody) {
  // Being in the refused set must not stop the fetch, just as on the message channel.
  authority_->refused = {std::string(kChannelFetchCommand)};
  on_ui([] {});
  // The payload is parked for the web view "main", and the id returned here is the one the page
  // sends back in the header.
  const auto id = pending_->park("main", JsonAnswer{R"({"big":true})"});
  // The body is not valid JSON, so any attempt to read and parse it would spoil the expected
  // answer.
  FakeIpcRequest request = ipc_request(kChannelFetchCommand, "not json at all");
  request.headers_.add("Bridge-Channel-Id", std::to_string(id));
  request.body_readable = false;
  auto response = send(request);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->header("Bridge-Response"), "ok");
  EXPECT_EQ(response->body_view(), R"({"big":true})");
  EXPECT_EQ(request.body_reads, 0);
}

TEST_F(BridgeTest, MethodsAndAMissingWebView) {
  // Browsers send OPTIONS as a preflight before a cross-origin request with custom headers. It is
  // answered from the method alone, with no content type and an empty body.
  FakeIpcRequest options = ipc_request("plugin:test|echo");
  options.method_ = "OPTIONS";
  options.body_readable = false;
  auto response = send(options);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->header("Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(response->header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(response->header("Content-Type"), std::nullopt);
  EXPECT_EQ(response->body_view(), "");

  FakeIpcRequest get = ipc_request("plugin:test|echo");
  get.method_ = "GET";
  get.body_readable = false;
  response = send(get);
  ASSERT_TRUE(response.has_value());
  // Other methods are turned away before the body is touched, although the rest of the request is
  // good.
  EXPECT_EQ(response->status, 405);
  EXPECT_EQ(response->header("Content-Type"), "text/plain");
  EXPECT_EQ(response->body_view(), "only POST and OPTIONS are allowed");

  FakeIpcRequest orphan = ipc_request("plugin:test|echo");
  orphan.body_readable = false;
  std::optional<HttpResponse> gone;
  // Called directly and not through send(), so that a null can be passed in place of the web view.
  // The request must still be answered, or the page would wait for a reply that never comes.
  handle_ipc_request(*dispatcher_, orphan, nullptr, [&](HttpResponse r) { gone = std::move(r); });
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(gone->status, 500);
  EXPECT_EQ(gone->body_view(), "failed to acquire webview reference");
}

}  // namespace
}  // namespace vellico::bridge::test
