// The `dialog` module: its argument rules, the file-dialog rules as tables, and
// the commands through the dispatcher over the fake platform, whose dialogs the test answers.
#include "services/dialog/dialog_module.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "access/authorization.h"
#include "bridge/dispatcher.h"
#include "platform/message_buttons.h"
#include "services/dialog/dialog_options.h"
#include "services/dialog/file_dialog_rules.h"
#include "tests/support/fake_platform.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/services/module_dispatcher.h"

namespace vellico::services {
namespace {

using nlohmann::json;
using platform::FileDialogMode;
using platform::FileFilter;
using platform::MessageButtons;
using platform::MessageButtonSet;
using platform::MessageDialogResult;
using platform::MessageKind;
using Answer = MessageDialogResult::Answer;
namespace fs = std::filesystem;

// The braces mark the place of the rejected name; unknown_set fills them in with a plain text
// replacement.
constexpr std::string_view kUnknownSet =
    "unknown variant `{}`, expected one of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`, "
    "`OkCustom`, `OkCancelCustom`, `YesNoCancelCustom`";

// Works on a copy of the template. For "Maybe" the two characters {} give way to the name, and the
// text begins with unknown variant `Maybe`.
std::string unknown_set(std::string_view name) {
  std::string text(kUnknownSet);
  return text.replace(text.find("{}"), 2, name);
}

// A plain string names a set without captions. A custom set is an object with one member whose
// value holds the captions: a single string for OkCustom, an array of two for OkCancelCustom and
// of three for YesNoCancelCustom.
TEST(DialogArguments, ButtonSetsInTheirJsonForms) {
  const struct {
    json value;
    MessageButtons expected;
  } valid[] = {
      {"Ok", {.set = MessageButtonSet::Ok}},
      {"OkCancel", {.set = MessageButtonSet::OkCancel}},
      {"YesNo", {.set = MessageButtonSet::YesNo}},
      {"YesNoCancel", {.set = MessageButtonSet::YesNoCancel}},
      {{{"OkCustom", "Fine"}}, {.set = MessageButtonSet::OkCustom, .captions = {"Fine"}}},
      {{{"OkCancelCustom", {"Go", "Stop"}}},
       {.set = MessageButtonSet::OkCancelCustom, .captions = {"Go", "Stop"}}},
      {{{"YesNoCancelCustom", {"Save", "Discard", "Back"}}},
       {.set = MessageButtonSet::YesNoCancelCustom, .captions = {"Save", "Discard", "Back"}}},
  };
  for (const auto& c : valid) {
    auto parsed = dialog::parse_buttons(c.value);
    ASSERT_TRUE(parsed) << c.value.dump() << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.value.dump();
  }
  // Names are matched with their case, so "ok" is as unknown as "Maybe". A custom set given as a
  // bare string lacks its captions. A caption list must have the exact length and hold only
  // strings, and an object with two members is refused even if one of them is valid.
  const struct {
    json value;
    std::string error;
  } invalid[] = {
      {"Maybe", unknown_set("Maybe")},
      {"ok", unknown_set("ok")},
      {{{"Retry", "x"}}, unknown_set("Retry")},
      {"OkCustom", "invalid type: unit variant, expected newtype variant"},
      {{{"OkCancelCustom", {"Go"}}}, "invalid length 1, expected a tuple of size 2"},
      {{{"OkCancelCustom", "Go"}}, "invalid type: string `\"Go\"`, expected a tuple of size 2"},
      {{{"OkCustom", 3}}, "invalid type: number `3`, expected a string"},
      {{{"YesNoCancelCustom", {"a", "b", 1}}}, "invalid type: number `1`, expected a string"},
      {{{"OkCustom", "a"}, {"YesNo", nullptr}}, "expected an object with exactly one member"},
      {7, "invalid type: number `7`, expected a button set"},
  };
  for (const auto& c : invalid) {
    auto parsed = dialog::parse_buttons(c.value);
    ASSERT_FALSE(parsed) << c.value.dump();
    EXPECT_EQ(parsed.error(), c.error) << c.value.dump();
  }
}

TEST(DialogArguments, KindIsComparedLowerCasedAndAnythingElseIsInfo) {
  // The kind cannot fail to parse: the whole word is compared after lower-casing, so "WARNING"
  // matches, while "warnings" and the empty text fall back to Info.
  const std::pair<const char*, MessageKind> cases[] = {
      {"warning", MessageKind::Warning}, {"WARNING", MessageKind::Warning},
      {"Error", MessageKind::Error},     {"error", MessageKind::Error},
      {"info", MessageKind::Info},       {"question", MessageKind::Info},
      {"", MessageKind::Info},           {"warnings", MessageKind::Info},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(dialog::parse_kind(text), kind) << text;
}

TEST(DialogArguments, OpenOptionsAreReadAndTheirModesValidated) {
  // Sets each known option once and adds a member the parser does not know, which must be passed
  // over and not refused.
  auto full = dialog::parse_open_options(json{
      {"title", "Pick"},
      {"filters", {{{"name", "Images"}, {"extensions", {"png", "jpg"}}}}},
      {"multiple", true},
      {"directory", false},
      {"recursive", true},
      {"defaultPath", "/tmp"},
      {"canCreateDirectories", false},
      {"pickerMode", "image"},
      {"fileAccessMode", "scoped"},
      {"someFutureKey", 1},
  });
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->title, "Pick");
  EXPECT_EQ(full->filters, (std::vector<FileFilter>{{"Images", {"png", "jpg"}}}));
  EXPECT_TRUE(full->multiple);
  EXPECT_FALSE(full->directory);
  EXPECT_TRUE(full->recursive);
  EXPECT_EQ(full->default_path, "/tmp");
  EXPECT_EQ(full->can_create_directories, false);
  EXPECT_EQ(full->picker_mode, dialog::PickerMode::Image);
  EXPECT_EQ(full->file_access_mode, dialog::FileAccessMode::Scoped);

  // A wrong type in a top-level option such as multiple or title names that option in the error,
  // while faults inside a filter are reported without it. The last row passes a string where the
  // options object belongs.
  const struct {
    json value;
    std::string error;
  } invalid[] = {
      {{{"pickerMode", "audio"}},
       "unknown variant `audio`, expected one of `document`, `media`, `image`, `video`"},
      {{{"fileAccessMode", "move"}}, "unknown variant `move`, expected `copy` or `scoped`"},
      {{{"multiple", "yes"}}, "invalid type: string `\"yes\"`, expected a boolean for `multiple`"},
      {{{"title", 1}}, "invalid type: number `1`, expected a string for `title`"},
      {{{"filters", {{{"extensions", {"png"}}}}}}, "missing field `name`"},
      {{{"filters", {{{"name", "x"}, {"extensions", {1}}}}}},
       "invalid type: number `1`, expected a string"},
      {"options", "invalid type: string `\"options\"`, expected dialog options"},
  };
  for (const auto& c : invalid) {
    auto parsed = dialog::parse_open_options(c.value);
    ASSERT_FALSE(parsed) << c.value.dump();
    EXPECT_EQ(parsed.error(), c.error) << c.value.dump();
  }
}

TEST(FileDialogRules, FileTypesAndTheDefaultExtension) {
  // Without filters there is still one entry, and it matches all files.
  EXPECT_EQ(dialog::windows_file_types({}),
            (std::vector<dialog::FileTypeSpec>{{"All Files", "*.*"}}));
  const std::vector<FileFilter> filters{{"Images", {"png", "jpg"}}, {"Text", {"txt"}}};
  EXPECT_EQ(dialog::windows_file_types(filters),
            (std::vector<dialog::FileTypeSpec>{{"Images", "*.png;*.jpg"}, {"Text", "*.txt"}}));
  EXPECT_EQ(dialog::default_extension(filters), "png");
  EXPECT_EQ(dialog::default_extension({}), std::nullopt);
  // Only the first filter is consulted. It has no extensions here, so there is no default even
  // though the second filter offers txt.
  EXPECT_EQ(dialog::default_extension({{"Any", {}}, {"Text", {"txt"}}}), std::nullopt);

  // An extension is added only to a name that has none: picture becomes picture.png, but
  // picture.jpg keeps its own although png is the default. A missing or empty extension changes
  // nothing.
  const struct {
    const char* name;
    std::optional<std::string> extension;
    const char* expected;
  } names[] = {
      {"picture", "png", "picture.png"},
      {"picture.jpg", "png", "picture.jpg"},
      {"archive.tar.gz", "png", "archive.tar.gz"},
      {"picture", std::nullopt, "picture"},
      {"picture", "", "picture"},
  };
  for (const auto& c : names) {
    EXPECT_EQ(dialog::with_extension(std::string(c.name), c.extension), c.expected) << c.name;
  }
  // The dot in my.dir belongs to a folder, so the file name still counts as having no extension.
  EXPECT_EQ(dialog::with_extension(fs::path("/home/u/my.dir/picture"), "png"),
            fs::path("/home/u/my.dir/picture.png"));
}

TEST(FileDialogRules, DefaultPathGivesTheStartingFolderAndTheProposedName) {
  using P = std::optional<fs::path>;
  using N = std::optional<std::string>;
  // The flag stands in for asking the file system, so these paths need not exist. A folder is
  // itself the starting place; otherwise the last component becomes the proposed name and the rest
  // the folder. The trailing slash of /home/u/gone/ does not count, a bare name has no folder, and
  // neither / nor a final .. yields a name.
  const struct {
    const char* path;
    bool is_folder;
    P folder;
    N name;
  } cases[] = {
      {"/home/u/Pictures", true, "/home/u/Pictures", std::nullopt},
      {"/home/u/Pictures/new.png", false, "/home/u/Pictures", "new.png"},
      {"/home/u/gone/", false, "/home/u", "gone"},
      {"report.txt", false, std::nullopt, "report.txt"},
      {"/", false, "/", std::nullopt},
      {"/home/u/..", false, "/home/u/..", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dialog::start_place(c.path, c.is_folder), (dialog::StartPlace{c.folder, c.name}))
        << c.path;
  }

  // Asked of the file system: a folder, a file and a missing file in an existing folder.
  testing::TempDir dir;
  std::ofstream(dir.path() / "there.txt") << "x";
  EXPECT_EQ(dialog::start_place(dir.path().string()), (dialog::StartPlace{dir.path(), {}}));
  // An existing file and a missing one are treated alike: the folder that holds it, plus its name.
  EXPECT_EQ(dialog::start_place((dir.path() / "there.txt").string()),
            (dialog::StartPlace{dir.path(), "there.txt"}));
  EXPECT_EQ(dialog::start_place((dir.path() / "missing.png").string()),
            (dialog::StartPlace{dir.path(), "missing.png"}));
}

// Allows every command, so the module's own behaviour can be reached.
class AllowAll final : public bridge::Authority {
 public:
  bridge::AccessDecision authorize(std::string_view, const web::url::Url&, std::string_view,
                                   std::string_view) override {
    return {.origin = bridge::OriginKind::kRemote, .allowed = true};
  }
  bool has_app_acl() const override { return false; }
};

// Runs the dialog module over a fake host whose event loop has its own thread. The test thread
// dispatches a command, waits until the fake has recorded the dialog, posts the user's answer to
// the loop and then blocks on a future for the reply.
class DialogModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto modules = std::make_shared<bridge::ModuleList>();
    modules->add(make_dialog_module(host_, "Vellico"));
    dispatcher_ = std::make_unique<bridge::Dispatcher>(bridge::Dispatcher::Options{
        .invoke_key = "key", .authority = std::make_shared<AllowAll>(), .modules = modules});
    // Started last, once the dispatcher is complete. run occupies its thread until quit is called,
    // so it cannot share the test's own.
    loop_ = std::thread([this] { host_.run([] {}); });
  }
  void TearDown() override {
    // Must come before the join, which would otherwise wait for ever. The join is needed too,
    // because destroying a std::thread that is still joinable ends the process.
    host_.quit(0);
    loop_.join();
  }

  // The answer's JSON text, prefixed "error " for an error answer; sent by the window "main".
  static std::future<std::string> call(bridge::Dispatcher& dispatcher, std::string_view command,
                                       json args) {
    // Shared with the responder, since the reply to a dialog command comes only after this
    // function has returned. A promise cannot be copied, so holding it through a shared pointer
    // also keeps the lambda copyable.
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    dispatcher.dispatch(bridge::Request{.head = {.command = std::string(command),
                                                 .origin = *web::url::parse(kFrontend),
                                                 .invoke_key = "key"},
                                        .body = std::move(args)},
                        bridge::Caller{.window_label = "main", .webview_label = "main"},
                        bridge::Responder([answer](bridge::Response r) {
                          // A promise takes a value only once. The response holds one alternative
                          // at a time, so at most one of the two branches sets it.
                          if (auto* ok = std::get_if<bridge::JsonAnswer>(&r))
                            answer->set_value(ok->json);
                          if (auto* error = std::get_if<bridge::ErrorAnswer>(&r)) {
                            answer->set_value("error " + error->json);
                          }
                        }));
    return future;
  }
  // Goes through the fixture's dispatcher, which permits each command; the static form serves the
  // test that brings a dispatcher of its own.
  std::future<std::string> call(std::string_view command, json args) {
    return call(*dispatcher_, command, std::move(args));
  }

  // Answers on the host's loop thread, not on the test's. The result is captured by value because
  // the task can run after this method has returned. The expectation fails if the fake does not
  // accept the answer, so call this only once the dialog has been recorded.
  void answer_message(MessageDialogResult result) {
    auto& dialogs = host_.fake_dialogs();
    host_.post([&dialogs, result] { EXPECT_TRUE(dialogs.answer_message(result)); });
  }
  // Works like answer_message. An empty list plays the user who cancels, to which open and save
  // reply with null.
  void answer_file_dialog(std::vector<fs::path> picked) {
    auto& dialogs = host_.fake_dialogs();
    host_.post([&dialogs, picked] { EXPECT_TRUE(dialogs.answer_file_dialog(picked)); });
  }

  // Declared before the dispatcher and so destroyed after it: the module inside the dispatcher was
  // made from this host.
  testing::FakeHost host_;
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::thread loop_;
};

TEST_F(DialogModuleTest, MessageShowsTheRequestModalToTheCallerAndAnswersTheResultText) {
  // With custom buttons the reply is the caption that was pressed, but a cancelled dialog replies
  // "Cancel" even though the button says Stop. The standard sets reply with the name of the
  // button.
  const struct {
    json args;
    MessageDialogResult answer;
    std::string_view result;
  } cases[] = {
      {{{"message", "Proceed?"},
        {"title", "Deploy"},
        {"kind", "WARNING"},
        {"buttons", {{"OkCancelCustom", {"Go", "Stop"}}}}},
       {.answer = Answer::Custom, .caption = "Go"},
       R"("Go")"},
      {{{"message", "Proceed?"}, {"buttons", {{"OkCancelCustom", {"Go", "Stop"}}}}},
       {.answer = Answer::Cancel},
       R"("Cancel")"},
      {{{"message", "Hello"}}, {.answer = Answer::Ok}, R"("Ok")"},
      {{{"message", "Sure?"}, {"buttons", "YesNo"}, {"kind", "question"}},
       {.answer = Answer::No},
       R"("No")"},
  };
  auto& dialogs = host_.fake_dialogs();
  std::size_t shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto answer = call("plugin:dialog|message", c.args);
    // The fake keeps the requests of earlier passes, so waiting for the new total makes sure that
    // the last entry belongs to this case.
    ASSERT_TRUE(dialogs.wait_for_messages(++shown));
    const auto request = dialogs.messages().back();
    EXPECT_EQ(request.message, c.args["message"]);
    // Without a title the dialog carries the app name given to make_dialog_module.
    EXPECT_EQ(request.title, c.args.value("title", "Vellico"));
    EXPECT_EQ(request.owner, "main");
    answer_message(c.answer);
    // Blocks until the reply arrives, so the answer has to be posted first.
    EXPECT_EQ(answer.get(), c.result);
  }
  const auto requests = dialogs.messages();
  // The indexes follow the table: row 0 asked for WARNING, row 2 gave neither kind nor buttons,
  // and row 3 gave "question", which is not a known kind and reads as Info.
  EXPECT_EQ(requests[0].kind, MessageKind::Warning);
  EXPECT_EQ(requests[0].buttons,
            (MessageButtons{.set = MessageButtonSet::OkCancelCustom, .captions = {"Go", "Stop"}}));
  EXPECT_EQ(requests[2].kind, MessageKind::Info);
  EXPECT_EQ(requests[2].buttons, MessageButtons{});
  EXPECT_EQ(requests[3].kind, MessageKind::Info);
}

TEST_F(DialogModuleTest, ArgumentErrorsShowNoDialog) {
  // Parser errors are wrapped with the names of the argument and the command, while a missing
  // message has a wording of its own. The expected texts are JSON strings, quotes included.
  const struct {
    std::string_view command;
    json args;
    std::string error;
  } cases[] = {
      {"message", json::object(), R"("command message missing required key message")"},
      {"message",
       {{"message", "m"}, {"buttons", "Maybe"}},
       json("invalid args `buttons` for command `message`: " + unknown_set("Maybe")).dump()},
      {"open",
       {{"options", {{"pickerMode", "audio"}}}},
       R"("invalid args `options` for command `open`: unknown variant `audio`, expected one of `document`, `media`, `image`, `video`")"},
      {"save",
       {{"options", {{"filters", "png"}}}},
       R"("invalid args `options` for command `save`: invalid type: string `\"png\"`, expected a sequence of filters")"},
  };
  for (const auto& c : cases) {
    // Nobody answers a dialog in this test, so get returns only because the error is sent without
    // showing one.
    EXPECT_EQ(call("plugin:dialog|" + std::string(c.command), c.args).get(), "error " + c.error)
        << c.args.dump();
  }
  EXPECT_TRUE(host_.fake_dialogs().messages().empty());
  EXPECT_TRUE(host_.fake_dialogs().file_dialogs().empty());
}

TEST_F(DialogModuleTest, OpenAnswersNullAPathOrAnArrayOfPaths) {
  testing::TempDir dir;
  // The shape of the reply follows the multiple option and not the number of picks: one path comes
  // back as a plain string without it and as an array of one with it. In the last row the default
  // path is a real folder, so the module can recognise it as one.
  const struct {
    json options;
    std::vector<fs::path> picked;
    json result;
  } cases[] = {
      {json::object(), {}, nullptr},
      {json::object(), {"/srv/a.txt"}, "/srv/a.txt"},
      {{{"multiple", true}}, {"/srv/a.txt"}, json::array({"/srv/a.txt"})},
      {{{"multiple", true}, {"directory", true}},
       {"/srv/a", "/srv/b"},
       json::array({"/srv/a", "/srv/b"})},
      {{{"directory", true}, {"defaultPath", dir.path().string()}}, {"/srv/a"}, "/srv/a"},
  };
  auto& dialogs = host_.fake_dialogs();
  std::size_t shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.dump());
    auto answer = call("plugin:dialog|open", {{"options", c.options}});
    ASSERT_TRUE(dialogs.wait_for_file_dialogs(++shown));
    answer_file_dialog(c.picked);
    EXPECT_EQ(answer.get(), c.result.dump());
  }
  const auto requests = dialogs.file_dialogs();
  // The indexes follow the table: row 0 has no options, row 2 asks for multiple files and row 3
  // for folders.
  EXPECT_EQ(requests[0].mode, FileDialogMode::OpenFiles);
  EXPECT_FALSE(requests[0].multiple);
  EXPECT_TRUE(requests[0].filters.empty());
  EXPECT_EQ(requests[0].owner, "main");
  EXPECT_TRUE(requests[2].multiple);
  EXPECT_EQ(requests[3].mode, FileDialogMode::OpenFolders);
  // The default path is an existing folder, so it becomes the starting place and no file name is
  // proposed.
  EXPECT_EQ(requests[4].folder, dir.path());
  EXPECT_FALSE(requests[4].file_name.has_value());
}

TEST_F(DialogModuleTest, SaveProposesTheNameWithTheDefaultExtensionAndAddsItToTheAnswer) {
  testing::TempDir dir;
  // The default path has no extension and names no existing folder, so it splits into the folder
  // and the name picture, which gets png from the first entry of the filter.
  const json options{{"title", "Export"},
                     {"filters", {{{"name", "Images"}, {"extensions", {"png", "jpg"}}}}},
                     {"defaultPath", (dir.path() / "picture").string()},
                     {"canCreateDirectories", true}};
  // The path the user settles on follows the same extension rule: typed comes back as typed.png,
  // photo.jpg stays as it is although png is the default, and cancelling gives null.
  const struct {
    std::vector<fs::path> picked;
    json result;
  } cases[] = {
      {{dir.path() / "picture.png"}, (dir.path() / "picture.png").string()},
      {{dir.path() / "typed"}, (dir.path() / "typed.png").string()},
      {{dir.path() / "photo.jpg"}, (dir.path() / "photo.jpg").string()},
      {{}, nullptr},
  };
  auto& dialogs = host_.fake_dialogs();
  std::size_t shown = 0;
  for (const auto& c : cases) {
    auto answer = call("plugin:dialog|save", {{"options", options}});
    ASSERT_TRUE(dialogs.wait_for_file_dialogs(++shown));
    answer_file_dialog(c.picked);
    EXPECT_EQ(answer.get(), c.result.dump());
  }
  // Each pass sends the same options, so checking the first request covers them all.
  const auto request = dialogs.file_dialogs().front();
  EXPECT_EQ(request.mode, FileDialogMode::Save);
  EXPECT_EQ(request.title, "Export");
  EXPECT_EQ(request.folder, dir.path());
  EXPECT_EQ(request.file_name, "picture.png");
  EXPECT_EQ(request.filters, (std::vector<FileFilter>{{"Images", {"png", "jpg"}}}));
  EXPECT_EQ(request.can_create_directories, true);
  EXPECT_EQ(request.owner, "main");
}

TEST_F(DialogModuleTest, TheCommandTableRefusesEveryDialogCommandToThePage) {
  // Takes the compiled-in table in place of AllowAll, so the real access rules decide.
  auto table = access::compiled_command_table("app.vellico.io", access::url_patterns());
  ASSERT_TRUE(table.has_value());
  // Built on the fixture's host, so a message dialog shown despite the refusal would be recorded
  // by the same fake that the last check reads.
  auto refusing = module_dispatcher(make_dialog_module(host_, "Vellico"), std::move(*table));
  for (const char* command : {"message", "open", "save"}) {
    // One argument object suits all three commands, since message needs the text and the other two
    // take options. The refusal therefore cannot stem from a missing argument.
    EXPECT_EQ(
        call(*refusing, std::string("plugin:dialog|") + command,
             {{"message", "m"}, {"options", json::object()}})
            .get(),
        "error " +
            json(std::string("Command plugin:dialog|") + command + " not allowed by ACL").dump());
  }
  EXPECT_TRUE(host_.fake_dialogs().messages().empty());
}

}  // namespace
}  // namespace vellico::services
