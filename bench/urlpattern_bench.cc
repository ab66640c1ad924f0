// URLPattern matching as the fetch scope does it: a parsed URL against the five scope
// patterns, with a hit (early and late in the list) and without one; and the glob matcher on
// labels and opener URLs.
#include <benchmark/benchmark.h>

#include <vector>

#include "web/glob/glob.h"
#include "web/url/url.h"
#include "web/urlpattern/urlpattern.h"

namespace {

namespace urlpattern = vellico::web::urlpattern;
namespace url = vellico::web::url;

// Compiles the patterns in a fixed order, which the benchmarks below depend on: localhost comes
// first and 172 last. Results are dereferenced unchecked, so each pattern must compile.
std::vector<urlpattern::UrlPattern> fetch_scope() {
  std::vector<urlpattern::UrlPattern> scope;
  for (const char* text : {"http://localhost:*", "http://127.0.0.1:*", "http://10.*.*.*:*",
                           "http://192.168.*.*:*", "http://172.*.*.*:*"}) {
    scope.push_back(*urlpattern::compile_widened(text));
  }
  return scope;
}

// Compiles the scope and parses the URL before timing starts. The loop stops at the first match,
// so a hit costs as many tests as its place in the list, and a miss costs five. One item is one
// URL checked, not one pattern tested.
void run_scope(benchmark::State& state, const char* input) {
  const auto scope = fetch_scope();
  const auto parsed = *url::parse(input);
  for (auto _ : state) {
    bool allowed = false;
    for (const auto& pattern : scope) {
      if (pattern.test(parsed)) {
        allowed = true;
        break;
      }
    }
    benchmark::DoNotOptimize(allowed);
  }
  state.SetItemsProcessed(state.iterations());
}

// The best case: the first pattern matches and the other four are not tried.
void BM_FetchScopeHitLocalhost(benchmark::State& state) {
  run_scope(state, "http://localhost:8080/api/items?page=2");
}
BENCHMARK(BM_FetchScopeHitLocalhost);

// The slowest hit: four patterns fail before the fifth matches.
void BM_FetchScopeHit172(benchmark::State& state) {
  run_scope(state, "http://172.20.1.5:3000/api/items?page=2");
}
BENCHMARK(BM_FetchScopeHit172);

// Each pattern names the http scheme, so an https URL already differs from them there.
void BM_FetchScopeMiss(benchmark::State& state) {
  run_scope(state, "https://api.example.com/v1/items?page=2#top");
}
BENCHMARK(BM_FetchScopeMiss);

// The scheme fits here, so the patterns can only be ruled out by the host; compare with
// BM_FetchScopeMiss.
void BM_FetchScopeMissHttp(benchmark::State& state) {
  run_scope(state, "http://api.example.com/v1/items?page=2#top");
}
BENCHMARK(BM_FetchScopeMissHttp);

// The regular-expression path alone (the hostname of "http://10.*.*.*:*").
void BM_HostnameRegexp(benchmark::State& state) {
  // Compiled outside the loop, so only matching is timed. The three stars in the host take 200, 30
  // and 40.
  const auto pattern = *urlpattern::UrlPattern::create("http://10.*.*.*:*");
  const auto parsed = *url::parse("http://10.200.30.40/");
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(parsed));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HostnameRegexp);

// One item is the whole list of five patterns, including the vector that holds them.
void BM_CompileScope(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fetch_scope());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompileScope);

// A pattern without wildcards, the plain case for a window label.
void BM_GlobLabel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vellico::web::glob::matches("main", "main"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlobLabel);

// A fixed prefix and one trailing star, with a long remainder left for the star.
void BM_GlobOpenerUrl(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vellico::web::glob::matches("https://*", "https://example.com/some/long/path?query=1"));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlobOpenerUrl);

}  // namespace
