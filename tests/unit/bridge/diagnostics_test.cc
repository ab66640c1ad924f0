// The bridge's diagnostic lines: escaping of request-supplied bytes, the rate limit with its
// summary line, and the invoke-key mismatch line under a burst of wrong-key requests.
#include "bridge/diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/unit/bridge/bridge_fixture.h"

namespace vellico::bridge::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

TEST(EscapeForLog, EveryByteOutsidePrintableAsciiIsEscaped) {
  struct Case {
    std::string bytes;
    const char* shown;
  };
  const Case cases[] = {
      {"plain key 0123-~", "plain key 0123-~"},
      {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      // C1 controls, as raw bytes and as their UTF-8 encoding.
      {"\x85\x9b", "\\x85\\x9b"},
      {"\xc2\x85\xc2\x9b", "\\xc2\\x85\\xc2\\x9b"},
      // UTF-8 text, and bytes that are not UTF-8 at all.
      {"caf\xc3\xa9", "caf\\xc3\\xa9"},
      {"\xe2\x80\xae"
       "rtl",
       "\\xe2\\x80\\xaertl"},
      {"\xff\xfe", "\\xff\\xfe"},
      // A backslash would make an escape ambiguous.
      {"\\x41", "\\x5cx41"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_for_log(c.bytes), c.shown) << c.shown;
}

// A sink with a clock the test moves by hand.
struct LimitedLog {
  steady_clock::time_point now{};
  std::vector<std::string> lines;
  RateLimitedSink sink{[this](std::string_view line) { lines.emplace_back(line); },
                       [this] { return now; }, 3, 1s};

  // Writes "line <k>" for the next n numbers k.
  void write_n(int n) {
    for (int i = 0; i < n; ++i) sink.write("line " + std::to_string(next++));
  }
  int next = 0;
};

TEST(RateLimitedSink, PassesAWindowsShareThenSummarisesTheRest) {
  LimitedLog log;
  log.write_n(3);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"line 0", "line 1", "line 2"}));
  log.write_n(500);
  log.now += 999ms;
  log.write_n(1);
  EXPECT_EQ(log.lines.size(), 3U) << "the window is still open";

  // The first line of the next window brings the summary of the one before.
  log.now += 1ms;
  log.sink.write("next");
  EXPECT_EQ(log.lines, (std::vector<std::string>{"line 0", "line 1", "line 2",
                                                 "... 501 similar lines suppressed", "next"}));
}

TEST(RateLimitedSink, WindowsStartAtTheFirstLineAfterAQuietSpell) {
  LimitedLog log;
  log.now += 10s;
  log.write_n(4);
  log.now += 30s;
  log.write_n(2);
  log.now += 500ms;  // still the window opened 30 s on
  log.write_n(2);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"line 0", "line 1", "line 2", "... 1 similar line suppressed",
                                      "line 4", "line 5", "line 6"}));
}

TEST(RateLimitedSink, SuppressedLinesAreCountedWhenTheSinkGoes) {
  std::vector<std::string> lines;
  {
    RateLimitedSink sink([&](std::string_view line) { lines.emplace_back(line); },
                         [] { return steady_clock::time_point{}; }, 1, 1s);
    for (int i = 0; i < 4; ++i) sink.write("x");
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"x", "... 3 similar lines suppressed"}));
}

TEST(InvokeKey, MismatchLineShowsAtMostTheStartOfAReceivedKey) {
  const std::string long_key = std::string(kShownKeyBytes, 'k') + "\xc2\x85 tail";
  EXPECT_EQ(invoke_key_mismatch_line(long_key),
            "__BRIDGE_INVOKE_KEY__ expected <redacted> but received " +
                std::string(kShownKeyBytes, 'k') + "... (71 bytes)");
  EXPECT_EQ(invoke_key_mismatch_line("\xc2\x85k"),
            "__BRIDGE_INVOKE_KEY__ expected <redacted> but received \\xc2\\x85k");
}

// 10,000 wrong-key records in one burst: a window's share of lines, nothing answered, and the
// bridge answers the next good record; the next window starts with the count of the rest.
TEST_F(BridgeTest, WrongKeyBurstWritesABoundedNumberOfLines) {
  const std::string wrong = record("plugin:test|echo", "{}", "null", "guess");
  for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(post(wrong).empty());
  const std::string line = "__BRIDGE_INVOKE_KEY__ expected <redacted> but received guess";
  EXPECT_EQ(diagnostics_, std::vector<std::string>(RateLimitedSink::kLinesPerWindow, line));
  EXPECT_EQ(authority_->calls, 0);
  EXPECT_EQ(post(record("plugin:test|echo", "1")),
            std::vector<std::string>{"window.__BRIDGE_INTERNALS__.runCallback(11, 1)"});

  now_ += RateLimitedSink::kWindow;
  diagnostics_.clear();
  ASSERT_TRUE(post(wrong).empty());
  EXPECT_EQ(diagnostics_, (std::vector<std::string>{"... 9990 similar lines suppressed", line}));
}

}  // namespace
}  // namespace vellico::bridge::test
