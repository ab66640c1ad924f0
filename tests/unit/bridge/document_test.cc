// Scripts for one document of a web view: a request binds its caller to the document it names,
// and what the host sends that document runs only while the web view still shows it.
#include <gtest/gtest.h>

#include "bridge/callback_script.h"
#include "bridge/pending_payloads.h"
#include "bridge/types.h"
#include "tests/support/recording_page.h"

namespace vellico::bridge {
namespace {

TEST(DocumentGuard, TheIdIsAJsonStringAndTheScriptIsClosedOnItsOwnLine) {
  EXPECT_EQ(PageSink::document_guarded("abc", "f() // done"),
            "if (window.__BRIDGE_INTERNALS__?.documentId === \"abc\") {\nf() // done\n}\n");
  // An id cannot end the literal and run code of its own.
  const std::string guarded = PageSink::document_guarded("\") { alert(1); } if (\"", "f()");
  EXPECT_NE(guarded.find(R"("\") { alert(1); } if (\"")"), std::string::npos) << guarded;
}

// A callback script for one document is one call with one argument, [id, callback, data], which
// the page function tests against its document; the data expression is kept as it was.
TEST(DocumentGuard, ACallbackScriptBecomesOneCallThatTestsTheDocument) {
  constexpr std::string_view kHead = "window.__BRIDGE_INTERNALS__.runCallbackInDocument([";
  const struct {
    std::string script;
    std::string expected;  // between the head and the closing "])"
  } kCases[] = {
      {json_callback_script(7, R"j({"a":[1,2],"b":"x)"})j"), R"j("d1",7,{"a":[1,2],"b":"x)"})j"},
      {json_callback_script(4294967295U, "null"), "\"d1\",4294967295,null"},
      {bytes_callback_script(3, std::vector<std::uint8_t>{0, 255}), "\"d1\",3,[0,255]"},
      {callback_script(9, "{ end: true, index: 3 }"), "\"d1\",9,{ end: true, index: 3 }"},
      {json_callback_script(5, "[" + std::string(kJsonParseThreshold, ' ') + "]"),
       "\"d1\",5,JSON.parse('[" + std::string(kJsonParseThreshold, ' ') + "]')"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PageSink::document_guarded("d1", c.script), std::string(kHead) + c.expected + "])")
        << c.script;
  }
  // The id cannot end its literal.
  EXPECT_EQ(PageSink::document_guarded("\"]);alert(1);//", json_callback_script(1, "2")),
            std::string(kHead) + R"j("\"]);alert(1);//",1,2)j" + "])");
  // Anything else keeps the test around it, including scripts that only look alike.
  for (const std::string& script :
       {std::string("f()"), fetch_parked_script(1, 2),
        std::string("window.__BRIDGE_INTERNALS__.runCallback(x, 1)"),
        std::string("window.__BRIDGE_INTERNALS__.runCallback(12)"),
        std::string("window.__BRIDGE_INTERNALS__.runCallback(, 1)"),
        std::string("window.__BRIDGE_INTERNALS__.runCallback(1, 2);")}) {
    EXPECT_TRUE(PageSink::document_guarded("d1", script).starts_with("if (")) << script;
  }
}

TEST(DocumentGuard, ARequestBindsItsCallerToTheDocumentItNames) {
  auto page = std::make_shared<testing::RecordingPage>();
  const Caller webview{.window_label = "main", .webview_label = "main", .page = page};

  using Entries = std::vector<std::pair<std::string, std::string>>;
  const Caller bound = with_document(webview, Headers(Entries{{"bridge-document", "d1"}}));
  EXPECT_EQ(bound.document_id, "d1");
  bound.page->evaluate_script("answer()");
  // A script made for another document is not even queued; one for no document in particular
  // is tested for this one.
  bound.page->evaluate_in_document("d2", "other()");
  bound.page->evaluate_in_document("", "plain()");
  EXPECT_EQ(page->take(), (std::vector<std::string>{PageSink::document_guarded("d1", "answer()"),
                                                    PageSink::document_guarded("d1", "plain()")}));

  // Without a usable header the caller stays the web view's, as before documents had ids.
  for (const Headers& headers :
       {Headers(), Headers(Entries{{"Bridge-Document", ""}}),
        Headers(Entries{{"Bridge-Document", std::string(kMaxDocumentIdLength + 1, 'a')}})}) {
    const Caller unbound = with_document(webview, headers);
    EXPECT_TRUE(unbound.document_id.empty());
    EXPECT_EQ(unbound.page, page);
  }
}

TEST(DocumentGuard, AParkedPayloadIsTakenOnlyByItsDocument) {
  PendingPayloads pending;
  const auto id = pending.park("main", JsonAnswer{"[1]"}, "d1");
  EXPECT_EQ(pending.take("main", id, "d2"), std::nullopt);
  EXPECT_EQ(pending.take("main", id), std::nullopt);
  EXPECT_TRUE(pending.take("main", id, "d1").has_value());
  EXPECT_EQ(pending.take("main", id, "d1"), std::nullopt);
}

}  // namespace
}  // namespace vellico::bridge
