/*
 * Times the Z85 encoding of a fixed 16-byte key, which becomes 20 characters, four bytes giving
 * five.
 */
#include <benchmark/benchmark.h>

#include <array>

#include "web/z85/z85.h"

namespace {

void BM_Z85EncodeInvokeKey(benchmark::State& state) {
  std::array<std::uint8_t, 16> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37);
  for (auto _ : state) benchmark::DoNotOptimize(vellico::web::z85::encode(key));
}
BENCHMARK(BM_Z85EncodeInvokeKey);

}  // namespace
