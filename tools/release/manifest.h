// The static update manifest ("latest.json") that the shell's updater reads.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vellico::release {

struct ManifestTarget {
  std::string key;        // "linux-x86_64", "windows-x86_64", ...
  std::string url;        // where the installer is downloaded from
  std::string signature;  // the .minisig file's text
};

// Reads "KEY=URL,SIGFILE": the key up to the first '=', the signature file after the last ','
// (a URL may itself hold commas).
struct TargetArgument {
  std::string key;
  std::string url;
  std::string signature_file;
};
[[nodiscard]] std::expected<TargetArgument, std::string> parse_target_argument(
    std::string_view text);

struct ManifestInput {
  std::string version;  // semantic version, a leading "v" allowed
  std::string notes;
  std::string pub_date;  // RFC 3339
  std::vector<ManifestTarget> targets;
};

// The manifest's JSON text: version, notes, pub_date, then platforms in the order given, each
// with the base64 of its signature file's text. Checks what the updater would refuse: the
// version, the date, each URL, empty or repeated keys, no target at all.
[[nodiscard]] std::expected<std::string, std::string> write_manifest(const ManifestInput& input);

}  // namespace vellico::release
