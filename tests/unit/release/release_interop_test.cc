// vellico-release against the reference minisign command: signatures it writes verify there,
// and keys made by either side sign with the other.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "keys.h"
#include "tests/support/temp_dir.h"
#include "update/manifest.h"
#include "update/signature_check.h"
#include "web/base64/base64.h"

namespace {

namespace fs = std::filesystem;
using vellico::testing::TempDir;

// The status stays -1 when the command could not be started or did not exit normally, so a
// comparison with 0, 1 or 2 fails in those cases too.
struct CommandRun {
  int status = -1;
  std::string out;  // standard output and standard error
};

// Runs a shell command line built from our own test paths; standard error joins the output.
CommandRun run(const std::string& command) {
  CommandRun result;
  // The shell runs the line, so callers can set variables and build pipes in it. The redirection
  // is added at the end and, in a pipeline, applies to the last command only.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  // Called after reading to the end of the output, so the child is not blocked on a full pipe. It
  // returns a wait status, not an exit code, hence the macros; death by a signal becomes -1.
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A file that cannot be opened gives an empty string rather than an error, which the comparisons
// in the tests then expose.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are written out before
// a command opens the file.
void write(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string sh_quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

const std::string kTool = VELLICO_RELEASE_EXE;

class ReleaseInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so a missing tool gives this one
    // message instead of a string of later failures.
    ASSERT_EQ(run("minisign -v").status, 0) << "the minisign command is missing "
                                               "(scripts/install-deps.sh installs it)";
    installer_ = dir_.path() / "vellico-setup.bin";
    write(installer_, std::string(100000, 'x') + "installer");
  }

  TempDir dir_{"vellico-release"};
  fs::path installer_;
};

TEST_F(ReleaseInterop, OurKeysAndSignaturesWorkWithMinisign) {
  // A prefix rather than a file name: keygen adds .key and .pub to it.
  const fs::path prefix = dir_.path() / "release";
  const CommandRun keygen =
      run("VELLICO_RELEASE_PASSWORD=secret " + kTool + " keygen --out " + sh_quote(prefix));
  ASSERT_EQ(keygen.status, 0) << keygen.out;
  // The secret key file must have mode 0600: nobody but its owner may read or write it.
  EXPECT_EQ(fs::status(prefix.string() + ".key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The last line printed is the value VELLICO_UPDATER_PUBKEY takes.
  std::string printed = keygen.out.substr(0, keygen.out.size() - 1);
  // The final newline is already gone, so this keeps what follows the last remaining one: "a\nb\n"
  // became "a\nb" and now gives "b". If only one line was printed, rfind returns npos, npos + 1
  // wraps to 0 and the whole text stays.
  printed = printed.substr(printed.rfind('\n') + 1);
  EXPECT_EQ(printed, vellico::web::base64::encode(slurp(prefix.string() + ".pub")));

  const CommandRun sign =
      run("VELLICO_RELEASE_PASSWORD=secret " + kTool + " sign --key " +
          sh_quote(prefix.string() + ".key") + " --version 1.2.3 " + sh_quote(installer_));
  ASSERT_EQ(sign.status, 0) << sign.out;
  // With -V, the -H flag makes minisign insist on a prehashed signature, so an older-style one
  // would fail here.
  const CommandRun verify = run("minisign -V -H -p " + sh_quote(prefix.string() + ".pub") + " -m " +
                                sh_quote(installer_));
  ASSERT_EQ(verify.status, 0) << verify.out;
  // minisign prints the trusted comment when it verifies a file, and that is where the value of
  // --version should turn up.
  EXPECT_NE(verify.out.find("version:1.2.3"), std::string::npos) << verify.out;

  // minisign signs with a sealed key in our format. The library writes it with a cheap
  // scrypt cost (stored in the file, so minisign uses it too): each derivation at the
  // command's full cost takes 1 GiB and seconds, and the run above already paid for one.
  const vellico::release::KeyPair keys = vellico::release::generate_key_pair();
  const fs::path cheap = dir_.path() / "cheap";
  write(cheap.string() + ".key",
        vellico::release::secret_key_file(keys, "secret", {524288, 16777216}));
  write(cheap.string() + ".pub", vellico::release::public_key_file(keys));
  const fs::path other = dir_.path() / "other.bin";
  write(other, "other");
  // The password arrives on standard input. minisign writes the signature beside the file as
  // other.bin.minisig, where the -V run below looks for it by default.
  const CommandRun theirs = run("echo secret | minisign -S -s " +
                                sh_quote(cheap.string() + ".key") + " -m " + sh_quote(other));
  ASSERT_EQ(theirs.status, 0) << theirs.out;
  EXPECT_EQ(
      run("minisign -V -p " + sh_quote(cheap.string() + ".pub") + " -m " + sh_quote(other)).status,
      0);
}

TEST_F(ReleaseInterop, MinisignKeysSignWithUsAndUnsealedKeysWork) {
  // A sealed key from minisign -G, and an unsealed one (-W) from each side.
  const fs::path sealed = dir_.path() / "sealed";
  // minisign asks for a new password twice, hence the two lines.
  ASSERT_EQ(run("printf 'pw\\npw\\n' | minisign -G -p " + sh_quote(sealed.string() + ".pub") +
                " -s " + sh_quote(sealed.string() + ".key"))
                .status,
            0);
  const fs::path clear = dir_.path() / "clear";
  ASSERT_EQ(run("minisign -G -W -p " + sh_quote(clear.string() + ".pub") + " -s " +
                sh_quote(clear.string() + ".key"))
                .status,
            0);
  const fs::path ours = dir_.path() / "ours";
  ASSERT_EQ(run(kTool + " keygen --no-password --out " + sh_quote(ours)).status, 0);

  // Each pass signs the same installer, so the signature of the previous key has to be replaced,
  // or verifying with the next public key would fail. The unsealed keys get an empty password.
  for (const auto& [prefix, password] :
       {std::pair{sealed, "pw"}, std::pair{clear, ""}, std::pair{ours, ""}}) {
    const CommandRun sign =
        run(std::string("VELLICO_RELEASE_PASSWORD=") + password + " " + kTool + " sign --key " +
            sh_quote(prefix.string() + ".key") + " --version 0.3.0 " + sh_quote(installer_));
    ASSERT_EQ(sign.status, 0) << prefix << ": " << sign.out;
    const CommandRun verify =
        run("minisign -V -p " + sh_quote(prefix.string() + ".pub") + " -m " + sh_quote(installer_));
    EXPECT_EQ(verify.status, 0) << prefix << ": " << verify.out;
  }
  // minisign also signs with the unsealed key we made.
  EXPECT_EQ(
      run("minisign -S -s " + sh_quote(ours.string() + ".key") + " -m " + sh_quote(installer_))
          .status,
      0);
  EXPECT_EQ(
      run("minisign -V -p " + sh_quote(ours.string() + ".pub") + " -m " + sh_quote(installer_))
          .status,
      0);
}

TEST_F(ReleaseInterop, ManifestCommandWritesWhatTheShellReads) {
  const fs::path prefix = dir_.path() / "k";
  ASSERT_EQ(run(kTool + " keygen --no-password --out " + sh_quote(prefix)).status, 0);
  ASSERT_EQ(run(kTool + " sign --key " + sh_quote(prefix.string() + ".key") + " --version 2.1.0 " +
                sh_quote(installer_))
                .status,
            0);
  const fs::path out = dir_.path() / "latest.json";
  // The --target value is key=url,signature file; the shell joins the plain text and the quoted
  // path into one word. The .minisig file is the one the sign command above produced.
  const CommandRun manifest =
      run(kTool + " manifest --version 2.1.0 --notes 'Bug fixes' --pub-date 2026-12-13T08:00:00Z" +
          " --target linux-x86_64=https://dl.example.test/vellico-setup.bin," +
          sh_quote(installer_.string() + ".minisig") + " --out " + sh_quote(out));
  ASSERT_EQ(manifest.status, 0) << manifest.out;

  const auto read = vellico::update::read_update_manifest(slurp(out));
  ASSERT_TRUE(read.has_value()) << read.error().message();
  const auto& entry = read->platforms->at("linux-x86_64");
  // Kept in a named string because the span passed to the verifier only points into it.
  const std::string data = slurp(installer_);
  // The version here is compared with the one signed into the trusted comment, so it must equal
  // the --version given to sign.
  const vellico::update::SignedVersionPolicy policy{"2.1.0", true};
  EXPECT_TRUE(vellico::update::verify_update_signature(
                  std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                  vellico::web::base64::encode(slurp(prefix.string() + ".pub")), entry.signature,
                  policy)
                  .has_value());

  // Known options with unusable values end in exit code 1, an option the tool does not know in 2.
  const CommandRun bad =
      run(kTool + " manifest --version 2.1.0 --notes x --pub-date now --target a=b,c" + " --out " +
          sh_quote(out));
  EXPECT_EQ(bad.status, 1);
  const CommandRun usage = run(kTool + " manifest --bogus");
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.out.find("unknown option --bogus"), std::string::npos);
}

}  // namespace
