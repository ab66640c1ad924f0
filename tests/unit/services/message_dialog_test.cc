// The host side of message dialogs: the blocking show from a worker thread over the fake
// platform, and its accept rule.
#include "services/dialog/message_dialog.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/support/fake_platform.h"

namespace vellico::services {
namespace {

using platform::MessageButtons;
using platform::MessageButtonSet;
using platform::MessageDialogRequest;
using platform::MessageDialogResult;
using Answer = MessageDialogResult::Answer;

// message_accepted needs both the buttons and the result, because a custom answer means nothing
// without its set. Ok and Yes count as they stand, while a Custom answer counts when its caption
// is the set's accept caption. For the prompt that is the first one, so "Update now" is accepted
// and "Later" is not.
TEST(MessageAccepted, AcceptsOkYesAndTheSetsAcceptCaption) {
  const MessageButtons ok{.set = MessageButtonSet::Ok};
  const MessageButtons yes_no{.set = MessageButtonSet::YesNo};
  const MessageButtons ok_custom{.set = MessageButtonSet::OkCustom, .captions = {"Ok"}};
  const MessageButtons prompt{.set = MessageButtonSet::OkCancelCustom,
                              .captions = {"Update now", "Later"}};
  const MessageButtons three{.set = MessageButtonSet::YesNoCancelCustom,
                             .captions = {"Save", "Discard", "Back"}};
  // Custom answers carry the text of the pressed button, and that text is compared exactly: for
  // the plain Ok set "Ok" is accepted but "OK" is not.
  const auto custom = [](std::string caption) {
    return MessageDialogResult{.answer = Answer::Custom, .caption = std::move(caption)};
  };
  const struct {
    const char* name;
    const MessageButtons& buttons;
    MessageDialogResult result;
    bool accepted;
  } cases[] = {
      {"Ok", ok, {.answer = Answer::Ok}, true},
      {"Yes", yes_no, {.answer = Answer::Yes}, true},
      {"No", yes_no, {.answer = Answer::No}, false},
      {"Cancel", ok, {.answer = Answer::Cancel}, false},
      {"OkCustom captioned Ok", ok_custom, custom("Ok"), true},
      {"accept caption", prompt, custom("Update now"), true},
      {"decline caption", prompt, custom("Later"), false},
      {"Escape on the prompt", prompt, {.answer = Answer::Cancel}, false},
      {"yes caption", three, custom("Save"), true},
      {"no caption", three, custom("Discard"), false},
      {"cancel caption", three, custom("Back"), false},
      {"caption of a standard set: Ok", ok, custom("Ok"), true},
      {"caption of a standard set: other", ok, custom("OK"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_accepted(c.buttons, c.result), c.accepted) << c.name;
  }
}

// The loop runs on its own thread, so the test body can watch a blocked worker and still post to
// the UI thread.
class BlockingShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = std::thread([this] { host_.run([] {}); });
  }
  // The quit must come before the join, because the join waits for run to return.
  void TearDown() override {
    host_.quit(0);
    loop_.join();
  }

  testing::FakeHost host_;
  std::thread loop_;
};

TEST_F(BlockingShowTest, AWorkerWaitsForTheAnswerGivenOnTheUiThread) {
  const MessageButtons prompt{.set = MessageButtonSet::OkCancelCustom,
                              .captions = {"Update now", "Later"}};
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accept" : "decline");
    // launch::async forces a separate thread. A deferred call would start only at get, and
    // wait_for would report deferred instead of timeout.
    auto shown = std::async(std::launch::async, [&] {
      return show_message_blocking(
          host_, {.title = "Update", .message = "Version 2 is ready", .buttons = prompt});
    });
    auto& dialogs = host_.fake_dialogs();
    // The fake keeps the requests of earlier rounds: the first round waits for one message and
    // reads index 0, the second waits for two and reads index 1.
    const std::size_t index = accept ? 0 : 1;
    ASSERT_TRUE(dialogs.wait_for_messages(index + 1));
    // Still waiting: nothing has answered.
    EXPECT_EQ(shown.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    const auto request = dialogs.messages()[index];
    EXPECT_EQ(request.title, "Update");
    EXPECT_EQ(request.message, "Version 2 is ready");
    EXPECT_EQ(request.buttons, prompt);
    EXPECT_FALSE(request.owner.has_value());

    const MessageDialogResult answer{.answer = Answer::Custom,
                                     .caption = accept ? "Update now" : "Later"};
    // The answer is copied into the task and given on the loop thread, and get below returns once
    // the worker has received it.
    host_.post([&dialogs, answer] { EXPECT_TRUE(dialogs.answer_message(answer)); });
    const MessageDialogResult result = shown.get();
    EXPECT_EQ(result, answer);
    EXPECT_EQ(message_accepted(prompt, result), accept);
  }
}

TEST_F(BlockingShowTest, AnswersCancelWhenTheDialogGoesWithoutAnAnswer) {
  // The callback destroyed unanswered must not leave the worker waiting.
  auto shown = std::async(std::launch::async,
                          [&] { return show_message_blocking(host_, {.message = "m"}); });
  auto& dialogs = host_.fake_dialogs();
  ASSERT_TRUE(dialogs.wait_for_messages(1));
  host_.post([&dialogs] { EXPECT_TRUE(dialogs.drop_message()); });
  EXPECT_EQ(shown.get().answer, Answer::Cancel);
}

TEST(BlockingShowDeathTest, RefusedOnTheUiThread) {
  testing::FakeHost host;
  // The calling thread becomes the UI thread here, so a blocking wait would hold up the very
  // thread that must deliver the answer. The call has to die instead, with a message that names
  // on_ui_thread. GoogleTest runs suites named DeathTest first, before the fixture above has
  // started threads.
  EXPECT_DEATH(host.run([&] { (void)show_message_blocking(host, {.message = "m"}); }),
               "on_ui_thread");
}

}  // namespace
}  // namespace vellico::services
