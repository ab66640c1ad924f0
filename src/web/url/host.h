// Hosts: domains (through UTS #46), IPv4 and IPv6 addresses, opaque hosts.
// WHATWG URL Standard, section 3: https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vellico::web::url {

// What a URL's host is. kNone is the null host (no authority at all); kEmpty the empty host
// ("file:///x" has one).
enum class HostKind : std::uint8_t { kNone, kEmpty, kDomain, kIPv4, kIPv6, kOpaque };

// A parsed host, held in its serialized form (https://url.spec.whatwg.org/#host-serializing):
// a lower-case ASCII domain, dotted-decimal IPv4, "[...]" IPv6, or a percent-encoded opaque host.
struct Host {
  HostKind kind = HostKind::kNone;
  std::string serialized;

  friend bool operator==(const Host&, const Host&) = default;
};

enum class HostError : std::uint8_t {
  kInvalidIPv6,         // "[...]" that is not an IPv6 address
  kInvalidIPv4,         // ends in a number but is not an IPv4 address
  kInvalidDomain,       // UTS #46 ToASCII failed or left a forbidden domain code point
  kForbiddenCodePoint,  // opaque host with a forbidden host code point
};

// Whether the host parser treats the input as a special URL's host (domain or IP address) or
// as a non-special URL's opaque host.
enum class HostSyntax : bool { kSpecial, kOpaque };

// https://url.spec.whatwg.org/#concept-host-parser
// `input` is UTF-8 (percent-encoded bytes allowed). Never returns kNone; an empty input yields
// an empty opaque host for kOpaque and a failure for kSpecial.
[[nodiscard]] std::expected<Host, HostError> parse_host(std::string_view input, HostSyntax syntax);

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false: UTS #46 ToASCII
// (CheckHyphens, UseSTD3ASCIIRules, Transitional_Processing and VerifyDnsLength false;
// CheckBidi and CheckJoiners true), then the empty and forbidden-code-point checks.
[[nodiscard]] std::expected<std::string, HostError> domain_to_ascii(std::string_view domain);

// https://url.spec.whatwg.org/#forbidden-host-code-point
[[nodiscard]] bool is_forbidden_host_code_point(char c);
// https://url.spec.whatwg.org/#forbidden-domain-code-point
[[nodiscard]] bool is_forbidden_domain_code_point(char c);

// https://url.spec.whatwg.org/#ends-in-a-number-checker
[[nodiscard]] bool ends_in_a_number(std::string_view input);

// https://url.spec.whatwg.org/#concept-ipv4-parser
[[nodiscard]] std::expected<std::uint32_t, HostError> parse_ipv4(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv4-serializer
[[nodiscard]] std::string serialize_ipv4(std::uint32_t address);

using IPv6Address = std::array<std::uint16_t, 8>;
// https://url.spec.whatwg.org/#concept-ipv6-parser (input without the brackets)
[[nodiscard]] std::expected<IPv6Address, HostError> parse_ipv6(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv6-serializer (without the brackets)
[[nodiscard]] std::string serialize_ipv6(const IPv6Address& address);

}  // namespace vellico::web::url
