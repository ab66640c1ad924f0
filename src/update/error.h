// Typed errors of the update service, and the one place that turns them into the fixed
// English texts the page and the start-up sequence see.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace vellico::update {

enum class ErrorCode : std::uint8_t {
  // Settings and the check.
  kSettings,                   // detail: what is wrong with the module configuration
  kInsecureEndpoint,           // an endpoint is not https while insecure transport is off
  kNoEndpoints,                // the endpoint list is empty
  kUnsupportedArch,            // built for an architecture the update server has no name for
  kUnsupportedOs,              // built for an operating system the update server has no name for
  kExtractPathUnknown,         // the running executable's folder cannot be found
  kNoValidRelease,             // no endpoint gave a manifest and no error was remembered
  kUrl,                        // detail: the URL parser's message
  kJson,                       // detail: the JSON reader's message
  kMissingField,               // detail: the field name
  kDuplicateField,             // detail: the field name
  kInvalidField,               // detail: the reader's message about a field's value
  kInvalidPubDate,             // detail: the RFC 3339 parser's message
  kInvalidVersion,             // detail: the semantic-version parser's message
  kUrlNotSet,                  // dynamic manifest without `url`
  kSignatureNotSet,            // dynamic manifest without `signature`
  kHttp,                       // detail: the HTTP client's message
  kInvalidHeaderName,          // a request header's name is not a token
  kInvalidHeaderValue,         // a request header's value holds control characters
  kPlatformNotFound,           // detail: the target override
  kFallbackPlatformsNotFound,  // detail: the candidate list, already written as ["a", "b"]
  // The download and signature verification.
  kDownloadStatus,         // detail: the status code and its reason phrase
  kBase64,                 // detail: the base64 decoder's message
  kNotUtf8,                // detail: the text that does not decode to UTF-8
  kInvalidEncoding,        // malformed minisign key or signature file
  kUnsupportedAlgorithm,   // second algorithm byte neither 'd' nor 'D'
  kKeyIdMismatch,          // signature made with another key
  kVerificationFailed,     // Ed25519 check of the data or of the global signature failed
  kSignedVersionMismatch,  // detail: signed version, detail2: announced version
  kSignedVersionMissing,   // no version field while `requireSignedVersion` is on
  // Installation.
  kInvalidBinaryFormat,  // neither ZIP, executable nor MSI
  kBinaryNotInArchive,   // the archive holds no top-level .exe or .msi
  kArchive,              // detail: the archive reader's message
  kIo,                   // detail: the operating system's message
  kShellExecute,         // detail: the text chosen from the ShellExecuteW result
};

class Error {
 public:
  explicit Error(ErrorCode code, std::string detail = {}, std::string detail2 = {})
      : code_(code), detail_(std::move(detail)), detail2_(std::move(detail2)) {}

  [[nodiscard]] ErrorCode code() const { return code_; }
  [[nodiscard]] const std::string& detail() const { return detail_; }

  // The exact text this error shows wherever it surfaces (command error, start-up message).
  [[nodiscard]] std::string message() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  ErrorCode code_;
  std::string detail_;
  std::string detail2_;
};

// The fatal start-up text for a module configuration the updater cannot use.
[[nodiscard]] std::string module_start_error_text(const Error& error);

}  // namespace vellico::update
