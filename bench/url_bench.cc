// URL parsing and serialization throughput over every input of the WPT urltestdata suite.
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "web/url/url.h"

namespace {

using vellico::web::url::parse;
using vellico::web::url::Url;

struct Corpus {
  // Every (input, base) pair of the suite, the base pre-parsed (nullopt: no base).
  std::vector<std::pair<std::string, std::optional<Url>>> inputs;
  // The URLs those inputs parse to.
  std::vector<Url> parsed;
};

const Corpus& corpus() {
  static const Corpus instance = [] {
    Corpus c;
    std::ifstream in(std::string(VELLICO_TESTDATA_DIR) + "/wpt-url/urltestdata.json");
    std::stringstream text;
    text << in.rdbuf();
    const auto suite = nlohmann::json::parse(text.str(), nullptr, false);
    if (!suite.is_array()) return c;
    for (const auto& test : suite) {
      if (!test.is_object()) continue;
      std::optional<Url> base;
      if (!test.at("base").is_null()) {
        auto parsed_base = parse(test.at("base").get<std::string>());
        if (!parsed_base) continue;
        base = *parsed_base;
      }
      auto input = test.at("input").get<std::string>();
      if (auto url = parse(input, base ? &*base : nullptr)) c.parsed.push_back(*url);
      c.inputs.emplace_back(std::move(input), std::move(base));
    }
    return c;
  }();
  return instance;
}

// All suite inputs, failures included, each against its base: URLs parsed per second.
void BM_UrlParseWptInputs(benchmark::State& state) {
  const auto& inputs = corpus().inputs;
  if (inputs.empty()) state.SkipWithError("urltestdata.json not found");
  for (auto _ : state) {
    for (const auto& [input, base] : inputs) {
      auto url = parse(input, base ? &*base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(BM_UrlParseWptInputs);

// Re-parsing serialized URLs (already in canonical form), as a URL read back from storage is.
void BM_UrlParseCanonicalHrefs(benchmark::State& state) {
  const auto& urls = corpus().parsed;
  std::vector<std::string> hrefs;
  for (const auto& url : urls) hrefs.emplace_back(url.href());
  for (auto _ : state) {
    for (const auto& href : hrefs) {
      auto url = parse(href);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(hrefs.size()));
}
BENCHMARK(BM_UrlParseCanonicalHrefs);

// Serialization: href() is a view of the stored serialization; copy it out so the work shows.
void BM_UrlHrefToString(benchmark::State& state) {
  const auto& urls = corpus().parsed;
  for (auto _ : state) {
    for (const auto& url : urls) {
      std::string href(url.href());
      benchmark::DoNotOptimize(href);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(BM_UrlHrefToString);

// Re-serialization after an edit: a setter rebuilds the serialization.
void BM_UrlSetHashReserialize(benchmark::State& state) {
  const auto& urls = corpus().parsed;
  for (auto _ : state) {
    for (const auto& url : urls) {
      Url copy = url;
      copy.set_hash("section");
      benchmark::DoNotOptimize(copy.href().data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(BM_UrlSetHashReserialize);

// Copying a Url (one string copy plus offsets).
void BM_UrlCopy(benchmark::State& state) {
  const auto& urls = corpus().parsed;
  for (auto _ : state) {
    for (const auto& url : urls) {
      Url copy = url;
      benchmark::DoNotOptimize(copy.href().data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(BM_UrlCopy);

}  // namespace
