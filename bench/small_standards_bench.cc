// Parsers of the small web standards on typical inputs: MIME types, data: URLs, base64,
// semver and RFC 3339.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "web/base64/base64.h"
#include "web/data_url/data_url.h"
#include "web/mime/mime_type.h"
#include "web/rfc3339/rfc3339.h"
#include "web/semver/semver.h"

namespace {

using namespace vellico::web;

// Parsing and serializing are timed together. The result is dereferenced without a check, so the
// literal must stay a valid MIME type.
void BM_MimeParseSerialize(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = mime::parse("Text/HTML; charset=\"utf-8\"; boundary=something");
    benchmark::DoNotOptimize(mime::serialize(*parsed));
  }
}
BENCHMARK(BM_MimeParseSerialize);

// Fills 1,048,576 bytes with a repeatable pattern, the index times 131 cut to its low byte: 0,
// 131, then 262 - 256 = 6. As 131 is odd, each block of 256 bytes holds every byte value once.
std::vector<std::uint8_t> megabyte() {
  std::vector<std::uint8_t> bytes(1 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131);
  return bytes;
}

void BM_Base64Encode1MiB(benchmark::State& state) {
  const auto bytes = megabyte();
  for (auto _ : state) benchmark::DoNotOptimize(base64::encode(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Base64Encode1MiB);

void BM_Base64Decode1MiB(benchmark::State& state) {
  // The text is encoded before the loop, so only decoding is timed. The rate counts decoded bytes,
  // not characters, and so compares directly with the encoder's.
  const auto bytes = megabyte();
  const std::string text = base64::encode(bytes);
  for (auto _ : state) benchmark::DoNotOptimize(base64::decode(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Base64Decode1MiB);

// Decodes the same text as BM_Base64Decode1MiB, so the difference between the two rates is the
// cost of the forgiving variant.
void BM_ForgivingBase64Decode1MiB(benchmark::State& state) {
  const auto bytes = megabyte();
  const std::string text = base64::encode(bytes);
  for (auto _ : state) benchmark::DoNotOptimize(base64::forgiving_decode(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ForgivingBase64Decode1MiB);

void BM_DataUrlBase64_64KiB(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes(64 << 10, 0x5a);
  // The URL is built once, outside the timing; the rate counts the 65,536 payload bytes, not the
  // longer URL.
  const std::string url = "data:application/octet-stream;base64," + base64::encode(bytes);
  for (auto _ : state) benchmark::DoNotOptimize(data_url::process(url));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DataUrlBase64_64KiB);

void BM_SemverParseCompare(benchmark::State& state) {
  for (auto _ : state) {
    // The two versions differ only in the last pre-release number, 1 against 10, so precedence is
    // decided at the last identifier that counts.
    auto a = semver::parse("1.2.3-rc.1+build.5");
    auto b = semver::parse("1.2.3-rc.10+build.5");
    benchmark::DoNotOptimize(semver::compare(*a, *b));
  }
}
BENCHMARK(BM_SemverParseCompare);

void BM_Rfc3339ParseFormat(benchmark::State& state) {
  for (auto _ : state) {
    // The offset is not zero, so formatting has to shift the time: 10:30 at +05:30 becomes 05:00
    // UTC.
    auto parsed = rfc3339::parse("2026-12-13T10:30:00.123+05:30");
    benchmark::DoNotOptimize(rfc3339::format_utc(*parsed, rfc3339::Fraction::kShortest));
  }
}
BENCHMARK(BM_Rfc3339ParseFormat);

}  // namespace
