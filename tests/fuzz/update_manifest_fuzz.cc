// Update manifests as the server sends them, through the reader, the decision and the
// metadata the page would see.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/manifest.h"
#include "update/update_record.h"

namespace {

const vellico::update::Updater& updater() {
  static const vellico::update::Updater u = [] {
    vellico::update::UpdaterInputs in;
    in.settings.endpoints = {
        vellico::web::url::parse("https://updates.vellico.io/latest.json").value()};
    in.product_name = "Vellico";
    in.current_version = "0.2.0";
    in.platform =
        vellico::update::PlatformFacts{"windows", "x86_64", vellico::update::BundleKind::kNsis};
    in.executable_path = "/opt/vellico/vellico";
    return vellico::update::make_updater(std::move(in)).value();
  }();
  return u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellico::update;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = read_update_manifest(text);
  if (!manifest) {
    if (manifest.error().message().empty()) std::abort();
    return 0;
  }
  // The canonical version text parses back to the same version.
  const auto canonical = vellico::web::semver::to_string(manifest->version);
  if (vellico::web::semver::parse(canonical).value() != manifest->version) std::abort();
  if (!manifest->is_static() && (!manifest->url || !manifest->signature)) std::abort();

  auto record = evaluate_manifest(updater(), *manifest);
  if (record && *record) (void)update_metadata(**record, 1).dump();
  return 0;
}
