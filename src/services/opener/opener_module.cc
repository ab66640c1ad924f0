/*
 * Decides whether a page's request to open a URL or path falls within its scope, and hands what
 * passes to the platform opener on a pool that may block. The command handlers read their
 * arguments on the calling thread, then queue the opener call, and its outcome travels back
 * through the request's resolver. Navigation takes a second route with no page to answer: its
 * scope is converted once, when the callback is made, and failures go to standard error. The
 * handlers share one immutable record holding the opener and the spawn function.
 */
#include "services/opener/opener_module.h"

#include <fmt/core.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "bridge/args.h"
#include "bridge/diagnostics.h"
#include "runtime/runtime.h"
#include "services/opener/opener_scope.h"
#include "services/opener/reveal_paths.h"

namespace vellico::services {
namespace {

namespace fs = std::filesystem;
using opener::Target;

// A program name the page may send that means "no program": the in-app browser of mobile
// systems, which a desktop does not have. It is dropped only after the scope test.
constexpr std::string_view kInAppBrowser = "inAppBrowser";

constexpr std::string_view kPoolClosedMessage = "the opener is shutting down";

// An empty function selects the shared pool. The runtime is looked up at each spawn, not when the
// module is made.
SpawnBlocking or_shared_pool(SpawnBlocking spawn) {
  if (spawn) return spawn;
  return [](runtime::Task task) {
    return runtime::Runtime::shared().blocking().spawn(std::move(task));
  };
}

// The request's scope: the entries of its matched grants followed by the module's.
std::expected<opener::Scope, std::string> request_scope(const bridge::Invocation& inv) {
  // Each list is converted on its own, and one unreadable entry in either fails the whole request,
  // so a broken deny entry cannot simply vanish.
  auto commands =
      bridge::command_scope<opener::ScopeEntry>(inv.scopes.get(), opener::scope_entry_from_json);
  if (!commands) return std::unexpected(std::move(commands.error()));
  auto module =
      bridge::module_scope<opener::ScopeEntry>(inv.scopes.get(), opener::scope_entry_from_json);
  if (!module) return std::unexpected(std::move(module.error()));
  // The two sources become one scope, and since deny entries are tested first over the merged
  // list, a deny entry of the module also overrules an allow entry of a matched grant.
  commands->allow.insert(commands->allow.end(), module->allow.begin(), module->allow.end());
  commands->deny.insert(commands->deny.end(), module->deny.begin(), module->deny.end());
  return commands;
}

// Runs `call` on the blocking pool and answers null, or its error text.
template <class Call>
void answer_from_pool(const SpawnBlocking& spawn, const bridge::Resolver& resolver, Call call) {
  // The task takes a copy of the resolver, which leaves this one usable below if the spawn is
  // refused.
  const bool spawned = spawn([resolver, call = std::move(call)]() mutable {
    if (auto done = call(); done) {
      resolver.resolve(nullptr);
    } else {
      resolver.reject(done.error());
    }
  });
  // A refused task does not run, so the request must be answered here or the page would wait
  // forever.
  if (!spawned) resolver.reject(kPoolClosedMessage);
}

struct Shared {
  std::shared_ptr<platform::Opener> opener;
  SpawnBlocking spawn;
};

// Gives the path in the form the scope is tested on, or nothing if it is empty or the file system
// reports an error. The part that exists has its links resolved and the rest is only normalised,
// so a missing file still yields a path: "/data/new/../b" becomes "/data/b" when "new" does not
// exist.
std::optional<std::string> resolved_path(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return std::nullopt;
  const fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) return std::nullopt;
  return resolved.string();
}

// open_url and open_path: the argument and `with`, the scope test, then the opener.
void open_target(const Shared& shared, bridge::Invocation inv, Target target) {
  const bridge::Args args(inv);
  auto argument = args.required<std::string>(target == Target::kUrl ? "url" : "path");
  if (!argument) return inv.resolver.reject(argument.error());
  auto with = args.optional<std::string>("with");
  if (!with) return inv.resolver.reject(with.error());
  auto scope = request_scope(inv);
  if (!scope) return inv.resolver.reject(scope.error());

  // Path patterns are matched against the path the system will open: absolute, with "..", "."
  // and symbolic links resolved, so "/allowed/../elsewhere" cannot pass for "/allowed/*". A path
  // that cannot be resolved is matched as nothing.
  std::optional<std::string> matched = *argument;
  if (target == Target::kPath) matched = resolved_path(*argument);
  // An unresolvable path gets the same refusal as one outside the scope. The message quotes the
  // page's own text, so the resolved location is not disclosed.
  if (!matched || !opener::allowed(*scope, target, *matched, *with)) {
    return inv.resolver.reject(opener::refusal(target, *argument, *with));
  }
  // The scope has already seen the name as a program. With "inAppBrowser", an entry whose app is
  // true passes and the default handler opens the target, while an entry without an app rule
  // refuses it.
  std::optional<std::string> program = std::move(*with);
  if (program == kInAppBrowser) program.reset();

  // The opener receives the resolved path that was tested, not the text the page sent. The task
  // owns all it needs, since the invocation may be gone by the time it runs.
  answer_from_pool(shared.spawn, inv.resolver,
                   [opener = shared.opener, target, matched = std::move(*matched),
                    program = std::move(program)]() -> std::expected<void, std::string> {
                     if (target == Target::kUrl) return opener->open_url(matched, program);
                     return opener->open_path(matched, program);
                   });
}

// The path checks touch the disk, so they run inside the pool task together with the reveal
// itself.
void reveal_item_in_dir(const Shared& shared, bridge::Invocation inv) {
  auto paths = bridge::Args(inv).required<std::vector<std::string>>("paths");
  if (!paths) return inv.resolver.reject(paths.error());
  answer_from_pool(
      shared.spawn, inv.resolver,
      [opener = shared.opener, paths = std::move(*paths)]() -> std::expected<void, std::string> {
        std::error_code error;
        const fs::path cwd = fs::current_path(error);
        // Without a current directory an empty one is passed on, which fails relative paths but
        // still lets absolute ones through.
        auto groups = opener::reveal_groups(paths, error ? fs::path() : cwd);
        if (!groups) return std::unexpected(std::move(groups.error()));
        // An empty list of paths answers null without calling the file manager.
        if (groups->empty()) return {};
        return opener->reveal(*groups);
      });
}

}  // namespace

std::shared_ptr<bridge::Module> make_opener_module(std::shared_ptr<platform::Opener> opener,
                                                   SpawnBlocking spawn) {
  // Each command handler holds a reference to this record, so it lives as long as any of them. It
  // is const because requests share it.
  auto shared = std::make_shared<const Shared>(
      Shared{.opener = std::move(opener), .spawn = or_shared_pool(std::move(spawn))});
  bridge::CommandModule::Table commands;
  commands.emplace("open_url", [shared](bridge::Invocation inv) {
    open_target(*shared, std::move(inv), Target::kUrl);
  });
  commands.emplace("open_path", [shared](bridge::Invocation inv) {
    open_target(*shared, std::move(inv), Target::kPath);
  });
  commands.emplace("reveal_item_in_dir", [shared](bridge::Invocation inv) {
    reveal_item_in_dir(*shared, std::move(inv));
  });
  return std::make_shared<bridge::CommandModule>("opener", std::move(commands),
                                                 std::string(opener_page_script()));
}

std::function<void(std::string)> make_navigation_opener(std::shared_ptr<platform::Opener> opener,
                                                        const bridge::RawScopeLists& scope,
                                                        SpawnBlocking spawn) {
  // As for a request: a scope with an entry that cannot be read opens nothing.
  opener::Scope converted;
  // Turns false at the first unreadable entry and stays false, across both lists.
  bool readable = true;
  const auto convert = [&](const std::vector<nlohmann::json>& in,
                           std::vector<opener::ScopeEntry>& out) {
    for (const auto& value : in) {
      auto entry = opener::scope_entry_from_json(value);
      readable = readable && entry.has_value();
      if (entry) out.push_back(std::move(*entry));
    }
  };
  convert(scope.allow, converted.allow);
  convert(scope.deny, converted.deny);
  // Both lists are emptied, not just the bad entry skipped: losing one deny entry would widen the
  // scope, whereas an empty allow list matches nothing.
  if (!readable) converted = {};

  return [opener = std::move(opener), scope = std::move(converted),
          spawn = or_shared_pool(std::move(spawn))](std::string url) {
    // No program is named here, so only entries whose app is absent, null or true can match. An
    // allow entry with app "viewer" does not let a followed link through.
    if (!opener::allowed(scope, Target::kUrl, url, std::nullopt)) {
      fmt::print(stderr, "vellico: not opening {}: outside the opener's scope\n",
                 bridge::escape_for_log(url));
      return;
    }
    // The task copies the opener pointer, so the opener outlives the callback if that is destroyed
    // while the task is queued.
    spawn([opener, url = std::move(url)] {
      if (auto opened = opener->open_url(url, std::nullopt); !opened) {
        fmt::print(stderr, "vellico: cannot open {}: {}\n", bridge::escape_for_log(url),
                   bridge::escape_for_log(opened.error()));
      }
    });
  };
}

}  // namespace vellico::services
