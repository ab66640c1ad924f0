// What start-up collects before the host exists: the invoke key, the invoke-protocol script, the
// modules in registration order, and the setup step that runs once the windows exist.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/events.h"
#include "bridge/module.h"
#include "bridge/pending_payloads.h"
#include "bridge/resources.h"
#include "platform/opener.h"
#include "shell/app_manifest.h"
#include "shell/window_events.h"

namespace vellico::fetch {
class CookieJar;
}

namespace vellico::platform {
class Host;
}

namespace vellico::update {
struct UpdateService;
}

namespace vellico::shell {

// Names no module may take: the bridge's own namespaces.
inline constexpr std::array<std::string_view, 2> kReservedModuleNames = {"core", "bridge"};

// A handle to the running application that tasks on other threads may hold.
struct AppHandle {
  platform::Host* host = nullptr;
  std::shared_ptr<const AppManifest> manifest;
};

using SetupStep = std::move_only_function<std::expected<void, std::string>(AppHandle)>;

class HostBuilder {
 public:
  // Appends `module`; refuses a reserved name.
  [[nodiscard]] std::expected<void, std::string> register_module(
      std::shared_ptr<bridge::Module> module);

  void set_invoke_key(std::string key) { invoke_key_ = std::move(key); }
  void set_bridge_script(std::string script) { bridge_script_ = std::move(script); }
  void set_setup(SetupStep setup) { setup_ = std::move(setup); }
  // Replaces the desktop's opener (the test launcher's stand-in records instead).
  void set_opener(std::shared_ptr<platform::Opener> opener) { opener_ = std::move(opener); }
  // The cookie jar every fetch request shares, loaded at start; none until set.
  void set_cookie_jar(std::shared_ptr<fetch::CookieJar> jar) { cookie_jar_ = std::move(jar); }
  [[nodiscard]] const std::shared_ptr<fetch::CookieJar>& cookie_jar() const { return cookie_jar_; }
  // The roots the updater's TLS trusts, as PEM; none for the system's certificate store (the
  // product's). The test launcher names its own test authority here.
  void set_updater_roots(std::optional<std::string> pem) { updater_roots_ = std::move(pem); }
  [[nodiscard]] const std::optional<std::string>& updater_roots() const { return updater_roots_; }
  // The update service the updater module and the start-up prompt share, once registered.
  void set_update_service(std::shared_ptr<update::UpdateService> service) {
    update_service_ = std::move(service);
  }
  [[nodiscard]] const std::shared_ptr<update::UpdateService>& update_service() const {
    return update_service_;
  }

  [[nodiscard]] const std::string& invoke_key() const { return invoke_key_; }
  [[nodiscard]] const std::string& bridge_script() const { return bridge_script_; }
  [[nodiscard]] const std::vector<std::shared_ptr<bridge::Module>>& modules() const {
    return modules_;
  }
  [[nodiscard]] SetupStep take_setup() { return std::move(setup_); }
  // What opens URLs and files for the page: the system's unless replaced.
  [[nodiscard]] const std::shared_ptr<platform::Opener>& opener() const { return opener_; }

  // The web views' parked channel payloads, resource tables and event listeners, for the
  // modules that send on channels, keep resources or emit events.
  [[nodiscard]] const WebViewState& webview_state() const { return webview_state_; }

 private:
  std::string invoke_key_;
  std::string bridge_script_;
  std::vector<std::shared_ptr<bridge::Module>> modules_;
  SetupStep setup_;
  std::shared_ptr<platform::Opener> opener_ = platform::make_system_opener();
  std::shared_ptr<fetch::CookieJar> cookie_jar_;
  std::optional<std::string> updater_roots_;
  std::shared_ptr<update::UpdateService> update_service_;
  WebViewState webview_state_{
      .pending = std::make_shared<bridge::PendingPayloads>(),
      .resources = std::make_shared<bridge::Resources>(),
      .events = std::make_shared<bridge::Events>(),
  };
};

}  // namespace vellico::shell
