// The update service on the network: the check that asks the update server for a newer version,
// and the download of the installer it names, verified against its signature before anything
// is handed on. Both run on the HTTP engine's thread and answer through a callback; neither
// blocks a thread while it waits.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_engine.h"
#include "update/error.h"
#include "update/update_record.h"

namespace vellico::update {

// The product token sent as User-Agent: this name, "/" and the application's version.
inline constexpr std::string_view kUserAgentProduct = "vellico-updater";

using CheckResult = std::expected<std::optional<UpdateRecord>, Error>;
using CheckDone = std::move_only_function<void(CheckResult)>;

// Tries the updater's endpoints in order (a transport failure or a manifest that does not read
// moves on to the next; a status outside 2xx moves on without recording anything; 204 means
// no update) and decides on the first manifest that reads. `done` runs once, on the engine's
// thread or on the calling one. `engine` must outlive the check.
void check_for_update(net::Engine& engine, Updater updater, CheckDone done);

struct DownloadCallbacks {
  // Once per body chunk, before it is kept: its length, and the response's Content-Length.
  std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> content_length)>
      on_chunk;
  // Once, after the body ended and before the signature is checked.
  std::function<void()> on_finish;
};

using DownloadResult = std::expected<std::vector<std::uint8_t>, Error>;
using DownloadDone = std::move_only_function<void(DownloadResult)>;

// Downloads `record`'s installer with its request settings and checks it against the signature
// and the configured key; `done` receives the verified bytes (exactly those the signature
// covers) or the error. `engine` must outlive the download.
void download_update(net::Engine& engine, const UpdateRecord& record, DownloadCallbacks callbacks,
                     DownloadDone done);

// Content-Length when it is visible ASCII and an unsigned 64-bit decimal ("+" allowed first).
[[nodiscard]] std::optional<std::uint64_t> parse_content_length(std::string_view value);

// A header pair a request may carry: a token for the name (RFC 9110 §5.1), a value without
// control characters other than tab (§5.5). kInvalidHeaderName / kInvalidHeaderValue.
[[nodiscard]] std::expected<void, Error> check_header(std::string_view name,
                                                      std::string_view value);

// The request for one manifest address or the installer: the configured headers, then
// User-Agent and Accept (`accept`) unless given, the time-out, the proxy and the TLS checks.
[[nodiscard]] net::TransferRequest update_request(std::string url, const UpdaterSettings& settings,
                                                  const RequestSettings& request,
                                                  std::string_view app_version,
                                                  std::string_view accept);

}  // namespace vellico::update
