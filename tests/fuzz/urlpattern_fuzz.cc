// URLPattern construction from fuzzed constructor strings, base URLs and URLPatternInit
// members; every pattern that compiles is then matched, and test() must agree with exec().
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "web/urlpattern/urlpattern.h"

namespace {

namespace urlpattern = vellico::web::urlpattern;

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const auto newline = text.find('\n');
    lines.push_back(text.substr(0, newline));
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

void check(const urlpattern::UrlPattern& pattern, std::string_view input) {
  for (const std::string_view url : {input, std::string_view("https://example.com/a/b?c=d#e"),
                                     std::string_view("http://10.1.2.3:8080/")}) {
    if (pattern.test(url) != pattern.exec(url).has_value()) std::abort();
  }
  const urlpattern::UrlPatternInit init{.pathname = std::string(input)};
  auto tested = pattern.test(init);
  auto executed = pattern.exec(init);
  if (!tested || !executed || *tested != executed->has_value()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const urlpattern::Options options{.ignore_case = (mode & 0x10) != 0};
  switch (mode % 4) {
    case 0:
      if (auto pattern = urlpattern::UrlPattern::create(text, std::nullopt, options)) {
        check(*pattern, text);
      }
      break;
    case 1: {
      const auto lines = split_lines(text);
      const std::string_view base = lines.size() > 1 ? lines[1] : "https://example.com/";
      if (auto pattern = urlpattern::UrlPattern::create(lines[0], base, options)) {
        check(*pattern, lines[0]);
      }
      break;
    }
    case 2: {
      const auto lines = split_lines(text);
      urlpattern::UrlPatternInit init;
      for (std::size_t i = 0; i < lines.size() && i < urlpattern::kComponentCount; ++i) {
        // An empty line leaves the member absent.
        if (!lines[i].empty()) {
          member(init, static_cast<urlpattern::ComponentName>(i)) = std::string(lines[i]);
        }
      }
      if (lines.size() > urlpattern::kComponentCount) {
        init.base_url = std::string(lines[urlpattern::kComponentCount]);
      }
      if (auto pattern = urlpattern::UrlPattern::create(init, options)) check(*pattern, text);
      break;
    }
    default:
      if (auto pattern = urlpattern::compile_widened(text)) check(*pattern, text);
      break;
  }
  return 0;
}
