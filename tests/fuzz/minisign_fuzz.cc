// minisign key and signature files, both as raw file text and as the base64 settings that
// carry them, then the Ed25519 and version checks on whatever parses.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/minisign.h"
#include "update/signature_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellico::update;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto key = minisign::parse_public_key(text);
  auto signature = minisign::parse_signature(text);
  if (signature) {
    if (signature->trusted_comment.find('\n') != std::string::npos) std::abort();
    // A key made from the signature's own id reaches the Ed25519 checks, which must refuse.
    minisign::PublicKey same_id;
    same_id.key_id = signature->key_id;
    if (minisign::verify(same_id, *signature, {data, size})) std::abort();
    (void)check_signed_version(signature->trusted_comment, {"0.3.0", true});
  }
  if (key && signature) (void)minisign::verify(*key, *signature, {data, size});

  // The same text as the two base64 settings: split at the first NUL byte.
  const auto nul = text.find('\0');
  const auto first = text.substr(0, nul);
  const auto second = nul == std::string_view::npos ? std::string_view{} : text.substr(nul + 1);
  (void)verify_update_signature({data, size}, first, second, {"0.3.0", false});
  return 0;
}
