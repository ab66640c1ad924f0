// The authorization state the host owns: the command table, the scope caches, and the check
// every bridge request passes. One lock guards all of it and is never held while a module
// runs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "access/command_table.h"
#include "access/origin.h"
#include "bridge/access.h"
#include "bridge/types.h"

namespace vellico::access {

// Matches a glob pattern against a whole label, case-sensitively.
using LabelMatcher = std::function<bool(std::string_view pattern, std::string_view label)>;

// The shell-style glob matcher of web/glob.
[[nodiscard]] LabelMatcher glob_labels();

class AccessControl final : public bridge::Authority {
 public:
  AccessControl(CommandTable table, OriginPolicy origins, LabelMatcher labels = glob_labels());

  [[nodiscard]] bridge::AccessDecision authorize(std::string_view command,
                                                 const web::url::Url& origin,
                                                 std::string_view window_label,
                                                 std::string_view webview_label) override;

  // This shell's catalogue has no entry for the application's own commands.
  [[nodiscard]] bool has_app_acl() const override { return false; }

  // The module-scope key of application commands.
  static constexpr std::string_view kAppAclKey = "__app-acl__";

  struct State;

 private:
  std::shared_ptr<State> state_;
  OriginPolicy origins_;
  LabelMatcher labels_;
};

}  // namespace vellico::access
