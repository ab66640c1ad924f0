/*
 * Tests a channel that carries one value from a sender to a receiver, which either blocks in wait
 * or hands over a continuation with then. Destroying the sender without sending completes the
 * receiver with an error, so a waiter is not left hanging.
 */
#include "runtime/oneshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace vellico::runtime {
namespace {

TEST(OneShot, WaitReceivesTheValueSentFromAnotherThread) {
  // A move-only type, so the channel has to move the value through instead of copying it.
  auto [sender, receiver] = make_oneshot<std::unique_ptr<int>>();
  std::thread producer([s = std::move(sender)]() mutable { s.send(std::make_unique<int>(7)); });
  auto value = receiver.wait();
  producer.join();
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(**value, 7);
}

TEST(OneShot, OnlyTheFirstSendCounts) {
  auto [sender, receiver] = make_oneshot<int>();
  EXPECT_TRUE(sender.send(1));
  EXPECT_FALSE(sender.send(2));
  EXPECT_EQ(receiver.wait().value(), 1);
}

TEST(OneShot, DroppedSenderAbandons) {
  auto [sender, receiver] = make_oneshot<int>();
  { auto gone = std::move(sender); }
  EXPECT_FALSE(receiver.wait().has_value());
}

TEST(OneShot, ContinuationRunsOnceWhetherAttachedBeforeOrAfter) {
  int seen = 0;
  {
    auto [sender, receiver] = make_oneshot<int>();
    std::move(receiver).then([&](std::expected<int, Abandoned> v) { seen += v.value(); });
    EXPECT_EQ(seen, 0);
    // The continuation has already run when send returns.
    sender.send(5);
    EXPECT_EQ(seen, 5);
  }
  {
    auto [sender, receiver] = make_oneshot<int>();
    sender.send(10);
    // With the value already there, then runs the continuation before returning: 5 + 10 = 15.
    std::move(receiver).then([&](std::expected<int, Abandoned> v) { seen += v.value(); });
    EXPECT_EQ(seen, 15);
  }
  {
    bool abandoned = false;
    auto [sender, receiver] = make_oneshot<int>();
    std::move(receiver).then([&](std::expected<int, Abandoned> v) { abandoned = !v; });
    { auto gone = std::move(sender); }
    EXPECT_TRUE(abandoned);
  }
}

}  // namespace
}  // namespace vellico::runtime
