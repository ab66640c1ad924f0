/*
 * Turns the JSON entries of a scope into typed ones and decides whether a target may be opened
 * with a given program. Entries are built strictly, so callers learn of a malformed one and can
 * reject the scope as a whole. The decision keeps no state: it runs one matcher over the deny
 * list, then over the allow list.
 */
#include "services/opener/opener_scope.h"

#include <fmt/format.h>

#include "web/glob/glob.h"

namespace vellico::services::opener {

std::expected<ScopeEntry, std::string> scope_entry_from_json(const nlohmann::json& value) {
  if (!value.is_object()) {
    return std::unexpected(fmt::format("opener scope entry is not an object: {}", value.dump()));
  }
  ScopeEntry entry;
  const auto pattern_of = [&](const char* key) -> const nlohmann::json* {
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? &*it : nullptr;
  };
  if (const auto* url = pattern_of("url")) {
    entry.target = Target::kUrl;
    entry.pattern = url->get<std::string>();
  } else if (const auto* path = pattern_of("path")) {
    entry.target = Target::kPath;
    entry.pattern = path->get<std::string>();
  } else {
    return std::unexpected(fmt::format(
        "opener scope entry has neither a `url` nor a `path` pattern: {}", value.dump()));
  }
  // An absent or null `app` leaves the rule at std::monostate, its default.
  if (auto app = value.find("app"); app != value.end() && !app->is_null()) {
    if (app->is_boolean()) {
      entry.app = app->get<bool>();
    } else if (app->is_string()) {
      entry.app = app->get<std::string>();
    } else {
      return std::unexpected(fmt::format(
          "opener scope entry has an `app` that is not a boolean or a string: {}", value.dump()));
    }
  }
  return entry;
}

bool app_matches(const AppRule& rule, std::optional<std::string_view> with) {
  if (std::holds_alternative<std::monostate>(rule)) return !with.has_value();
  // True also admits a request that names no program, and false rejects even that one.
  if (const bool* any = std::get_if<bool>(&rule)) return *any;
  return with.has_value() && *with == std::get<std::string>(rule);
}

namespace {

bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// Kind, pattern and program must all match within the same entry. This holds for deny entries too:
// one with app "viewer" leaves a request without a program to the allow list.
bool any_matches(const std::vector<ScopeEntry>& entries, Target target, std::string_view argument,
                 std::optional<std::string_view> with) {
  for (const auto& entry : entries) {
    if (entry.target == target && web::glob::matches(entry.pattern, argument) &&
        app_matches(entry.app, with)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool allowed(const Scope& scope, Target target, std::string_view argument,
             std::optional<std::string_view> with) {
  if (has_nul(argument) || (with && has_nul(*with))) return false;
  // Deny comes first, so the order of entries never matters. With both lists empty the answer is
  // false.
  if (any_matches(scope.deny, target, argument, with)) return false;
  return any_matches(scope.allow, target, argument, with);
}

std::string refusal(Target target, std::string_view argument,
                    std::optional<std::string_view> with) {
  std::string text =
      fmt::format("Not allowed to open {} {}", target == Target::kUrl ? "url" : "path", argument);
  if (with) text += fmt::format(" with {}", *with);
  return text;
}

}  // namespace vellico::services::opener
