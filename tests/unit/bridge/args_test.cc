// Argument extraction and its four errors.
#include "bridge/args.h"

#include <gtest/gtest.h>

namespace vellico::bridge {
namespace {

// The command name is fixed because the expected error texts in this file contain "scale". The
// tests only read arguments, so the resolver is given nothing to call.
Invocation invocation(Body body) {
  return Invocation{
      .command = "scale", .body = std::move(body), .resolver = Resolver(Responder({}))};
}

TEST(Args, ReadsRequiredAndOptionalValues) {
  const auto inv =
      invocation(nlohmann::json{{"windowLabel", "main"}, {"x", 2.5}, {"none", nullptr}});
  const Args args(inv);
  EXPECT_EQ(args.required<std::string>("windowLabel").value(), "main");
  EXPECT_EQ(args.required<double>("x").value(), 2.5);
  // A missing key and an explicit null both succeed with an empty optional, so a caller can't tell
  // them apart.
  EXPECT_EQ(args.optional<std::string>("label").value(), std::nullopt);
  EXPECT_EQ(args.optional<std::string>("none").value(), std::nullopt);
  EXPECT_EQ(args.optional<std::string>("windowLabel").value(), "main");
}

TEST(Args, ProducesTheFourArgumentErrors) {
  const auto json = invocation(nlohmann::json{{"rid", "seven"}, {"n", nullptr}});
  EXPECT_EQ(Args(json).required<std::uint32_t>("label").error(),
            "command scale missing required key label");
  // Neither a payload that is not an object has the key.
  EXPECT_EQ(Args(invocation(nlohmann::json(3))).required<int>("label").error(),
            "command scale missing required key label");

  // The key exists but holds a string where a number is wanted. Only the prefix and one fragment
  // are compared, because the rest of the text comes from the JSON library.
  const auto bad = Args(json).required<std::uint32_t>("rid");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("invalid args `rid` for command `scale`: ")) << bad.error();
  EXPECT_NE(bad.error().find("type must be number"), std::string::npos) << bad.error();
  // A null where a value is required cannot be read as one.
  EXPECT_TRUE(
      Args(json).required<int>("n").error().starts_with("invalid args `n` for command `scale`: "));
  // Optional forgives absence and null, not a value of the wrong type.
  EXPECT_TRUE(Args(json).optional<int>("rid").error().starts_with("invalid args `rid`"));

  const auto raw = invocation(Bytes{1, 2});
  EXPECT_EQ(Args(raw).required<int>("rid").error(),
            "command scale expected a value for key rid but the IPC call used a bytes payload");
  // A bytes body is an error even for an optional argument; it isn't treated as a missing key.
  EXPECT_EQ(Args(raw).optional<int>("rid").error(),
            "command scale expected a value for key rid but the IPC call used a bytes payload");

  // An empty name gets its own error instead of the missing-key one.
  EXPECT_EQ(Args(json).required<int>("").error(),
            "command scale has an argument with no name with a non-optional value");
}

}  // namespace
}  // namespace vellico::bridge
