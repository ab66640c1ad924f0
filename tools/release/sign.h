// Prehashed minisign signatures ("ED": Ed25519 over the BLAKE2b-512 digest of the file) with
// a trusted comment that names the release's version.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "keys.h"

namespace vellico::release {

// "timestamp:<seconds>\tfile:<name>\tversion:<version>\thashed". Fails when a field holds a
// tab or a line break, which would split the field list or the signature file.
[[nodiscard]] std::expected<std::string, std::string> release_trusted_comment(
    std::int64_t timestamp, std::string_view file_name, std::string_view version);

// The text of a .minisig file: untrusted comment, signature line, trusted comment, global
// signature (over the signature bytes followed by the trusted comment).
[[nodiscard]] std::string sign_prehashed(const KeyPair& keys, std::span<const std::uint8_t> data,
                                         std::string_view trusted_comment);

}  // namespace vellico::release
