// Percent-encoded bytes, the percent-encode sets and (UTF-8) percent-encoding.
// WHATWG URL Standard, section 1.3: https://url.spec.whatwg.org/#percent-encoded-bytes
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vellico::web::url {

// A set of bytes to percent-encode. Bytes 0x80-0xFF (the UTF-8 of every non-ASCII code point)
// belong to every set the standard defines, since all of them build on the C0 control set.
class PercentEncodeSet {
 public:
  // The C0 control percent-encode set: C0 controls and all code points above U+007E.
  static constexpr PercentEncodeSet c0_control() {
    PercentEncodeSet set;
    for (unsigned byte = 0; byte < 0x20; ++byte) set.add(static_cast<std::uint8_t>(byte));
    for (unsigned byte = 0x7F; byte < 0x100; ++byte) set.add(static_cast<std::uint8_t>(byte));
    return set;
  }

  // This set plus `extra`.
  constexpr PercentEncodeSet with(std::initializer_list<char> extra) const {
    PercentEncodeSet set = *this;
    for (char c : extra) set.add(static_cast<std::uint8_t>(c));
    return set;
  }

  [[nodiscard]] constexpr bool contains(std::uint8_t byte) const {
    return (bits_[byte >> 6] >> (byte & 63)) & 1U;
  }

 private:
  constexpr void add(std::uint8_t byte) { bits_[byte >> 6] |= std::uint64_t{1} << (byte & 63); }

  std::array<std::uint64_t, 4> bits_{};
};

// https://url.spec.whatwg.org/#c0-control-percent-encode-set
inline constexpr PercentEncodeSet kC0ControlSet = PercentEncodeSet::c0_control();
// https://url.spec.whatwg.org/#fragment-percent-encode-set
inline constexpr PercentEncodeSet kFragmentSet = kC0ControlSet.with({' ', '"', '<', '>', '`'});
// https://url.spec.whatwg.org/#query-percent-encode-set
inline constexpr PercentEncodeSet kQuerySet = kC0ControlSet.with({' ', '"', '#', '<', '>'});
// https://url.spec.whatwg.org/#special-query-percent-encode-set
inline constexpr PercentEncodeSet kSpecialQuerySet = kQuerySet.with({'\''});
// https://url.spec.whatwg.org/#path-percent-encode-set
inline constexpr PercentEncodeSet kPathSet = kQuerySet.with({'?', '^', '`', '{', '}'});
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
inline constexpr PercentEncodeSet kUserinfoSet =
    kPathSet.with({'/', ':', ';', '=', '@', '[', '\\', ']', '^', '|'});
// https://url.spec.whatwg.org/#component-percent-encode-set
inline constexpr PercentEncodeSet kComponentSet = kUserinfoSet.with({'$', '%', '&', '+', ','});
// https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
inline constexpr PercentEncodeSet kFormUrlencodedSet =
    kComponentSet.with({'!', '\'', '(', ')', '~'});

// Whether U+0020 SPACE becomes "+" (application/x-www-form-urlencoded serializing only).
enum class SpaceAsPlus : bool { kNo, kYes };

// Appends "%" and two upper-case hex digits for `byte`.
void append_percent_encoded_byte(std::string& out, std::uint8_t byte);

// https://url.spec.whatwg.org/#string-utf-8-percent-encode
// UTF-8 percent-encodes `input` (UTF-8; ill-formed sequences are first replaced by U+FFFD, as
// the scalar value string the standard takes would hold them) with `set`, appending to `out`.
void utf8_percent_encode_append(std::string& out, std::string_view input,
                                const PercentEncodeSet& set,
                                SpaceAsPlus space_as_plus = SpaceAsPlus::kNo);

// As above, returning the result.
[[nodiscard]] std::string utf8_percent_encode(std::string_view input, const PercentEncodeSet& set,
                                              SpaceAsPlus space_as_plus = SpaceAsPlus::kNo);

// https://url.spec.whatwg.org/#percent-decode
// Percent-decodes a byte sequence. The result may be ill-formed UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view input);

// The byte value of an ASCII hex digit, or -1.
[[nodiscard]] constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace vellico::web::url
