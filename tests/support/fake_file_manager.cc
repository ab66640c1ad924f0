// A stand-in file manager for tests: owns org.freedesktop.FileManager1 on the session bus of
// DBUS_SESSION_BUS_ADDRESS and appends one JSON line per ShowItems call to a file.
//
//   vellico-fake-file-manager <record file> [fail]
//
// With `fail` every call is answered with an org.freedesktop.DBus.Error.AccessDenied error.
// The file "<record file>.ready" appears once the name is owned.
#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>)";

struct State {
  std::string record;
  bool fail = false;
};

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  const auto* state = static_cast<const State*>(data);
  if (std::string_view(method) != "ShowItems") {
    g_dbus_method_invocation_return_dbus_error(invocation,
                                               "org.freedesktop.DBus.Error.UnknownMethod", method);
    return;
  }
  GVariantIter* uris = nullptr;
  const gchar* startup_id = nullptr;
  g_variant_get(parameters, "(as&s)", &uris, &startup_id);
  nlohmann::json line{{"uris", nlohmann::json::array()}, {"startup_id", startup_id}};
  const gchar* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri)) line["uris"].push_back(uri);
  g_variant_iter_free(uris);
  std::ofstream(state->record, std::ios::app) << line.dump() << "\n";
  if (state->fail) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.AccessDenied", "the file manager refused");
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
  const auto* state = static_cast<const State*>(data);
  std::ofstream(state->record + ".ready") << "ready\n";
}

void on_name_lost(GDBusConnection*, const gchar* name, gpointer) {
  std::fprintf(stderr, "fake file manager: cannot own %s\n", name);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <record file> [fail]\n", argv[0]);
    return 2;
  }
  State state{.record = argv[1], .fail = argc == 3 && std::string_view(argv[2]) == "fail"};
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "fake file manager: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                    &vtable, &state, nullptr, nullptr);
  g_bus_own_name_on_connection(bus, "org.freedesktop.FileManager1",
                               G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired, on_name_lost,
                               &state, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
