// Host channels: the text form of a channel argument, inline and parked messages at the direct
// limits, indices and the end marker, and sends from several threads.
#include "bridge/channel.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "bridge/callback_script.h"
#include "tests/unit/bridge/bridge_fixture.h"

namespace vellico::bridge::test {
namespace {

constexpr std::uint32_t kId = 7;

// Spells out the expected script by hand, so that the tests compare against literal text instead
// of the code under test.
std::string run_callback(std::uint32_t id, std::string_view data) {
  return fmt::format("window.__BRIDGE_INTERNALS__.runCallback({}, {})", id, data);
}

// The record is formatted first and passed on as an argument, so its braces aren't parsed a second
// time. message("1", 0) ends in runCallback(7, {"message":1,"index":0}).
std::string message(std::string_view data, std::uint64_t index) {
  return run_callback(kId, fmt::format(R"({{"message":{},"index":{}}})", data, index));
}

// A JSON string text of exactly `size` bytes.
std::string json_of_size(std::size_t size) {
  // The two quotes count towards the size, so size 10 gives eight x's. The size must be at least
  // 2, or the subtraction wraps around.
  return "\"" + std::string(size - 2, 'x') + "\"";
}

struct ChannelFixture {
  std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
  std::shared_ptr<PendingPayloads> pending = std::make_shared<PendingPayloads>();
  // Initialised from page, which must therefore stay declared above it.
  Caller caller{.window_label = "main", .webview_label = "main", .page = page};

  Channel open() { return Channel::to_page(kId, caller, pending); }
};

struct Threshold {
  // Becomes part of the GoogleTest test name, so it has to be unique and limited to letters and
  // digits.
  const char* name;
  bool raw;
  std::size_t size;
  bool inline_expected;
};

// One case on each side of both limits: JSON text is parked from 8,192 bytes, quotes included, and
// raw bytes from 1,024.
const Threshold kThresholds[] = {
    {"Json8191Inline", false, 8'191, true},
    {"Json8192Parked", false, 8'192, false},
    {"Raw1023Inline", true, 1'023, true},
    {"Raw1024Parked", true, 1'024, false},
};

class ChannelThreshold : public ::testing::TestWithParam<Threshold> {};

TEST_P(ChannelThreshold, DecidesBetweenTheScriptAndTheFetch) {
  const Threshold& c = GetParam();
  ChannelFixture f;
  {
    // The inner block ends the channel's life before the last check, which expects the end marker.
    Channel channel = f.open();
    const std::string json = json_of_size(c.size);
    const Bytes bytes(c.size, 0x2a);
    ASSERT_TRUE((c.raw ? channel.send_bytes(bytes) : channel.send_json(json)).has_value());

    const auto scripts = f.page->take();
    ASSERT_EQ(scripts.size(), 1U);
    if (c.inline_expected) {
      const std::string data =
          c.raw ? fmt::format("new Uint8Array({}).buffer", bytes_as_json_array(bytes)) : json;
      EXPECT_EQ(scripts[0], message(data, 0));
      // Nothing may be parked for an inline message; 0 is the id that the first parked payload
      // would have had.
      EXPECT_EQ(f.pending->take("main", 0), std::nullopt);
    } else {
      // The arguments are the channel id, the id of the parked payload and the index of the
      // message. The last two count separately and are both 0 only because this is the first
      // message.
      EXPECT_EQ(scripts[0], fetch_parked_script(kId, 0, 0));
      EXPECT_NE(scripts[0].find("runCallback(7, { message: response, index: 0 })"),
                std::string::npos)
          << scripts[0];
      // Parked as it was sent: JSON stays JSON text, bytes stay bytes.
      auto parked = f.pending->take("main", 0);
      ASSERT_TRUE(parked.has_value());
      if (c.raw) {
        EXPECT_EQ(std::get<BytesAnswer>(*parked).bytes, bytes);
      } else {
        EXPECT_EQ(std::get<JsonAnswer>(*parked).json, json);
      }
    }
  }
  // The end marker takes the next free index, which equals the number of messages sent: 1 here.
  EXPECT_EQ(f.page->take(),
            std::vector<std::string>{run_callback(kId, R"({"end":true,"index":1})")});
}

INSTANTIATE_TEST_SUITE_P(Limits, ChannelThreshold, ::testing::ValuesIn(kThresholds),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Channel, MessagesCarryTheirIndexAndTheLastCopyEndsTheChannel) {
  ChannelFixture f;
  // Held in an optional so that reset() can destroy this copy at a chosen moment while the other
  // lives on.
  std::optional<Channel> first = f.open();
  Channel copy = *first;
  ASSERT_TRUE(first->send(nlohmann::json{{"n", 1}}).has_value());
  // Copies share one counter: this send takes index 1 between two sends on the other copy. It is
  // the first parked payload, so its payload id is 0.
  ASSERT_TRUE(copy.send_json(json_of_size(100'000)).has_value());
  ASSERT_TRUE(first->send_json("\"tail\"").has_value());
  first.reset();
  // One copy is left: no end marker yet.
  EXPECT_EQ(f.page->take(),
            (std::vector<std::string>{message(R"({"n":1})", 0), fetch_parked_script(kId, 0, 1),
                                      message("\"tail\"", 2)}));
  EXPECT_EQ(copy.text(), "__CHANNEL__:7");
  { Channel last = std::move(copy); }
  // The marker is sent when last is destroyed, although copy is still in scope: a moved-from
  // channel no longer counts as a holder.
  EXPECT_EQ(f.page->take(),
            std::vector<std::string>{run_callback(kId, R"({"end":true,"index":3})")});
}

TEST(Channel, AValueThatCannotBeSerializedIsNotSentAndTakesNoIndex) {
  ChannelFixture f;
  {
    Channel channel = f.open();
    // A lone 0xff byte is never valid UTF-8, so the value can't be written as JSON text.
    auto sent = channel.send(nlohmann::json(std::string("\xff")));
    ASSERT_FALSE(sent.has_value());
    EXPECT_NE(sent.error().find("UTF-8"), std::string::npos) << sent.error();
    EXPECT_TRUE(f.page->take().empty());
  }
  // The end marker has index 0, which shows that the failed send used none up.
  EXPECT_EQ(f.page->take(),
            std::vector<std::string>{run_callback(kId, R"({"end":true,"index":0})")});
}

TEST(Channel, SendsFromManyThreadsGetDistinctIndicesAndTheEndCountsThemAll) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  ChannelFixture f;
  {
    Channel channel = f.open();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Each thread holds its own copy, as a command's worker tasks would.
      threads.emplace_back([channel, t] {
        for (int i = 0; i < kPerThread; ++i) {
          // Every 50th message is large and parked.
          const bool big = i % 50 == 0;
          // A text of exactly the limit is already parked. With i at 0, 50, 100 and 150, each
          // thread parks four messages, 16 in all.
          auto sent = big ? channel.send_json(json_of_size(kDirectJsonLimit))
                          : channel.send(nlohmann::json{{"t", t}, {"i", i}});
          ASSERT_TRUE(sent.has_value());
        }
      });
    }
    // Joining inside the block means that the threads' copies are gone before the original channel
    // is destroyed, so the end marker comes after every message.
    for (auto& thread : threads) thread.join();
  }
  const auto scripts = f.page->take();
  constexpr int kTotal = kThreads * kPerThread;
  // 4 threads with 200 messages each give 800 scripts, plus one for the end marker.
  ASSERT_EQ(scripts.size(), static_cast<std::size_t>(kTotal) + 1);
  EXPECT_EQ(scripts.back(), run_callback(kId, fmt::format(R"({{"end":true,"index":{}}})", kTotal)));
  std::vector<int> indices;
  for (std::size_t i = 0; i + 1 < scripts.size(); ++i) {
    // "index":<n> in a record, index: <n> in the script that fetches a parked one.
    const auto at = scripts[i].find_first_of("0123456789", scripts[i].rfind("index"));
    ASSERT_NE(at, std::string::npos) << scripts[i];
    indices.push_back(std::stoi(scripts[i].substr(at)));
  }
  // Sorted because the threads interleave freely and the test doesn't fix an arrival order. After
  // sorting, position i must hold i, which rules out both gaps and duplicates.
  std::ranges::sort(indices);
  for (int i = 0; i < kTotal; ++i) ASSERT_EQ(indices[static_cast<std::size_t>(i)], i);
}

struct ChannelText {
  nlohmann::json value;
  // Empty when the value must be refused; only then is shown compared.
  std::optional<std::uint32_t> id;
  const char* shown;  // how the message shows the value
};

TEST(Channel, OnlyTheTextFormNamesAChannel) {
  // Ids must fit in 32 bits: 4294967295 is the largest, and one more is refused. A leading plus is
  // accepted, but a minus, a space or a prefix in lower case is not. In the error, strings appear
  // without quotes, numbers as their digits, and objects and arrays by type name.
  const ChannelText cases[] = {
      {"__CHANNEL__:42", 42, ""},
      {"__CHANNEL__:+7", 7, ""},
      {"__CHANNEL__:4294967295", 4294967295U, ""},
      {"__CHANNEL__:", std::nullopt, "__CHANNEL__:"},
      {"__CHANNEL__:abc", std::nullopt, "__CHANNEL__:abc"},
      {"__CHANNEL__:-1", std::nullopt, "__CHANNEL__:-1"},
      {"__CHANNEL__:4294967296", std::nullopt, "__CHANNEL__:4294967296"},
      {"__CHANNEL__: 1", std::nullopt, "__CHANNEL__: 1"},
      {"__channel__:1", std::nullopt, "__channel__:1"},
      {"42", std::nullopt, "42"},
      {42, std::nullopt, "42"},
      {nlohmann::json::object(), std::nullopt, "object"},
      {nlohmann::json::array({"__CHANNEL__:1"}), std::nullopt, "array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto parsed = parse_channel_id(c.value);
    if (c.id) {
      EXPECT_EQ(parsed, *c.id);
    } else {
      EXPECT_EQ(parsed.error(), fmt::format("invalid channel value `{}`, expected a string in the "
                                            "`__CHANNEL__:ID` format",
                                            c.shown));
    }
  }
}

TEST(Channel, AChannelArgumentGivesTheProtocolsArgumentErrors) {
  auto pending = std::make_shared<PendingPayloads>();
  auto invocation = [](nlohmann::json body) {
    return Invocation{.command = "download",
                      .body = std::move(body),
                      .caller = {.window_label = "main",
                                 .webview_label = "main",
                                 .page = std::make_shared<RecordingPage>()},
                      .resolver = Resolver(Responder({}))};
  };
  // The parser's message is wrapped in the usual prefix for invalid arguments, which names the key
  // and the command.
  EXPECT_EQ(Channel::from_argument(invocation({{"onEvent", "nope"}}), "onEvent", pending).error(),
            "invalid args `onEvent` for command `download`: invalid channel value `nope`, "
            "expected a string in the `__CHANNEL__:ID` format");
  EXPECT_EQ(
      Channel::from_argument(invocation(nlohmann::json::object()), "onEvent", pending).error(),
      "command download missing required key onEvent");
  // A valid argument yields an open channel whose id is the number after the prefix.
  auto channel =
      Channel::from_argument(invocation({{"onEvent", "__CHANNEL__:9"}}), "onEvent", pending);
  ASSERT_TRUE(channel.has_value()) << channel.error();
  EXPECT_EQ(channel->id(), 9U);
}

// A command that streams three messages on the channel it is given, the middle one too large
// for a script, as the update download does with its progress events.
TEST_F(BridgeTest, AParkedChannelMessageIsFetchedOnceThroughTheChannelModule) {
  CommandModule::Table commands;
  commands.emplace("stream", [this](Invocation inv) {
    // Uses the same pending_ store as the channel module, without which the later fetch couldn't
    // find the parked message.
    auto channel = Channel::from_argument(inv, "channel", pending_);
    if (!channel) return inv.resolver.reject(channel.error());
    // Only the middle size is over the JSON limit, so message 1 is parked while 0 and 2 travel
    // inside scripts.
    for (std::size_t size : {10U, 100'000U, 10U}) {
      if (!channel->send_json(json_of_size(size))) return inv.resolver.reject("send failed");
    }
    inv.resolver.resolve(nullptr);
  });
  // Added after the dispatcher was built; this works because both share one module list.
  modules_->add(std::make_shared<CommandModule>("stream", std::move(commands)));

  auto scripts = post(record("plugin:stream|stream", R"({"channel":"__CHANNEL__:5"})"));
  const auto five = [](std::string_view data) { return run_callback(5, data); };
  EXPECT_EQ(scripts, (std::vector<std::string>{
                         five(fmt::format(R"({{"message":{},"index":0}})", json_of_size(10))),
                         fetch_parked_script(5, 0, 1),
                         five(fmt::format(R"({{"message":{},"index":2}})", json_of_size(10))),
                         // The command answered before it let go of the channel.
                         run_callback(11, "null"),
                         five(R"({"end":true,"index":3})"),
                     }));
  // The header names the parked payload, not the channel: 0 is the first payload parked in this
  // test, while the channel's id is 5.
  scripts = post(record(kChannelFetchCommand, "null", R"({"headers":{"Bridge-Channel-Id":"0"}})"));
  EXPECT_EQ(scripts, std::vector<std::string>{run_callback(11, json_of_size(100'000))});
  // The first fetch removed the payload, so the same request now fails and is answered through the
  // error callback, 22.
  scripts = post(record(kChannelFetchCommand, "null", R"({"headers":{"Bridge-Channel-Id":"0"}})"));
  EXPECT_EQ(scripts, std::vector<std::string>{run_callback(22, R"("data not found")")});
}

}  // namespace
}  // namespace vellico::bridge::test
