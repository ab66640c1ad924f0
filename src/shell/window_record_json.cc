/*
 * Turns a JSON object into a WindowRecord by way of one table that pairs each accepted key with a
 * member. read_window_record looks a key up in spellings(), which gives an index into fields(),
 * and the entry found there runs the `read` overload that matches the member's type. The overloads
 * check the JSON type before they convert, and report a mismatch as text. The first error ends the
 * read and the half-filled record is dropped, so an overload may leave its output partly written.
 * Both tables are built on first use and stay unchanged afterwards.
 */
#include "shell/window_record_json.h"

#include <fmt/core.h>

#include <array>
#include <functional>
#include <map>

#include "web/url/url.h"

namespace vellico::shell {
namespace {

using nlohmann::json;
using Result = std::expected<void, std::string>;

std::string type_error(std::string_view field, std::string_view expected, const json& value) {
  return fmt::format("invalid type for `{}`: expected {}, found {}", field, expected,
                     value.type_name());
}

// Taking `out` by non-const reference picks the overload by the member's exact type, so a bool
// member cannot land in the double overload.
Result read(std::string_view field, const json& v, bool& out) {
  if (!v.is_boolean()) return std::unexpected(type_error(field, "a boolean", v));
  out = v.get<bool>();
  return {};
}

Result read(std::string_view field, const json& v, double& out) {
  if (!v.is_number()) return std::unexpected(type_error(field, "a number", v));
  out = v.get<double>();
  return {};
}

Result read(std::string_view field, const json& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(type_error(field, "a string", v));
  out = v.get<std::string>();
  return {};
}

Result read(std::string_view field, const json& v, PageRef& out) {
  if (!v.is_string()) return std::unexpected(type_error(field, "a string", v));
  auto text = v.get<std::string>();
  // What parses as an absolute URL is one; anything else is a path inside the app's content.
  if (auto url = web::url::parse(text)) {
    out = ExternalUrl{std::string(url->href())};
  } else {
    out = AppPath{std::move(text)};
  }
  return {};
}

Result read(std::string_view field, const json& v, LogicalSize& out) {
  // Both keys are checked first because operator[] on a const json does not insert a missing key;
  // asking for one is undefined behaviour. Other keys in the object are ignored.
  if (!v.is_object() || !v.contains("width") || !v.contains("height")) {
    return std::unexpected(type_error(field, "an object with width and height", v));
  }
  if (auto r = read(field, v["width"], out.width); !r) return r;
  return read(field, v["height"], out.height);
}

Result read(std::string_view field, const json& v, LogicalPosition& out) {
  if (!v.is_object() || !v.contains("x") || !v.contains("y")) {
    return std::unexpected(type_error(field, "an object with x and y", v));
  }
  if (auto r = read(field, v["x"], out.x); !r) return r;
  return read(field, v["y"], out.y);
}

Result read(std::string_view field, const json& v, PreventOverflow& out) {
  if (v.is_boolean()) {
    out = v.get<bool>();
    return {};
  }
  LogicalSize margin;
  // The inner message would mention only the size, so it is replaced by one that names both
  // accepted forms. A margin with a width but no height therefore reports "found object", the type
  // of the whole value.
  if (auto r = read(field, v, margin); !r) {
    return std::unexpected(type_error(field, "a boolean or a margin size", v));
  }
  out = margin;
  return {};
}

// Maps a string to an enumerator by exact, case-sensitive comparison: "dark" gives Theme::Dark,
// while "Dark" is an unknown variant. A value that is no string is a type error instead, and `out`
// is written only on a match.
template <class E, std::size_t N>
Result read_enum(std::string_view field, const json& v, E& out,
                 const std::array<std::pair<std::string_view, E>, N>& names) {
  if (v.is_string()) {
    const auto text = v.get<std::string>();
    for (const auto& [name, value] : names) {
      if (text == name) {
        out = value;
        return {};
      }
    }
    return std::unexpected(fmt::format("unknown variant `{}` for `{}`", text, field));
  }
  return std::unexpected(type_error(field, "a string", v));
}

Result read(std::string_view field, const json& v, Theme& out) {
  return read_enum(field, v, out,
                   std::array{std::pair{std::string_view("light"), Theme::Light},
                              std::pair{std::string_view("dark"), Theme::Dark}});
}

Result read(std::string_view field, const json& v, TitleBarStyle& out) {
  return read_enum(
      field, v, out,
      std::array{std::pair{std::string_view("Visible"), TitleBarStyle::Visible},
                 std::pair{std::string_view("Transparent"), TitleBarStyle::Transparent},
                 std::pair{std::string_view("Overlay"), TitleBarStyle::Overlay}});
}

Result read(std::string_view field, const json& v, ScrollBarStyle& out) {
  return read_enum(
      field, v, out,
      std::array{std::pair{std::string_view("default"), ScrollBarStyle::Default},
                 std::pair{std::string_view("fluentOverlay"), ScrollBarStyle::FluentOverlay}});
}

Result read(std::string_view field, const json& v, BackgroundThrottling& out) {
  return read_enum(
      field, v, out,
      std::array{std::pair{std::string_view("disabled"), BackgroundThrottling::Disabled},
                 std::pair{std::string_view("suspend"), BackgroundThrottling::Suspend},
                 std::pair{std::string_view("throttle"), BackgroundThrottling::Throttle}});
}

Result read(std::string_view field, const json& v, WindowEffects& out) {
  if (!v.is_object()) return std::unexpected(type_error(field, "an object", v));
  // dump() without arguments writes compact text with the keys in sorted order, so the content
  // survives but the spacing and key order of the input do not.
  out.json = v.dump();
  return {};
}

// True for whole numbers from 0 to 255. 255.0 is refused, because the library holds it as a
// floating-point number. An unsigned value too large for int64_t wraps to a negative one and fails
// the lower bound, so the callers' narrowing to std::uint8_t cannot lose bits.
bool is_byte(const json& v) {
  return v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 255;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#rgb", "#rrggbb", "#rrggbbaa", or an array of 3 or 4 numbers 0-255.
Result read(std::string_view field, const json& v, Rgba& out) {
  const auto bad = [&] {
    return std::unexpected(
        type_error(field, "a colour (\"#rrggbb\", \"#rrggbbaa\" or [r, g, b(, a)])", v));
  };
  if (v.is_array()) {
    if (v.size() != 3 && v.size() != 4) return bad();
    // Alpha starts at 255, so a colour given with three components is opaque.
    std::array<std::uint8_t, 4> c{0, 0, 0, 255};
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!is_byte(v[i])) return bad();
      c[i] = static_cast<std::uint8_t>(v[i].get<int>());
    }
    out = {c[0], c[1], c[2], c[3]};
    return {};
  }
  if (!v.is_string()) return bad();
  const auto text = v.get<std::string>();
  if (text.empty() || text[0] != '#') return bad();
  const std::string_view digits = std::string_view(text).substr(1);
  std::array<std::uint8_t, 4> c{0, 0, 0, 255};
  if (digits.size() == 3) {
    for (std::size_t i = 0; i < 3; ++i) {
      const int d = hex_digit(digits[i]);
      if (d < 0) return bad();
      // Multiplying by 17 repeats the digit: 'f' is 15 * 17 = 255 and '8' is 8 * 17 = 136, the
      // same as "88".
      c[i] = static_cast<std::uint8_t>(d * 17);
    }
  } else if (digits.size() == 6 || digits.size() == 8) {
    // Runs three or four times. In "#1a2b3c80" the first pair gives 1 * 16 + 10 = 26, and the
    // fourth replaces the default alpha with 8 * 16 + 0 = 128.
    for (std::size_t i = 0; i < digits.size() / 2; ++i) {
      const int hi = hex_digit(digits[2 * i]);
      const int lo = hex_digit(digits[2 * i + 1]);
      if (hi < 0 || lo < 0) return bad();
      c[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
  } else {
    return bad();
  }
  out = {c[0], c[1], c[2], c[3]};
  return {};
}

Result read(std::string_view field, const json& v, std::array<std::uint8_t, 16>& out) {
  if (!v.is_array() || v.size() != out.size()) {
    return std::unexpected(type_error(field, "an array of 16 bytes", v));
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!is_byte(v[i])) {
      return std::unexpected(type_error(field, "an array of 16 bytes", v));
    }
    out[i] = static_cast<std::uint8_t>(v[i].get<int>());
  }
  return {};
}

// Optional fields: null reads as "not set".
template <class T>
Result read(std::string_view field, const json& v, std::optional<T>& out) {
  // Only members declared optional come through here; null for a plain field such as `title`
  // reaches that type's own overload and is a type error.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // A local value is filled and moved in only on success, so a failed read leaves the member as it
  // was. The inner call reaches the overload for T, which must be declared above this template
  // when T involves no type of this namespace, as with double or std::string.
  T value{};
  if (auto r = read(field, v, value); !r) return r;
  out = std::move(value);
  return {};
}

// One row of the key table. The keys are views, so they must refer to text that outlives the
// table, as the string literals in fields() do.
struct Field {
  std::string_view key;
  std::string_view alternative;  // empty: none
  std::function<Result(const json&, WindowRecord&)> read;
};

template <class T>
Field field(std::string_view key, std::string_view alternative, T WindowRecord::*member) {
  // T is deduced from the member pointer, and that type selects the `read` overload when the
  // template is instantiated. The lambda captures the main key, so an error names `minWidth` even
  // when the record said `min-width`.
  return {key, alternative,
          [key, member](const json& v, WindowRecord& r) { return read(key, v, r.*member); }};
}

// The position of an entry is its identity: spellings() stores it, read_window_record uses it to
// index `seen`, and window_record_keys() reports the keys in this order. A new WindowRecord member
// needs an entry here; without one its key is rejected as an unknown field and the member keeps
// its default.
const std::vector<Field>& fields() {
  static const std::vector<Field> table = {
      field("label", "", &WindowRecord::label),
      field("create", "", &WindowRecord::create),
      field("url", "", &WindowRecord::url),
      field("userAgent", "user-agent", &WindowRecord::user_agent),
      field("dragDropEnabled", "drag-drop-enabled", &WindowRecord::drag_drop_enabled),
      field("center", "", &WindowRecord::center),
      field("x", "", &WindowRecord::x),
      field("y", "", &WindowRecord::y),
      field("width", "", &WindowRecord::width),
      field("height", "", &WindowRecord::height),
      field("minWidth", "min-width", &WindowRecord::min_width),
      field("minHeight", "min-height", &WindowRecord::min_height),
      field("maxWidth", "max-width", &WindowRecord::max_width),
      field("maxHeight", "max-height", &WindowRecord::max_height),
      field("preventOverflow", "prevent-overflow", &WindowRecord::prevent_overflow),
      field("resizable", "", &WindowRecord::resizable),
      field("maximizable", "", &WindowRecord::maximizable),
      field("minimizable", "", &WindowRecord::minimizable),
      field("closable", "", &WindowRecord::closable),
      field("title", "", &WindowRecord::title),
      field("fullscreen", "", &WindowRecord::fullscreen),
      field("focus", "", &WindowRecord::focus),
      field("focusable", "", &WindowRecord::focusable),
      field("transparent", "", &WindowRecord::transparent),
      field("maximized", "", &WindowRecord::maximized),
      field("visible", "", &WindowRecord::visible),
      field("decorations", "", &WindowRecord::decorations),
      field("alwaysOnBottom", "always-on-bottom", &WindowRecord::always_on_bottom),
      field("alwaysOnTop", "always-on-top", &WindowRecord::always_on_top),
      field("visibleOnAllWorkspaces", "visible-on-all-workspaces",
            &WindowRecord::visible_on_all_workspaces),
      field("contentProtected", "content-protected", &WindowRecord::content_protected),
      field("skipTaskbar", "skip-taskbar", &WindowRecord::skip_taskbar),
      field("windowClassname", "", &WindowRecord::window_classname),
      field("noRedirectionBitmap", "no-redirection-bitmap", &WindowRecord::no_redirection_bitmap),
      field("theme", "", &WindowRecord::theme),
      field("titleBarStyle", "title-bar-style", &WindowRecord::title_bar_style),
      field("trafficLightPosition", "traffic-light-position",
            &WindowRecord::traffic_light_position),
      field("hiddenTitle", "hidden-title", &WindowRecord::hidden_title),
      field("acceptFirstMouse", "accept-first-mouse", &WindowRecord::accept_first_mouse),
      field("tabbingIdentifier", "tabbing-identifier", &WindowRecord::tabbing_identifier),
      field("additionalBrowserArgs", "additional-browser-args",
            &WindowRecord::additional_browser_args),
      field("shadow", "", &WindowRecord::shadow),
      field("windowEffects", "window-effects", &WindowRecord::window_effects),
      field("incognito", "", &WindowRecord::incognito),
      field("parent", "", &WindowRecord::parent),
      field("proxyUrl", "proxy-url", &WindowRecord::proxy_url),
      field("zoomHotkeysEnabled", "zoom-hotkeys-enabled", &WindowRecord::zoom_hotkeys_enabled),
      field("browserExtensionsEnabled", "browser-extensions-enabled",
            &WindowRecord::browser_extensions_enabled),
      field("useHttpsScheme", "use-https-scheme", &WindowRecord::use_https_scheme),
      field("devtools", "", &WindowRecord::devtools),
      field("backgroundColor", "background-color", &WindowRecord::background_color),
      field("backgroundThrottling", "background-throttling", &WindowRecord::background_throttling),
      field("javascriptDisabled", "javascript-disabled", &WindowRecord::javascript_disabled),
      field("allowLinkPreview", "allow-link-preview", &WindowRecord::allow_link_preview),
      field("disableInputAccessoryView", "disable-input-accessory-view",
            &WindowRecord::disable_input_accessory_view),
      field("dataDirectory", "data-directory", &WindowRecord::data_directory),
      field("dataStoreIdentifier", "data-store-identifier", &WindowRecord::data_store_identifier),
      field("scrollBarStyle", "scroll-bar-style", &WindowRecord::scroll_bar_style),
      field("limitNavigationsToAppBoundDomains", "limit-navigations-to-app-bound-domains",
            &WindowRecord::limit_navigations_to_app_bound_domains),
      field("activityName", "activity-name", &WindowRecord::activity_name),
      field("createdByActivityName", "created-by-activity-name",
            &WindowRecord::created_by_activity_name),
      field("requestedBySceneIdentifier", "requested-by-scene-identifier",
            &WindowRecord::requested_by_scene_identifier),
      field("generalAutofillEnabled", "general-autofill-enabled",
            &WindowRecord::general_autofill_enabled),
  };
  return table;
}

// One more spelling, kept for records written with snake case by older tooling.
constexpr std::string_view kSnakeInputAccessory = "disable_input_accessory_view";

// Key spelling → index into fields().
const std::map<std::string, std::size_t, std::less<>>& spellings() {
  static const auto map = [] {
    std::map<std::string, std::size_t, std::less<>> m;
    const auto& table = fields();
    for (std::size_t i = 0; i < table.size(); ++i) {
      // The main key and its alternative map to the same index: `minWidth` and `min-width` both
      // give 10, counting from `label` at 0.
      m.emplace(table[i].key, i);
      if (!table[i].alternative.empty()) m.emplace(table[i].alternative, i);
      // Field has room for one alternative only, so the third spelling of this key is added by
      // hand, here and in window_record_keys().
      if (table[i].key == "disableInputAccessoryView") m.emplace(kSnakeInputAccessory, i);
    }
    return m;
  }();
  return map;
}

}  // namespace

std::expected<WindowRecord, std::string> read_window_record(const nlohmann::json& json) {
  if (!json.is_object()) return std::unexpected(type_error("window", "an object", json));
  WindowRecord record;
  std::vector<bool> seen(fields().size(), false);
  for (const auto& [key, value] : json.items()) {
    const auto it = spellings().find(key);
    if (it == spellings().end()) return std::unexpected(fmt::format("unknown field `{}`", key));
    const Field& f = fields()[it->second];
    // `seen` is indexed by field, not by spelling: `min-width` and `minWidth` both reach slot 10,
    // and whichever comes second is reported under the main key, `minWidth`. A json object holds a
    // key once, so the same spelling cannot arrive twice.
    if (seen[it->second]) return std::unexpected(fmt::format("duplicate field `{}`", f.key));
    seen[it->second] = true;
    if (auto r = f.read(value, record); !r) return std::unexpected(r.error());
  }
  return record;
}

// Goes over the table twice so that the alternatives follow all the main keys, then adds the
// snake-case spelling, which is not in the table. The views refer to string literals and remain
// valid for the life of the program.
std::vector<std::string_view> window_record_keys() {
  std::vector<std::string_view> keys;
  for (const auto& f : fields()) keys.push_back(f.key);
  for (const auto& f : fields()) {
    if (!f.alternative.empty()) keys.push_back(f.alternative);
  }
  keys.push_back(kSnakeInputAccessory);
  return keys;
}

}  // namespace vellico::shell
