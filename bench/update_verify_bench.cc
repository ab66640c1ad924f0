// Signature verification of a 64 MB installer: "Ed" over the data, "ED" over its BLAKE2b-512
// digest (one shot and fed in 64 KiB chunks as a download delivers it), and the reference
// `minisign -V` on the same file and signatures for comparison.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "tests/unit/update/minisign_cli.h"
#include "update/signature_check.h"

namespace {

namespace fs = std::filesystem;
using vellico::update::testing::MinisignKey;
using vellico::update::testing::SignForm;

constexpr std::size_t kInstallerBytes = 64u << 20;
// Divides the 67,108,864-byte installer into exactly 1024 chunks.
constexpr std::size_t kChunkBytes = 64u << 10;

// The inputs the benchmarks share, both in memory and as files for the command-line tool. Members
// are initialized in the order they are declared, so `dir` must stay first: the file path, the key
// and the signature paths are all built from it.
struct Fixture {
  fs::path dir = vellico::update::testing::make_temp_dir("vellico-verify-bench");
  fs::path file = dir / "installer.exe";
  std::string data;
  MinisignKey key = MinisignKey::generate(dir, "bench");
  std::string pubkey;
  std::string legacy_sig, prehashed_sig;  // signature files
  fs::path legacy_path = dir / "legacy.minisig", prehashed_path = dir / "prehashed.minisig";

  // Writes the installer before signing, since signing works on the file. The same content is then
  // signed once in each form.
  Fixture() {
    data.resize(kInstallerBytes);
    // A fixed seed gives the same installer on each run. It must not be zero, because shifts and
    // xors would then yield zeros for ever.
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (auto& c : data) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<char>(x);
    }
    vellico::update::testing::write_file(file, data);
    pubkey = vellico::update::testing::base64(vellico::update::testing::read_file(key.pub));
    legacy_sig = key.sign(file, "version:0.3.0", SignForm::kLegacy);
    // Both signing calls leave their output at the same name, the installer's plus ".minisig", so
    // the first file is moved away before the second is made.
    fs::rename(file.string() + ".minisig", legacy_path);
    prehashed_sig = key.sign(file, "version:0.3.0", SignForm::kPrehashed);
    fs::rename(file.string() + ".minisig", prehashed_path);
  }
  ~Fixture() { fs::remove_all(dir); }
  // A view of `data`, not a copy; it stays valid as long as the fixture lives and `data` is not
  // resized.
  std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
  }
};

// Built on the first call and kept until the program exits. The benchmarks call it before their
// timing loops, so generating the data and signing it are not measured.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Verifies the whole installer in one call per iteration. The signature file's text is encoded to
// base64 once, ahead of the loop; the version "0.3.0" corresponds to the "version:0.3.0" given
// when signing.
void verify(benchmark::State& state, const std::string& sig_file) {
  auto& f = fixture();
  const std::string sig = vellico::update::testing::base64(sig_file);
  for (auto _ : state) {
    auto result =
        vellico::update::verify_update_signature(f.bytes(), f.pubkey, sig, {"0.3.0", true});
    if (!result) state.SkipWithError(result.error().message().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInstallerBytes));
}

void BM_VerifyEd(benchmark::State& state) {
  verify(state, fixture().legacy_sig);
}
void BM_VerifyPrehashedED(benchmark::State& state) {
  verify(state, fixture().prehashed_sig);
}

void BM_VerifyPrehashedEDChunked(benchmark::State& state) {
  auto& f = fixture();
  const std::string sig = vellico::update::testing::base64(f.prehashed_sig);
  const auto all = f.bytes();
  for (auto _ : state) {
    // A check takes in one stream of data and is then finished, so each iteration needs a new one.
    // Its construction and finish are part of the measured time.
    vellico::update::SignatureCheck check(f.pubkey, sig);
    for (std::size_t at = 0; at < all.size(); at += kChunkBytes) {
      // The minimum shortens the last chunk if the installer's size is ever not a multiple of the
      // chunk size; with the present sizes each chunk is full.
      check.update(all.subspan(at, std::min(kChunkBytes, all.size() - at)));
    }
    if (!check.finish({"0.3.0", true})) state.SkipWithError("verification failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInstallerBytes));
}

// The reference tool reads the file from disk (page cache) and runs as its own process.
void minisign_cli(benchmark::State& state, const fs::path& sig, bool prehashed) {
  auto& f = fixture();
  std::vector<std::string> args = {
      "minisign", "-V", "-q", "-p", f.key.pub.string(), "-m", f.file.string(), "-x", sig.string()};
  // Position 2 is just after "-V", giving `minisign -V -H -q ...`; the flag asks for a prehashed
  // signature.
  if (prehashed) args.insert(args.begin() + 2, "-H");
  for (auto _ : state) {
    if (vellico::update::testing::run_program(args) != 0) state.SkipWithError("minisign -V failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInstallerBytes));
}

void BM_MinisignCliEd(benchmark::State& state) {
  minisign_cli(state, fixture().legacy_path, false);
}
void BM_MinisignCliED(benchmark::State& state) {
  minisign_cli(state, fixture().prehashed_path, true);
}

// Wall-clock time is used because the command-line tool works in a child process, whose CPU time
// would not show in this one's. The in-process benchmarks use it too, so that the figures compare.
BENCHMARK(BM_VerifyEd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerifyPrehashedED)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerifyPrehashedEDChunked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MinisignCliEd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MinisignCliED)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
