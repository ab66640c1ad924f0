// What the dispatcher asks of the access layer, and what a module may ask about the grants its
// request matched. The access layer implements these; the bridge knows nothing of the table.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "web/url/url.h"

namespace vellico::bridge {

enum class OriginKind { kLocal, kRemote };

// Scope values as the command table stores them (JSON, meaning left to the module).
struct RawScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Scope values converted to a module's own type.
template <class T>
struct ScopeLists {
  std::vector<T> allow;
  std::vector<T> deny;
};

// The scopes a request may use: those named by its matched grants and its module's.
class ScopeSource {
 public:
  // Converts the raw lists of one scope id (or one module) to a module's type; the access
  // layer caches the result per scope id (or module) and per `type`.
  using Convert = std::function<std::shared_ptr<const void>(const RawScopeLists&)>;

  virtual ~ScopeSource() = default;
  // One converted entry per matched grant that names a scope id, in grant order.
  [[nodiscard]] virtual std::vector<std::shared_ptr<const void>> command_scopes(
      std::type_index type, const Convert& convert) const = 0;
  // The converted module scope, or null when the table has none for the request's module.
  [[nodiscard]] virtual std::shared_ptr<const void> module_scope(std::type_index type,
                                                                 const Convert& convert) const = 0;
};

struct AccessDecision {
  OriginKind origin = OriginKind::kRemote;
  // False when the request matched no grant ("not allowed").
  bool allowed = false;
  std::shared_ptr<const ScopeSource> scopes;
};

class Authority {
 public:
  virtual ~Authority() = default;
  // Classifies `origin` and resolves the allowed-command entry for the command and labels.
  [[nodiscard]] virtual AccessDecision authorize(std::string_view command,
                                                 const web::url::Url& origin,
                                                 std::string_view window_label,
                                                 std::string_view webview_label) = 0;
  // Whether the permission catalogue holds an entry for the application's own commands.
  [[nodiscard]] virtual bool has_app_acl() const = 0;
};

// A scope value converted to T, or why it could not be.
template <class T>
using ScopeValueConverter = std::function<std::expected<T, std::string>(const nlohmann::json&)>;

namespace detail {
template <class T>
using ConvertedScope = std::expected<ScopeLists<T>, std::string>;

template <class T>
ScopeSource::Convert make_scope_converter(ScopeValueConverter<T> convert_value) {
  return [convert_value = std::move(convert_value)](const RawScopeLists& raw) {
    auto lists = ScopeLists<T>{};
    auto add = [&](const std::vector<nlohmann::json>& in,
                   std::vector<T>& out) -> std::expected<void, std::string> {
      for (const auto& value : in) {
        auto converted = convert_value(value);
        if (!converted) return std::unexpected(std::move(converted.error()));
        out.push_back(std::move(*converted));
      }
      return {};
    };
    ConvertedScope<T> result = std::move(lists);
    if (auto added = add(raw.allow, result->allow); !added) {
      result = std::unexpected(std::move(added.error()));
    } else if (added = add(raw.deny, result->deny); !added) {
      result = std::unexpected(std::move(added.error()));
    }
    return std::shared_ptr<const void>(
        std::make_shared<const ConvertedScope<T>>(std::move(result)));
  };
}
}  // namespace detail

// The command scope of a request: the converted lists of every matched grant's scope id,
// concatenated in grant order. Empty lists when nothing was matched.
template <class T>
[[nodiscard]] std::expected<ScopeLists<T>, std::string> command_scope(
    const ScopeSource* source, ScopeValueConverter<T> convert_value) {
  ScopeLists<T> lists;
  if (source == nullptr) return lists;
  for (const auto& part : source->command_scopes(
           typeid(T), detail::make_scope_converter<T>(std::move(convert_value)))) {
    const auto& converted = *static_cast<const detail::ConvertedScope<T>*>(part.get());
    if (!converted) return std::unexpected(converted.error());
    lists.allow.insert(lists.allow.end(), converted->allow.begin(), converted->allow.end());
    lists.deny.insert(lists.deny.end(), converted->deny.begin(), converted->deny.end());
  }
  return lists;
}

// The module scope of a request; empty lists when the table has none.
template <class T>
[[nodiscard]] std::expected<ScopeLists<T>, std::string> module_scope(
    const ScopeSource* source, ScopeValueConverter<T> convert_value) {
  if (source == nullptr) return ScopeLists<T>{};
  auto part =
      source->module_scope(typeid(T), detail::make_scope_converter<T>(std::move(convert_value)));
  if (!part) return ScopeLists<T>{};
  return *static_cast<const detail::ConvertedScope<T>*>(part.get());
}

}  // namespace vellico::bridge
