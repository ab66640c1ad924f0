/*
 * Turns an error's code and details into the text shown to the user. Some codes carry a finished
 * message in `detail_` and return it unchanged, some have a fixed sentence, and the others place
 * their details inside one. The start-up text wraps the result of message() in a further sentence
 * that names the module.
 */
#include "update/error.h"

#include <fmt/core.h>

namespace vellico::update {

std::string Error::message() const {
  switch (code_) {
    case ErrorCode::kSettings:
    case ErrorCode::kUrl:
    case ErrorCode::kHttp:
    case ErrorCode::kJson:
    case ErrorCode::kInvalidField:
    case ErrorCode::kInvalidVersion:
    case ErrorCode::kBase64:
    case ErrorCode::kArchive:
    case ErrorCode::kIo:
    case ErrorCode::kShellExecute:
      // These codes have no wording of their own, so whoever creates such an error must supply a
      // full message; with an empty detail the text is empty.
      return detail_;
    case ErrorCode::kInsecureEndpoint:
      return "The configured updater endpoint must use a secure protocol like `https`.";
    case ErrorCode::kNoEndpoints:
      return "Updater does not have any endpoints set.";
    case ErrorCode::kUnsupportedArch:
      return "Unsupported application architecture, expected one of `x86`, `x86_64`, `arm` or "
             "`aarch64`.";
    case ErrorCode::kUnsupportedOs:
      return "Unsupported OS, expected one of `linux`, `darwin` or `windows`.";
    case ErrorCode::kExtractPathUnknown:
      return "Failed to determine updater package extract path.";
    case ErrorCode::kNoValidRelease:
      return "Could not fetch a valid release JSON from the remote";
    case ErrorCode::kMissingField:
      return fmt::format("missing field `{}`", detail_);
    case ErrorCode::kDuplicateField:
      return fmt::format("duplicate field `{}`", detail_);
    case ErrorCode::kInvalidPubDate:
      return fmt::format("invalid value for `pub_date`: {}", detail_);
    case ErrorCode::kInvalidHeaderName:
      return "invalid HTTP header name";
    case ErrorCode::kInvalidHeaderValue:
      return "failed to parse header value";
    case ErrorCode::kDownloadStatus:
      // The backticks are part of the text. A detail of "404 Not Found" gives "`Download request
      // failed with status: 404 Not Found`".
      return fmt::format("`Download request failed with status: {}`", detail_);
    case ErrorCode::kUrlNotSet:
      return "the `url` field was not set on the updater response";
    case ErrorCode::kSignatureNotSet:
      return "the `signature` field was not set on the updater response";
    case ErrorCode::kPlatformNotFound:
      return fmt::format("the platform `{}` was not found in the response `platforms` object",
                         detail_);
    case ErrorCode::kFallbackPlatformsNotFound:
      // The detail goes in as it is, so the list must arrive already joined and quoted; nothing
      // here formats the single names.
      return fmt::format(
          "None of the fallback platforms `{}` were found in the response `platforms` object",
          detail_);
    case ErrorCode::kNotUtf8:
      return fmt::format(
          "The text \"{}\" could not be decoded as a base64 string holding UTF-8 text. A "
          "signature must be the contents of the \".sig\" file that the packaging tool "
          "generates, given as a string.",
          detail_);
    case ErrorCode::kInvalidEncoding:
      return "Invalid encoding in minisign data";
    case ErrorCode::kUnsupportedAlgorithm:
      return "This signature algorithm is not supported by this implementation";
    case ErrorCode::kKeyIdMismatch:
      return "The signature was created with a different key than the one provided";
    case ErrorCode::kVerificationFailed:
      return "The signature verification failed";
    case ErrorCode::kSignedVersionMismatch:
      // The only text that uses `detail2_`, and the order matters. Error(code, "1.2.0", "1.3.0")
      // reads as signed for 1.2.0 and announced as 1.3.0; swapped arguments would reverse the
      // meaning.
      return fmt::format(
          "The update was signed for version {} but the update endpoint announced version {}. "
          "The endpoint response may have been tampered with to force installing a different "
          "release.",
          detail_, detail2_);
    case ErrorCode::kSignedVersionMissing:
      return "The update signature does not specify the version it was signed for, which "
             "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
             "`requireSignedVersion`.";
    case ErrorCode::kInvalidBinaryFormat:
      return "invalid updater binary format";
    case ErrorCode::kBinaryNotInArchive:
      return "binary for the current target not found in the archive";
  }
  // Reached only by a value outside the enumerators, as a cast could make. The switch has no
  // default, so a compiler that warns about unhandled enumerators can point out a new code without
  // a text.
  return detail_;
}

// With kNoEndpoints the result is "Error deserializing 'plugins.updater' within your Bridge
// configuration: Updater does not have any endpoints set."
std::string module_start_error_text(const Error& error) {
  return fmt::format("Error deserializing 'plugins.{}' within your Bridge configuration: {}",
                     "updater", error.message());
}

}  // namespace vellico::update
