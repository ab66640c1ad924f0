/*
 * Decides whether a command may run for a given origin, window and webview, and hands back the
 * scopes that go with the decision. `authorize` classifies the origin, looks the command up among
 * the denied and then the allowed grants, and collects the scope ids of the grants that match.
 * Those ids go into a `RequestScopes`, which converts the raw scope lists only when they are asked
 * for. Both classes hold the same `State`, whose mutex guards the table and the caches of
 * converted lists.
 */
#include "access/authorization.h"

#include <algorithm>

#include "web/glob/glob.h"

namespace vellico::access {

// Held through shared pointers by AccessControl and by each RequestScopes, so a decision's scopes
// stay usable even after the AccessControl is gone.
struct AccessControl::State {
  std::mutex mutex;
  CommandTable table;
  // Converted scope lists, per scope id (or module) and per scope type.
  std::map<std::pair<std::uint64_t, std::type_index>, std::shared_ptr<const void>> command_cache;
  std::map<std::pair<std::string, std::type_index>, std::shared_ptr<const void>> module_cache;
};

namespace {

using bridge::OriginKind;

// A local grant matches local origins only, and a remote grant needs both a remote origin and a
// URL its matcher accepts. A remote grant without a matcher matches nothing.
bool origin_rule_matches(const CommandGrant& grant, OriginKind kind, const web::url::Url& url) {
  if (std::holds_alternative<LocalOrigin>(grant.origin)) return kind == OriginKind::kLocal;
  const auto& remote = std::get<RemoteOrigin>(grant.origin);
  return kind == OriginKind::kRemote && remote.matcher != nullptr && remote.matcher->matches(url);
}

// The scopes of one request: the scope ids of its matched grants and its module's key.
class RequestScopes final : public bridge::ScopeSource {
 public:
  RequestScopes(std::shared_ptr<AccessControl::State> state, std::vector<std::uint64_t> ids,
                std::string module_key)
      : state_(std::move(state)), ids_(std::move(ids)), module_key_(std::move(module_key)) {}

  // Returns one entry per id in grant order; a repeated id gives the same pointer again, and an id
  // without a scope list is skipped.
  std::vector<std::shared_ptr<const void>> command_scopes(std::type_index type,
                                                          const Convert& convert) const override {
    std::vector<std::shared_ptr<const void>> out;
    std::lock_guard lock(state_->mutex);
    for (std::uint64_t id : ids_) {
      auto scope = state_->table.command_scopes.find(id);
      if (scope == state_->table.command_scopes.end()) continue;
      auto [slot, inserted] = state_->command_cache.try_emplace({id, type});
      // Conversion happens once per id and type, and later requests share the result. It runs
      // under the lock, which is not recursive, so `convert` must not call back into this object
      // or into `authorize`.
      if (inserted) slot->second = convert(scope->second);
      out.push_back(slot->second);
    }
    return out;
  }

  // Returns null when the module has no scope list, which differs from a list that is present but
  // empty.
  std::shared_ptr<const void> module_scope(std::type_index type,
                                           const Convert& convert) const override {
    std::lock_guard lock(state_->mutex);
    auto scope = state_->table.module_scopes.find(module_key_);
    if (scope == state_->table.module_scopes.end()) return nullptr;
    auto [slot, inserted] = state_->module_cache.try_emplace({module_key_, type});
    if (inserted) slot->second = convert(scope->second);
    return slot->second;
  }

 private:
  std::shared_ptr<AccessControl::State> state_;
  std::vector<std::uint64_t> ids_;
  std::string module_key_;
};

}  // namespace

LabelMatcher glob_labels() {
  return [](std::string_view pattern, std::string_view label) {
    return web::glob::matches(pattern, label);
  };
}

AccessControl::AccessControl(CommandTable table, OriginPolicy origins, LabelMatcher labels)
    : state_(std::make_shared<State>()), origins_(std::move(origins)), labels_(std::move(labels)) {
  state_->table = std::move(table);
}

bridge::AccessDecision AccessControl::authorize(std::string_view command,
                                                const web::url::Url& origin,
                                                std::string_view window_label,
                                                std::string_view webview_label) {
  const OriginKind kind = classify_origin(origins_, origin);
  const bridge::CommandName name = bridge::split_command_name(command);
  // An owned copy, since the scopes may outlive the caller's command text. Commands outside a
  // plugin share one fixed key.
  std::string module_key(name.is_plugin ? name.module : kAppAclKey);

  std::vector<std::uint64_t> scope_ids;
  bool allowed = false;
  {
    std::lock_guard lock(state_->mutex);
    const CommandTable& table = state_->table;
    // Denied entries: an origin match is enough; labels play no part.
    bool denied = false;
    // A denial wins over any grant: once one matches, the allowed entries are not looked at.
    if (auto it = table.denied.find(command); it != table.denied.end()) {
      denied = std::ranges::any_of(it->second, [&](const CommandGrant& grant) {
        return origin_rule_matches(grant, kind, origin);
      });
    }
    // Allowed entries: keep every grant whose origin rule and labels match, in order.
    if (auto it = table.allowed.find(command); !denied && it != table.allowed.end()) {
      for (const CommandGrant& grant : it->second) {
        if (!origin_rule_matches(grant, kind, origin)) continue;
        // Either label is enough. An empty pattern list matches nothing, so a grant that lists
        // only windows is decided by the window label alone.
        const bool label_matches =
            std::ranges::any_of(grant.webviews,
                                [&](const auto& p) { return labels_(p, webview_label); }) ||
            std::ranges::any_of(grant.windows,
                                [&](const auto& p) { return labels_(p, window_label); });
        if (!label_matches) continue;
        allowed = true;
        // A grant without a scope id still allows the command, so an empty id list does not mean
        // refusal.
        if (grant.scope_id) scope_ids.push_back(*grant.scope_id);
      }
    }
  }
  // A refused request gets a scopes object too, with no ids in it, so the pointer is never null.
  return bridge::AccessDecision{
      .origin = kind,
      .allowed = allowed,
      .scopes =
          std::make_shared<RequestScopes>(state_, std::move(scope_ids), std::move(module_key)),
  };
}

}  // namespace vellico::access
