#include "web/cookie/matching.h"

#include <libpsl.h>

namespace vellico::web::cookie {

Request make_request(std::string_view scheme, std::string_view host, std::string_view path) {
  return Request{
      .scheme = scheme, .host = host, .path = path, .secure = scheme == "https" || scheme == "wss"};
}

Request make_request(const url::Url& url) {
  return make_request(url.scheme(), url.hostname(), url.pathname());
}

bool is_ip_address(std::string_view host) {
  if (host.starts_with('[')) return true;
  if (host.ends_with('.')) host.remove_suffix(1);
  const std::size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  // "0x" followed by hex digits is a number to the URL parser as well.
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    return last.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
  }
  return last.find_first_not_of("0123456789") == std::string_view::npos;
}

bool domain_match(std::string_view host, std::string_view domain) {
  // The domain string and the string are identical.
  if (host == domain) return true;
  // Or all of: the domain string is a suffix of the string; the last character of the string
  // that is not included in the domain string is "."; the string is a host name (not an IP
  // address).
  return !domain.empty() && host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.' && !is_ip_address(host);
}

std::string_view default_path(std::string_view uri_path) {
  // 2. If the uri-path is empty or if the first character of the uri-path is not "/", output
  //    "/" and skip the remaining steps.
  if (uri_path.empty() || uri_path.front() != '/') return "/";
  // 3. If the uri-path contains no more than one "/", output "/".
  const std::size_t last_slash = uri_path.rfind('/');
  if (last_slash == 0) return "/";
  // 4. Output the characters of the uri-path from the first character up to, but not
  //    including, the right-most "/".
  return uri_path.substr(0, last_slash);
}

bool path_match(std::string_view request_path, std::string_view cookie_path) {
  // The cookie-path and the request-path are identical.
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  // The cookie-path is a prefix of the request-path, and either its last character is "/" or
  // the first character of the request-path that is not included in it is "/".
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

namespace {

// The compiled-in list: the public-suffix data is never fetched at run time.
const psl_ctx_t* suffix_list() {
  static const psl_ctx_t* const kList = psl_builtin();
  return kList;
}

}  // namespace

bool is_public_suffix(std::string_view domain) {
  const psl_ctx_t* list = suffix_list();
  if (list == nullptr) return false;
  const std::string terminated(domain);
  return psl_is_public_suffix(list, terminated.c_str()) != 0;
}

std::string registrable_domain(std::string_view host) {
  // An address has no registrable domain: the list's "*" rule would otherwise group
  // 192.168.1.10 with every other address ending in ".1.10".
  const psl_ctx_t* list = suffix_list();
  if (list == nullptr || is_ip_address(host)) return std::string(host);
  const std::string terminated(host);
  const char* domain = psl_registrable_domain(list, terminated.c_str());
  return domain != nullptr ? std::string(domain) : terminated;
}

}  // namespace vellico::web::cookie
