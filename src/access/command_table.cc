/*
 * Builds the fixed table of commands that the main window may call, together with the URL scopes
 * for fetching and opening. `compiled_command_table` turns the frontend host into a remote origin
 * pattern, then gives each listed command one grant for local pages and one for that origin. Scope
 * ids tie the fetch commands to their scope lists, while the opener's list is stored under its
 * module name. Pattern compilation is passed in as a factory, and `url_patterns` supplies the one
 * based on URLPattern.
 */
#include "access/command_table.h"

#include <array>

#include "web/urlpattern/urlpattern.h"

namespace vellico::access {
namespace {

// Holds views only, so the names must outlive it; the table below uses string literals, which do.
struct ModuleCommands {
  std::string_view module;
  std::vector<std::string_view> commands;
};

// The allowed keys, by module. They are what granting the shell's capability to "main"
// resolves to: the core default sets; window close, minimize, start_dragging,
// toggle_maximize and is_maximized; the http default set with its scope; the opener default
// set. No dialog or updater command, no window or webview creation, no application command.
const std::array<ModuleCommands, 11>& allowed_commands() {
  // The array size must follow the number of modules: too many entries fail to compile, while too
  // few leave modules with an empty name and no commands. A command that is not listed here gets
  // no grant, and `authorize` then refuses it.
  static const std::array<ModuleCommands, 11> kAllowed = {{
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "bridge_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "start_dragging",
        "theme",
        "title",
        "toggle_maximize"}},
  }};
  return kAllowed;
}

// Each fetch command has its own scope id, numbered in the order of the http default set.
std::optional<std::uint64_t> scope_id_of(std::string_view key) {
  // The ids must stay in step with the loop in `compiled_command_table` that stores a scope list
  // for 1 to 5. An id without a list would be skipped when scopes are collected.
  static constexpr std::array<std::pair<std::string_view, std::uint64_t>, 5> kIds = {{
      {"plugin:http|fetch", 1},
      {"plugin:http|fetch_cancel", 2},
      {"plugin:http|fetch_send", 3},
      {"plugin:http|fetch_read_body", 4},
      {"plugin:http|fetch_cancel_body", 5},
  }};
  for (const auto& [name, id] : kIds) {
    if (name == key) return id;
  }
  // Other commands carry no scope id: "plugin:app|version" is allowed without a command scope.
  return std::nullopt;
}

// Wraps each pattern in an object, so "tel:*" becomes {"url": "tel:*"}. The inner braces make a
// key and value pair; without them the JSON library would build an array of two strings.
std::vector<nlohmann::json> url_entries(std::initializer_list<const char*> patterns) {
  std::vector<nlohmann::json> out;
  for (const char* pattern : patterns) out.push_back(nlohmann::json{{"url", pattern}});
  return out;
}

}  // namespace

namespace {

// Owns its compiled pattern and does not change after construction, so many grants can share one
// matcher.
class PatternMatcher final : public UrlMatcher {
 public:
  explicit PatternMatcher(web::urlpattern::UrlPattern pattern) : pattern_(std::move(pattern)) {}
  // A match that runs into the regular-expression limits counts as no match: a grant is only
  // given where the pattern is known to match.
  bool matches(const web::url::Url& url) const override { return pattern_.test(url); }

 private:
  web::urlpattern::UrlPattern pattern_;
};

}  // namespace

// The factory returns the compile error as text that quotes the source pattern, so the caller can
// report which one failed.
UrlMatcherFactory url_patterns() {
  return
      [](std::string_view source) -> std::expected<std::shared_ptr<const UrlMatcher>, std::string> {
        auto pattern = web::urlpattern::compile_widened(source);
        if (!pattern) {
          return std::unexpected("invalid URL pattern `" + std::string(source) +
                                 "`: " + std::string(web::urlpattern::to_string(pattern.error())));
        }
        return std::make_shared<PatternMatcher>(std::move(*pattern));
      };
}

std::expected<CommandTable, std::string> compiled_command_table(
    std::string_view frontend_host, const UrlMatcherFactory& compile_pattern) {
  RemoteOrigin remote{.source = "https://" + std::string(frontend_host) + "/*"};
  auto matcher = compile_pattern(remote.source);
  if (!matcher) return std::unexpected(std::move(matcher.error()));
  // Copying `remote` into the grants copies a shared pointer, so the pattern is compiled once for
  // the whole table.
  remote.matcher = std::move(*matcher);

  CommandTable table;
  for (const auto& [module, commands] : allowed_commands()) {
    for (std::string_view command : commands) {
      // The key has the form "plugin:http|fetch". It must be spelled exactly as in `scope_id_of`
      // and as in the command passed to `authorize`, since both compare whole strings.
      std::string key = "plugin:" + std::string(module) + "|" + std::string(command);
      const auto scope_id = scope_id_of(key);
      // Only the window pattern is set. With no webview patterns, `authorize` accepts these grants
      // by window label alone, so a webview called "main" in another window does not qualify.
      const CommandGrant local{.scope_id = scope_id, .windows = {"main"}, .origin = LocalOrigin{}};
      const CommandGrant remote_grant{.scope_id = scope_id, .windows = {"main"}, .origin = remote};
      std::vector<CommandGrant> grants{local, remote_grant};
      // Allowed both by its own permission and by the window default set: two pairs.
      if (key == "plugin:window|is_maximized") grants = {local, remote_grant, local, remote_grant};
      table.allowed.emplace(std::move(key), std::move(grants));
    }
  }

  const bridge::RawScopeLists fetch_scope{
      .allow = url_entries({"http://localhost:*", "http://127.0.0.1:*", "http://10.*.*.*:*",
                            "http://192.168.*.*:*", "http://172.*.*.*:*"}),
  };
  // Each fetch command gets its own copy of the same list under its own id, so the lists can be
  // changed separately.
  for (std::uint64_t id = 1; id <= 5; ++id) table.command_scopes.emplace(id, fetch_scope);
  // The key is the module part of the command name, which `authorize` passes on as the module key.
  // The list is therefore available to both opener commands, not only to `open_url`.
  table.module_scopes.emplace(
      "opener",
      bridge::RawScopeLists{.allow = url_entries({"mailto:*", "tel:*", "http://*", "https://*"})});
  // No denied entry is added, so with this table the outcome depends on the allowed grants alone.
  return table;
}

}  // namespace vellico::access
