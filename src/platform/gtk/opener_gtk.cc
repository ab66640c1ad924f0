// The Linux opener, through GIO (no GTK needed): the desktop's default handlers as mimeapps.list
// and the .desktop files under the XDG directories define them, programs started directly, and
// the file manager's org.freedesktop.FileManager1 D-Bus interface for revealing items.
#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/opener.h"

namespace vellico::platform {
namespace {

using gtk::GObjectPtr;

// The file manager's interface:
// https://www.freedesktop.org/wiki/Specifications/file-manager-interface/
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kFileManagerInterface = "org.freedesktop.FileManager1";

// A GError owned here; its message is what the page sees.
class Error {
 public:
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { g_clear_error(&error_); }

  GError** out() { return &error_; }
  [[nodiscard]] const GError* get() const { return error_; }
  [[nodiscard]] std::string message() const {
    return error_ != nullptr && error_->message != nullptr ? error_->message : "unknown error";
  }
  // The message a remote D-Bus error carries, without GIO's "GDBus.Error:<name>: " prefix.
  [[nodiscard]] std::string remote_message() {
    if (error_ != nullptr && g_dbus_error_is_remote_error(error_)) {
      g_dbus_error_strip_remote_error(error_);
    }
    return message();
  }

 private:
  GError* error_ = nullptr;
};

// A string GLib allocated.
class OwnedText final {
 public:
  explicit OwnedText(gchar* text) : text_(text) {}
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
  ~OwnedText() { g_free(text_); }
  [[nodiscard]] const gchar* get() const { return text_; }

 private:
  gchar* text_;
};

std::expected<void, std::string> launch_default(const std::string& uri) {
  Error error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
    return std::unexpected(error.message());
  }
  return {};
}

// `program` (looked up on PATH when it has no "/") with `argument` as its one argument: no
// shell, so nothing in the argument is split or interpreted.
std::expected<void, std::string> spawn_program(std::string_view program,
                                               std::string_view argument) {
  std::string program_text(program);
  std::string argument_text(argument);
  gchar* argv[] = {program_text.data(), argument_text.data(), nullptr};
  Error error;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the program itself.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     error.out())) {
    return std::unexpected(error.message());
  }
  return {};
}

std::expected<std::string, std::string> file_uri(const std::filesystem::path& path) {
  Error error;
  OwnedText uri(g_filename_to_uri(path.c_str(), nullptr, error.out()));
  if (uri.get() == nullptr) return std::unexpected(error.message());
  return std::string(uri.get());
}

std::expected<void, std::string> open_folder(const std::filesystem::path& folder) {
  auto uri = file_uri(folder);
  if (!uri) return std::unexpected(std::move(uri.error()));
  return launch_default(*uri);
}

// The session bus address from the environment or the per-user socket. Unlike GIO's own
// lookup this never starts a bus (dbus-launch autolaunch): no bus means no file manager to ask.
std::optional<std::string> session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      address != nullptr && address[0] != '\0') {
    return address;
  }
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr || runtime_dir[0] == '\0') return std::nullopt;
  const std::string socket = std::string(runtime_dir) + "/bus";
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  OwnedText escaped(g_dbus_address_escape_value(socket.c_str()));
  return std::string("unix:path=") + escaped.get();
}

// A connection of our own rather than GIO's shared one, which ends the process when the bus
// goes away.
GObjectPtr<GDBusConnection> connect_session_bus() {
  const auto address = session_bus_address();
  if (!address) return nullptr;
  Error error;
  return GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
}

// Errors after which the folder is opened without the file manager's selection: nobody owns
// the name, the bus went away, or the file manager did not answer in time.
bool no_file_manager(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

class GioOpener final : public Opener {
 public:
  explicit GioOpener(SystemOpenerOptions options) : options_(options) {}

  std::expected<void, std::string> open_url(std::string_view url,
                                            std::optional<std::string_view> program) override {
    if (program) return spawn_program(*program, url);
    return launch_default(std::string(url));
  }

  std::expected<void, std::string> open_path(const std::filesystem::path& path,
                                             std::optional<std::string_view> program) override {
    if (program) return spawn_program(*program, path.native());
    // A folder's URI is opened by the handler of inode/directory: the file manager.
    auto uri = file_uri(std::filesystem::absolute(path));
    if (!uri) return std::unexpected(std::move(uri.error()));
    return launch_default(*uri);
  }

  std::expected<void, std::string> reveal(const std::vector<RevealGroup>& groups) override {
    auto bus = connect_session_bus();
    for (const auto& group : groups) {
      auto shown = bus ? show_items(bus.get(), group) : std::expected<bool, std::string>(false);
      if (!shown) return std::unexpected(std::move(shown.error()));
      if (!*shown) {
        if (auto opened = open_folder(group.folder); !opened) return opened;
      }
    }
    return {};
  }

 private:
  // True when the file manager showed the items; false when there is none to ask.
  std::expected<bool, std::string> show_items(GDBusConnection* bus, const RevealGroup& group) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& item : group.items) {
      auto uri = file_uri(item);
      if (!uri) {
        g_variant_builder_clear(&uris);
        return std::unexpected(std::move(uri.error()));
      }
      g_variant_builder_add(&uris, "s", uri->c_str());
    }
    Error error;
    // An empty startup id: the call does not come from a user action the shell can name.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kFileManagerName, kFileManagerPath, kFileManagerInterface, "ShowItems",
        g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
        static_cast<gint>(options_.reveal_timeout.count()), nullptr, error.out());
    if (reply != nullptr) {
      g_variant_unref(reply);
      return true;
    }
    if (no_file_manager(error.get())) return false;
    return std::unexpected(error.remote_message());
  }

  SystemOpenerOptions options_;
};

}  // namespace

std::shared_ptr<Opener> make_system_opener(SystemOpenerOptions options) {
  return std::make_shared<GioOpener>(options);
}

}  // namespace vellico::platform
