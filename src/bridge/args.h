// Reading a command's arguments from the request body, with the protocol's four argument
// errors, so no handler reads the payload by hand.
//
//   auto label = Args(inv).optional<std::string>("label");
//   if (!label) return inv.resolver.reject(label.error());
#pragma once

#include <fmt/format.h>

#include <concepts>
#include <expected>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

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

  // The value of `key` read by `parse`, a function of the JSON value that returns
  // std::expected<T, std::string>; its error text becomes the reason of the invalid-args error.
  // For arguments with a rule of their own (a channel, an event name, an event target).
  template <class Parse>
  [[nodiscard]] auto required_with(std::string_view key, Parse&& parse) const
      -> std::expected<typename std::invoke_result_t<Parse, const nlohmann::json&>::value_type,
                       std::string> {
    using T = typename std::invoke_result_t<Parse, const nlohmann::json&>::value_type;
    auto value = required<nlohmann::json>(key);
    if (!value) return std::unexpected(std::move(value.error()));
    std::expected<T, std::string> parsed = std::forward<Parse>(parse)(*value);
    if (!parsed) return std::unexpected(invalid_args(key, parsed.error()));
    return parsed;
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
    // The JSON library converts numbers to an integer type with a cast: -1 would become
    // 4294967295 and 1.5 would become 1. An integer argument takes only the numbers its type
    // holds.
    if constexpr (std::integral<T> && !std::same_as<T, bool>) {
      if (value.is_number() && !integer_fits<T>(value)) {
        return std::unexpected(invalid_args(key, out_of_range(value)));
      }
    }
    try {
      return value.get<T>();
    } catch (const nlohmann::json::exception& e) {
      return std::unexpected(invalid_args(key, e.what()));
    }
  }

  template <std::integral T>
  [[nodiscard]] static bool integer_fits(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
      return value.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<T>::max()};
    }
    if (value.is_number_integer()) {
      const auto n = value.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        return n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max();
      } else {
        return n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max();
      }
    }
    return false;  // a fraction, or a number too large for any integer
  }

  [[nodiscard]] static std::string out_of_range(const nlohmann::json& value);
  [[nodiscard]] std::string invalid_args(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const Body& body_;
};

}  // namespace vellico::bridge
