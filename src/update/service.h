// What the update prompt and the `updater` module share: the HTTP engine the updater talks
// through (TLS against the system's certificate store), how an updater is made from the
// application's state, and how a verified update is installed.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>

#include "net/http_engine.h"
#include "update/error.h"
#include "update/update_record.h"

namespace vellico::update {

struct UpdateService {
  // Outlives every check and download started on it.
  std::shared_ptr<net::Engine> engine;
  // The updater from the application's settings, with the default request settings.
  std::function<std::expected<Updater, Error>()> make_updater;
  // Installs verified bytes; returns only through failure in the product.
  std::function<std::expected<void, Error>(const UpdateRecord&, std::span<const std::uint8_t>)>
      install;
};

}  // namespace vellico::update
