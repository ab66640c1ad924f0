// Runs the reference `minisign` program for tests and benchmarks: key pairs without a
// password, signatures in the prehashed and the legacy form.
#pragma once

#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vellico::update::testing {

// Runs `args` (args[0] looked up on PATH) with stdin and stdout on /dev/null; the exit status.
inline int run_program(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A fresh folder under the system's temporary directory.
inline std::filesystem::path make_temp_dir(const std::string& tag) {
  std::string templ = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
  if (mkdtemp(templ.data()) == nullptr) std::abort();
  return templ;
}

enum class SignForm { kPrehashed, kLegacy };

// A minisign key pair in `dir`: dir/<name>.pub and dir/<name>.key.
struct MinisignKey {
  std::filesystem::path pub;
  std::filesystem::path sec;

  static MinisignKey generate(const std::filesystem::path& dir, const std::string& name) {
    MinisignKey key{dir / (name + ".pub"), dir / (name + ".key")};
    if (run_program(
            {"minisign", "-G", "-W", "-f", "-p", key.pub.string(), "-s", key.sec.string()}) != 0) {
      std::abort();
    }
    return key;
  }

  // The signature file's text, or empty when minisign failed.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   SignForm form) const {
    const std::filesystem::path sig = file.string() + ".minisig";
    std::vector<std::string> args = {"minisign", "-S",           "-s", sec.string(),
                                     "-m",       file.string(),  "-x", sig.string(),
                                     "-t",       trusted_comment};
    if (form == SignForm::kLegacy) args.insert(args.begin() + 2, "-l");
    if (run_program(args) != 0) return {};
    return read_file(sig);
  }
};

}  // namespace vellico::update::testing
