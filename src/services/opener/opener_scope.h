// The opener's scope: which URLs and paths the page may open, and with which program. Entries
// come from the command table as JSON objects ({"url": glob} or {"path": glob}, each with an
// optional "app" rule); deny entries win over allow entries.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/access.h"

namespace vellico::services::opener {

enum class Target { kUrl, kPath };

// Which programs (`with`) an entry admits: std::monostate (absent or null) only none; true any;
// false never; a string exactly that program.
using AppRule = std::variant<std::monostate, bool, std::string>;

struct ScopeEntry {
  Target target = Target::kUrl;
  std::string pattern;  // a glob over the whole argument, as the page sent it
  AppRule app;
};

using Scope = bridge::ScopeLists<ScopeEntry>;

// One scope value of the command table as an entry.
[[nodiscard]] std::expected<ScopeEntry, std::string> scope_entry_from_json(
    const nlohmann::json& value);

[[nodiscard]] bool app_matches(const AppRule& rule, std::optional<std::string_view> with);

// Whether `scope` lets `argument` (a URL or a path, by `target`) be opened with `with`: no
// deny entry of that kind matches and some allow entry does. An argument or program holding a
// NUL character never matches: the system would read only the text before it.
[[nodiscard]] bool allowed(const Scope& scope, Target target, std::string_view argument,
                           std::optional<std::string_view> with);

// "Not allowed to open url <url>" or "... path <path>", with " with <with>" when given.
[[nodiscard]] std::string refusal(Target target, std::string_view argument,
                                  std::optional<std::string_view> with);

}  // namespace vellico::services::opener
