#include "fetch/cookie_file.h"

#include <nlohmann/json.hpp>

#include "web/cookie/set_cookie.h"
#include "web/json/reader.h"
#include "web/rfc3339/rfc3339.h"
#include "web/url/unicode.h"

namespace vellico::fetch {
namespace {

using web::cookie::Cookie;
using web::cookie::Time;

// A JSON string literal (RFC 8259 §7) of UTF-8 text.
void append_json_string(std::string& out, std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the characters not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u >= 0x20 && u != '"' && u != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (u < 0x20) {
      const char escape[] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 0xF]};
      out.append(escape, sizeof escape);
    } else {
      out += '\\';
      out += static_cast<char>(u);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

const char* same_site_text(web::cookie::SameSite same_site) {
  switch (same_site) {
    case web::cookie::SameSite::kStrict:
      return "Strict";
    case web::cookie::SameSite::kLax:
      return "Lax";
    case web::cookie::SameSite::kNone:
      return "None";
  }
  return "Lax";
}

void append_raw_cookie(std::string& out, const Cookie& cookie) {
  out += cookie.name;
  out += '=';
  out += cookie.value;
  if (cookie.http_only) out += "; HttpOnly";
  if (cookie.same_site) {
    out += "; SameSite=";
    out += same_site_text(*cookie.same_site);
  }
  if (cookie.secure) out += "; Secure";
  if (cookie.path_from_attribute) {
    out += "; Path=";
    out += cookie.path;
  }
  if (!cookie.host_only) {
    out += "; Domain=";
    out += cookie.domain;
  }
  // The absolute time rather than a Max-Age: a Max-Age read back later would restart its count.
  if (cookie.persistent) {
    out += "; Expires=";
    out += web::cookie::format_http_date(cookie.expiry);
  }
}

// One record: no value when it does not have the file's shape; an empty cookie when it has,
// but the cookie has expired or can never apply.
std::optional<std::optional<Cookie>> parse_record(const nlohmann::json& record, Time now) {
  if (!record.is_object()) return std::nullopt;
  const auto raw = record.find("raw_cookie");
  const auto path = record.find("path");
  const auto domain = record.find("domain");
  const auto expires = record.find("expires");
  if (raw == record.end() || path == record.end() || domain == record.end() ||
      expires == record.end()) {
    return std::nullopt;
  }

  if (!raw->is_string()) return std::nullopt;
  const auto parsed = web::cookie::parse_set_cookie(raw->get_ref<const std::string&>());
  if (!parsed) return std::nullopt;

  if (!path->is_array() || path->size() != 2 || !(*path)[0].is_string() ||
      !(*path)[1].is_boolean()) {
    return std::nullopt;
  }
  const std::string& path_text = (*path)[0].get_ref<const std::string&>();
  // No ";" in a path or domain: no Set-Cookie value can give one, and raw_cookie, which
  // names them, would read back with other attributes.
  if (!path_text.starts_with('/') || path_text.find(';') != std::string::npos) {
    return std::nullopt;
  }

  Cookie cookie;
  cookie.name = parsed->name;
  cookie.value = parsed->value;
  cookie.path = path_text;
  cookie.path_from_attribute = (*path)[1].get<bool>();
  cookie.secure = parsed->secure;
  cookie.http_only = parsed->http_only;
  cookie.same_site = parsed->same_site;

  // {"HostOnly": host} | {"Suffix": domain} | "NotPresent" | "Empty"
  bool bound = false;
  if (domain->is_object() && domain->size() == 1) {
    const auto entry = domain->begin();
    const std::string& kind = entry.key();
    const nlohmann::json& value = entry.value();
    if (!value.is_string() || value.get_ref<const std::string&>().empty() ||
        value.get_ref<const std::string&>().find(';') != std::string::npos) {
      return std::nullopt;
    }
    if (kind != "HostOnly" && kind != "Suffix") return std::nullopt;
    cookie.host_only = kind == "HostOnly";
    cookie.domain = web::cookie::to_ascii_lower(value.get_ref<const std::string&>());
    bound = true;
  } else if (!(domain->is_string() && (*domain == "NotPresent" || *domain == "Empty"))) {
    return std::nullopt;
  }

  // {"AtUtc": time} | "SessionEnd"
  bool session = false;
  if (expires->is_object() && expires->size() == 1 && expires->contains("AtUtc")) {
    const auto& at = expires->at("AtUtc");
    if (!at.is_string()) return std::nullopt;
    const auto time = parse_at_utc(at.get_ref<const std::string&>());
    if (!time) return std::nullopt;
    cookie.persistent = true;
    cookie.expiry = *time;
  } else if (*expires == "SessionEnd") {
    session = true;
  } else {
    return std::nullopt;
  }

  if (!bound || session || cookie.expiry <= now) return std::optional<Cookie>();
  return std::optional<Cookie>(std::move(cookie));
}

}  // namespace

std::string format_at_utc(Time time) {
  return web::rfc3339::format_utc(
      web::rfc3339::from_unix({.seconds = time.time_since_epoch().count(), .nanosecond = 0}),
      web::rfc3339::Fraction::kOmit);
}

std::optional<Time> parse_at_utc(std::string_view text) {
  // Only the form format_at_utc() writes: an RFC 3339 time that is already in UTC, in whole
  // seconds, with upper-case "T" and "Z" and no leap second.
  const auto parsed = web::rfc3339::parse(text);
  if (!parsed || parsed->second == 60) return std::nullopt;
  const Time time{std::chrono::seconds{web::rfc3339::to_unix(*parsed).seconds}};
  if (format_at_utc(time) != text) return std::nullopt;
  return time;
}

std::string raw_cookie(const Cookie& cookie) {
  std::string out;
  append_raw_cookie(out, cookie);
  return out;
}

std::string serialize_cookie_file(const web::cookie::CookieStore& store, Time now) {
  // OPTIMIZATION: written by hand rather than through a JSON value tree, since this runs under
  // the jar's lock after every change; the reader is the JSON library, and the round-trip
  // tests hold the two together.
  const std::vector<const Cookie*> cookies = store.all();
  std::string out;
  std::string raw;
  // About what one record takes besides the cookie's own text.
  constexpr std::size_t kRecordOverhead = 200;
  std::size_t estimate = 2;
  for (const Cookie* cookie : cookies) {
    estimate += kRecordOverhead + cookie->name.size() + cookie->value.size() +
                2 * (cookie->path.size() + cookie->domain.size());
  }
  out.reserve(estimate);
  out += '[';
  for (const Cookie* cookie : cookies) {
    if (!cookie->persistent || cookie->expiry <= now) continue;
    if (!web::url::is_valid_utf8(cookie->name) || !web::url::is_valid_utf8(cookie->value) ||
        !web::url::is_valid_utf8(cookie->path) || !web::url::is_valid_utf8(cookie->domain)) {
      continue;
    }
    if (out.size() > 1) out += ',';
    out += R"({"raw_cookie":)";
    raw.clear();
    append_raw_cookie(raw, *cookie);
    append_json_string(out, raw);
    out += R"(,"path":[)";
    append_json_string(out, cookie->path);
    out += cookie->path_from_attribute ? ",true]" : ",false]";
    out += cookie->host_only ? R"(,"domain":{"HostOnly":)" : R"(,"domain":{"Suffix":)";
    append_json_string(out, cookie->domain);
    out += R"(},"expires":{"AtUtc":")";
    out += format_at_utc(cookie->expiry);
    out += "\"}}";
  }
  out += ']';
  return out;
}

std::expected<std::vector<Cookie>, CookieFileError> parse_cookie_file(std::string_view text,
                                                                      Time now) {
  // The JSON reader rejects text that is not UTF-8, inside strings and out, and text nested
  // past its limit: either way the file is not one this program wrote.
  auto parsed = web::json::parse(text);
  if (!parsed) return std::unexpected(CookieFileError::kNotJson);
  const nlohmann::json& document = *parsed;
  if (!document.is_array()) return std::unexpected(CookieFileError::kNotArray);
  std::vector<Cookie> cookies;
  cookies.reserve(document.size());
  for (const nlohmann::json& record : document) {
    auto cookie = parse_record(record, now);
    if (!cookie) return std::unexpected(CookieFileError::kBadRecord);
    if (*cookie) cookies.push_back(std::move(**cookie));
  }
  return cookies;
}

}  // namespace vellico::fetch
