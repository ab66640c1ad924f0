// The responder answers once whatever the number of threads racing to answer, and the
// resolver's three ways of answering.
#include "bridge/responder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vellico::bridge {
namespace {

TEST(Responder, ConcurrentResolveAndRejectAnswerExactlyOnce) {
  // A single round may happen to run the threads one after another; repeating gives the race many
  // chances to show.
  constexpr int kRounds = 200;
  constexpr int kThreads = 8;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> deliveries{0};
    // Counts winning rejects only, as resolve() gives the test no result here. It therefore ends
    // at 0 when a resolve came first, and at 1 otherwise.
    std::atomic<int> wins{0};
    Responder responder([&](Response) { deliveries.fetch_add(1); });
    Resolver resolver(responder);
    // Holds the threads back until all are created, so they answer at nearly the same moment.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        // Even threads resolve and odd ones reject, four of each, through a resolver and a
        // responder that must share one answered state.
        if (t % 2 == 0) {
          resolver.resolve(nlohmann::json{{"t", t}});
        } else if (responder.respond(error_message("no"))) {
          wins.fetch_add(1);
        }
      });
    }
    go.store(true);
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(deliveries.load(), 1) << "round " << round;
    ASSERT_LE(wins.load(), 1);
    ASSERT_TRUE(responder.answered());
  }
}

TEST(Responder, DroppedUnansweredDeliversNothing) {
  bool delivered = false;
  {
    // The inner scope destroys the responder before the check.
    Responder responder([&](Response) { delivered = true; });
  }
  EXPECT_FALSE(delivered);
}

TEST(Resolver, JsonTextIsSentAsItStandsAndBytesAreMoved) {
  std::optional<Response> got;
  Resolver(Responder([&](Response r) {
    got = std::move(r);
  })).resolve_json_text("{ \"spaced\" : 1 }");
  ASSERT_TRUE(got.has_value());
  // The odd spacing would be lost if the text were parsed and written out again.
  EXPECT_EQ(std::get<JsonAnswer>(*got).json, "{ \"spaced\" : 1 }");

  Bytes bytes(4096, 7);
  // Taken before the move, as `bytes` no longer owns the buffer afterwards.
  const auto* data = bytes.data();
  got.reset();
  Resolver(Responder([&](Response r) { got = std::move(r); })).resolve_bytes(std::move(bytes));
  ASSERT_TRUE(got.has_value());
  // The same buffer arrives: nothing was copied on the way.
  EXPECT_EQ(std::get<BytesAnswer>(*got).bytes.data(), data);
}

TEST(Resolver, ValueThatCannotBeSerializedRejectsWithTheMessage) {
  std::optional<Response> got;
  // The byte FF can't occur in UTF-8, so the JSON library throws when it serializes the string;
  // the caller must get that as a rejection, not as an exception.
  Resolver(Responder([&](Response r) { got = std::move(r); })).resolve(nlohmann::json("bad \xFF"));
  ASSERT_TRUE(got.has_value());
  const auto* error = std::get_if<ErrorAnswer>(&*got);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(nlohmann::json::parse(error->json).get<std::string>().find("invalid UTF-8"),
            std::string::npos);
}

TEST(Resolver, RejectMessagesAreJsonStrings) {
  std::optional<Response> got;
  Resolver(Responder([&](Response r) { got = std::move(r); })).reject("url \xFF \"q\"");
  ASSERT_TRUE(got.has_value());
  // Unlike resolve(), reject() replaces the bad byte with U+FFFD (EF BF BD), so the message still
  // gets through. The quotes inside it are escaped.
  EXPECT_EQ(std::get<ErrorAnswer>(*got).json, "\"url \xEF\xBF\xBD \\\"q\\\"\"");
  got.reset();
  Resolver(Responder([&](Response r) {
    got = std::move(r);
  })).reject_value(nlohmann::json{{"code", 3}});
  // A structured error is sent as JSON of its own, not wrapped in a string.
  EXPECT_EQ(std::get<ErrorAnswer>(*got).json, R"({"code":3})");
}

}  // namespace
}  // namespace vellico::bridge
