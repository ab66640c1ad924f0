// The `image` module through the dispatcher and the compiled-in table.
#include "services/image/image_module.h"

#include <gtest/gtest.h>

#include "access/authorization.h"
#include "bridge/dispatcher.h"
#include "tests/unit/services/module_dispatcher.h"

namespace vellico::services {
namespace {

using nlohmann::json;

// Holds one resource table and hands it to the module, so a test can make an image by command and
// then close it directly through resources_. The dispatcher is built afresh for each test, after
// the command table has compiled. Window and frontend origin are fixed in call(); the web view
// label can be varied to show that ids belong to one web view.
class ImageModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto table = access::compiled_command_table("app.vellico.io", access::url_patterns());
    // A fatal failure here keeps the test body from running, so the dereference below never sees a
    // table that failed to compile.
    ASSERT_TRUE(table.has_value());
    dispatcher_ = module_dispatcher(make_image_module(resources_), std::move(*table));
  }

  // The answer: JSON text, "bytes 1,2,3" for raw bytes, or "error <json>"; from `webview`.
  std::string call(std::string_view command, json args, std::string webview = "main") {
    std::string answer = "<none>";
    dispatcher_->dispatch(
        bridge::Request{.head = {.command = "plugin:image|" + std::string(command),
                                 .origin = *web::url::parse(kFrontend),
                                 .invoke_key = "key"},
                        .body = std::move(args)},
        bridge::Caller{.window_label = "main", .webview_label = webview},
        bridge::Responder([&](bridge::Response r) {
          if (auto* ok = std::get_if<bridge::JsonAnswer>(&r)) answer = ok->json;
          if (auto* error = std::get_if<bridge::ErrorAnswer>(&r)) answer = "error " + error->json;
          if (auto* bytes = std::get_if<bridge::BytesAnswer>(&r)) {
            answer = "bytes";
            // Each byte is written in decimal after a space: the bytes 1, 2, 3, 255 become "bytes
            // 1 2 3 255".
            for (auto b : bytes->bytes) answer += " " + std::to_string(b);
          }
        }));
    return answer;
  }

  std::shared_ptr<bridge::Resources> resources_ = std::make_shared<bridge::Resources>();
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
};

TEST_F(ImageModuleTest, ANewImageAnswersItsSizeAndBytesInTheCallingWebviewOnly) {
  const std::string rid = call("new", {{"rgba", {1, 2, 3, 255}}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(json::parse(rid).is_number_unsigned()) << rid;
  EXPECT_EQ(call("size", {{"rid", json::parse(rid)}}), R"({"width":1,"height":1})");
  EXPECT_EQ(call("rgba", {{"rid", json::parse(rid)}}), "bytes 1 2 3 255");
  // Another web view's table does not hold it.
  EXPECT_EQ(call("size", {{"rid", json::parse(rid)}}, "other"),
            "error \"The resource id " + rid + " is invalid.\"");

  // Two by three pixels at four bytes each need 24 bytes. The sides differ so that swapped width
  // and height would show, which a 1x1 image cannot reveal.
  const std::string wide =
      call("new", {{"rgba", json(std::vector<int>(2 * 3 * 4, 9))}, {"width", 2}, {"height", 3}});
  EXPECT_EQ(call("size", {{"rid", json::parse(wide)}}), R"({"width":2,"height":3})");
}

TEST_F(ImageModuleTest, RefusesWhatIsNoImage) {
  struct Case {
    std::string_view command;
    json args;
    std::string answer;
  };
  // The first case is short by one byte, since 1 * 1 * 4 = 4. The others fail while an argument is
  // read, while an id is looked up, or because decoding is refused, and each has its own message.
  const Case cases[] = {
      {"new",
       {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       R"(error "the image's RGBA data has 3 bytes; 1x1 pixels need 4")"},
      {"new",
       {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
       R"(error "invalid args `rgba` for command `new`: `256` is not a byte")"},
      {"new",
       {{"rgba", "AAAA"}, {"width", 1}, {"height", 1}},
       R"(error "invalid args `rgba` for command `new`: expected an array of bytes")"},
      {"new",
       {{"rgba", json::array()}, {"width", -1}, {"height", 0}},
       R"(error "invalid args `width` for command `new`: invalid value: number `-1` is not an integer the argument can hold")"},
      {"new",
       {{"rgba", json::array()}, {"width", 0}},
       R"(error "command new missing required key height")"},
      {"size", {{"rid", 12345}}, R"(error "The resource id 12345 is invalid.")"},
      {"rgba", {{"rid", 12345}}, R"(error "The resource id 12345 is invalid.")"},
      {"from_bytes",
       {{"bytes", {137, 80, 78, 71}}},
       "error \"" + std::string(kImageDecodingUnsupported) + "\""},
      {"from_path",
       {{"path", "/tmp/a.png"}},
       "error \"" + std::string(kImageDecodingUnsupported) + "\""},
  };
  // Several cases use the same command, so the arguments are printed too, to tell which one
  // failed.
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << " " << c.args.dump();
  }
}

TEST_F(ImageModuleTest, AClosedImageIsGone) {
  const std::string rid = call("new", {{"rgba", {0, 0, 0, 0}}, {"width", 1}, {"height", 1}});
  // The labels must match the Caller that call() builds, because the image lives in that web
  // view's table. Afterwards its id gets the same answer as one that was never given out.
  ASSERT_TRUE(resources_->close("main", "main", json::parse(rid).get<bridge::ResourceId>()));
  EXPECT_EQ(call("rgba", {{"rid", json::parse(rid)}}),
            "error \"The resource id " + rid + " is invalid.\"");
}

}  // namespace
}  // namespace vellico::services
