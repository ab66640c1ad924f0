// The `menu` module through the dispatcher and the compiled-in table, over the fake platform:
// the host's loop runs on a thread of its own, as the UI thread does, and the fake window
// records the menu bar and context menus it was given.
#include "services/menu/menu_module.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "access/authorization.h"
#include "bridge/callback_script.h"
#include "bridge/dispatcher.h"
#include "services/image/image_module.h"
#include "services/menu/menu_model.h"
#include "tests/support/fake_platform.h"
#include "tests/support/recording_page.h"
#include "tests/unit/services/module_dispatcher.h"

namespace vellico::services {
namespace {

using nlohmann::json;
using platform::MenuEntry;

// Commands are dispatched from the test thread while the host's loop runs on loop_. Both call()
// and on_ui() block on a promise, so a test body reads as a plain sequence of steps. Once the loop
// runs, window_ is touched only inside on_ui(), on the loop's thread. The menu and image modules
// share resources_, which is what lets a menu item take an image by its id, and page_ receives the
// scripts that clicks send.
class MenuModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::WindowOptions options{.label = "main", .title = "Vellico", .decorations = false};
    auto made = host_.create_window(options, {.label = "main"});
    ASSERT_TRUE(made.has_value());
    // The fixture knows the host is a FakeHost, so the cast reaches the fake's recording methods.
    // The pointer is borrowed and never deleted here.
    window_ = static_cast<testing::FakeWindow*>(*made);
    // A factor other than 1 makes scaled and unscaled popup positions differ, which the popup test
    // relies on.
    window_->set_geometry({.scale_factor = 2.0});

    auto modules = std::make_shared<bridge::ModuleList>();
    modules->add(make_menu_module({.host = &host_,
                                   .resources = resources_,
                                   .pending = pending_,
                                   .about = {.name = "Vellico", .version = "0.2.0"}}));
    modules->add(make_image_module(resources_));
    auto table = access::compiled_command_table("app.vellico.io", access::url_patterns());
    ASSERT_TRUE(table.has_value());
    dispatcher_ = std::make_unique<bridge::Dispatcher>(bridge::Dispatcher::Options{
        .invoke_key = "key",
        .authority = std::make_shared<access::AccessControl>(
            std::move(*table), access::OriginPolicy{.frontend = *web::url::parse(kFrontend)}),
        .modules = modules});
    // Started last, when the window, modules and dispatcher are complete, so setup needs no
    // locking against the loop.
    loop_ = std::thread([this] { host_.run([] {}); });
  }

  // Quit comes before join, because the loop's thread ends only once run() returns. The join must
  // happen before the fixture is destroyed: destroying a std::thread that is still joinable ends
  // the process.
  void TearDown() override {
    host_.quit(0);
    loop_.join();
  }

  // Runs `look` on the UI thread after everything posted before it, and waits for it.
  void on_ui(const std::function<void()>& look) {
    // The posted lambda refers to this promise and to `look` on the caller's stack; waiting below
    // keeps both alive until it has run. Calling this from the UI thread itself would wait
    // forever. A failed ASSERT inside `look` returns from `look` alone, so the promise is still
    // fulfilled and the test body goes on.
    std::promise<void> done;
    host_.post([&] {
      look();
      done.set_value();
    });
    done.get_future().wait();
  }

  // The answer's JSON, or {"error": message}; from the web view `webview` of window "main".
  json call(std::string_view command, json args = json::object(), std::string webview = "main") {
    // A promise lets the answer come from another thread. Only JSON and error answers fulfil it,
    // so use this for commands that answer one of those; with a raw bytes answer the wait would
    // not end.
    std::promise<json> answer;
    dispatcher_->dispatch(
        bridge::Request{.head = {.command = (command.starts_with("plugin:") ? "" : "plugin:menu|") +
                                            std::string(command),
                                 .origin = *web::url::parse(kFrontend),
                                 .invoke_key = "key"},
                        .body = std::move(args)},
        bridge::Caller{.window_label = "main", .webview_label = webview, .page = page_},
        bridge::Responder([&](bridge::Response r) {
          if (auto* ok = std::get_if<bridge::JsonAnswer>(&r))
            answer.set_value(json::parse(ok->json));
          if (auto* error = std::get_if<bridge::ErrorAnswer>(&r)) {
            // The error is itself JSON text, usually a quoted string. Parsing it and wrapping it
            // in an object keeps a failure distinct from a command that answers a plain string.
            answer.set_value({{"error", json::parse(error->json)}});
          }
        }));
    return answer.get_future().get();
  }

  // A new item of `kind`: its [rid, kind] pair.
  json make(std::string_view kind, json options, std::uint32_t handler = 7) {
    // The handler goes over as a channel string: 7 becomes "__CHANNEL__:7". A click on the item is
    // later delivered to that number, so tests that check clicks pass their own. On failure the
    // error object is returned after the expectation is recorded.
    json pair = call("new", {{"kind", kind},
                             {"options", std::move(options)},
                             {"handler", "__CHANNEL__:" + std::to_string(handler)}});
    EXPECT_TRUE(pair.is_array()) << pair;
    return pair;
  }

  // Turns a pair such as [5, "Check"] into {"rid": 5, "kind": "Check"}, the arguments most
  // commands use to name their item.
  static json ref(const json& pair) { return {{"rid", pair[0]}, {"kind", pair[1]}}; }
  // Works on its own copy of `args`; a key present in both takes the value from `more`.
  static json with(json args, const json& more) {
    args.update(more);
    return args;
  }

  // The texts of a container's children, through `items` and `text`.
  std::vector<std::string> texts(const json& menu) {
    std::vector<std::string> out;
    for (const auto& pair : call("items", ref(menu))) {
      const json text = call("text", ref(pair));
      // An error answer is kept as dumped JSON rather than dropped, so it appears in the failed
      // comparison at the position of its child.
      out.push_back(text.is_string() ? text.get<std::string>() : text.dump());
    }
    return out;
  }

  static std::string invalid(const json& rid) {
    return "The resource id " + rid.dump() + " is invalid.";
  }

  testing::FakeHost host_;
  testing::FakeWindow* window_ = nullptr;
  std::shared_ptr<bridge::Resources> resources_ = std::make_shared<bridge::Resources>();
  std::shared_ptr<bridge::PendingPayloads> pending_ = std::make_shared<bridge::PendingPayloads>();
  std::shared_ptr<testing::RecordingPage> page_ = std::make_shared<testing::RecordingPage>();
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::thread loop_;
};

TEST_F(MenuModuleTest, NewAnswersIdAndKindInTheCallingWebviewsTable) {
  const json item = make("MenuItem", {{"id", "save"}, {"text", "Save"}, {"enabled", false}});
  EXPECT_TRUE(item[0].is_number_unsigned());
  EXPECT_EQ(item[1], "MenuItem");
  EXPECT_EQ(call("text", ref(item)), "Save");
  EXPECT_EQ(call("is_enabled", ref(item)), false);
  // The caller differs only in its web view label, not its window, so this shows the table is kept
  // per web view.
  EXPECT_EQ(call("text", ref(item), "other"), json({{"error", invalid(item[0])}}));

  // Every kind, with its own answers.
  const json check = make("Check", {{"text", "Wrap"}, {"checked", true}});
  EXPECT_EQ(check[1], "Check");
  // These two commands are given just the id: they exist for one kind, so no `kind` argument is
  // needed.
  EXPECT_EQ(call("is_checked", {{"rid", check[0]}}), true);
  EXPECT_EQ(call("set_checked", {{"rid", check[0]}, {"checked", false}}), nullptr);
  EXPECT_EQ(call("is_checked", {{"rid", check[0]}}), false);
  EXPECT_EQ(make("Menu", json::object())[1], "Menu");
  EXPECT_EQ(make("Submenu", {{"text", "File"}})[1], "Submenu");
  EXPECT_EQ(make("Icon", {{"text", "Pic"}})[1], "Icon");

  // Closed with the resources module, the id is gone.
  ASSERT_TRUE(resources_->close("main", "main", item[0].get<bridge::ResourceId>()));
  EXPECT_EQ(call("text", ref(item)), json({{"error", invalid(item[0])}}));
}

TEST_F(MenuModuleTest, PredefinedItemsNeedTheirItem) {
  // Uses call() and not make(), because make() expects a pair and would record a failure for the
  // error wanted here.
  EXPECT_EQ(call("new", {{"kind", "Predefined"}, {"options", {{"text", "x"}}}}),
            json({{"error", "the `item` option is required for a `Predefined` menu item"}}));
  // Without a `text` option the item gets a default label, and with one the given text wins, as
  // the next case shows.
  EXPECT_EQ(call("text", ref(make("Predefined", {{"item", "SelectAll"}}))), "Select All");
  EXPECT_EQ(call("text", ref(make("Predefined", {{"item", "Copy"}, {"text", "Copy it"}}))),
            "Copy it");
  // An item that carries data is written as an object with its name as the key. The label is put
  // together from that data: "About" and the name.
  EXPECT_EQ(call("text", ref(make("Predefined", {{"item", {{"About", {{"name", "Vellico"}}}}}}))),
            "About Vellico");
  EXPECT_EQ(call("new", {{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}}),
            json({{"error",
                   "invalid args `options` for command `new`: unknown predefined menu item "
                   "`Teleport`"}}));
  // Predefined items have a text but no enabled state.
  const json copy = make("Predefined", {{"item", "Copy"}});
  EXPECT_EQ(call("is_enabled", ref(copy)),
            json({{"error", "a `Predefined` menu item has no `is_enabled`"}}));
}

TEST_F(MenuModuleTest, NestedItemsAreMadeOrTakenAndFoundById) {
  const json open = make("MenuItem", {{"id", "open"}, {"text", "Open"}});
  // The kind is not stated for nested items; it follows from the keys present. `checked` makes a
  // Check, `items` a Submenu, `item` a Predefined and `icon` an Icon, as the list of kinds below
  // confirms.
  json items = json::parse(R"([
    {"id": "wrap", "text": "Wrap", "checked": true},
    {"text": "Recent", "items": [{"id": "a.txt", "text": "a.txt"}]},
    {"item": "Separator"},
    {"text": "Pic", "icon": {"rgba": [1, 2, 3, 4], "width": 1, "height": 1}}
  ])");
  // Puts the pair in as one element at the front, so the list mixes an existing item, named by id
  // and kind, with four descriptions of items to be made.
  items.insert(items.begin(), open);
  const json menu = make("Menu", {{"items", items}});
  const json children = call("items", ref(menu));
  ASSERT_EQ(children.size(), 5u) << children;
  std::vector<std::string> kinds;
  for (const auto& pair : children) kinds.push_back(pair[1]);
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"MenuItem", "Check", "Submenu", "Predefined", "Icon"}));
  // An existing item keeps its id; a nested one gets an id once and keeps it.
  EXPECT_EQ(children[0], open);
  // Asking twice must give equal pairs. If each listing gave nested items new ids, a page could
  // not compare them or hold on to them.
  EXPECT_EQ(call("items", ref(menu)), children);
  EXPECT_EQ(texts(children[2]), std::vector<std::string>{"a.txt"});

  EXPECT_EQ(call("get", with(ref(menu), {{"id", "wrap"}})), children[1]);
  EXPECT_EQ(call("get", with(ref(menu), {{"id", "open"}})), open);
  // Only direct children are found.
  EXPECT_EQ(call("get", with(ref(menu), {{"id", "a.txt"}})), nullptr);
  EXPECT_EQ(call("get", with(ref(menu), {{"id", "none"}})), nullptr);

  // A child named by a pair must be in the caller's table, with that kind.
  EXPECT_EQ(call("new", {{"kind", "Menu"}, {"options", {{"items", {{open[0], "Check"}}}}}}),
            json({{"error", invalid(open[0])}}));
  // Because the inner pair starts with a number, nlohmann::json builds an array [12345,
  // "MenuItem"] from it; a pair starting with a string would have become an object.
  EXPECT_EQ(call("new", {{"kind", "Menu"}, {"options", {{"items", {{12345, "MenuItem"}}}}}}),
            json({{"error", invalid(12345)}}));
}

TEST_F(MenuModuleTest, AppendPrependInsertAndRemoveKeepTheOrder) {
  const json menu = make("Menu", json::object());
  const json b = make("MenuItem", {{"text", "b"}});
  // One call adds an existing item and a new one, in the order listed. The container now holds b,
  // c.
  EXPECT_EQ(call("append", with(ref(menu), {{"items", {b, {{"text", "c"}}}}})), nullptr);
  // The extra pair of braces matters: it makes `items` an array holding one object, and not the
  // object itself.
  EXPECT_EQ(call("prepend", with(ref(menu), {{"items", {{{"text", "a"}}}}})), nullptr);
  // With a, b, c in the menu, position 3 equals the count and is still valid: the item goes at the
  // end.
  EXPECT_EQ(call("insert", with(ref(menu), {{"items", {{{"text", "d"}}}}, {"position", 3}})),
            nullptr);
  EXPECT_EQ(texts(menu), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Position 5 is beyond the four items, so the call is refused and nothing is added; the next
  // listing has no "x".
  EXPECT_EQ(call("insert", with(ref(menu), {{"items", {{{"text", "x"}}}}, {"position", 5}})),
            json({{"error", "position 5 is past the end of the menu (4 items)"}}));

  EXPECT_EQ(call("remove", with(ref(menu), {{"item", b}})), nullptr);
  EXPECT_EQ(texts(menu), (std::vector<std::string>{"a", "c", "d"}));
  // Removing by item reports an error when the item is absent, unlike removing by position.
  EXPECT_EQ(call("remove", with(ref(menu), {{"item", b}})),
            json({{"error", "the item is not in this menu"}}));

  // Positions count from zero, so 1 in a, c, d is "c". The answer is the removed item's pair, and
  // the item can still be used: only its place in the menu is gone, not its id.
  const json removed = call("remove_at", with(ref(menu), {{"position", 1}}));
  ASSERT_TRUE(removed.is_array()) << removed;
  EXPECT_EQ(call("text", ref(removed)), "c");
  EXPECT_EQ(texts(menu), (std::vector<std::string>{"a", "d"}));
  // Two items are left, so position 2 holds nothing. The answer is null, not an error.
  EXPECT_EQ(call("remove_at", with(ref(menu), {{"position", 2}})), nullptr);
}

TEST_F(MenuModuleTest, CommandsCheckTheKindTheyAreFor) {
  const json item = make("MenuItem", {{"text", "Item"}});
  const json menu = make("Menu", json::object());
  const json submenu = make("Submenu", {{"text", "Sub"}});
  // A null `answer` means the command succeeded with nothing to report.
  struct Case {
    std::string_view command;
    json args;
    json answer;
  };
  // Two refusals are kept apart. An id whose item is of another kind than the command or argument
  // calls for is answered like an unknown id, while a matching kind that lacks the command is told
  // so by name. An unknown kind such as "Toaster" fails earlier, as a bad argument. The cases
  // share three items, and the refused appends must leave them as they were.
  const Case cases[] = {
      // A kind that does not match the item's, or a command that takes no kind.
      {"text", {{"rid", item[0]}, {"kind", "Check"}}, {{"error", invalid(item[0])}}},
      {"is_checked", {{"rid", item[0]}}, {{"error", invalid(item[0])}}},
      {"set_as_window_menu", {{"rid", submenu[0]}}, {{"error", invalid(submenu[0])}}},
      {"set_as_app_menu", {{"rid", item[0]}}, {{"error", invalid(item[0])}}},
      {"text",
       {{"rid", item[0]}, {"kind", "Toaster"}},
       {{"error", "invalid args `kind` for command `text`: unknown menu item kind `\"Toaster\"`"}}},
      // Commands the kind does not have.
      {"items", ref(item), {{"error", "a `MenuItem` menu item has no `items`"}}},
      {"text", ref(menu), {{"error", "a `Menu` menu item has no `text`"}}},
      {"set_icon",
       with(ref(item), {{"icon", nullptr}}),
       {{"error", "a `MenuItem` menu item has no `set_icon`"}}},
      {"set_accelerator",
       with(ref(submenu), {{"accelerator", "Ctrl+S"}}),
       {{"error", "a `Submenu` menu item has no `set_accelerator`"}}},
      // Trees that cannot be shown.
      {"append",
       with(ref(menu), {{"items", {menu}}}),
       {{"error", "a `Menu` cannot be an item of another menu"}}},
      {"append",
       with(ref(submenu), {{"items", {submenu}}}),
       {{"error", "a menu cannot contain itself"}}},
      {"set_accelerator",
       with(ref(item), {{"accelerator", "Ctrl+Hyper+S"}}),
       {{"error",
         "invalid args `accelerator` for command `set_accelerator`: invalid accelerator "
         "`Ctrl+Hyper+S`: unknown modifier `Hyper`"}}},
      // macOS-only roles do nothing here.
      {"set_as_help_menu_for_nsapp", {{"rid", menu[0]}}, nullptr},
      {"set_as_windows_menu_for_nsapp", {{"rid", menu[0]}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(call(c.command, c.args), c.answer);
  }
  // A submenu inside another cannot take its parent in either.
  const json outer = make("Submenu", {{"text", "Outer"}, {"items", {submenu}}});
  // The loop here is one level deeper than in the table above: outer already holds submenu, so
  // adding outer to submenu would make submenu its own descendant. The check must therefore look
  // through nested children and not just compare the two items.
  EXPECT_EQ(call("append", with(ref(submenu), {{"items", {outer}}})),
            json({{"error", "a menu cannot contain itself"}}));
}

TEST_F(MenuModuleTest, IconsComeFromImagesOrRawPixelsButNotFiles) {
  const json icon = make("Icon", {{"text", "Pic"}});
  // The full command name reaches the image module instead of the menu module. Both use the same
  // resource table, so the id it answers can be given to an icon item.
  const json image =
      call("plugin:image|new", {{"rgba", {9, 9, 9, 255}}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(image.is_number_unsigned()) << image;
  const std::string refused(kImageDecodingUnsupported);
  struct Case {
    json icon;
    json answer;
  };
  // The JSON type decides how an icon is read: a number is an image's id, an object is raw pixels,
  // null is no icon, a string is a path and an array is encoded bytes. Two by one pixels need 2 *
  // 1 * 4 = 8 bytes, which the second case has. The last two forms are refused because they would
  // need decoding.
  const Case cases[] = {
      {image, nullptr},
      {{{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}}, nullptr},
      {nullptr, nullptr},
      {"/tmp/icon.png", {{"error", refused}}},
      {{137, 80, 78, 71}, {{"error", refused}}},
      {99, {{"error", invalid(99)}}},
      {{{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       {{"error",
         "invalid args `icon` for command `set_icon`: the image's RGBA data has 3 bytes; 1x1 "
         "pixels need 4"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.icon.dump());
    EXPECT_EQ(call("set_icon", with(ref(icon), {{"icon", c.icon}})), c.answer);
  }
  // The same refusal applies while an item is being made, and the answer is then the error instead
  // of an id and kind.
  EXPECT_EQ(call("new", {{"kind", "Icon"}, {"options", {{"icon", "/tmp/icon.png"}}}}),
            json({{"error", refused}}));
}

TEST_F(MenuModuleTest, AWindowMenuIsShownAndFollowsChanges) {
  const json save =
      make("MenuItem", {{"id", "save"}, {"text", "Save"}, {"accelerator", "CmdOrCtrl+S"}}, 41);
  // Made without `checked`, so it starts unchecked; the click further down relies on that.
  // Handlers 41 and 42 give the two items separate channels.
  const json wrap = make("Check", {{"id", "wrap"}, {"text", "Wrap"}}, 42);
  const json file = make("Submenu", {{"text", "File"}, {"items", {save, wrap}}});
  const json menu = make("Menu", {{"items", {file}}});

  // A null window stands for the caller's own, "main" here. The null answer says that no menu was
  // installed on it before.
  EXPECT_EQ(call("set_as_window_menu", {{"rid", menu[0]}, {"window", nullptr}}), nullptr);
  EXPECT_EQ(call("set_as_window_menu", {{"rid", menu[0]}, {"window", "other"}}),
            json({{"error", "window not found"}}));
  // The bar is copied out on the UI thread so the checks below can run on the test thread without
  // touching the window.
  platform::MenuSpec bar;
  on_ui([&] {
    // If no bar is set, this leaves only the lambda. The copy then stays empty, and the size check
    // after it ends the test before items[0] is read.
    ASSERT_TRUE(window_->menu_bar().has_value());
    bar = *window_->menu_bar();
  });
  ASSERT_EQ(bar.items.size(), 1u);
  const MenuEntry& shown_file = bar.items[0];
  EXPECT_EQ(shown_file.type, MenuEntry::Type::kSubmenu);
  EXPECT_EQ(shown_file.text, "File");
  ASSERT_EQ(shown_file.children.size(), 2u);
  EXPECT_EQ(shown_file.children[0].text, "Save");
  // "CmdOrCtrl" becomes the control modifier here, and the key is kept apart from it.
  EXPECT_EQ(shown_file.children[0].accelerator,
            (platform::Accelerator{.control = true, .key = "S"}));
  EXPECT_EQ(shown_file.children[1].type, MenuEntry::Type::kCheck);

  // A click sends the item's id to its channel; a check item also flips its state.
  page_->take();
  // Activation goes by token, as the window would report a click, and runs on the UI thread. The
  // page was emptied just before, so what it holds next comes from these two clicks.
  on_ui([&] {
    bar.on_activate(shown_file.children[0].token);
    bar.on_activate(shown_file.children[1].token);
  });
  // Both messages have index 0 because each channel numbers its own messages, and this is the
  // first on each.
  EXPECT_EQ(page_->take(), (std::vector<std::string>{
                               bridge::callback_script(41, R"({"message":"save","index":0})"),
                               bridge::callback_script(42, R"({"message":"wrap","index":0})")}));
  EXPECT_EQ(call("is_checked", {{"rid", wrap[0]}}), true);

  // Changes to a shown item show at once.
  EXPECT_EQ(call("set_text", with(ref(save), {{"text", "Save As"}})), nullptr);
  EXPECT_EQ(call("set_enabled", with(ref(save), {{"enabled", false}})), nullptr);
  // A null accelerator takes the shortcut away; the check below expects no value at all, not an
  // empty key.
  EXPECT_EQ(call("set_accelerator", with(ref(save), {{"accelerator", nullptr}})), nullptr);
  // The window is read again because `bar` is a copy from before the changes. This look is queued
  // behind anything the commands posted, so it sees their effect.
  on_ui([&] {
    const auto& entry = window_->menu_bar()->items[0].children[0];
    EXPECT_EQ(entry.text, "Save As");
    EXPECT_FALSE(entry.enabled);
    EXPECT_FALSE(entry.accelerator.has_value());
  });

  // Installing another answers the previous one.
  const json other = make("Menu", json::object());
  // The answer equals the pair `menu` was made with, so the page gets back the very same item,
  // still under its id.
  EXPECT_EQ(call("set_as_window_menu", {{"rid", other[0]}, {"window", "main"}}), menu);
  // An empty menu still counts as installed: the bar has a value, with no items in it.
  on_ui([&] { EXPECT_TRUE(window_->menu_bar()->items.empty()); });
}

TEST_F(MenuModuleTest, TheAppMenuShowsOnWindowsWithoutTheirOwn) {
  const json first = call("create_default");
  ASSERT_TRUE(first.is_array()) << first;
  EXPECT_EQ(first[1], "Menu");
  EXPECT_EQ(texts(first), (std::vector<std::string>{"File", "Edit", "View", "Window", "Help"}));
  // Index 4 is the fifth menu, "Help". Its one entry takes the application's name from the `about`
  // data given to the module in SetUp.
  const json help = call("items", ref(first))[4];
  EXPECT_EQ(texts(help), std::vector<std::string>{"About Vellico"});

  EXPECT_EQ(call("set_as_app_menu", {{"rid", first[0]}}), nullptr);
  // No window menu has been set in this test, so the window falls back to the application's. Item
  // 1 is "Edit", and its first entry must carry the undo action and not merely a label.
  on_ui([&] {
    ASSERT_TRUE(window_->menu_bar().has_value());
    EXPECT_EQ(window_->menu_bar()->items.size(), 5u);
    EXPECT_EQ(window_->menu_bar()->items[1].children[0].predefined,
              platform::PredefinedAction::kUndo);
  });
  const json second = make("Menu", {{"items", {{{"text", "Only"}}}}});
  // As with window menus, replacing the application menu answers the one that was there before.
  EXPECT_EQ(call("set_as_app_menu", {{"rid", second[0]}}), first);
  // at(0) throws on an empty list, where operator[] would be undefined behaviour.
  on_ui([&] { EXPECT_EQ(window_->menu_bar()->items.at(0).text, "Only"); });
}

TEST_F(MenuModuleTest, PopupShowsTheMenuWhereAsked) {
  const json menu = make("Menu", {{"items", {{{"id", "cut"}, {"text", "Cut"}}}}});
  const json submenu = make("Submenu", {{"text", "More"}, {"items", {{{"text", "x"}}}}});
  EXPECT_EQ(call("popup", with(ref(menu), {{"window", nullptr}, {"at", nullptr}})), nullptr);
  EXPECT_EQ(call("popup", with(ref(menu), {{"window", "main"},
                                           {"at", {{"Logical", {{"x", 10}, {"y", 20.5}}}}}})),
            nullptr);
  EXPECT_EQ(call("popup", with(ref(submenu), {{"window", nullptr},
                                              {"at", {{"Physical", {{"x", 5}, {"y", 6}}}}}})),
            nullptr);
  EXPECT_EQ(call("popup", with(ref(menu), {{"window", "other"}, {"at", nullptr}})),
            json({{"error", "window not found"}}));
  // A bare x and y do not say which unit they are in, so they are refused rather than guessed at.
  EXPECT_EQ(call("popup", with(ref(menu), {{"window", nullptr}, {"at", {{"x", 1}, {"y", 2}}}})),
            json({{"error",
                   "invalid args `at` for command `popup`: expected a Physical or Logical "
                   "position, got `{\"x\":1,\"y\":2}`"}}));
  on_ui([&] {
    const auto& popups = window_->popups();
    // Five calls were made but two were refused, and a refused popup must not reach the window.
    // Stopping here on a mismatch also protects the indexing below.
    ASSERT_EQ(popups.size(), 3u);
    EXPECT_FALSE(popups[0].at.has_value());
    EXPECT_EQ(popups[0].menu.items.at(0).text, "Cut");
    // Logical positions are scaled by the window's factor (2 here).
    EXPECT_EQ(popups[1].at, (platform::PhysicalPosition{.x = 20, .y = 41}));
    // Physical positions pass through unscaled, whereas the logical one above went from 10, 20.5
    // to 20, 41.
    EXPECT_EQ(popups[2].at, (platform::PhysicalPosition{.x = 5, .y = 6}));
    // A submenu can be opened on its own. Its children become the top level, so the first entry is
    // "x" and not "More".
    EXPECT_EQ(popups[2].menu.items.at(0).text, "x");
  });
}

// Parsing needs neither host nor dispatcher, so this test does without the fixture and calls the
// function directly.
TEST(MenuAccelerator, ReadsModifiersAndKeys) {
  using platform::Accelerator;
  struct Case {
    std::string_view text;
    std::optional<Accelerator> parsed;  // nullopt: refused
  };
  // Names are matched without regard to case, spaces around the separator are ignored, and aliases
  // are brought to one spelling: Option is alt, Return is "Enter", ArrowUp is "Up". A plus sign
  // both separates and can be the key, so "Ctrl++" is control with "Plus", while "Ctrl+" has no
  // key and is refused. A key alone, such as "q", is enough. "SS" fails because it is neither a
  // single character nor a known key name.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+S", Accelerator{.control = true, .shift = true, .key = "S"}},
      {"ctrl+alt+delete", Accelerator{.control = true, .alt = true, .key = "Delete"}},
      {"Super+F12", Accelerator{.super = true, .key = "F12"}},
      {"Option + Return", Accelerator{.alt = true, .key = "Enter"}},
      {"Ctrl++", Accelerator{.control = true, .key = "Plus"}},
      {"Ctrl+-", Accelerator{.control = true, .key = "Minus"}},
      {"q", Accelerator{.key = "Q"}},
      {"Shift+ArrowUp", Accelerator{.shift = true, .key = "Up"}},
      {"Ctrl+7", Accelerator{.control = true, .key = "7"}},
      {"", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Ctrl+F25", std::nullopt},
      {"Ctrl+Hyper+S", std::nullopt},
      {"Ctrl+SS", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = menu::parse_accelerator(c.text);
    if (c.parsed) {
      // The message is evaluated only if the check fails, so error() is not called on a successful
      // result. Stopping here also keeps the dereference below from running without a value.
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(*parsed, *c.parsed);
    } else {
      EXPECT_FALSE(parsed.has_value());
    }
  }
}

}  // namespace
}  // namespace vellico::services
