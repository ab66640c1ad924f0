// Host parsing and serializing, WHATWG URL Standard section 3.
#include "web/url/host.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "web/url/percent_encoding.h"
#include "web/url/unicode.h"

namespace vellico::web::url {
namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Splits on "." strictly (empty items kept).
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// Any value above this is out of range for every use, so parsing saturates there instead of
// overflowing on long digit strings.
constexpr std::uint64_t kIPv4NumberCap = std::uint64_t{1} << 33;

// https://url.spec.whatwg.org/#ipv4-number-parser (the validation-error flag is not needed)
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 2-4. Pick the radix from a "0x"/"0X" or "0" prefix.
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // 5. If input is the empty string, then return (0, true).
  if (input.empty()) return 0;
  // 6-7. Every code point must be a radix-R digit.
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = std::min(value * radix + static_cast<unsigned>(digit), kIPv4NumberCap);
  }
  return value;
}

// Errors of UTS #46 processing that the URL Standard's flags switch off: CheckHyphens=false
// (ICU checks hyphens always) and VerifyDnsLength=false (ICU checks lengths always).
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// The UTS #46 processor with the URL Standard's options. ICU's UTS46 instances are immutable
// and safe to share between threads; this one lives for the whole process.
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    // UseSTD3ASCIIRules=false (no UIDNA_USE_STD3_RULES), Transitional_Processing=false.
    const UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

// UTS #46 ToASCII through ICU; nullopt is the failure value.
std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr ||
      domain.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  std::string out(std::max<std::size_t>(domain.size() * 2, 64), '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(std::min<std::size_t>(
                                   out.size(), std::numeric_limits<int32_t>::max())),
                               &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    if ((info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::expected<Host, HostError> parse_opaque_host(std::string_view input) {
  // 1. If input contains a forbidden host code point, return failure.
  if (std::ranges::any_of(input, is_forbidden_host_code_point)) {
    return std::unexpected(HostError::kForbiddenCodePoint);
  }
  // 2-3. (validation errors only) 4. Percent-encode with the C0 control set.
  std::string encoded = utf8_percent_encode(input, kC0ControlSet);
  const HostKind kind = encoded.empty() ? HostKind::kEmpty : HostKind::kOpaque;
  return Host{kind, std::move(encoded)};
}

}  // namespace

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

std::expected<std::string, HostError> domain_to_ascii(std::string_view domain) {
  std::string result;
  // 1. UTS #46 ToASCII. With beStrict false an ASCII domain is only ASCII-lowercased, even
  // when a label starts with "xn--" and is not valid Punycode (the standard leaves such labels
  // alone, as browsers do).
  const bool ascii =
      std::ranges::none_of(domain, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (ascii) {
    result.resize(domain.size());
    std::ranges::transform(domain, result.begin(), ascii_lower);
  } else {
    // 2. If result is a failure value, return failure.
    auto converted = uts46_to_ascii(domain);
    if (!converted) return std::unexpected(HostError::kInvalidDomain);
    result = std::move(*converted);
  }
  // 3.1. If result is the empty string, return failure.
  if (result.empty()) return std::unexpected(HostError::kInvalidDomain);
  // 3.2. If result contains a forbidden domain code point, return failure.
  if (std::ranges::any_of(result, is_forbidden_domain_code_point)) {
    return std::unexpected(HostError::kInvalidDomain);
  }
  return result;
}

std::expected<Host, HostError> parse_host(std::string_view input, HostSyntax syntax) {
  // 1. If input starts with "[": it must end with "]" and hold an IPv6 address.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::unexpected(HostError::kInvalidIPv6);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return Host{HostKind::kIPv6, "[" + serialize_ipv6(*address) + "]"};
  }
  // 2. If isOpaque is true, then return the result of opaque-host parsing input.
  if (syntax == HostSyntax::kOpaque) return parse_opaque_host(input);
  // 3-4. Let domain be the result of running UTF-8 decode without BOM on the percent-decoding
  // of input.
  std::string decoded = percent_decode(input);
  if (!is_valid_utf8(decoded)) decoded = repair_utf8(decoded);
  // 5-6. Let asciiDomain be the result of running domain to ASCII with domain and false.
  auto ascii_domain = domain_to_ascii(decoded);
  if (!ascii_domain) return std::unexpected(ascii_domain.error());
  // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
  if (ends_in_a_number(*ascii_domain)) {
    auto address = parse_ipv4(*ascii_domain);
    if (!address) return std::unexpected(address.error());
    return Host{HostKind::kIPv4, serialize_ipv4(*address)};
  }
  // 8. Return asciiDomain.
  return Host{HostKind::kDomain, std::move(*ascii_domain)};
}

bool ends_in_a_number(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  auto parts = split_on_dots(input);
  // 2. If the last item in parts is the empty string: return false if it is the only item,
  // otherwise remove it.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  // 3-4. If last is non-empty and contains only ASCII digits, then return true.
  const std::string_view last = parts.back();
  if (!last.empty() && std::ranges::all_of(last, is_ascii_digit)) return true;
  // 5. If parsing last as an IPv4 number does not return failure, then return true.
  return parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, HostError> parse_ipv4(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  auto parts = split_on_dots(input);
  // 2. If the last item in parts is the empty string, remove it if parts has more than one.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // 3. If parts's size is greater than 4, then return failure.
  if (parts.size() > 4) return std::unexpected(HostError::kInvalidIPv4);
  // 4-5. Parse every part as an IPv4 number.
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto number = parse_ipv4_number(parts[i]);
    if (!number) return std::unexpected(HostError::kInvalidIPv4);
    numbers[i] = *number;
  }
  const std::size_t count = parts.size();
  // 7. If any item in numbers is greater than 255, other than the last, return failure.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::unexpected(HostError::kInvalidIPv4);
  }
  // 8. If the last item in numbers is greater than or equal to 256^(5 − numbers's size),
  // then return failure.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::unexpected(HostError::kInvalidIPv4);
  // 9-11. Combine the numbers.
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string output;
  for (int shift = 24; shift >= 0; shift -= 8) {
    output += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) output += '.';
  }
  return output;
}

std::expected<IPv6Address, HostError> parse_ipv6(std::string_view input) {
  const auto fail = [] { return std::unexpected(HostError::kInvalidIPv6); };
  // 1-4. address is eight 0 pieces; pieceIndex 0; compress null; pointer at the start.
  IPv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto c = [&]() -> int {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
  };
  // 5. A leading "::".
  if (c() == ':') {
    if (pointer + 1 >= input.size() || input[pointer + 1] != ':') return fail();
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // 6. While c is not the EOF code point:
  while (c() != -1) {
    // 6.1. If pieceIndex is 8, then return failure.
    if (piece_index == 8) return fail();
    // 6.2. If c is U+003A (:): a second compression is a failure.
    if (c() == ':') {
      if (compress) return fail();
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    // 6.3-6.4. Up to four hex digits.
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && c() != -1 && hex_digit_value(static_cast<char>(c())) >= 0) {
      value = value * 0x10 + static_cast<unsigned>(hex_digit_value(static_cast<char>(c())));
      ++pointer;
      ++length;
    }
    // 6.5. If c is U+002E (.): an embedded IPv4 address.
    if (c() == '.') {
      if (length == 0) return fail();
      pointer -= length;
      if (piece_index > 6) return fail();
      int numbers_seen = 0;
      while (c() != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return fail();
          }
        }
        if (c() == -1 || !is_ascii_digit(static_cast<char>(c()))) return fail();
        while (c() != -1 && is_ascii_digit(static_cast<char>(c()))) {
          const auto number = static_cast<unsigned>(c() - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return fail();
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail();
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail();
      break;
    }
    // 6.6. Otherwise, if c is U+003A (:): it must be followed by something.
    if (c() == ':') {
      ++pointer;
      if (c() == -1) return fail();
    } else if (c() != -1) {
      // 6.7. Otherwise, if c is not the EOF code point, then return failure.
      return fail();
    }
    // 6.8-6.9.
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // 7. If compress is non-null, move the pieces after it to the end.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Otherwise, if compress is null and pieceIndex is not 8, then return failure.
    return fail();
  }
  return address;
}

std::string serialize_ipv6(const IPv6Address& address) {
  // 2. compress: the first longest run of two or more 0 pieces.
  std::optional<std::size_t> compress;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < address.size();) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < address.size() && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  // 3-4.
  constexpr std::string_view kLowerHex = "0123456789abcdef";
  std::string output;
  bool ignore0 = false;
  for (std::size_t piece_index = 0; piece_index < address.size(); ++piece_index) {
    if (ignore0 && address[piece_index] == 0) continue;
    ignore0 = false;
    if (compress == piece_index) {
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned piece = address[piece_index];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        output += kLowerHex[digit];
        started = true;
      }
    }
    if (piece_index != 7) output += ':';
  }
  return output;
}

}  // namespace vellico::web::url
