// The pattern-string tokenizer (https://urlpattern.spec.whatwg.org/#tokenizing). Positions are
// byte offsets into valid UTF-8 rather than code point indices; only their order matters.
#include "web/urlpattern/tokenizer.h"

#include <unicode/uchar.h>

namespace vellico::web::urlpattern {

// The lead byte alone picks the length, and each following byte adds its low six bits: 0xC3 0xA9
// gives (0x03 << 6) | 0x29 = 0xE9. Continuation bytes are not checked, and `index` must be below
// input.size(). `length` is at least 1 on return, so a caller that adds it to its position moves
// forward.
char32_t decode_code_point(std::string_view input, std::size_t index, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(input[index]);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  char32_t code_point = 0;
  if (lead >= 0xF0) {
    length = 4;
    code_point = lead & 0x07u;
  } else if (lead >= 0xE0) {
    length = 3;
    code_point = lead & 0x0Fu;
  } else {
    length = 2;
    code_point = lead & 0x1Fu;
  }
  if (index + length > input.size()) {  // cannot happen on valid UTF-8; stay in bounds anyway
    length = 1;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < length; ++i) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(input[index + i]) & 0x3Fu);
  }
  return code_point;
}

// Digits are accepted only after the first position, so ":a1" names "a1" while ":1" has no name.
// The two joiner code points 0x200C and 0x200D are likewise refused at the start.
bool is_valid_name_code_point(char32_t code_point, bool first) {
  // IdentifierStart and IdentifierPart of ECMAScript.
  if (code_point == '$' || code_point == '_') return true;
  const auto c = static_cast<UChar32>(code_point);
  if (first) return u_hasBinaryProperty(c, UCHAR_ID_START);
  if (code_point == 0x200C || code_point == 0x200D) return true;
  return u_hasBinaryProperty(c, UCHAR_ID_CONTINUE);
}

namespace {

// https://urlpattern.spec.whatwg.org/#tokenizer
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  std::expected<std::vector<Token>, Error> run();

 private:
  // https://urlpattern.spec.whatwg.org/#get-the-next-code-point
  void get_next_code_point() {
    // Reads at next_index_ without a bounds check, so callers first make sure that it is below the
    // input size.
    std::size_t length = 0;
    code_point_ = decode_code_point(input_, next_index_, length);
    next_index_ += length;
  }
  // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
  void seek_and_get_next_code_point(std::size_t index) {
    // Leaves index_ alone, so a branch can look ahead while the start of the current token stays
    // known.
    next_index_ = index;
    get_next_code_point();
  }
  // https://urlpattern.spec.whatwg.org/#add-a-token
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    // The token records index_ as its start before index_ moves on; swapping these two lines would
    // give it the position of the next token.
    tokens_.push_back({type, index_, input_.substr(value_position, value_length)});
    index_ = next_position;
  }
  // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-length
  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-position-and-length
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }
  // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
  [[nodiscard]] bool process_tokenizing_error(std::size_t next_position,
                                              std::size_t value_position) {
    // Strict policy adds no token, and the caller has to give up. Lenient policy adds a
    // kInvalidChar token and moves index_ to `next_position`, so the caller only needs to continue
    // its main loop.
    if (policy_ == TokenizePolicy::kStrict) return false;
    add_token_with_default_length(TokenType::kInvalidChar, next_position, value_position);
    return true;
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  // Start of the token being read. next_index_ is one past the last decoded code point and may run
  // ahead of it during lookahead.
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

// Each pass either fails or adds one token that moves index_ forward, so the loop ends. Runs once
// per object, because the tokens are moved out at the end.
std::expected<std::vector<Token>, Error> Tokenizer::run() {
  const auto fail = std::unexpected(Error::kInvalidPattern);
  const std::size_t size = input_.size();
  while (index_ < size) {
    // Seeking back to index_ drops any lookahead of the previous pass: after the name in ":id/",
    // the "/" has been decoded already but is still to be tokenized.
    seek_and_get_next_code_point(index_);
    if (code_point_ == '*') {
      add_token_with_default_position_and_length(TokenType::kAsterisk);
      continue;
    }
    if (code_point_ == '+' || code_point_ == '?') {
      add_token_with_default_position_and_length(TokenType::kOtherModifier);
      continue;
    }
    if (code_point_ == '\\') {
      if (next_index_ == size) {  // the backslash is the last code point
        if (!process_tokenizing_error(next_index_, index_)) return fail;
        continue;
      }
      // The value leaves out the backslash while the token's index still points at it: "\:" at
      // offset 0 gives index 0, value ":" and the next token at 2.
      const std::size_t escaped_index = next_index_;
      get_next_code_point();
      add_token_with_default_length(TokenType::kEscapedChar, next_index_, escaped_index);
      continue;
    }
    if (code_point_ == '{') {
      add_token_with_default_position_and_length(TokenType::kOpen);
      continue;
    }
    if (code_point_ == '}') {
      add_token_with_default_position_and_length(TokenType::kClose);
      continue;
    }
    if (code_point_ == ':') {
      std::size_t name_position = next_index_;
      const std::size_t name_start = name_position;
      while (name_position < size) {
        seek_and_get_next_code_point(name_position);
        if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
        // Moves only past accepted code points, so a break leaves name_position on the one that
        // ended the name. For ":id/" name_start is 1, name_position ends at 3 and the value is
        // "id".
        name_position = next_index_;
      }
      // A colon with no name after it. Under the lenient policy the ":" alone becomes the invalid
      // token and scanning resumes right behind it.
      if (name_position <= name_start) {
        if (!process_tokenizing_error(name_start, index_)) return fail;
        continue;
      }
      add_token_with_default_length(TokenType::kName, name_position, name_start);
      continue;
    }
    if (code_point_ == '(') {
      // Counts open parentheses, including the one just read; the group ends when it drops to 0.
      int depth = 1;
      std::size_t regexp_position = next_index_;
      const std::size_t regexp_start = regexp_position;
      bool error = false;
      while (regexp_position < size) {
        seek_and_get_next_code_point(regexp_position);
        // On this and the other errors in the group, the lenient policy resumes at regexp_start:
        // just the "(" becomes invalid, and the text behind it is tokenized again as ordinary
        // pattern text.
        if (code_point_ > 0x7F || (regexp_position == regexp_start && code_point_ == '?')) {
          if (!process_tokenizing_error(regexp_start, index_)) return fail;
          error = true;
          break;
        }
        if (code_point_ == '\\') {
          if (next_index_ == size) {
            if (!process_tokenizing_error(regexp_start, index_)) return fail;
            error = true;
            break;
          }
          // Consumes the escaped code point together with its backslash, so the "\)" in "(\))"
          // does not close the group.
          get_next_code_point();
          if (code_point_ > 0x7F) {
            if (!process_tokenizing_error(regexp_start, index_)) return fail;
            error = true;
            break;
          }
          regexp_position = next_index_;
          continue;
        }
        if (code_point_ == ')') {
          --depth;
          if (depth == 0) {
            regexp_position = next_index_;
            break;
          }
        } else if (code_point_ == '(') {
          ++depth;
          // Also guards the read below, which needs one more code point.
          if (next_index_ == size) {
            if (!process_tokenizing_error(regexp_start, index_)) return fail;
            error = true;
            break;
          }
          const std::size_t temporary_position = next_index_;
          get_next_code_point();
          if (code_point_ != '?') {  // only non-capturing groups inside a group
            if (!process_tokenizing_error(regexp_start, index_)) return fail;
            error = true;
            break;
          }
          // Undoes the peek, so the next pass reads the "?" as regular expression text.
          next_index_ = temporary_position;
        }
        regexp_position = next_index_;
      }
      // The error token is already added and index_ moved; the flag is needed because the breaks
      // above leave only the inner loop.
      if (error) continue;
      if (depth != 0) {
        if (!process_tokenizing_error(regexp_start, index_)) return fail;
        continue;
      }
      // Drops the closing parenthesis: for "(\d+)" at offset 0 the positions are 1 and 5, so the
      // length is 3. "()" gives 0 and is refused.
      const std::size_t regexp_length = regexp_position - regexp_start - 1;
      if (regexp_length == 0) {
        if (!process_tokenizing_error(regexp_start, index_)) return fail;
        continue;
      }
      add_token(TokenType::kRegexp, regexp_position, regexp_start, regexp_length);
      continue;
    }
    add_token_with_default_position_and_length(TokenType::kChar);
  }
  // The end token has an empty value and sits at the input's size, so empty input still yields one
  // token.
  add_token_with_default_length(TokenType::kEnd, index_, index_);
  return std::move(tokens_);
}

}  // namespace

std::expected<std::vector<Token>, Error> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace vellico::web::urlpattern
