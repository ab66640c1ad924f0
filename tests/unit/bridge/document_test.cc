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

// Answers for one document are one call with one argument, [id, callback, data, ...], which the
// page function tests against its document; each data expression is kept as it was written.
TEST(DocumentGuard, AnswersForADocumentAreOneCallThatTestsTheDocument) {
  constexpr std::string_view kHead = "window.__BRIDGE_INTERNALS__.runCallbacksInDocument([";
  const std::string large_json = "[" + std::string(kJsonParseThreshold, ' ') + "]";
  const std::string large = callback_data_expression(large_json);
  const struct {
    std::string document;
    std::vector<CallbackAnswer> answers;
    std::string expected;  // between the head and the closing "])"
  } kCases[] = {
      {"d1", {{7, R"j({"a":[1,2],"b":"x)"})j"}}, R"j("d1",7,{"a":[1,2],"b":"x)"})j"},
      {"d1",
       {{4294967295U, "null"}, {0, "[0,255]"}, {3, large}},
       "\"d1\",4294967295,null,0,[0,255],3,JSON.parse('" + large_json + "')"},
      // The id comes from the page and cannot end its literal.
      {"\"]);alert(1);//", {{1, "2"}}, R"j("\"]);alert(1);//",1,2)j"},
      {"d1", {}, "\"d1\""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(document_callbacks_script(c.document, c.answers),
              std::string(kHead) + c.expected + "])");
  }
}

// A bound page hands its answers on as answers for its document; one for another document is
// dropped like a script for it.
TEST(DocumentGuard, ABoundPageSendsAnswersForItsDocumentOnly) {
  auto page = std::make_shared<testing::RecordingPage>();
  const auto bound = document_sink(page, "d1");
  bound->run_callback(1, "true");
  bound->run_callback_in_document("d2", 2, "false");
  bound->run_callback_in_document("", 3, "null");
  const CallbackAnswer first{1, "true"};
  const CallbackAnswer third{3, "null"};
  EXPECT_EQ(page->take(), (std::vector<std::string>{document_callbacks_script("d1", {&first, 1}),
                                                    document_callbacks_script("d1", {&third, 1})}));
  // An unbound page writes the callback script.
  page->run_callback(4, "[1]");
  EXPECT_EQ(page->take(), std::vector<std::string>{callback_script(4, "[1]")});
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
