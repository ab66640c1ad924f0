// Events: the name rule, target matching, the event module's commands with their scripts, the
// host's emit API for windows and web views, and the listener record under concurrent use.
#include "bridge/events.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "bridge/event_module.h"
#include "bridge/page_scripts.h"
#include "tests/unit/bridge/bridge_fixture.h"

namespace vellico::bridge::test {
namespace {

// A name may hold alphabetic and numeric characters of any script plus "-", "/", ":" and "_". The
// empty name passes because it has no character that could break the rule.
TEST(EventName, LettersAndDigitsOfAnyScriptAndFourMarks) {
  // Names are written between single quotes in the scripts sent to pages, so quotes, backslashes
  // and line breaks have to be refused. Accepting one would let a name end its literal.
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"", true},
      {"my-event", true},
      {"bridge://close-requested", true},
      {"a/b:c_d-9", true},
      {"événement", true},
      {"事件", true},
      {"Ωμέγα", true},
      {"किताब", true},        // Devanagari vowel signs are marks, yet alphabetic
      {"cafe\u0301", false},  // a combining acute accent is not
      {"١٢٣", true},          // Arabic-Indic digits
      {"Ⅻ", true},            // a letter number
      {"a b", false},
      {"a.b", false},
      {"a'b", false},
      {"a\"b", false},
      {"a\\b", false},
      {"a\nb", false},
      {"a\u3000b", false},  // an ideographic space
      {"😀", false},
      {"\xff", false},   // not UTF-8
      {"a\xc3", false},  // truncated UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
  }
}

EventTarget target(TargetKind kind, std::string label = {}) {
  return EventTarget{.kind = kind, .label = std::move(label)};
}

// An Any listener receives every emit, and an emit to Any reaches every listener. Otherwise an App
// emit reaches only App listeners, and a labelled emit needs the same label plus either the same
// kind or AnyLabel on one of the two sides.
TEST(EventTarget, MatchingTable) {
  using enum TargetKind;
  // The listener kinds, each with the emitted label "main" and with another label.
  const EventTarget listeners[] = {
      target(kAny),
      target(kApp),
      target(kAnyLabel, "main"),
      target(kAnyLabel, "other"),
      target(kWindow, "main"),
      target(kWindow, "other"),
      target(kWebview, "main"),
      target(kWebview, "other"),
      target(kWebviewWindow, "main"),
      target(kWebviewWindow, "other"),
  };
  // One row per emit target, one column per listener above: 1 receives, 0 does not.
  const struct {
    EventTarget emitted;
    // The digits follow the order of the listeners array. For the Window "main" row, "1010100000"
    // has ones at positions 0, 2 and 4: Any, AnyLabel "main" and Window "main". The WebviewWindow
    // "main" listener at position 8 is not reached.
    const char* receives;
  } rows[] = {
      {target(kAny), "1111111111"},
      {target(kApp), "1100000000"},
      {target(kAnyLabel, "main"), "1010101010"},
      {target(kWindow, "main"), "1010100000"},
      {target(kWebview, "main"), "1010001000"},
      {target(kWebviewWindow, "main"), "1010000010"},
  };
  for (const auto& row : rows) {
    std::string got;
    // Collecting the row into one string makes a failure show all ten results side by side.
    for (const auto& listener : listeners) got += target_matches(row.emitted, listener) ? '1' : '0';
    EXPECT_EQ(got, row.receives) << event_target_json(row.emitted);
  }
}

// Good targets are checked by a round trip, so parsing and writing have to agree on the names of
// the kinds. An empty label is accepted; a missing one is not.
TEST(EventTarget, ParsesEveryKindAndRefusesMalformedTargets) {
  for (const char* text :
       {R"({"kind":"Any"})", R"({"kind":"App"})", R"({"kind":"AnyLabel","label":"x"})",
        R"({"kind":"Window","label":"x"})", R"({"kind":"Webview","label":"x"})",
        R"({"kind":"WebviewWindow","label":""})"}) {
    const auto json = nlohmann::json::parse(text);
    auto parsed = parse_event_target(json);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    EXPECT_EQ(event_target_json(*parsed), json);
  }
  // A kind that is not a string is reported by its JSON type only, so nested input such as
  // ["Any",["App"]] is not copied into the message.
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {R"("main")", "invalid type: expected an event target object"},
      {R"({})", "missing field `kind`"},
      {R"({"kind":"Everyone"})",
       "unknown variant \"Everyone\", expected one of `Any`, `AnyLabel`, `App`, `Window`, "
       "`Webview`, `WebviewWindow`"},
      {R"({"kind":["Any",["App"]]})",
       "unknown variant array, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
       "`WebviewWindow`"},
      {R"({"kind":{"Any":1}})",
       "unknown variant object, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
       "`WebviewWindow`"},
      {R"({"kind":"Window"})", "missing field `label`"},
      {R"({"kind":"Window","label":3})", "invalid type: expected a string for `label`"},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(parse_event_target(nlohmann::json::parse(c.text)).error(), c.error) << c.text;
  }
}

// Two web views with their own pages, and the event module over one Events.
class EventsTest : public ::testing::Test {
 protected:
  // One label serves as both window and web view label, so Window, Webview and WebviewWindow
  // targets can all name the same caller.
  Caller caller(const std::string& label, const std::shared_ptr<RecordingPage>& page) {
    return Caller{.window_label = label, .webview_label = label, .page = page};
  }
  // Runs a command through the module, as a page's request would, and returns its response. Any
  // label other than "main" is given the side page.
  std::optional<Response> run(std::string command, nlohmann::json args,
                              const std::string& label = "main") {
    return call(*module_, std::move(command), std::move(args),
                caller(label, label == "main" ? main_ : side_));
  }
  // Registers directly with Events, without the module's argument checks. Registering also sends a
  // script to the page, which is why the tests empty the pages with take() before they compare
  // deliveries.
  EventId listen(const std::string& label, std::string_view event, const EventTarget& t,
                 std::uint32_t handler = 1) {
    return events_->listen(caller(label, label == "main" ? main_ : side_), event, t, handler);
  }

  // Must stay declared before module_, whose initializer uses it; members are initialized in
  // declaration order.
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
  std::shared_ptr<Module> module_ = make_event_module(events_);
  std::shared_ptr<RecordingPage> main_ = std::make_shared<RecordingPage>();
  std::shared_ptr<RecordingPage> side_ = std::make_shared<RecordingPage>();
};

TEST_F(EventsTest, ListenEvaluatesTheListenScriptThenAnswersTheIdFromZero) {
  // The handler id 4000000000 is above 2147483647, so it survives only if it is treated as an
  // unsigned 32-bit number all the way into the script.
  const auto args = nlohmann::json::parse(
      R"({"event":"saved","target":{"kind":"Window","label":"main"},"handler":4000000000})");
  EXPECT_EQ(run("listen", args), Response(JsonAnswer{"0"}));
  // An identical second registration is not merged with the first; it gets an id of its own.
  EXPECT_EQ(run("listen", args), Response(JsonAnswer{"1"}));
  const auto scripts = main_->take();
  ASSERT_EQ(scripts.size(), 2U);
  EXPECT_EQ(scripts[0],
            listen_script("saved", 0, target(TargetKind::kWindow, "main"), 4000000000U));
  // The comparison above only shows that the module sends what listen_script() builds. The
  // fragments below pin down the text itself: the registry object, the entry for the event, and
  // the listener stored under its id.
  const std::string registry = fmt::format("window['{}']", kListenersObjectName);
  for (const std::string& part : {
           std::string("Object.defineProperty(window, '__internal_unstable_listeners_object_id__"
                       "', { value: Object.create(null) })"),
           "Object.defineProperty(" + registry + ", 'saved', { value: Object.create(null) })",
           std::string(R"(const listener = { target: {"kind":"Window","label":"main"}, )"
                       "handlerId: 4000000000 };"),
           "Object.defineProperty(" + registry +
               "['saved'], '0', { value: listener, configurable: true })",
       }) {
    EXPECT_NE(scripts[0].find(part), std::string::npos) << part << "\nin\n" << scripts[0];
  }
}

TEST_F(EventsTest, ArgumentErrors) {
  const std::string name_rule =
      "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  // Each row has exactly one fault, so the expected message does not depend on the order in which
  // arguments are checked.
  const struct {
    const char* command;
    const char* args;
    std::string error;
  } cases[] = {
      {"listen", R"({"event":"a b","target":{"kind":"Any"},"handler":1})",
       "invalid args `event` for command `listen`: " + name_rule},
      {"listen", R"({"event":"a","target":{"kind":"Nobody"},"handler":1})",
       "invalid args `target` for command `listen`: unknown variant \"Nobody\", expected one of "
       "`Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
      {"listen", R"({"event":"a","target":{"kind":"Any"}})",
       "command listen missing required key handler"},
      {"unlisten", R"({"event":"a.b","eventId":1})",
       "invalid args `event` for command `unlisten`: " + name_rule},
      {"emit", R"({"event":"it's"})", "invalid args `event` for command `emit`: " + name_rule},
      {"emit_to", R"({"event":"a","payload":1})", "command emit_to missing required key target"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.command, nlohmann::json::parse(c.args)), Response(error_message(c.error)))
        << c.command << " " << c.args;
  }
  // Nothing reached the page and no listener was recorded.
  EXPECT_TRUE(main_->take().empty());
  // The row without a handler asked for an Any listener on "a". Had it been recorded before the
  // error was found, this would be true.
  EXPECT_FALSE(events_->has_window_listener("main", "a"));
}

// A page gets a single script per emit however many of its listeners match, and the script lists
// their ids. In this test the ids are 0 and 1 on the main page, and 2 and 3 on the side page.
TEST_F(EventsTest, EmitDeliversOneScriptPerWebViewWithItsListenerIds) {
  const EventId a = listen("main", "saved", target(TargetKind::kAny));
  const EventId b = listen("main", "saved", target(TargetKind::kApp));
  const EventId c = listen("side", "saved", target(TargetKind::kWindow, "side"));
  listen("side", "other", target(TargetKind::kAny));
  // Drops the scripts sent by the registrations, so that the comparisons below see deliveries
  // only.
  main_->take();
  side_->take();

  EXPECT_EQ(run("emit", nlohmann::json::parse(R"({"event":"saved","payload":{"n":1}})")),
            Response(JsonAnswer{"null"}));
  EXPECT_EQ(main_->take(),
            std::vector<std::string>{delivery_script("saved", R"({"n":1})", {a, b})});
  // The listener for "other" is on this page too, but its id 3 must not appear.
  EXPECT_EQ(side_->take(), std::vector<std::string>{delivery_script("saved", R"({"n":1})", {c})});
  // The other expectations are built with delivery_script() itself, so this one spells out the
  // text. The script does nothing in a page where the delivery function is not defined.
  EXPECT_EQ(delivery_script("saved", "null", {0, 2}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn "
            "&& fn({event: 'saved', payload: null}, [0,2]) })()");

  // emit_to: the matching table decides per listener; no payload is null.
  EXPECT_EQ(run("emit_to", nlohmann::json::parse(
                               R"({"target":{"kind":"AnyLabel","label":"side"},"event":"saved"})")),
            Response(JsonAnswer{"null"}));
  // Main's Any listener hears an emit labelled "side", but its App listener does not, so only the
  // first id is listed.
  EXPECT_EQ(main_->take(), std::vector<std::string>{delivery_script("saved", "null", {a})});
  EXPECT_EQ(side_->take(), std::vector<std::string>{delivery_script("saved", "null", {c})});

  // A page none of whose listeners match gets no script at all.
  // The host API says how many listeners it reached.
  EXPECT_EQ(events_->emit_to(target(TargetKind::kApp), "saved", 1), 2U);
  // Listener a matches as Any and b as App, which makes the count of 2 above. The side page's
  // Window listener does not match.
  EXPECT_EQ(main_->take(), std::vector<std::string>{delivery_script("saved", "1", {a, b})});
  EXPECT_TRUE(side_->take().empty());
  // An event nobody listens to is a success with a count of zero, not an error.
  EXPECT_EQ(events_->emit("unheard", 1), 0U);
  EXPECT_TRUE(main_->take().empty());
  EXPECT_TRUE(side_->take().empty());
}

TEST_F(EventsTest, AnAppListenerHearsEmitAnyAndAppOnly) {
  const EventId app = listen("main", "tick", target(TargetKind::kApp));
  main_->take();
  const EventTarget emits[] = {target(TargetKind::kAny),
                               target(TargetKind::kApp),
                               target(TargetKind::kAnyLabel, "main"),
                               target(TargetKind::kWindow, "main"),
                               target(TargetKind::kWebview, "main"),
                               target(TargetKind::kWebviewWindow, "main")};
  ASSERT_TRUE(events_->emit("tick", nullptr).has_value());
  // The plain emit counts 1, and the loop adds 1 for Any, 1 for App and 0 for each of the four
  // labelled targets, which makes 3.
  std::size_t heard = main_->take().size();
  for (const auto& emitted : emits) {
    ASSERT_TRUE(events_->emit_to(emitted, "tick", nullptr).has_value());
    heard += main_->take().size();
  }
  EXPECT_EQ(heard, 3U);
  // Each test has its own Events, so the first id is 0 again.
  EXPECT_EQ(app, 0U);
}

TEST_F(EventsTest, UnlistenRemovesTheIdEverywhereAndSendsNothing) {
  const EventId first = listen("main", "saved", target(TargetKind::kAny));
  const EventId second = listen("side", "saved", target(TargetKind::kAny));
  main_->take();
  side_->take();
  EXPECT_EQ(run("unlisten", {{"event", "saved"}, {"eventId", first}}),
            Response(JsonAnswer{"null"}));
  // The host only stops listing the id in later deliveries; it sends the page no script for the
  // removal.
  EXPECT_TRUE(main_->take().empty());
  ASSERT_TRUE(events_->emit("saved", nullptr).has_value());
  EXPECT_TRUE(main_->take().empty());
  EXPECT_EQ(side_->take(), std::vector<std::string>{delivery_script("saved", "null", {second})});
  // An id under another event name is left alone.
  events_->unlisten("other", second);
  EXPECT_TRUE(events_->has_window_listener("side", "saved"));
}

// These two calls follow a rule of their own, different from emit_to() with a Window or Webview
// target: they also reach WebviewWindow listeners of that label and leave out AnyLabel listeners.
TEST_F(EventsTest, WindowAndWebViewEventsReachTheirOwnListenersAndAny) {
  const EventId any = listen("main", "bridge://resize", target(TargetKind::kAny));
  const EventId window = listen("main", "bridge://resize", target(TargetKind::kWindow, "main"));
  const EventId webview = listen("main", "bridge://resize", target(TargetKind::kWebview, "main"));
  const EventId both =
      listen("main", "bridge://resize", target(TargetKind::kWebviewWindow, "main"));
  // This listener and the next have ids 4 and 5, which must be absent from both deliveries below.
  listen("main", "bridge://resize", target(TargetKind::kAnyLabel, "main"));
  listen("main", "bridge://resize", target(TargetKind::kWindow, "side"));
  main_->take();

  ASSERT_TRUE(events_->emit_to_window("main", "bridge://resize", 1).has_value());
  EXPECT_EQ(main_->take(),
            std::vector<std::string>{delivery_script("bridge://resize", "1", {any, window, both})});
  ASSERT_TRUE(events_->emit_to_webview("main", "bridge://resize", 2).has_value());
  EXPECT_EQ(main_->take(), std::vector<std::string>{
                               delivery_script("bridge://resize", "2", {any, webview, both})});

  EXPECT_TRUE(events_->has_window_listener("main", "bridge://resize"));
  EXPECT_FALSE(events_->has_window_listener("main", "bridge://move"));
  // Only the Window listener of "side" and the Any listener would hear "side"'s events.
  events_->unlisten("bridge://resize", any);
  // The remaining match is the Window "side" listener, although it was registered by the web view
  // "main". The target decides what a listener hears, not the page it lives in.
  EXPECT_TRUE(events_->has_window_listener("side", "bridge://resize"));
  // Forgetting goes by the web view that registered, not by the target's label, so the listener
  // for "side" goes away together with "main".
  events_->forget_webview("main");
  EXPECT_FALSE(events_->has_window_listener("side", "bridge://resize"));
}

TEST_F(EventsTest, TheHostApiRefusesNamesAndPayloadsItCannotPutInAScript) {
  // With a matching listener in place, an accepted payload would produce a script, so the empty
  // page at the end means something.
  listen("main", "ok", target(TargetKind::kAny));
  main_->take();
  // This name would close the single-quoted literal and run its own call if it ever reached a
  // script.
  EXPECT_EQ(events_->emit("x'); alert(1); ('", nullptr).error(), kInvalidEventNameMessage);
  // A byte string that is not UTF-8 cannot be written as JSON. The failure has to come back as an
  // error value and not escape as an exception.
  auto bad = events_->emit("ok", std::string("\xff"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("UTF-8"), std::string::npos) << bad.error();
  EXPECT_TRUE(main_->take().empty());
}

// Two threads share each page while all four share one Events, so registering, delivering and
// removing overlap on the same event name.
TEST_F(EventsTest, ListenUnlistenAndEmitFromManyThreads) {
  constexpr int kThreads = 4;
  // Four threads with 200 listens each use the ids 0 to 799, so the listen after the join must get
  // 800. A lost or repeated increment would show there.
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      const std::string label = t % 2 == 0 ? "main" : "side";
      for (int i = 0; i < kRounds; ++i) {
        const EventId id = listen(label, "load", target(TargetKind::kAny));
        if (!events_->emit("load", i).has_value()) ADD_FAILURE();
        if (!events_->emit_to_window(label, "load", i).has_value()) ADD_FAILURE();
        // Each thread removes the ids it was given, so nothing may be left once all have been
        // joined.
        events_->unlisten("load", id);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(events_->has_window_listener("main", "load"));
  // Every listen took its own id from the one counter.
  EXPECT_EQ(listen("main", "load", target(TargetKind::kAny)),
            static_cast<EventId>(kThreads * kRounds));
}

}  // namespace
}  // namespace vellico::bridge::test
