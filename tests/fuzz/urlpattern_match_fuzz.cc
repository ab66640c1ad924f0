// Matching fuzzed URLs against a fixed pattern set: the fetch scope must never admit anything
// but plain-http loopback and private-range hosts, the remote grant nothing but its own
// host, test() must agree with exec() and with the parsed URL; and glob matching of a fuzzed
// pattern and text must agree with a simple recursive matcher.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "web/glob/glob.h"
#include "web/url/url.h"
#include "web/urlpattern/urlpattern.h"

namespace {

namespace urlpattern = vellico::web::urlpattern;
namespace url = vellico::web::url;

struct Patterns {
  std::vector<urlpattern::UrlPattern> scope;
  urlpattern::UrlPattern grant;
  std::vector<urlpattern::UrlPattern> others;
};

const Patterns& patterns() {
  static const Patterns* const compiled = [] {
    auto* result = new Patterns{.grant = *urlpattern::compile_widened("https://app.example.com/*")};
    for (const char* text : {"http://localhost:*", "http://127.0.0.1:*", "http://10.*.*.*:*",
                             "http://192.168.*.*:*", "http://172.*.*.*:*"}) {
      result->scope.push_back(*urlpattern::compile_widened(text));
    }
    for (const char* text : {"https://:sub.example.com/:a/:b?/*", "*://*/(\\d+)/*?q=:v#*",
                             "https://*.test/{x}?/:rest*", "data\\:*", "mailto\\:*"}) {
      result->others.push_back(*urlpattern::UrlPattern::create(text));
    }
    result->others.push_back(*urlpattern::UrlPattern::create("https://a.test/Foo/*", std::nullopt,
                                                             {.ignore_case = true}));
    return result;
  }();
  return *compiled;
}

bool in_fetch_scope(const url::Url& u) {
  if (u.scheme() != "http") return false;
  const std::string_view host = u.hostname();
  return host == "localhost" || host == "127.0.0.1" || host.starts_with("10.") ||
         host.starts_with("192.168.") || host.starts_with("172.");
}

// Plain recursive glob for short inputs (exponential, so only used below 24 bytes).
bool reference_glob(std::string_view p, std::string_view t);

void check_url(std::string_view input) {
  auto parsed = url::parse(input);
  if (!parsed) return;
  const Patterns& all = patterns();
  bool allowed = false;
  for (const auto& pattern : all.scope) allowed = allowed || pattern.test(*parsed);
  if (allowed && !in_fetch_scope(*parsed)) std::abort();
  if (all.grant.test(*parsed) &&
      (parsed->scheme() != "https" || parsed->hostname() != "app.example.com" ||
       !parsed->port().empty())) {
    std::abort();
  }
  for (const auto& pattern : all.others) {
    const bool tested = pattern.test(*parsed);
    if (tested != pattern.exec(*parsed).has_value()) std::abort();
    if (tested != pattern.test(input)) std::abort();
  }
}

}  // namespace

namespace {
bool reference_glob(std::string_view p, std::string_view t) {
  if (p.empty()) return t.empty();
  if (p[0] == '*')
    return reference_glob(p.substr(1), t) || (!t.empty() && reference_glob(p, t.substr(1)));
  if (t.empty()) return false;
  if (p[0] == '?' || p[0] == t[0]) return reference_glob(p.substr(1), t.substr(1));
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_url(text);
  // Glob: "pattern\ntext". The reference knows only "*", "?" and literals of ASCII.
  const auto newline = text.find('\n');
  if (newline != std::string_view::npos) {
    const std::string_view pattern = text.substr(0, newline);
    const std::string_view subject = text.substr(newline + 1);
    const bool result = vellico::web::glob::matches(pattern, subject);
    const bool simple = pattern.find_first_of("[\\") == std::string_view::npos &&
                        std::all_of(text.begin(), text.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (simple && pattern.size() + subject.size() < 24 &&
        result != reference_glob(pattern, subject)) {
      std::abort();
    }
  }
  return 0;
}
