// The cookie jar on the request path: the Cookie header for one URL, and one take-in (store
// plus serialization of the file text under the lock), each with 1,000 cookies in the jar.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fetch/cookie_jar.h"

namespace {

using vellico::fetch::CookieJar;
using vellico::web::cookie::make_request;

constexpr int kCookies = 1000;

// A jar in a fresh temporary folder whose saves are queued and run only at the end, so the
// figures hold the in-memory work and not the disk.
struct BenchJar {
  BenchJar() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cookie-bench-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    CookieJar::Options options;
    options.folder = folder;
    options.spawn_blocking = [this](vellico::runtime::Task task) {
      saves.push_back(std::move(task));
      return true;
    };
    jar = std::move(*CookieJar::load(std::move(options)));
  }
  ~BenchJar() {
    for (auto& save : saves) save();
    jar.reset();
    std::filesystem::remove_all(folder);
  }
  // `hosts` LAN hosts, the cookies spread evenly over them with a few paths each.
  void fill(int hosts) {
    for (int i = 0; i < kCookies; ++i) {
      const std::string host = "192.168.1." + std::to_string(10 + i % hosts);
      const std::string path = (i % 3 == 0) ? "/" : "/app/" + std::to_string(i % 7) + "/x";
      jar->take_in(std::vector<std::string>{"c" + std::to_string(i) + "=value" + std::to_string(i) +
                                            "; Max-Age=86400"},
                   make_request("http", host, path));
    }
    for (auto& save : saves) save();
    saves.clear();
  }

  std::filesystem::path folder;
  std::vector<vellico::runtime::Task> saves;
  std::unique_ptr<CookieJar> jar;
};

// Arg: number of hosts the 1,000 cookies are spread over (1: all on the requested host).
void BM_CookieHeaderWith1000Cookies(benchmark::State& state) {
  BenchJar bench;
  bench.fill(static_cast<int>(state.range(0)));
  const auto request = make_request("http", "192.168.1.10", "/app/3/x/page");
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto header = bench.jar->cookie_header(request);
    bytes = header ? header->size() : 0;
    benchmark::DoNotOptimize(header);
  }
  state.counters["header_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CookieHeaderWith1000Cookies)->Arg(1)->Arg(50);

void BM_TakeInAndSerializeWith1000Cookies(benchmark::State& state) {
  BenchJar bench;
  bench.fill(50);
  const auto request = make_request("http", "192.168.1.10", "/");
  const std::vector<std::string> one{"session=abcdef0123456789; Max-Age=3600; HttpOnly"};
  for (auto _ : state) bench.jar->take_in(one, request);
}
BENCHMARK(BM_TakeInAndSerializeWith1000Cookies);

}  // namespace
