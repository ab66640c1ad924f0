// Reading a command's arguments from the request body, with the protocol's four argument
// errors, so no handler reads the payload by hand.
//
//   auto label = Args(inv).optional<std::string>("label");
//   if (!label) return inv.resolver.reject(label.error());
#pragma once

#include <fmt/format.h>

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/module.h"

namespace vellico::bridge {

class Args {
 public:
  explicit Args(const Invocation& invocation)
      : command_(invocation.command), body_(invocation.body) {}

  // The value of `key` converted to T. A missing key, a bytes payload and a value T cannot be
  // read from give the protocol's argument errors.
  template <class T>
  [[nodiscard]] std::expected<T, std::string> required(std::string_view key) const {
    if (key.empty()) {
      return std::unexpected(fmt::format(
          "command {} has an argument with no name with a non-optional value", command_));
    }
    auto value = lookup(key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value == nullptr) {
      return std::unexpected(fmt::format("command {} missing required key {}", command_, key));
    }
    return convert<T>(key, **value);
  }

  // As required(), but a missing key or a null value give nullopt.
  template <class T>
  [[nodiscard]] std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (*value == nullptr || (*value)->is_null()) return std::optional<T>{};
    auto converted = convert<T>(key, **value);
    if (!converted) return std::unexpected(std::move(converted.error()));
    return std::optional<T>(std::move(*converted));
  }

 private:
  // The value under `key`, or nullptr when the payload has no such key.
  [[nodiscard]] std::expected<const nlohmann::json*, std::string> lookup(
      std::string_view key) const;

  template <class T>
  [[nodiscard]] std::expected<T, std::string> convert(std::string_view key,
                                                      const nlohmann::json& value) const {
    try {
      return value.get<T>();
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(invalid_args(key, e.what()));
    }
  }

  [[nodiscard]] std::string invalid_args(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const Body& body_;
};

}  // namespace vellico::bridge
