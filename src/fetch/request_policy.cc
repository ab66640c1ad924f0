/*
 * Turns the page's JSON and header list into checked values and decides what a request may do:
 * which headers it carries, which proxy it uses, which URLs are in scope and where a redirect
 * leads. The readers fill an output argument and pass the first failure up as text, so
 * parse_client_config() stops at the first bad field. Header names are put in lower case by
 * page_headers(), and the later steps, with_default_headers() and decide_redirect(), compare names
 * exactly and rely on that. Where a rule cannot be settled, as with a scope match that hits a
 * limit, the answer is refusal.
 */
#include "fetch/request_policy.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>

#include "web/base64/base64.h"
#include "web/json/reader.h"
#include "web/url/percent_encoding.h"

namespace vellico::fetch {
namespace {

using nlohmann::json;

char to_lower(char c) {
  // ASCII only and independent of the locale; other bytes, UTF-8 included, pass through unchanged.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), to_lower);
  return out;
}

// RFC 9110 §5.6.2: tchar.
bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // Bytes from 0x80 up are in neither test, so a name with non-ASCII letters is not a token. The
  // view ends before the literal's terminator, so a NUL byte is not found either.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  // The empty check is needed because all_of is true for an empty range.
  return !text.empty() && std::ranges::all_of(text, is_tchar);
}

// RFC 9110 §5.5: field values hold visible characters, spaces, tabs and obs-text; never
// another control character (a CR or LF would start a new field).
bool is_field_value(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    // Where char is signed, an obs-text byte such as 0x80 would be negative and fail the < 0x20
    // test; as unsigned it passes. An empty value passes too.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

using Read = std::expected<void, std::string>;

std::string type_error(const json& value, std::string_view expected) {
  return json_type_error(value, expected);
}

Read read_string(const json& value, std::string& out) {
  // Nothing is converted: a number or null where a string belongs is an error, and `out` keeps its
  // old value.
  if (!value.is_string()) return std::unexpected(type_error(value, "a string"));
  out = value.get<std::string>();
  return {};
}

Read read_unsigned(const json& value, std::optional<std::uint64_t>& out) {
  // Null leaves `out` empty, the same as a missing key.
  if (value.is_null()) return {};
  // A non-negative integer may be stored as signed, so both forms are taken. -1 and 5.0 are
  // refused.
  if (!value.is_number_unsigned() &&
      !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    return std::unexpected(type_error(value, "an unsigned integer"));
  }
  out = value.get<std::uint64_t>();
  return {};
}

// Headers come as an array of pairs, so repeated names and the page's order both survive:
// [["a","1"],["a","2"]] gives two entries.
Read read_headers(const json& value, HeaderList& out) {
  if (!value.is_array()) return std::unexpected(type_error(value, "a sequence"));
  for (const auto& pair : value) {
    if (!pair.is_array() || pair.size() != 2) {
      return std::unexpected(type_error(pair, "a tuple of size 2"));
    }
    std::string name;
    std::string field;
    if (auto r = read_string(pair[0], name); !r) return r;
    if (auto r = read_string(pair[1], field); !r) return r;
    out.emplace_back(std::move(name), std::move(field));
  }
  return {};
}

// The object's value for `key`, or nullptr.
const json* member(const json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Tests presence only. A key set to null is found here and then fails in read_string() or
// read_headers() with a type error instead of "missing field".
std::expected<const json*, std::string> required(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr) return std::unexpected(fmt::format("missing field `{}`", key));
  return value;
}

// Accepts null (no proxy), a bare URL string, or an object. `out` is assigned only once the whole
// value has been read, so a failure leaves no half-filled config behind. Unknown keys are ignored.
Read read_proxy_config(const json& value, std::optional<ProxyConfig>& out) {
  if (value.is_null()) return {};
  ProxyConfig config;
  if (value.is_string()) {
    config.url = value.get<std::string>();
    out = std::move(config);
    return {};
  }
  if (!value.is_object()) {
    return std::unexpected("data did not match any variant of untagged enum UrlOrConfig");
  }
  auto url = required(value, "url");
  if (!url) return std::unexpected(url.error());
  if (auto r = read_string(**url, config.url); !r) return r;
  if (const json* auth = member(value, "basicAuth"); auth != nullptr && !auth->is_null()) {
    if (!auth->is_object()) return std::unexpected(type_error(*auth, "struct BasicAuth"));
    BasicAuth basic;
    // Read in this order, so an empty basicAuth object reports `username` as missing, not
    // `password`.
    for (auto [key, target] :
         {std::pair{"username", &basic.username}, {"password", &basic.password}}) {
      auto field = required(*auth, key);
      if (!field) return std::unexpected(field.error());
      if (auto r = read_string(**field, *target); !r) return r;
    }
    config.basic_auth = std::move(basic);
  }
  if (const json* no_proxy = member(value, "noProxy");
      no_proxy != nullptr && !no_proxy->is_null()) {
    std::string hosts;
    if (auto r = read_string(*no_proxy, hosts); !r) return r;
    config.no_proxy = std::move(hosts);
  }
  out = std::move(config);
  return {};
}

// An empty object still sets `out`, to options with no proxy in them, whereas null leaves `out`
// unset; the two stay distinguishable to the caller.
Read read_proxy(const json& value, std::optional<ProxyOptions>& out) {
  if (value.is_null()) return {};
  if (!value.is_object()) return std::unexpected(type_error(value, "struct Proxy"));
  ProxyOptions options;
  for (auto [key, target] :
       {std::pair{"all", &options.all}, {"http", &options.http}, {"https", &options.https}}) {
    if (const json* entry = member(value, key)) {
      if (auto r = read_proxy_config(*entry, *target); !r) return r;
    }
  }
  out = std::move(options);
  return {};
}

}  // namespace

std::string json_type_error(const nlohmann::json& value, std::string_view expected) {
  // Containers have no short value to print, so an array where a string belongs reads "invalid
  // type: array, expected a string".
  if (value.is_array() || value.is_object()) {
    return fmt::format("invalid type: {}, expected {}", value.type_name(), expected);
  }
  return fmt::format("invalid type: {} {}, expected {}", value.type_name(),
                     web::json::describe_for_error(value), expected);
}

// Checks shape and JSON types, not meaning: an empty method or an unparsable URL gets through
// here. Fields are read in a fixed order, so `{}` fails with "missing field `method`" before url
// or headers are looked at.
std::expected<ClientConfig, std::string> parse_client_config(std::string_view text) {
  auto document = web::json::parse(text);
  if (!document) return std::unexpected(std::move(document.error().message));
  const json& root = *document;
  if (!root.is_object()) return std::unexpected(type_error(root, "struct ClientConfig"));
  ClientConfig config;
  for (auto [key, target] : {std::pair{"method", &config.method}, {"url", &config.url}}) {
    auto value = required(root, key);
    if (!value) return std::unexpected(value.error());
    if (auto r = read_string(**value, *target); !r) return std::unexpected(r.error());
  }
  auto headers = required(root, "headers");
  if (!headers) return std::unexpected(headers.error());
  if (auto r = read_headers(**headers, config.headers); !r) return std::unexpected(r.error());
  if (const json* value = member(root, "connectTimeout")) {
    if (auto r = read_unsigned(*value, config.connect_timeout_ms); !r) {
      return std::unexpected(r.error());
    }
  }
  if (const json* value = member(root, "maxRedirections")) {
    if (auto r = read_unsigned(*value, config.max_redirections); !r) {
      return std::unexpected(r.error());
    }
  }
  if (const json* value = member(root, "proxy")) {
    if (auto r = read_proxy(*value, config.proxy); !r) return std::unexpected(r.error());
  }
  // The test is for null, not truth: `false` and `{}` both set the flag.
  if (const json* value = member(root, "danger")) config.has_danger = !value->is_null();
  return config;
}

bool is_method_token(std::string_view method) {
  return is_token(method);
}

bool is_forbidden_header(std::string_view lower_name) {
  static constexpr std::array<std::string_view, 19> kForbidden = {
      "accept-charset",
      "accept-encoding",
      "access-control-request-headers",
      "access-control-request-method",
      "connection",
      "content-length",
      "cookie",
      "date",
      "dnt",
      "expect",
      "host",
      "origin",
      "referer",
      "set-cookie",
      "te",
      "trailer",
      "transfer-encoding",
      "upgrade",
      "via",
  };
  // The hyphen is part of the prefix: "sec-fetch-mode" is forbidden, "second" is not.
  if (lower_name.starts_with("proxy-") || lower_name.starts_with("sec-")) return true;
  return std::ranges::find(kForbidden, lower_name) != kForbidden.end();
}

std::expected<HeaderList, std::string> page_headers(const HeaderList& headers) {
  HeaderList kept;
  for (const auto& [name, value] : headers) {
    if (!is_token(name)) return std::unexpected(std::string("invalid HTTP header name"));
    std::string lower_name = lower(name);
    // Dropped before its value is checked, so a malformed value in a forbidden header is no error.
    // A malformed name is one in any case, since it is checked first.
    if (is_forbidden_header(lower_name)) continue;
    if (!is_field_value(value)) return std::unexpected(std::string("failed to parse header value"));
    kept.emplace_back(std::move(lower_name), value);
  }
  // Grouped by name, names in the order of first appearance, values in the page's order.
  HeaderList grouped;
  grouped.reserve(kept.size());
  // For a:1, b:2, a:3 the pass at i=0 copies a:1 and a:3, i=1 copies b:2, and i=2 is skipped as
  // seen, giving a:1, a:3, b:2. The inner loop can start at i because an earlier entry of the same
  // name would have made this one seen. `name` refers into `kept`, so growing `grouped` cannot
  // invalidate it.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto& name = kept[i].first;
    const bool seen = std::ranges::any_of(grouped, [&](const auto& h) { return h.first == name; });
    if (seen) continue;
    for (std::size_t j = i; j < kept.size(); ++j) {
      if (kept[j].first == name) grouped.push_back(kept[j]);
    }
  }
  return grouped;
}

// Adds without replacing. No duplicates arise for content-length, accept-encoding and origin when
// the input comes from page_headers(), which drops those names; user-agent is not forbidden there,
// so it is looked up first and the page's own value wins.
HeaderList with_default_headers(HeaderList headers, const DefaultHeaderInputs& inputs) {
  auto has = [&](std::string_view name) {
    return std::ranges::any_of(headers, [&](const auto& h) { return h.first == name; });
  };
  const bool has_range = has("range");
  const bool has_user_agent = has("user-agent");
  // The method is compared with case, so "post" gets no content-length. The explicit 0 tells the
  // server that no body follows.
  if ((inputs.method == "POST" || inputs.method == "PUT") && !inputs.has_body) {
    headers.emplace_back("content-length", "0");
  }
  // A byte range counts bytes of the encoded representation, so with compression the page would
  // get a slice it could not decode on its own.
  if (has_range) headers.emplace_back("accept-encoding", "identity");
  if (!has_user_agent) headers.emplace_back("user-agent", std::string(kUserAgent));
  if (inputs.origin) headers.emplace_back("origin", *inputs.origin);
  return headers;
}

std::string origin_header_value(const web::url::Url& page_url) {
  // The application's own asset scheme, in its native form and in the http form that web views
  // which cannot register a scheme use.
  if (page_url.scheme() == "bridge" ||
      (page_url.scheme() == "http" && page_url.host() == "bridge.localhost")) {
    return "bridge://localhost";
  }
  return page_url.origin().serialize();
}

Credentials take_credentials(web::url::Url url) {
  // A password without a user name counts too: nothing of the user info may reach the wire.
  if (!url.includes_credentials()) return {std::move(url), std::nullopt};
  // Decoded first, because Basic authentication carries the plain characters: user `a` with
  // password `b%3Ac` becomes "a:b:c". This has to be built before the two setters below clear the
  // URL.
  const std::string user_pass =
      web::url::percent_decode(url.username()) + ":" + web::url::percent_decode(url.password());
  std::string header = "Basic " + web::base64::encode(user_pass);
  url.set_username("");
  url.set_password("");
  return {std::move(url), std::move(header)};
}

// Other keys of an object entry are ignored; an object whose `url` is missing or not a string gets
// the same error as a wrong shape.
std::expected<std::string, std::string> FetchScope::entry_pattern(const json& entry) {
  if (entry.is_string()) return entry.get<std::string>();
  if (entry.is_object()) {
    const json* url = member(entry, "url");
    if (url != nullptr && url->is_string()) return url->get<std::string>();
  }
  return std::unexpected(std::string("data did not match any variant of untagged enum EntryRaw"));
}

std::expected<web::urlpattern::UrlPattern, std::string> FetchScope::compile_entry(
    const json& entry) {
  auto source = entry_pattern(entry);
  if (!source) return std::unexpected(std::move(source.error()));
  auto pattern = web::urlpattern::compile_widened(*source);
  if (!pattern) return std::unexpected(fmt::format("invalid fetch scope pattern `{}`", *source));
  return std::move(*pattern);
}

// One bad pattern fails the whole scope, so a deny rule is never silently left out.
std::expected<FetchScope, std::string> FetchScope::compile(const std::vector<std::string>& allow,
                                                           const std::vector<std::string>& deny) {
  FetchScope scope;
  for (auto [sources, out] : {std::pair{&allow, &scope.allow_}, {&deny, &scope.deny_}}) {
    for (const auto& source : *sources) {
      auto pattern = web::urlpattern::compile_widened(source);
      if (!pattern) return std::unexpected(fmt::format("invalid fetch scope pattern `{}`", source));
      out->push_back(std::move(*pattern));
    }
  }
  return scope;
}

bool FetchScope::allows(const web::url::Url& url) const {
  for (const auto& pattern : deny_) {
    auto matched = pattern.try_test(url);
    // A match stopped at a limit might have matched: the URL is refused.
    if (!matched || *matched) return false;
  }
  // Here a match stopped at a limit counts as no match, the reverse of the deny loop, so doubt
  // refuses on both sides. With an empty allow list any_of is false, so a default-constructed
  // scope allows nothing.
  return std::ranges::any_of(allow_, [&](const auto& pattern) {
    auto matched = pattern.try_test(url);
    return matched && *matched;
  });
}

std::expected<net::ProxySetting, std::string> make_proxy(const ProxyConfig& config) {
  const std::string builder_error = "builder error";
  // Without the added scheme, "proxy.test:8080" would parse as a URL whose scheme is "proxy.test".
  const std::string text =
      config.url.find("://") == std::string::npos ? "http://" + config.url : config.url;
  auto parsed = web::url::parse(text);
  if (!parsed || parsed->host().empty()) return std::unexpected(builder_error);
  const std::string scheme(parsed->scheme());
  const bool http = scheme == "http" || scheme == "https";
  const bool socks =
      scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" || scheme == "socks5h";
  if (!http && !socks) return std::unexpected(builder_error);
  net::ProxySetting proxy;
  if (config.basic_auth) {
    // The two kinds take credentials in different places: an HTTP proxy reads a request header,
    // while SOCKS has no headers, so there they travel in the URL's user info and replace any
    // already written in it.
    if (http) {
      proxy.proxy_headers.emplace_back(
          "proxy-authorization", "Basic " + web::base64::encode(config.basic_auth->username + ":" +
                                                                config.basic_auth->password));
    } else {
      parsed->set_username(config.basic_auth->username);
      parsed->set_password(config.basic_auth->password);
    }
  }
  // Taken after the setters above, so that the SOCKS credentials are part of the text.
  proxy.url = std::string(parsed->href());
  if (config.no_proxy) proxy.no_proxy = *config.no_proxy;
  return proxy;
}

// All three entries are built before one is chosen, so a malformed `http` proxy is an error even
// when `all` would win. If several are bad, the error comes from the first of all, http, https.
std::expected<ProxyChoice, std::string> choose_proxies(const ProxyOptions& options) {
  ProxyChoice choice;
  auto make = [](const std::optional<ProxyConfig>& config)
      -> std::expected<std::optional<net::ProxySetting>, std::string> {
    // An entry the page left out is a success with no proxy, distinct from one that fails to
    // build.
    if (!config) return std::nullopt;
    auto proxy = make_proxy(*config);
    if (!proxy) return std::unexpected(proxy.error());
    return std::optional(std::move(*proxy));
  };
  auto all = make(options.all);
  auto http = make(options.http);
  auto https = make(options.https);
  for (const auto* made : {&all, &http, &https}) {
    if (!*made) return std::unexpected(made->error());
  }
  // With all=A and http=B both schemes use A; with only http=B, https requests get no proxy.
  choice.for_http = *all ? *all : *http;
  choice.for_https = *all ? *all : *https;
  return choice;
}

RedirectDecision decide_redirect(const Hop& hop, int status,
                                 std::optional<std::string_view> location,
                                 std::size_t urls_requested,
                                 std::optional<std::uint64_t> max_redirections) {
  using Kind = RedirectDecision::Kind;
  const bool redirect =
      status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  // These cases hand the 3xx response itself to the page. A limit of 0 means "do not follow" and
  // is not an error; an absent limit does not equal 0 and falls through to the default.
  if (!redirect || max_redirections == std::uint64_t{0} || !location) return {};
  auto target = web::url::parse(*location, &hop.url);
  if (!target) return {};
  const std::uint64_t limit = max_redirections.value_or(kDefaultRedirectLimit);
  // The count includes the request just answered. With a limit of 1, the first response (1 > 1 is
  // false) is followed and a second redirect (2 > 1) is refused, so the limit is the number of
  // redirects, not of requests.
  if (urls_requested > limit) return {.kind = Kind::kRefuse};
  // Only http and https are fetched; a redirect elsewhere (file:, data:, ...) is refused.
  if (target->scheme() != "http" && target->scheme() != "https") return {.kind = Kind::kRefuse};

  // User info in a Location field is never sent: only the page's own URL may carry credentials.
  target->set_username("");
  target->set_password("");
  Hop next{.method = hop.method, .url = *target, .headers = hop.headers, .body = hop.body};
  // RFC 9110 §15.4.2-§15.4.4 and the Fetch Standard's HTTP-redirect fetch step 12: a POST
  // answered by 301 or 302 and any request answered by 303 lose their body and content headers,
  // and become GET (a HEAD stays a HEAD).
  if (((status == 301 || status == 302) && hop.method == "POST") || status == 303) {
    // A PUT answered by 301, and any method answered by 307 or 308, does not reach this branch and
    // keeps its method and body.
    if (hop.method != "HEAD") next.method = "GET";
    next.body.reset();
    // These headers describe a body that is no longer sent. This also removes the "0"
    // content-length that with_default_headers() gives a POST without a body.
    std::erase_if(next.headers, [](const auto& h) {
      return h.first == "content-type" || h.first == "content-length" ||
             h.first == "content-encoding" || h.first == "transfer-encoding";
    });
  }
  // Credentials meant for one server never go to the server it redirects to.
  if (!target->origin().same_origin(hop.url.origin())) {
    // An origin is scheme, host and port, so http to https on one host counts as a change. The
    // next hop is built from these headers, so a chain that later returns to the first origin does
    // not get the credentials back.
    std::erase_if(next.headers, [](const auto& h) {
      return h.first == "authorization" || h.first == "proxy-authorization";
    });
  }
  return {.kind = Kind::kFollow, .next = std::move(next)};
}

}  // namespace vellico::fetch
