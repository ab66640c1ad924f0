// Resource tables: random ids redrawn on collision, typed get, the three-level close of
// `plugin:resources|close`, and tables shared between threads.
#include "bridge/resources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "bridge/resources_module.h"
#include "tests/unit/bridge/bridge_fixture.h"

namespace vellico::bridge::test {
namespace {

// Counts its closes; `alive` turns false when the last holder lets it go.
class Counted final : public Resource {
 public:
  // A test that doesn't count closes passes nothing, and close() then does nothing.
  explicit Counted(std::shared_ptr<std::atomic<int>> closes = {}) : closes_(std::move(closes)) {}
  void close() override {
    if (closes_) ++*closes_;
  }

 private:
  // Shared with the test, so the count can still be read once the object is destroyed.
  std::shared_ptr<std::atomic<int>> closes_;
};

// A second resource type with no behaviour of its own; asking for it under the id of a Counted
// gives the type mismatch.
class Other final : public Resource {};

// Hands out the given ids in order, and counts the draws.
struct Sequence {
  // Held by pointer so that copies of the source take ids from one queue instead of each replaying
  // the list from its start.
  std::shared_ptr<std::deque<std::uint32_t>> ids;
  std::shared_ptr<int> draws = std::make_shared<int>(0);
  RandomSource source() const {
    // The lambda captures copies of both pointers, so it works after the Sequence is gone while
    // the test can still read `draws`. Calling front() on an empty deque is undefined: a test must
    // list at least as many ids as its tables will draw, collisions included.
    return [ids = ids, draws = draws] {
      ++*draws;
      const std::uint32_t id = ids->front();
      ids->pop_front();
      return id;
    };
  }
};

TEST(ResourceTable, RedrawsAnIdTheTableAlreadyHolds) {
  Sequence seq{std::make_shared<std::deque<std::uint32_t>>(std::deque<std::uint32_t>{5, 5, 5, 9})};
  ResourceTable table(seq.source());
  EXPECT_EQ(table.add(std::make_shared<Counted>()), 5U);
  EXPECT_EQ(table.add(std::make_shared<Counted>()), 9U);
  // The first add takes 5 in one draw. The second draws 5 and 5, both already held, then 9: 1 + 3
  // = 4 draws for two entries.
  EXPECT_EQ(*seq.draws, 4);
  EXPECT_EQ(table.size(), 2U);
}

TEST(ResourceTable, GetChecksTheType) {
  ResourceTable table;
  auto counted = std::make_shared<Counted>();
  const ResourceId rid = table.add(counted);
  auto got = table.get<Counted>(rid);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->get(), counted.get());
  // A live id of another type gives the same message as an id that isn't in the table, so a caller
  // can't tell the two apart.
  EXPECT_EQ(table.get<Other>(rid).error(),
            "The resource id " + std::to_string(rid) + " is invalid.");
  EXPECT_EQ(table.get<Counted>(rid + 1).error(),
            "The resource id " + std::to_string(rid + 1) + " is invalid.");
}

TEST(ResourceTable, CloseReleasesTheObjectOnceAndClearClosesTheRest) {
  auto closes = std::make_shared<std::atomic<int>>(0);
  auto table = std::make_unique<ResourceTable>();
  auto held = std::make_shared<Counted>(closes);
  std::weak_ptr<Counted> watch = held;
  // Moving the pointer in leaves the table with the one strong reference. `watch` can then expire
  // only if close() really drops the object, not just if it calls its close().
  const ResourceId rid = table->add(std::move(held));
  table->add(std::make_shared<Counted>(closes));
  EXPECT_TRUE(table->close(rid));
  EXPECT_TRUE(watch.expired());
  // The id is gone after the first close, so the second reports false and the count below stays at
  // 1.
  EXPECT_FALSE(table->close(rid));
  EXPECT_EQ(closes->load(), 1);
  table.reset();  // a discarded table closes what it still holds
  EXPECT_EQ(closes->load(), 2);
}

// The page of web view `webview` in window `window` closes `rid`.
std::optional<Response> close_from(Module& module, std::string window, std::string webview,
                                   nlohmann::json rid) {
  // The caller's two labels select which tables the command searches; the test passes a bare id
  // and leaves the lookup to the module.
  return call(module, "close", nlohmann::json{{"rid", std::move(rid)}},
              Caller{.window_label = std::move(window),
                     .webview_label = std::move(webview),
                     .page = std::make_shared<RecordingPage>()});
}

TEST(ResourcesModule, CloseWalksTheWebViewTheWindowAndTheApplicationTables) {
  // Ids in the order the tables below draw them.
  Sequence seq{std::make_shared<std::deque<std::uint32_t>>(
      std::deque<std::uint32_t>{101, 102, 201, 301, 401, 402})};
  // One source feeds the tables of all levels, so an id depends on the order of the adds below and
  // no two of them share a number. A case can then fail only because of the table it looks in.
  auto resources = std::make_shared<Resources>(seq.source());
  auto closes = std::make_shared<std::atomic<int>>(0);
  auto add = [&](const std::shared_ptr<ResourceTable>& table) {
    return table->add(std::make_shared<Counted>(closes));
  };
  // Asking for the same label twice must give the same table; the size checked at the end of the
  // test relies on it.
  const ResourceId mine = add(resources->webview("main"));         // 101
  const ResourceId mine_too = add(resources->webview("main"));     // 102
  const ResourceId theirs = add(resources->webview("side"));       // 201
  const ResourceId window = add(resources->window("main"));        // 301
  const ResourceId app = add(resources->app());                    // 401
  const ResourceId other_window = add(resources->window("tool"));  // 402
  auto module = make_resources_module(resources);

  const auto invalid = [](ResourceId rid) {
    return Response(error_message("The resource id " + std::to_string(rid) + " is invalid."));
  };
  // A successful close answers with JSON null, not with an empty answer.
  const Response closed = JsonAnswer{"null"};
  struct Case {
    const char* what;
    const char* window;
    const char* webview;
    ResourceId rid;
    bool closes;
  };
  // The rows run in order against the same tables, so their order matters: "already closed" needs
  // the row before it, and `theirs` is refused from "main" before "side" closes it.
  const Case cases[] = {
      {"its own web view's", "main", "main", mine, true},
      {"already closed", "main", "main", mine, false},
      {"another web view's", "main", "main", theirs, false},
      {"another window's", "main", "main", other_window, false},
      {"its window's", "main", "main", window, true},
      {"the application's", "main", "main", app, true},
      {"never made", "main", "main", 999, false},
      // The other web view of the same window could have closed `window` too; its own
      // resource is still there after the refusal above.
      {"its own, from the other web view", "main", "side", theirs, true},
      {"the first web view's, from the other", "main", "side", mine_too, false},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since the rows share one assertion.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(close_from(*module, c.window, c.webview, c.rid), c.closes ? closed : invalid(c.rid));
  }
  // Four rows expect a close: mine, window, app and theirs. Of the six resources added, mine_too
  // and other_window remain, which the two sizes below confirm; a refused close must not have
  // touched them.
  EXPECT_EQ(closes->load(), 4);
  EXPECT_EQ(resources->webview("main")->size(), 1U);  // mine_too
  EXPECT_EQ(resources->window("tool")->size(), 1U);
}

// The four values fail in different ways: negative, 2^32 (one above the largest 32-bit value,
// 4294967295), fractional, and a string that merely looks like a number.
TEST(ResourcesModule, TheRidMustBeAU32) {
  auto module = make_resources_module(std::make_shared<Resources>());
  for (const nlohmann::json& rid :
       {nlohmann::json(-1), nlohmann::json(4294967296), nlohmann::json(1.5), nlohmann::json("7")}) {
    auto answer = close_from(*module, "main", "main", rid);
    ASSERT_TRUE(answer.has_value());
    const auto* error = std::get_if<ErrorAnswer>(&*answer);
    ASSERT_NE(error, nullptr) << rid;
    // The error is itself JSON text, hence the escaped quote at the start. Only the prefix is
    // compared, which leaves the wording of the reason free.
    EXPECT_TRUE(error->json.starts_with("\"invalid args `rid` for command `close`: "))
        << error->json;
  }
  // A missing key has its own message, different from the one for a value of the wrong type.
  EXPECT_EQ(call(*module, "close", nlohmann::json::object(),
                 Caller{.window_label = "main", .webview_label = "main", .page = nullptr}),
            Response(error_message("command close missing required key rid")));
}

TEST(Resources, DiscardingAWebViewClosesItsTableOnly) {
  Resources resources;
  auto closes = std::make_shared<std::atomic<int>>(0);
  // Keeps the table alive past the discard, so the test can see that discarding closes the
  // contents at once instead of waiting for the last holder to let go.
  auto kept = resources.webview("main");
  const ResourceId gone = kept->add(std::make_shared<Counted>(closes));
  const ResourceId app = resources.app()->add(std::make_shared<Counted>(closes));
  resources.window("main")->add(std::make_shared<Counted>(closes));
  resources.discard_webview("main");
  // One of the three resources is closed; those of the window and the application are untouched.
  EXPECT_EQ(closes->load(), 1);
  // A command that still holds the table finds it empty; a new web view of the same label
  // starts with a new table.
  EXPECT_EQ(kept->size(), 0U);
  // `kept` is still alive, so its address can't have been reused and a different pointer does mean
  // a new table.
  EXPECT_NE(resources.webview("main"), kept);
  EXPECT_FALSE(resources.close("main", "main", gone).has_value());
  EXPECT_TRUE(resources.close("main", "main", app).has_value());
  resources.discard_window("main");
  // One close each from discarding the web view, closing `app` by id and discarding the window.
  EXPECT_EQ(closes->load(), 3);
}

TEST(Resources, TablesAreSharedSafelyBetweenThreads) {
  auto resources = std::make_shared<Resources>();
  std::atomic<int> closed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Two threads share each label, so they contend for the web view tables as well as for the
      // application's.
      const std::string label = t % 2 == 0 ? "main" : "side";
      for (int i = 0; i < 300; ++i) {
        // Every third resource goes to the application table, 100 per thread; the close below has
        // to find it there after missing it in the web view's table.
        auto table = i % 3 == 0 ? resources->app() : resources->webview(label);
        const ResourceId rid = table->add(std::make_shared<Counted>());
        if (!table->get<Counted>(rid).has_value()) ADD_FAILURE() << "lost " << rid;
        if (resources->close("main", label, rid)) ++closed;
      }
      // Uses a label no other call touches, so the set of tables is changed while other threads
      // may still be looking theirs up, without disturbing the counts.
      if (t == 3) resources->discard_webview("other");
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 threads of 300 rounds: each resource was found and closed once.
  EXPECT_EQ(closed.load(), 1200);
  EXPECT_EQ(resources->app()->size(), 0U);
}

}  // namespace
}  // namespace vellico::bridge::test
