// The constructor string parser
// (https://urlpattern.spec.whatwg.org/#constructor-string-parsing).
#include "web/urlpattern/constructor_string_parser.h"

#include <vector>

#include "web/urlpattern/canonicalize.h"
#include "web/urlpattern/component.h"
#include "web/urlpattern/tokenizer.h"

namespace vellico::web::urlpattern {

namespace {

// https://urlpattern.spec.whatwg.org/#constructor-string-parser-state
enum class State : std::uint8_t {
  kInit,
  kProtocol,
  // A lookahead state with no member of its own: it scans for "@" and then rewinds, so the same
  // tokens are read again as a username or a hostname.
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone,
};

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
class ConstructorStringParser {
 public:
  // The token list must not be empty and must end with the kEnd token, because safe_token() falls
  // back on the last element. The parser keeps only a view of `input`, so the text has to outlive
  // it.
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  std::expected<UrlPatternInit, Error> run();

 private:
  // https://urlpattern.spec.whatwg.org/#change-state
  void change_state(State new_state, std::size_t skip);
  // https://urlpattern.spec.whatwg.org/#rewind
  void rewind() {
    token_index_ = component_start_;
    // A zero increment makes run() stay on the token just chosen instead of stepping past it.
    // run() sets it back to 1 at the start of each turn.
    token_increment_ = 0;
  }
  // https://urlpattern.spec.whatwg.org/#rewind-and-set-state
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }
  // https://urlpattern.spec.whatwg.org/#get-a-safe-token
  const Token& safe_token(std::size_t index) const {
    if (index < tokens_.size()) return tokens_[index];
    return tokens_.back();  // the kEnd token
  }
  // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
  bool is_non_special_pattern_char(std::size_t index, char value) const {
    const Token& token = safe_token(index);
    // Both value and type count: a ":" matches as a plain, escaped or invalid character, but not
    // when the tokenizer made it part of a name or a regexp group.
    if (token.value != std::string_view(&value, 1)) return false;
    return token.type == TokenType::kChar || token.type == TokenType::kEscapedChar ||
           token.type == TokenType::kInvalidChar;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ':'); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, '/') &&
           is_non_special_pattern_char(token_index_ + 2, '/');
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, '@'); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ':'); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ':'); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, '/'); }
  // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, '?')) return true;
    // Here "?" is a modifier token, and what precedes it decides its meaning. In "/a?b" it follows
    // a plain character and starts the search; in "/:id?" it follows a name and makes that group
    // optional.
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return previous != TokenType::kName && previous != TokenType::kRegexp &&
           previous != TokenType::kClose && previous != TokenType::kAsterisk;
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, '#'); }
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::kOpen; }
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::kClose; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, '['); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, ']'); }
  // https://urlpattern.spec.whatwg.org/#make-a-component-string
  std::string make_component_string() const {
    const std::size_t begin = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return std::string(input_.substr(begin, end - begin));
  }
  // The hostname and port states end at a pathname start, a search prefix or a hash prefix;
  // the pathname state at the latter two.
  void end_at_search_or_hash() {
    if (is_search_prefix()) {
      // The skip of 1 drops the "?" or "#" delimiter from the component, whereas the "/" that
      // starts a pathname is kept with a skip of 0.
      change_state(State::kSearch, 1);
    } else if (is_hash_prefix()) {
      change_state(State::kHash, 1);
    }
  }
  void end_at_pathname_search_or_hash() {
    if (is_pathname_start()) {
      change_state(State::kPathname, 0);
    } else {
      end_at_search_or_hash();
    }
  }
  // https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
  std::expected<void, Error> compute_protocol_matches_special_scheme();

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  // An index into tokens_, not an offset in input_.
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  // While this is above zero, run() ignores delimiters, so a ":" or "/" inside "{...}" does not
  // end a component.
  int group_depth_ = 0;
  int hostname_ipv6_bracket_depth_ = 0;
  // Set at the end of the protocol, then used to choose the state after it and the default
  // pathname.
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::kInit;
};

// Returns null for kInit, kAuthority and kDone, which have no text to store.
std::optional<std::string>* state_member(UrlPatternInit& init, State state) {
  switch (state) {
    case State::kProtocol:
      return &init.protocol;
    case State::kUsername:
      return &init.username;
    case State::kPassword:
      return &init.password;
    case State::kHostname:
      return &init.hostname;
    case State::kPort:
      return &init.port;
    case State::kPathname:
      return &init.pathname;
    case State::kSearch:
      return &init.search;
    case State::kHash:
      return &init.hash;
    default:
      return nullptr;
  }
}

void ConstructorStringParser::change_state(State new_state, std::size_t skip) {
  // Must come before state_ and component_start_ change, as both describe the component that ends
  // here.
  if (auto* slot = state_member(result_, state_)) *slot = make_component_string();
  // Components that were jumped over become explicitly empty rather than unset. Nothing is filled
  // in when leaving kInit, so "?q" leaves the earlier components unset, nor on reaching kDone, so
  // later ones stay unset too.
  if (state_ != State::kInit && new_state != State::kDone) {
    const bool before_hostname = state_ == State::kProtocol || state_ == State::kAuthority ||
                                 state_ == State::kUsername || state_ == State::kPassword;
    const bool before_pathname =
        before_hostname || state_ == State::kHostname || state_ == State::kPort;
    const bool before_search = before_pathname || state_ == State::kPathname;
    // Happens when a protocol leads straight to a pathname, as in "data:foo", whose hostname
    // becomes "".
    if (before_hostname &&
        (new_state == State::kPort || new_state == State::kPathname ||
         new_state == State::kSearch || new_state == State::kHash) &&
        !result_.hostname) {
      result_.hostname = "";
    }
    if (before_pathname && (new_state == State::kSearch || new_state == State::kHash) &&
        !result_.pathname) {
      result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
    }
    if (before_search && new_state == State::kHash && !result_.search) result_.search = "";
  }
  state_ = new_state;
  token_index_ += skip;
  component_start_ = token_index_;
  token_increment_ = 0;
}

std::expected<void, Error> ConstructorStringParser::compute_protocol_matches_special_scheme() {
  const std::string protocol = make_component_string();
  auto component = Component::compile(protocol, canonicalize_protocol, kDefaultOptions);
  if (!component) return std::unexpected(component.error());
  // The protocol is itself a pattern, so it is compiled and tried on each scheme instead of being
  // compared as text: "http{s}?" counts as special because it matches "http".
  for (const std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    auto matched = component->test(scheme);
    if (matched && *matched) {
      protocol_matches_special_scheme_ = true;
      break;
    }
  }
  return {};
}

std::expected<UrlPatternInit, Error> ConstructorStringParser::run() {
  while (token_index_ < tokens_.size()) {
    token_increment_ = 1;
    // Tested before the group check, so an unclosed "{" cannot hide the end of the input.
    if (tokens_[token_index_].type == TokenType::kEnd) {
      // No protocol suffix was found, so the string is relative. Its first token decides where it
      // starts: "#" for the hash, "?" for the search, anything else for the pathname.
      if (state_ == State::kInit) {
        rewind();
        if (is_hash_prefix()) {
          change_state(State::kHash, 1);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else {
          change_state(State::kPathname, 0);
        }
        token_index_ += token_increment_;
        continue;
      }
      if (state_ == State::kAuthority) {
        // No "@" turned up, so the text since the authority began is read again as a hostname, and
        // possibly a port.
        rewind_and_set_state(State::kHostname);
        token_index_ += token_increment_;
        continue;
      }
      change_state(State::kDone, 0);
      break;
    }
    if (is_group_open()) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    if (group_depth_ > 0) {
      if (is_group_close()) {
        // Control goes on to the switch with the closing token, which is no delimiter in any
        // state.
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    switch (state_) {
      case State::kInit:
        // The first ":" only proves that there is a protocol. The scan restarts from the first
        // token and meets the same ":" again in kProtocol, where the text before it is stored.
        if (is_protocol_suffix()) rewind_and_set_state(State::kProtocol);
        break;
      case State::kProtocol:
        if (is_protocol_suffix()) {
          if (auto computed = compute_protocol_matches_special_scheme(); !computed) {
            return std::unexpected(computed.error());
          }
          State next_state = State::kPathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next_state = State::kAuthority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next_state = State::kAuthority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::kAuthority:
        // A ":" is passed over here, since until "@" is seen it could precede either a password or
        // a port.
        if (is_identity_terminator()) {
          rewind_and_set_state(State::kUsername);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::kHostname);
        }
        break;
      case State::kUsername:
        if (is_password_prefix()) {
          change_state(State::kPassword, 1);
        } else if (is_identity_terminator()) {
          change_state(State::kHostname, 1);
        }
        break;
      case State::kPassword:
        // A further ":" is part of the password.
        if (is_identity_terminator()) change_state(State::kHostname, 1);
        break;
      case State::kHostname:
        // In "[::1]:80" the depth is 1 at the inner colons, which stay in the hostname, and 0
        // again at the last one, which starts the port.
        if (is_ipv6_open()) {
          ++hostname_ipv6_bracket_depth_;
        } else if (is_ipv6_close()) {
          --hostname_ipv6_bracket_depth_;
        } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          change_state(State::kPort, 1);
        } else {
          end_at_pathname_search_or_hash();
        }
        break;
      case State::kPort:
        end_at_pathname_search_or_hash();
        break;
      case State::kPathname:
        end_at_search_or_hash();
        break;
      case State::kSearch:
        // A further "?" is ordinary search text.
        if (is_hash_prefix()) change_state(State::kHash, 1);
        break;
      case State::kHash:
      case State::kDone:
        break;
    }
    token_index_ += token_increment_;
  }
  // A hostname without a port pins the port to empty instead of leaving it unset. This includes
  // the empty hostname filled in by change_state().
  if (result_.hostname && !result_.port) result_.port = "";
  return std::move(result_);
}

}  // namespace

std::expected<UrlPatternInit, Error> parse_constructor_string(std::string_view input) {
  // The lenient policy lets the tokenizer report bad syntax as kInvalidChar tokens, which can
  // still act as delimiters here.
  auto tokens = tokenize(input, TokenizePolicy::kLenient);
  if (!tokens) return std::unexpected(tokens.error());
  return ConstructorStringParser(input, std::move(*tokens)).run();
}

}  // namespace vellico::web::urlpattern
