/*
 * Serves four page commands that look for an update, fetch it and install it, each answering
 * through the invocation's resolver. A check stores the update record in the calling web view's
 * resource table and answers with its id; a download looks that id up and stores the bytes under a
 * second id; an install takes both ids. The combined command hands the bytes straight to the
 * installer step, so they never enter the table. Arguments are read before network or installer
 * work begins, so a bad one is rejected early. Installing runs on the blocking pool.
 */
#include "update/updater_module.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/args.h"
#include "bridge/channel.h"
#include "runtime/runtime.h"
#include "update/client.h"
#include "web/url/url.h"

namespace vellico::update {
namespace {

using bridge::Args;
using bridge::Invocation;
using bridge::ResourceId;
using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// Keeps a found update alive between commands: the page holds just the id, and later commands copy
// the record out.
struct UpdateResource : bridge::Resource {
  explicit UpdateResource(UpdateRecord r) : record(std::move(r)) {}
  UpdateRecord record;
};

// Holds a finished download, so the page passes an id to the install command and not the bytes
// themselves.
struct BytesResource : bridge::Resource {
  explicit BytesResource(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
  std::vector<std::uint8_t> bytes;
};

struct Shared {
  UpdaterModuleDeps deps;

  // Ids are looked up in the table of the web view that makes the call, so an id must be used from
  // the web view that received it.
  [[nodiscard]] std::shared_ptr<bridge::ResourceTable> table(const Invocation& inv) const {
    return deps.resources->webview(inv.caller.webview_label);
  }
};

// Each pair checked and added after the headers already there.
std::expected<void, std::string> add_headers(RequestSettings& request,
                                             const std::optional<HeaderPairs>& headers) {
  if (!headers) return {};
  for (const auto& [name, value] : *headers) {
    // Stops at the first bad pair, with the earlier ones already appended. Callers therefore pass
    // a request of their own and drop it on failure.
    if (auto valid = check_header(name, value); !valid) {
      return std::unexpected(valid.error().message());
    }
    // Appends without looking for the same name, so a repeated header stays in the list twice.
    request.headers.emplace_back(name, value);
  }
  return {};
}

// The request settings a command gives: headers, timeout and, for the check, proxy and target.
struct RequestArgs {
  std::optional<HeaderPairs> headers;
  std::optional<std::uint64_t> timeout;
};

// Two layers: the outer result fails when an argument cannot be read, while an empty optional
// inside means that it was not given.
std::expected<RequestArgs, std::string> request_args(const Invocation& inv) {
  const Args args(inv);
  auto headers = args.optional<HeaderPairs>("headers");
  if (!headers) return std::unexpected(headers.error());
  auto timeout = args.optional<std::uint64_t>("timeout");
  if (!timeout) return std::unexpected(timeout.error());
  return RequestArgs{std::move(*headers), *timeout};
}

void check(const std::shared_ptr<Shared>& shared, net::Engine& engine, Invocation inv) {
  const Args args(inv);
  auto common = request_args(inv);
  if (!common) return inv.resolver.reject(common.error());
  auto proxy = args.optional<std::string>("proxy");
  if (!proxy) return inv.resolver.reject(proxy.error());
  auto target = args.optional<std::string>("target");
  if (!target) return inv.resolver.reject(target.error());

  auto updater = shared->deps.service.make_updater();
  if (!updater) return inv.resolver.reject(updater.error().message());
  if (auto added = add_headers(updater->request, common->headers); !added) {
    return inv.resolver.reject(added.error());
  }
  // Assigned even when empty, so a check without a timeout clears the one from make_updater;
  // download_job instead keeps the record's value.
  updater->request.timeout_ms = common->timeout;
  if (*proxy) {
    auto url = web::url::parse(**proxy);
    if (!url) return inv.resolver.reject(web::url::to_string(url.error()));
    // Stores the parsed URL's serialised form, not the page's text.
    updater->request.proxy = std::string(url->href());
  }
  updater->request.target = std::move(*target);

  // The answer comes later, so the callback owns the table and resolver it needs and does not rely
  // on `inv`.
  check_for_update(engine, std::move(*updater),
                   [table = shared->table(inv), resolver = inv.resolver](
                       CheckResult result) {
                     if (!result) return resolver.reject(result.error().message());
                     // No update is a success answered with null, which the page can tell apart
                     // from a rejection.
                     if (!*result) return resolver.resolve(nullptr);
                     auto resource = std::make_shared<UpdateResource>(std::move(**result));
                     const ResourceId rid = table->add(resource);
                     // The record was moved into the resource, so the metadata is read from there.
                     // With `replace`, invalid UTF-8 in a manifest text becomes U+FFFD; the
                     // default handler would throw inside this callback.
                     resolver.resolve_json_text(update_metadata(resource->record, rid)
                                                    .dump(-1, ' ', false,
                                                          nlohmann::json::error_handler_t::replace));
                   });
}

// The download events on `channel`: "Started" before the first chunk's "Progress", then
// "Finished". A failed send is ignored.
DownloadCallbacks channel_events(bridge::Channel channel) {
  // Shared so that copies of the callback use one flag. Chunks of 1000 and 500 bytes give Started,
  // Progress 1000, Progress 500; exchange returns false for the first chunk only. Without a chunk,
  // Started is not sent.
  auto started = std::make_shared<std::atomic<bool>>(false);
  DownloadCallbacks callbacks;
  callbacks.on_chunk = [channel, started](std::size_t length, std::optional<std::uint64_t> total) {
    if (!started->exchange(true)) {
      (void)channel.send({{"event", "Started"},
                          {"data", {{"contentLength", total ? nlohmann::json(*total)
                                                            : nlohmann::json(nullptr)}}}});
    }
    (void)channel.send({{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
  };
  callbacks.on_finish = [channel] { (void)channel.send({{"event", "Finished"}}); };
  return callbacks;
}

// The record of `rid` with the command's headers added and its timeout in force, and the
// channel for the events.
struct DownloadJob {
  UpdateRecord record;
  bridge::Channel channel;
};

std::expected<DownloadJob, std::string> download_job(const Shared& shared, const Invocation& inv,
                                                     std::string_view rid_key) {
  auto rid = Args(inv).required<ResourceId>(rid_key);
  if (!rid) return std::unexpected(rid.error());
  auto channel = bridge::Channel::from_argument(inv, "onEvent", shared.deps.pending);
  if (!channel) return std::unexpected(channel.error());
  auto common = request_args(inv);
  if (!common) return std::unexpected(common.error());
  auto found = shared.table(inv)->get<UpdateResource>(*rid);
  if (!found) return std::unexpected(found.error());
  // A copy, so this command's headers and timeout do not stick to the stored record when its id is
  // used again.
  UpdateRecord record = (*found)->record;
  if (auto added = add_headers(record.request, common->headers); !added) {
    return std::unexpected(added.error());
  }
  if (common->timeout) record.request.timeout_ms = common->timeout;
  return DownloadJob{std::move(record), std::move(*channel)};
}

// An absent argument stays distinct from false: callers then leave the record's own `relaunch` as
// it is.
std::expected<std::optional<bool>, std::string> restart_arg(const Invocation& inv) {
  return Args(inv).optional<bool>("restartAfterInstall");
}

// Installs on the blocking pool (files are written there); answers null when installing
// returns, which it does only through failure where the installer replaces the process.
void install_then_answer(const std::shared_ptr<Shared>& shared, UpdateRecord record,
                         std::vector<std::uint8_t> bytes, const bridge::Resolver& resolver) {
  // The task owns the record and bytes, since the caller has returned by the time it runs. The
  // resolver is copied, which leaves one here for the rejection below.
  auto task = [shared, record = std::move(record), bytes = std::move(bytes), resolver] {
    auto installed = shared->deps.service.install(record, bytes);
    if (!installed) return resolver.reject(installed.error().message());
    resolver.resolve(nullptr);
  };
  // False means the task was not taken and will not answer, so the command must be rejected here
  // or the page would wait forever.
  if (!shared->deps.spawn_blocking(std::move(task))) {
    resolver.reject("the runtime is shutting down");
  }
}

void download(const std::shared_ptr<Shared>& shared, net::Engine& engine, Invocation inv) {
  auto job = download_job(*shared, inv, "rid");
  if (!job) return inv.resolver.reject(job.error());
  download_update(engine, job->record, channel_events(job->channel),
                  [table = shared->table(inv), resolver = inv.resolver](DownloadResult bytes) {
                    if (!bytes) return resolver.reject(bytes.error().message());
                    // Answers with the bare id of the stored bytes.
                    resolver.resolve(table->add(std::make_shared<BytesResource>(std::move(*bytes))));
                  });
}

void install(const std::shared_ptr<Shared>& shared, net::Engine&, Invocation inv) {
  const Args args(inv);
  auto update_rid = args.required<ResourceId>("updateRid");
  if (!update_rid) return inv.resolver.reject(update_rid.error());
  auto bytes_rid = args.required<ResourceId>("bytesRid");
  if (!bytes_rid) return inv.resolver.reject(bytes_rid.error());
  auto restart = restart_arg(inv);
  if (!restart) return inv.resolver.reject(restart.error());
  const auto table = shared->table(inv);
  auto update = table->get<UpdateResource>(*update_rid);
  if (!update) return inv.resolver.reject(update.error());
  auto bytes = table->get<BytesResource>(*bytes_rid);
  if (!bytes) return inv.resolver.reject(bytes.error());
  UpdateRecord record = (*update)->record;
  if (*restart) record.relaunch = **restart;
  // The bytes are copied out of the table, so both ids remain usable after a failed install.
  install_then_answer(shared, std::move(record), (*bytes)->bytes, inv.resolver);
}

void download_and_install(const std::shared_ptr<Shared>& shared, net::Engine& engine, Invocation inv) {
  auto job = download_job(*shared, inv, "rid");
  if (!job) return inv.resolver.reject(job.error());
  // Read before the download starts, so a bad value costs no transfer.
  auto restart = restart_arg(inv);
  if (!restart) return inv.resolver.reject(restart.error());
  if (*restart) job->record.relaunch = **restart;
  // Moved to shared ownership because the callback needs the record after this function, and `job`
  // with it, is gone.
  auto record = std::make_shared<UpdateRecord>(std::move(job->record));
  download_update(engine, *record, channel_events(std::move(job->channel)),
                  [shared, record, resolver = inv.resolver](DownloadResult bytes) {
                    if (!bytes) return resolver.reject(bytes.error().message());
                    install_then_answer(shared, *record, std::move(*bytes), resolver);
                  });
}

}  // namespace

std::shared_ptr<bridge::Module> make_updater_module(UpdaterModuleDeps deps) {
  // Filled in only when empty, so a caller can supply its own way to run the installer task.
  if (!deps.spawn_blocking) {
    deps.spawn_blocking = [](runtime::Task task) {
      return runtime::Runtime::shared().blocking().spawn(std::move(task));
    };
  }
  // Only the command table holds the engine: a callback finishing on the engine's thread must
  // never drop the last reference to it.
  std::shared_ptr<net::Engine> engine = std::move(deps.service.engine);
  // The engine has to be moved out of `deps` before this line. `Shared` then holds none, and
  // handlers must use the engine passed to them.
  auto shared = std::make_shared<Shared>(Shared{.deps = std::move(deps)});
  // One signature for all handlers lets a single wrapper bind them, which is why `install` takes
  // an engine it does not use.
  auto bind = [shared, engine](void (*handler)(const std::shared_ptr<Shared>&, net::Engine&,
                                               Invocation)) {
    return [shared, engine, handler](Invocation inv) { handler(shared, *engine, std::move(inv)); };
  };
  bridge::CommandModule::Table commands;
  commands.emplace("check", bind(&check));
  commands.emplace("download", bind(&download));
  commands.emplace("install", bind(&install));
  commands.emplace("download_and_install", bind(&download_and_install));
  return std::make_shared<bridge::CommandModule>("updater", std::move(commands));
}

}  // namespace vellico::update
