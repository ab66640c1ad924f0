// vellico-release: update-signing keys, release signatures and the update manifest.
//
//   vellico-release keygen --out PREFIX [--no-password]
//   vellico-release sign --key PREFIX.key --version X FILE
//   vellico-release manifest --version X --notes TEXT --pub-date RFC3339
//                            --target KEY=URL,SIGFILE [--target ...] --out latest.json
//
// Passwords come from VELLICO_RELEASE_PASSWORD or, when it is unset, from the terminal.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "keys.h"
#include "manifest.h"
#include "sign.h"
#include "web/base64/base64.h"

namespace vellico::release {
namespace {

// Printed through data() by C functions, which works because the view covers a whole literal with
// its terminating NUL.
constexpr std::string_view kUsage =
    "usage:\n"
    "  vellico-release keygen --out PREFIX [--no-password]\n"
    "  vellico-release sign --key PREFIX.key --version X FILE\n"
    "  vellico-release manifest --version X --notes TEXT --pub-date RFC3339\n"
    "                           --target KEY=URL,SIGFILE [--target ...] --out latest.json\n";
constexpr const char* kPasswordVariable = "VELLICO_RELEASE_PASSWORD";

using Result = std::expected<void, std::string>;

// Options of one subcommand: "--name value" pairs (repeatable ones collect), flags, and
// positional arguments.
struct Options {
  // Keyed by the name without its dashes. The transparent comparator lets find take a string_view
  // without building a string. An entry is created only together with its first value, so no list
  // is empty.
  std::map<std::string, std::vector<std::string>, std::less<>> values;
  std::vector<std::string> flags;
  std::vector<std::string> positional;

  // The last value wins when an option is repeated: `--out a --out b` gives b. Callers that want
  // all of them read `values` directly, as manifest does for its targets.
  [[nodiscard]] std::optional<std::string> one(std::string_view name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second.back();
  }
  [[nodiscard]] bool flag(std::string_view name) const {
    return std::find(flags.begin(), flags.end(), name) != flags.end();
  }
};

// Sorts the arguments into flags, valued options and positionals in one pass. Names are matched
// whole, so `--version=1` is an unknown option, and anything that does not start with two dashes
// counts as positional.
std::expected<Options, std::string> read_options(std::span<char*> args,
                                                 std::span<const std::string_view> with_value,
                                                 std::span<const std::string_view> flags) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!arg.starts_with("--")) {
      options.positional.emplace_back(arg);
    } else if (std::find(flags.begin(), flags.end(), arg.substr(2)) != flags.end()) {
      options.flags.emplace_back(arg.substr(2));
    } else if (std::find(with_value.begin(), with_value.end(), arg.substr(2)) != with_value.end()) {
      if (i + 1 == args.size()) return std::unexpected(fmt::format("{} needs a value", arg));
      // Takes the next argument whatever it looks like, so a value may itself begin with dashes;
      // the increment keeps the loop from reading it again as an option.
      options.values[std::string(arg.substr(2))].emplace_back(args[++i]);
    } else {
      return std::unexpected(fmt::format("unknown option {}", arg));
    }
  }
  return options;
}

// Asks only that the option was given; an empty value passes, so `--notes ""` is accepted.
std::expected<std::string, std::string> require(const Options& options, std::string_view name) {
  if (auto value = options.one(name)) return *value;
  return std::unexpected(fmt::format("--{} is required", name));
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are on disk, which matters because signatures are made
  // over this content.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::unexpected(fmt::format("cannot read {}: {}", path.string(), std::strerror(errno)));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the whole file; `exclusive` refuses to replace an existing one. Written to a
// temporary name and renamed, so a failure never leaves half a file under the real name.
Result write_file(const std::filesystem::path& path, std::string_view text, mode_t mode,
                  bool exclusive) {
  if (exclusive && std::filesystem::exists(path)) {
    return std::unexpected(fmt::format("{} already exists; not replacing it", path.string()));
  }
  // Placed beside the target so that the rename stays within one directory.
  const std::string temp = path.string() + ".tmp";
  // The mode given to open is narrowed by the umask and has no effect on a leftover temporary
  // file, so fchmod sets it again explicitly.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0)
    return std::unexpected(fmt::format("cannot write {}: {}", temp, std::strerror(errno)));
  ::fchmod(fd, mode);
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may accept only part of the data, so the loop goes on from `done` until everything
    // is out; an interrupted call is simply retried.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Copied first, because close and unlink may overwrite errno.
      const std::string error = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(fmt::format("cannot write {}: {}", temp, error));
    }
    done += static_cast<std::size_t>(n);
  }
  // The order matters: the data is flushed to disk before the file gets its real name, and the
  // rename runs only if both fsync and close succeeded.
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string error = std::strerror(errno);
    ::unlink(temp.c_str());
    return std::unexpected(fmt::format("cannot write {}: {}", path.string(), error));
  }
  return {};
}

// One line from the terminal with echo off; nothing when there is no terminal.
std::optional<std::string> read_password_from_terminal(const char* prompt) {
  // Opens the controlling terminal itself, so prompting works even when standard input or output
  // is redirected.
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  termios saved{};
  const bool have_termios = ::tcgetattr(tty, &saved) == 0;
  if (have_termios) {
    termios quiet = saved;
    // Clears only the echo bit and keeps the other settings. TCSAFLUSH also discards input typed
    // before the prompt.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  (void)!::write(tty, prompt, std::strlen(prompt));
  // Reading stops at a newline, at end of input or on an error, and what came before it is
  // returned. An empty line therefore gives an empty string, which differs from the nothing
  // returned without a terminal.
  std::string line;
  char c = 0;
  while (::read(tty, &c, 1) == 1 && c != '\n') line.push_back(c);
  (void)!::write(tty, "\n", 1);
  // Puts the saved settings back; otherwise the user's shell would be left without echo.
  if (have_termios) ::tcsetattr(tty, TCSAFLUSH, &saved);
  ::close(tty);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A variable that is set but empty counts as a password, so the terminal is not consulted then.
std::optional<std::string> password_from_environment() {
  if (const char* value = std::getenv(kPasswordVariable)) return std::string(value);
  return std::nullopt;
}

// Gets the password for a new key. One from the environment is taken as it is; one typed at the
// terminal must be entered twice, since a typing error would lock the key for good.
std::expected<std::string, std::string> new_password() {
  std::optional<std::string> password = password_from_environment();
  if (!password) {
    password = read_password_from_terminal("Password: ");
    if (!password) {
      return std::unexpected(fmt::format(
          "no password: set {} or run from a terminal (or pass --no-password)", kPasswordVariable));
    }
    // Compares optionals, so a second prompt that finds no terminal also counts as a difference.
    if (read_password_from_terminal("Password (again): ") != password) {
      return std::unexpected<std::string>("the passwords differ");
    }
  }
  // Checked after both sources, so an empty variable is refused just like an empty line.
  if (password->empty()) {
    return std::unexpected<std::string>("empty password; pass --no-password for an unsealed key");
  }
  return *password;
}

// Creates PREFIX.key and PREFIX.pub. The password is settled before any key exists, so a failed
// prompt leaves nothing behind.
Result keygen(const Options& options) {
  auto prefix = require(options, "out");
  if (!prefix) return std::unexpected(prefix.error());
  std::optional<std::string> password;
  if (!options.flag("no-password")) {
    auto entered = new_password();
    if (!entered) return std::unexpected(entered.error());
    password = std::move(*entered);
  }
  const KeyPair keys = generate_key_pair();
  const std::string public_file = public_key_file(keys);
  const std::filesystem::path key_path = *prefix + ".key";
  const std::filesystem::path pub_path = *prefix + ".pub";
  // Checked before the secret key is written; otherwise an existing .pub would stop the run with a
  // new .key already on disk.
  if (std::filesystem::exists(pub_path)) {
    return std::unexpected(fmt::format("{} already exists; not replacing it", pub_path.string()));
  }
  // Mode 0600 lets only the owner read the secret key, while the public file below gets 0644.
  if (auto written = write_file(key_path, secret_key_file(keys, password), 0600, true); !written) {
    return written;
  }
  if (auto written = write_file(pub_path, public_file, 0644, true); !written) return written;
  std::fprintf(stderr, "wrote %s and %s (key id %s)\nVELLICO_UPDATER_PUBKEY:\n", key_path.c_str(),
               pub_path.c_str(), key_id_hex(keys).c_str());
  // Standard output carries just this value and the messages go to stderr, so a script can capture
  // it. It is the base64 of the whole public-key file, comment line included, not of the bare key.
  std::printf("%s\n", web::base64::encode(public_file).c_str());
  return {};
}

// Signs one file and puts the signature next to it. The key is opened before the file is read, so
// a wrong password shows up first.
Result sign(const Options& options) {
  auto key_path = require(options, "key");
  if (!key_path) return std::unexpected(key_path.error());
  auto version = require(options, "version");
  if (!version) return std::unexpected(version.error());
  if (options.positional.size() != 1) {
    return std::unexpected<std::string>("sign takes exactly one FILE to sign");
  }
  const std::filesystem::path file = options.positional.front();

  auto key_text = read_file(*key_path);
  if (!key_text) return std::unexpected(key_text.error());
  // The callback runs only for a sealed key. Here a terminal password is asked for once, because
  // the key's checksum reveals a mistake.
  auto keys = read_secret_key_file(*key_text, [] {
    if (auto password = password_from_environment()) return password;
    return read_password_from_terminal("Password: ");
  });
  if (!keys) return std::unexpected(fmt::format("{}: {}", *key_path, keys.error()));

  auto data = read_file(file);
  if (!data) return std::unexpected(data.error());
  // Passes the current time, the version and the file's name without its directories.
  auto comment = release_trusted_comment(static_cast<std::int64_t>(std::time(nullptr)),
                                         file.filename().string(), *version);
  if (!comment) return std::unexpected(comment.error());
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
  const std::string signature = sign_prehashed(*keys, bytes, *comment);
  std::filesystem::path out = file;
  // Appends to the full name instead of replacing the extension: app.tar.gz gives
  // app.tar.gz.minisig. An earlier signature of that name is replaced.
  out += ".minisig";
  return write_file(out, signature, 0644, false);
}

Result manifest(const Options& options) {
  ManifestInput input;
  // Pairs each field with its option name, so one loop fills all three and reports the first one
  // missing.
  for (auto [field, name] : {std::pair{&input.version, "version"}, std::pair{&input.notes, "notes"},
                             std::pair{&input.pub_date, "pub-date"}}) {
    auto value = require(options, name);
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  auto out = require(options, "out");
  if (!out) return std::unexpected(out.error());
  // With no target the list stays empty, and write_manifest turns that into the error.
  if (auto it = options.values.find("target"); it != options.values.end()) {
    for (const auto& text : it->second) {
      auto target = parse_target_argument(text);
      if (!target) return std::unexpected(target.error());
      // Replaces the path from the argument with the text of the signature file, which is what the
      // manifest holds.
      auto signature = read_file(target->signature_file);
      if (!signature) return std::unexpected(signature.error());
      input.targets.push_back({target->key, target->url, std::move(*signature)});
    }
  }
  // The output is opened only after the whole text has been built, so a rejected input leaves an
  // existing manifest untouched.
  auto text = write_manifest(input);
  if (!text) return std::unexpected(text.error());
  return write_file(*out, *text, 0644, false);
}

// Picks the subcommand, parses its options and runs it. Returns 2 for a wrong command line, with
// the usage text, 1 when the action itself fails, and 0 on success.
int run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  const std::string_view command = argv[1];
  // The argc check above keeps this subtraction from going negative.
  const auto rest = std::span(argv + 2, static_cast<std::size_t>(argc - 2));
  std::expected<Options, std::string> options;
  Result (*action)(const Options&) = nullptr;
  if (command == "keygen") {
    constexpr std::string_view kValues[] = {"out"};
    constexpr std::string_view kFlags[] = {"no-password"};
    options = read_options(rest, kValues, kFlags);
    action = keygen;
  } else if (command == "sign") {
    constexpr std::string_view kValues[] = {"key", "version"};
    // Sign has no flags, so an empty list is passed.
    options = read_options(rest, kValues, {});
    action = sign;
  } else if (command == "manifest") {
    constexpr std::string_view kValues[] = {"version", "notes", "pub-date", "target", "out"};
    options = read_options(rest, kValues, {});
    action = manifest;
  } else {
    std::fprintf(stderr, "unknown command \"%s\"\n%s", argv[1], kUsage.data());
    return 2;
  }
  if (!options) {
    std::fprintf(stderr, "vellico-release %s: %s\n%s", argv[1], options.error().c_str(),
                 kUsage.data());
    return 2;
  }
  if (auto done = action(*options); !done) {
    std::fprintf(stderr, "vellico-release %s: %s\n", argv[1], done.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace vellico::release

int main(int argc, char** argv) {
  return vellico::release::run(argc, argv);
}
