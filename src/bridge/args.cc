/*
 * Finds a key in the request body and words the failures; the header's templates call lookup first
 * and wrap conversion errors with invalid_args.
 */
#include "bridge/args.h"

#include "web/json/reader.h"

namespace vellico::bridge {

std::expected<const nlohmann::json*, std::string> Args::lookup(std::string_view key) const {
  const auto* json = std::get_if<nlohmann::json>(&body_);
  if (json == nullptr) {
    return std::unexpected(
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    command_, key));
  }
  // An array or scalar body counts as a missing key: required() fails, optional() gives nullopt.
  if (!json->is_object()) return nullptr;
  auto it = json->find(key);
  // Points into the invocation's body and must not outlive it; a stored JSON null still gives a
  // non-null pointer.
  return it == json->end() ? nullptr : &*it;
}

// Fractions end here too: integer_fits refuses 1.5 for every T.
std::string Args::out_of_range(const nlohmann::json& value) {
  return fmt::format("invalid value: number `{}` is not an integer the argument can hold",
                     web::json::describe_for_error(value));
}

std::string Args::not_an_integer(const nlohmann::json& value) {
  return fmt::format("invalid type: {} `{}`, expected an integer", value.type_name(),
                     web::json::describe_for_error(value));
}

std::string Args::invalid_args(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

}  // namespace vellico::bridge
