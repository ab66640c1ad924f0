// The basic URL parser, WHATWG URL Standard section 4.4:
// https://url.spec.whatwg.org/#concept-basic-url-parser
//
// The standard's input is a string of code points. This parser walks well-formed UTF-8 bytes
// instead: every state tests only ASCII code points, and every non-ASCII byte is in every
// percent-encode set, so handling a multi-byte code point byte by byte gives the same result.
#include "web/url/parser.h"

#include <cstdint>
#include <string>

#include "web/url/host.h"
#include "web/url/percent_encoding.h"
#include "web/url/unicode.h"

namespace vellico::web::url {
namespace {

// Turns a URL string into the scheme, credentials, host, port, path, query and fragment of a
// UrlRecord, either afresh or, with a state override, for one component of an existing record. The
// input is first repaired to valid UTF-8 and stripped, then a single loop feeds it byte by byte to
// a switch over the current state. States collect text in a shared buffer, move the shared pointer
// back when the next state must see the same byte again, and write finished parts straight into
// the record. Helpers above the loop classify bytes, recognise dot segments and drive letters, and
// edit a path stored as one "/seg/seg" string.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_alphanumeric(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
// Leaves anything outside 'A' to 'Z' unchanged, including bytes of multi-byte characters.
char ascii_lower(int c) {
  return static_cast<char>((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
}
bool is_c0_control_or_space(char c) {
  // The cast matters where char is signed: a byte such as 0xC3 would be negative, compare as below
  // 0x20 and be trimmed.
  return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// https://url.spec.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  // Accepts both "C:" and "C|"; the path state later rewrites the second form to the first.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
// https://url.spec.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// https://url.spec.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  // A drive letter counts only as a whole segment, so "C|" and "C|/x" match but "C|x" does not.
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Only `a` is folded, so `lower` must already be lower-case.
bool ascii_iequals(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != lower[i]) return false;
  }
  return true;
}
// https://url.spec.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) {
  // A percent-encoded dot counts as a dot, so "%2E" is dropped from a path just as "." is.
  return s == "." || ascii_iequals(s, "%2e");
}
// https://url.spec.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

// The first segment of a non-opaque path held as "/seg/seg".
std::string_view first_segment(std::string_view path) {
  // For "/C:/x" the next slash is at index 3, so two characters from index 1 give "C:". The result
  // is a view into `path` and lives no longer than it does.
  if (path.empty()) return {};
  const std::size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(UrlRecord& url) {
  // 3. A file URL's lone normalized Windows drive letter stays.
  if (url.scheme == "file" && !url.path.empty() && url.path.find('/', 1) == std::string::npos &&
      is_normalized_windows_drive_letter(first_segment(url.path))) {
    // Keeps ".." from climbing above the drive: "/C:" stays as it is, while "/C:/a" has a second
    // slash and is cut to "/C:".
    return;
  }
  // 4. Remove path's last item, if any.
  const std::size_t last = url.path.rfind('/');
  // Cutting at the last slash removes that slash too, so "/a/b" becomes "/a" and "/a" becomes
  // empty. An empty path has no slash and is left alone.
  if (last != std::string::npos) url.path.resize(last);
}

bool includes_credentials(const UrlRecord& url) {
  return !url.username.empty() || !url.password.empty();
}

Host base_host(const Url& base) {
  return Host{base.host_kind(), std::string(base.hostname())};
}

// Sets url's username, password, host and port to base's.
void copy_authority(UrlRecord& url, const Url& base) {
  url.username = base.username();
  url.password = base.password();
  url.host = base_host(base);
  url.port = base.port_number();
}

// UTF-8 percent-encodes one byte of well-formed UTF-8 with `set`.
void append_encoded(std::string& out, int c, const PercentEncodeSet& set) {
  // A byte of 0x80 or more must become an unsigned 8-bit value before the set lookup.
  const auto byte = static_cast<std::uint8_t>(c);
  if (set.contains(byte)) {
    append_percent_encoded_byte(out, byte);
  } else {
    out += static_cast<char>(c);
  }
}

// Removes leading and trailing C0 controls and spaces (when `trim`) and all ASCII tabs and
// newlines, copying only when something is removed.
std::string_view preprocess(std::string_view input, bool trim, std::string& storage) {
  // Trimming is skipped under a state override, so a setter's leading and trailing spaces reach
  // the state machine as data.
  if (trim) {
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  }
  // The returned view points either into the caller's input or into `storage`, so both must
  // outlive it.
  if (input.find_first_of("\t\n\r") == std::string_view::npos) return input;
  storage.reserve(input.size());
  for (char c : input) {
    if (!is_tab_or_newline(c)) storage += c;
  }
  return storage;
}

}  // namespace

// Writes into `url` as it goes, so after an error the record may already hold earlier parts, such
// as a host whose port was then rejected. With an override, a plain return can also mean that the
// change was not allowed and the record was left as it was.
std::expected<void, ParseError> basic_parse(std::string_view raw_input, const Url* base,
                                            UrlRecord& url, std::optional<State> state_override) {
  // The input is a scalar value string: ill-formed UTF-8 becomes U+FFFD.
  std::string repaired;
  // Later code relies on well-formed bytes. `repaired` is declared at function scope because
  // raw_input, and perhaps `input`, go on pointing into it.
  if (!is_valid_utf8(raw_input)) {
    repaired = repair_utf8(raw_input);
    raw_input = repaired;
  }
  // 1-3. Trim (only without a state override) and drop tabs and newlines.
  std::string storage;
  const std::string_view input = preprocess(raw_input, !state_override.has_value(), storage);
  // 4. Let state be state override if given, or scheme start state otherwise.
  State state = state_override.value_or(State::kSchemeStart);
  const bool overridden = state_override.has_value();
  // 5-9.
  std::string buffer;
  bool at_sign_seen = false;
  // Tracks whether the host state is between '[' and ']', where a colon belongs to an IPv6 address
  // and does not start a port.
  bool inside_brackets = false;
  bool password_token_seen = false;
  // Cached result for url.scheme; a state that assigns the scheme must refresh this too, since it
  // decides whether '\' acts as a slash and how hosts and queries are treated.
  bool special = is_special_scheme(url.scheme);
  // Signed, because pointer drops to -1 when a state steps back from the first byte or the scheme
  // state restarts.
  const auto size = static_cast<std::ptrdiff_t>(input.size());
  std::ptrdiff_t pointer = 0;

  // Looks at the byte after the current one, and is false when there is none.
  const auto remaining_starts_with = [&](char ch) {
    return pointer + 1 < size && input[static_cast<std::size_t>(pointer + 1)] == ch;
  };
  // Includes the current byte, and yields an empty view at the end of the input.
  const auto rest_from_pointer = [&] {
    return pointer < size ? input.substr(static_cast<std::size_t>(pointer)) : std::string_view();
  };

  // 10. Keep running the state machine; stop once a run leaves pointer at EOF.
  for (;; ++pointer) {
    // Bytes are widened through unsigned char, giving 0 to 255, so none can be mistaken for kEof,
    // which is -1.
    const int c = pointer < size
                      ? static_cast<unsigned char>(input[static_cast<std::size_t>(pointer)])
                      : kEof;
    switch (state) {
      // https://url.spec.whatwg.org/#scheme-start-state
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower(c);
          state = State::kScheme;
        } else if (!overridden) {
          // The step back cancels the loop's increment, so the next state sees this same byte. The
          // other states use --pointer in the same way.
          state = State::kNoScheme;
          --pointer;
        } else {
          return std::unexpected(ParseError::kInvalidScheme);
        }
        break;

      // https://url.spec.whatwg.org/#scheme-state
      case State::kScheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower(c);
        } else if (c == ':') {
          if (overridden) {
            const bool buffer_special = is_special_scheme(buffer);
            // 2.1.1-2.1.4: changes the standard does not allow through a setter.
            if (special != buffer_special) return {};
            // A file URL has no credentials or port, so a record that holds either cannot switch
            // to "file".
            if ((includes_credentials(url) || url.port) && buffer == "file") return {};
            // The reverse case: a file URL with an empty host cannot become another special
            // scheme, as those need a host.
            if (url.scheme == "file" && url.host.kind == HostKind::kEmpty) return {};
          }
          url.scheme = buffer;
          special = is_special_scheme(url.scheme);
          if (overridden) {
            // A port that was explicit under the old scheme may be the default of the new one: 443
            // on an http URL disappears when the scheme becomes https.
            if (url.port && url.port == default_port(url.scheme)) url.port.reset();
            return {};
          }
          buffer.clear();
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (special && base != nullptr && base->scheme() == url.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::kPathOrAuthority;
            // Skips the slash just seen, so the next state decides on the byte after it: a second
            // '/' means an authority, anything else a path.
            ++pointer;
          } else {
            url.path.clear();
            url.opaque_path = true;
            state = State::kOpaquePath;
          }
        } else if (!overridden) {
          // 3. Start over from the first code point as a scheme-less input.
          buffer.clear();
          // For "foo/bar" the '/' shows that "foo" was no scheme. Setting pointer to -1 makes the
          // loop's increment land on the first byte again.
          state = State::kNoScheme;
          pointer = -1;
        } else {
          return std::unexpected(ParseError::kInvalidScheme);
        }
        break;

      // https://url.spec.whatwg.org/#no-scheme-state
      case State::kNoScheme:
        // A base with an opaque path has no segments to resolve against, so it accepts nothing but
        // a fragment.
        if (base == nullptr || (base->has_opaque_path() && c != '#')) {
          return std::unexpected(ParseError::kMissingSchemeNonRelativeUrl);
        }
        if (base->has_opaque_path() && c == '#') {
          url.scheme = base->scheme();
          special = is_special_scheme(url.scheme);
          url.path = base->pathname();
          url.opaque_path = true;
          if (auto q = base->query()) url.query = std::string(*q);
          url.fragment.emplace();
          state = State::kFragment;
        } else if (base->scheme() != "file") {
          state = State::kRelative;
          --pointer;
        } else {
          state = State::kFile;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#special-relative-or-authority-state
      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          state = State::kRelative;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#path-or-authority-state
      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#relative-state
      case State::kRelative:
        // Both transitions into this state have already checked that base is not null.
        url.scheme = base->scheme();
        special = is_special_scheme(url.scheme);
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          // Starts as a copy of the base without its fragment, which is the whole result for empty
          // input. A '?' then replaces the query, and a '#' keeps it.
          copy_authority(url, *base);
          url.path = base->pathname();
          if (auto q = base->query()) url.query = std::string(*q);
          if (c == '?') {
            url.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = State::kPath;
            --pointer;
          }
        }
        break;

      // https://url.spec.whatwg.org/#relative-slash-state
      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // Input such as "/x" keeps the base's authority but not its path or query, so neither is
          // copied.
          copy_authority(url, *base);
          state = State::kPath;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-slashes-state
      case State::kSpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          state = State::kSpecialAuthorityIgnoreSlashes;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#authority-state
      case State::kAuthority:
        if (c == '@') {
          // An earlier '@' turned out to be part of the credentials, so it is put back in encoded
          // form: in "a@b@h" the second '@' finds "b" in the buffer and makes it "%40b".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char code_point : buffer) {
            // The first colon separates username from password and is dropped; later ones belong
            // to the password. The flag lasts across several '@' signs.
            if (code_point == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username,
                           static_cast<unsigned char>(code_point), kUserinfoSet);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::unexpected(ParseError::kHostMissing);
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      // https://url.spec.whatwg.org/#host-state
      case State::kHost:
      // Shares the host state's code; the two differ only at a colon that ends the host.
      case State::kHostname:
        // File URLs have their own host rules, so an override is passed on to the file host state,
        // starting at this same byte.
        if (overridden && url.scheme == "file") {
          --pointer;
          state = State::kFileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::unexpected(ParseError::kHostMissing);
          // A hostname override may not carry a port, so the record keeps its old host.
          if (state_override == State::kHostname) return {};
          auto host = parse_host(buffer, special ? HostSyntax::kSpecial : HostSyntax::kOpaque);
          if (!host) return std::unexpected(ParseError::kInvalidHost);
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --pointer;
          if (special && buffer.empty()) return std::unexpected(ParseError::kHostMissing);
          // An empty host cannot go with credentials or a port, so the setter's change is dropped.
          if (overridden && buffer.empty() && (includes_credentials(url) || url.port)) return {};
          auto host = parse_host(buffer, special ? HostSyntax::kSpecial : HostSyntax::kOpaque);
          if (!host) return std::unexpected(ParseError::kInvalidHost);
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
          if (overridden) return {};
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      // https://url.spec.whatwg.org/#port-state
      case State::kPort:
        if (is_ascii_digit(c)) {
          // Under an override any non-digit ends the port, so "80abc" sets 80. Otherwise only a
          // delimiter or the end of input may follow the digits.
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') ||
                   overridden) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char digit : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              // Checking after each digit also prevents overflow: the largest value reached is
              // 65535 * 10 + 9, well within 32 bits. Leading zeros do no harm.
              if (port > 65535) return std::unexpected(ParseError::kInvalidPort);
            }
            const auto port16 = static_cast<std::uint16_t>(port);
            if (default_port(url.scheme) == port16) {
              url.port.reset();
            } else {
              url.port = port16;
            }
            buffer.clear();
            if (overridden) return {};
          }
          if (overridden) return std::unexpected(ParseError::kInvalidPort);
          state = State::kPathStart;
          --pointer;
        } else {
          return std::unexpected(ParseError::kInvalidPort);
        }
        break;

      // https://url.spec.whatwg.org/#file-state
      case State::kFile:
        url.scheme = "file";
        special = true;
        // Gives the record an empty host, not a null one; the branches below may replace it with
        // the base's.
        url.host = Host{HostKind::kEmpty, {}};
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base != nullptr && base->scheme() == "file") {
          url.host = base_host(*base);
          url.path = base->pathname();
          if (auto q = base->query()) url.query = std::string(*q);
          if (c == '?') {
            url.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(rest_from_pointer())) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::kPath;
            --pointer;
          }
        } else {
          state = State::kPath;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#file-slash-state
      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base != nullptr && base->scheme() == "file") {
            url.host = base_host(*base);
            const std::string_view base_first = first_segment(base->pathname());
            if (!starts_with_windows_drive_letter(rest_from_pointer()) &&
                is_normalized_windows_drive_letter(base_first)) {
              url.path += '/';
              url.path += base_first;
            }
          }
          state = State::kPath;
          --pointer;
        }
        break;

      // https://url.spec.whatwg.org/#file-host-state
      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (!overridden && is_windows_drive_letter(buffer)) {
            // The buffer is not reset: the path state takes it as the first segment.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host = Host{HostKind::kEmpty, {}};
            if (overridden) return {};
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, HostSyntax::kSpecial);
            if (!host) return std::unexpected(ParseError::kInvalidHost);
            // A file URL on "localhost" is stored with an empty host. The test comes after
            // parse_host, so it sees the lower-case form.
            if (host->serialized == "localhost") *host = Host{HostKind::kEmpty, {}};
            url.host = std::move(*host);
            if (overridden) return {};
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      // https://url.spec.whatwg.org/#path-start-state
      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --pointer;
        } else if (!overridden && c == '?') {
          url.query.emplace();
          state = State::kQuery;
        } else if (!overridden && c == '#') {
          url.fragment.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --pointer;
        } else if (overridden && url.host.kind == HostKind::kNone) {
          url.path += '/';
        }
        break;

      // https://url.spec.whatwg.org/#path-state
      case State::kPath:
        // Under an override '?' and '#' do not end the path; they are encoded as path data below.
        if (c == kEof || c == '/' || (special && c == '\\') ||
            (!overridden && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot_segment(buffer)) {
            shorten_path(url);
            // Dot segments at the end of a path leave a trailing slash: "/a/b/.." is shortened to
            // "/a" and becomes "/a/". When a slash follows, the next segment brings its own.
            if (!slash) url.path += '/';
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url.path += '/';
          } else {
            // Only the first segment can be a drive letter, hence the check for an empty path;
            // "C|" is stored as "C:", the form shorten_path recognises.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path += '/';
            url.path += buffer;
          }
          // Must happen for dot segments too, or their text would run into the next segment.
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::kQuery;
          }
          if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          }
        } else {
          append_encoded(buffer, c, kPathSet);
        }
        break;

      // https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
      case State::kOpaquePath:
        if (c == '?') {
          url.query.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::kFragment;
        } else if (c == ' ') {
          // Only a space directly before '?' or '#' is encoded: for "a:b  ?q" the first space
          // stays and the second becomes "%20".
          if (remaining_starts_with('?') || remaining_starts_with('#')) {
            url.path += "%20";
          } else {
            url.path += ' ';
          }
        } else if (c != kEof) {
          append_encoded(url.path, c, kC0ControlSet);
        }
        break;

      // https://url.spec.whatwg.org/#query-state
      // OPTIMIZATION: the encoding is always UTF-8, so each code point is percent-encoded as it
      // arrives instead of being collected in buffer first; the result is the same.
      case State::kQuery:
        // Under an override '#' is part of the query and goes to the encoder.
        if ((!overridden && c == '#') || c == kEof) {
          if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          }
        } else {
          // (A record handed in with a null query gets an empty one first.)
          if (!url.query) url.query.emplace();
          // Special schemes use their own encode set, so `special` must match the record's scheme
          // by now.
          append_encoded(*url.query, c, special ? kSpecialQuerySet : kQuerySet);
        }
        break;

      // https://url.spec.whatwg.org/#fragment-state
      case State::kFragment:
        // Nothing but the end of input ends a fragment, so a further '#' is part of it.
        if (c != kEof) {
          if (!url.fragment) url.fragment.emplace();
          append_encoded(*url.fragment, c, kFragmentSet);
        }
        break;
    }
    // Tested after the switch so that the end of input is itself handled. A state that stepped
    // back leaves pointer below size, which gives the next state its turn at kEof, even for empty
    // input.
    if (pointer >= size) break;
  }
  return {};
}

}  // namespace vellico::web::url
