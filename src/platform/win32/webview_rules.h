// The parts of the WebView2 web view that need no runtime: how host-served schemes map onto
// http://<scheme>.localhost/, which URLs the web view loads itself, the response header block
// and the decoding of a script result. Portable, so they are tested on every build.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/bridge_transport.h"

namespace vellico::platform::win32 {

// The web view cannot register URL schemes of its own kind for a page of an https origin to
// reach, so each host-served scheme is served as http://<scheme>.localhost/: a host name that
// never leaves the machine and that the engine treats as a secure context.
[[nodiscard]] std::string host_scheme_filter(std::string_view scheme);

struct HostSchemeTarget {
  std::string scheme;  // lower case
  std::string path;    // still percent-encoded, "/" at least; no query or fragment
  bool operator==(const HostSchemeTarget&) const = default;
};

// The scheme and path of a request URL of the form http://<scheme>.localhost/<path>; nothing
// for any other URL (another host, a port, user info, another scheme).
[[nodiscard]] std::optional<HostSchemeTarget> host_scheme_target(std::string_view url);

// True when the web view loads `url` itself (http, https, about, data, blob, file, javascript);
// a navigation to any other scheme (mailto:, tel:, ...) is handed to the system instead.
[[nodiscard]] bool web_view_loads(std::string_view url);

// The header block CreateWebResourceResponse takes: "Name: value" lines joined by CRLF. A header
// whose name is not an HTTP token, or whose value holds CR, LF or NUL, is left out: it would
// split into headers the answer never had.
[[nodiscard]] std::string response_header_block(const HeaderList& headers);

// The reason phrase sent with `status` (the page's Response.statusText); empty when unknown.
[[nodiscard]] std::string_view reason_phrase(int status);

// `script` made to run in the top frame only. The runtime runs document-creation scripts in
// iframes as well; the guard runs first in every document, before any of the page's scripts,
// so nothing can have replaced `window.top` yet. The script runs inside a function called with
// the global `this`: the scripts given to the web view declare nothing global except through
// `window`.
[[nodiscard]] std::string top_frame_only(std::string_view script);

// The value of `json` when it is one JSON string (ExecuteScript reports a script's result as
// JSON text), as UTF-8; nothing for any other JSON value or for text that is not JSON. An
// escaped lone surrogate becomes U+FFFD.
[[nodiscard]] std::optional<std::string> decode_json_string(std::string_view json);

}  // namespace vellico::platform::win32
