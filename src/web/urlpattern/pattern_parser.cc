// The pattern parser and the pattern-string generator
// (https://urlpattern.spec.whatwg.org/#parsing-pattern-strings).
#include "web/urlpattern/pattern_parser.h"

#include <algorithm>

#include "web/urlpattern/tokenizer.h"

namespace vellico::web::urlpattern {

// Converts pattern strings to lists of parts and back. parse_pattern_string tokenizes its input
// and lets PatternParser walk the tokens once; literal text collects in a pending buffer, which is
// encoded and flushed before the next part is added, so parts stay in source order.
// generate_pattern_string goes the other way and adds braces, parentheses or a backslash where
// plain concatenation would parse differently. Both directions build the segment wildcard's
// expression with the same function, so its text can be recognized again.
std::string_view modifier_to_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::kZeroOrMore:
      return "*";
    case PartModifier::kOptional:
      return "?";
    case PartModifier::kOneOrMore:
      return "+";
    case PartModifier::kNone:
      break;
  }
  return "";
}

std::string escape_pattern_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (const char c : input) {
    // Comparing single bytes is enough for UTF-8, since the bytes of a multi-byte character are
    // never ASCII.
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

std::string escape_regexp_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  for (const char c : input) {
    // This set differs from the one for pattern strings: it has "." and "/" and the like, but no
    // ":".
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

std::string generate_segment_wildcard_regexp(const PatternOptions& options) {
  std::string result = "[^";
  // A delimiter of '/' gives "[^\/]+?"; without one the result is "[^]+?", which in JavaScript
  // syntax matches one or more of any character. add_part compares against this exact text, so a
  // change here also changes which groups count as segment wildcards.
  if (options.delimiter != '\0')
    result += escape_regexp_string(std::string_view(&options.delimiter, 1));
  result += "]+?";
  return result;
}

namespace {

// https://urlpattern.spec.whatwg.org/#pattern-parser
class PatternParser {
 public:
  // The parser keeps references to all three arguments, so they must outlive it. The wildcard
  // expression is built once because add_part needs it for each group.
  PatternParser(const std::vector<Token>& tokens, const PatternOptions& options,
                const EncodingCallback& encode)
      : tokens_(tokens),
        options_(options),
        encode_(encode),
        segment_wildcard_regexp_(generate_segment_wildcard_regexp(options)) {}

  std::expected<std::vector<Part>, Error> run();

 private:
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
  const Token* try_consume(TokenType type) {
    const Token& next = tokens_[index_];  // the list ends in kEnd, which is never passed
    if (next.type != type) return nullptr;
    ++index_;
    return &next;
  }
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
  const Token* try_consume_modifier() {
    // An asterisk has its own token type because it can be a wildcard or a modifier; position
    // decides. In "**" the first is consumed as the wildcard and the second as its modifier.
    if (const Token* token = try_consume(TokenType::kOtherModifier)) return token;
    return try_consume(TokenType::kAsterisk);
  }
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::kRegexp);
    // After a name an asterisk is left for the modifier step, so ":id*" is a repeated group and
    // not a name followed by a wildcard.
    if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::kAsterisk);
    return token;
  }
  // https://urlpattern.spec.whatwg.org/#consume-text
  std::string consume_text() {
    std::string result;
    while (true) {
      // Plain and escaped characters may alternate; the first token of another type ends the text,
      // which can be empty.
      const Token* token = try_consume(TokenType::kChar);
      if (token == nullptr) token = try_consume(TokenType::kEscapedChar);
      if (token == nullptr) break;
      result += token->value;
    }
    return result;
  }
  // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
  std::expected<void, Error> maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return {};
    // The whole run of literal text is encoded in one call, not character by character.
    auto encoded = encode_(pending_fixed_value_);
    if (!encoded) return std::unexpected(encoded.error());
    pending_fixed_value_.clear();
    parts_.push_back({.type = PartType::kFixedText, .value = std::move(*encoded)});
    return {};
  }
  std::expected<void, Error> add_part(std::string_view prefix, const Token* name_token,
                                      const Token* regexp_or_wildcard_token,
                                      std::string_view suffix, const Token* modifier_token);

  const std::vector<Token>& tokens_;
  const PatternOptions& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_regexp_;
  std::vector<Part> parts_;
  // Literal text not yet turned into a part; it must be flushed before another part is appended.
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
};

// https://urlpattern.spec.whatwg.org/#add-a-part
std::expected<void, Error> PatternParser::add_part(std::string_view prefix, const Token* name_token,
                                                   const Token* regexp_or_wildcard_token,
                                                   std::string_view suffix,
                                                   const Token* modifier_token) {
  PartModifier modifier = PartModifier::kNone;
  if (modifier_token != nullptr) {
    if (modifier_token->value == "?") {
      modifier = PartModifier::kOptional;
    } else if (modifier_token->value == "*") {
      modifier = PartModifier::kZeroOrMore;
    } else if (modifier_token->value == "+") {
      modifier = PartModifier::kOneOrMore;
    }
  }
  // Braces without a modifier around plain text have no effect, so "a{b}c" ends up as the single
  // fixed text "abc". The suffix is empty here, because with no name or expression in between the
  // prefix has taken all the text.
  if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
      modifier == PartModifier::kNone) {
    pending_fixed_value_ += prefix;
    return {};
  }
  if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return added;
  if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
    // An empty group such as "{}?" adds no part.
    if (prefix.empty()) return {};
    auto encoded = encode_(prefix);
    if (!encoded) return std::unexpected(encoded.error());
    parts_.push_back(
        {.type = PartType::kFixedText, .value = std::move(*encoded), .modifier = modifier});
    return {};
  }
  std::string regexp_value;
  if (regexp_or_wildcard_token == nullptr) {
    regexp_value = segment_wildcard_regexp_;
  } else if (regexp_or_wildcard_token->type == TokenType::kAsterisk) {
    regexp_value = kFullWildcardRegexp;
  } else {
    regexp_value = regexp_or_wildcard_token->value;
  }
  PartType type = PartType::kRegexp;
  // The comparison is by text, so a group that spells out a wildcard's expression becomes that
  // wildcard: with delimiter '/', "([^\/]+?)" is a segment wildcard. The value is cleared because
  // the type now says it all.
  if (regexp_value == segment_wildcard_regexp_) {
    type = PartType::kSegmentWildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcardRegexp) {
    type = PartType::kFullWildcard;
    regexp_value.clear();
  }
  std::string name;
  if (name_token != nullptr) {
    name = name_token->value;
  } else if (regexp_or_wildcard_token != nullptr) {
    name = std::to_string(next_numeric_name_++);
  }
  // https://urlpattern.spec.whatwg.org/#is-a-duplicate-name
  if (std::ranges::any_of(parts_, [&](const Part& part) { return part.name == name; })) {
    return std::unexpected(Error::kDuplicateName);
  }
  // Both ends are encoded before the part is appended, so a failure leaves no half-built part
  // behind.
  auto encoded_prefix = encode_(prefix);
  if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
  auto encoded_suffix = encode_(suffix);
  if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
  parts_.push_back({.type = type,
                    .value = std::move(regexp_value),
                    .modifier = modifier,
                    .name = std::move(name),
                    .prefix = std::move(*encoded_prefix),
                    .suffix = std::move(*encoded_suffix)});
  return {};
}

std::expected<std::vector<Part>, Error> PatternParser::run() {
  while (index_ < tokens_.size()) {
    // The character is taken ahead of time because it may turn out to be the prefix of a group
    // right after it.
    const Token* char_token = try_consume(TokenType::kChar);
    const Token* name_token = try_consume(TokenType::kName);
    const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
    if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
      std::string_view prefix;
      if (char_token != nullptr) prefix = char_token->value;
      // Only the configured prefix character joins the group. With prefix '/', "/:id" gives one
      // part with prefix "/", whereas "a:id" gives fixed text "a" and a part without a prefix.
      if (!prefix.empty() &&
          (options_.prefix == '\0' || prefix != std::string_view(&options_.prefix, 1))) {
        pending_fixed_value_ += prefix;
        prefix = {};
      }
      if (auto added = maybe_add_part_from_pending_fixed_value(); !added) {
        return std::unexpected(added.error());
      }
      const Token* modifier_token = try_consume_modifier();
      if (auto added = add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token);
          !added) {
        return std::unexpected(added.error());
      }
      continue;
    }
    // The character consumed above was no prefix, so it has to be kept as literal text here. An
    // escaped character never becomes a prefix: "\/:id" gives fixed text "/" and then the group.
    const Token* fixed_token = char_token;
    if (fixed_token == nullptr) fixed_token = try_consume(TokenType::kEscapedChar);
    if (fixed_token != nullptr) {
      pending_fixed_value_ += fixed_token->value;
      continue;
    }
    // Inside braces any text can be prefix or suffix: "{-:id.x}?" has prefix "-", name "id",
    // suffix ".x" and is optional. A second name or a nested brace leaves no kClose at the
    // expected place and is rejected.
    if (try_consume(TokenType::kOpen) != nullptr) {
      const std::string prefix = consume_text();
      name_token = try_consume(TokenType::kName);
      regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
      const std::string suffix = consume_text();
      if (try_consume(TokenType::kClose) == nullptr) return std::unexpected(Error::kInvalidPattern);
      const Token* modifier_token = try_consume_modifier();
      if (auto added =
              add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
          !added) {
        return std::unexpected(added.error());
      }
      continue;
    }
    // Trailing literal text is flushed here, as no later part would do it. Only the end token may
    // follow; a stray modifier, as in "a+", is an error.
    if (auto added = maybe_add_part_from_pending_fixed_value(); !added) {
      return std::unexpected(added.error());
    }
    if (try_consume(TokenType::kEnd) == nullptr) return std::unexpected(Error::kInvalidPattern);
  }
  // Moves the list out, so a parser is good for one run.
  return std::move(parts_);
}

bool starts_with_name_code_point(std::string_view text) {
  // Tells whether the text would be read as a continuation of a name written directly before it.
  // It decodes a full code point, since names are not limited to ASCII.
  if (text.empty()) return false;
  std::size_t length = 0;
  return is_valid_name_code_point(decode_code_point(text, 0, length), false);
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::expected<std::vector<Part>, Error> parse_pattern_string(std::string_view input,
                                                             const PatternOptions& options,
                                                             const EncodingCallback& encode) {
  // The token list lives in this function because the parser refers to it until run returns.
  auto tokens = tokenize(input, TokenizePolicy::kStrict);
  if (!tokens) return std::unexpected(tokens.error());
  return PatternParser(*tokens, options, encode).run();
}

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  const std::string_view prefix_code_point =
      options.prefix == '\0' ? std::string_view() : std::string_view(&options.prefix, 1);
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += '{';
      result += escape_pattern_string(part.value);
      result += '}';
      result += modifier_to_string(part.modifier);
      continue;
    }
    // add_part gives unnamed groups numeric names, so a leading digit marks a name that must not
    // be written out.
    const bool custom_name = !is_ascii_digit(part.name[0]);
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != prefix_code_point);
    // A bare name would absorb what follows it. ":id" before fixed text "x" must be written
    // "{:id}x", as ":idx" is another name; before an unnamed group, ":id(b)" would make "(b)" the
    // expression of id.
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == PartModifier::kNone && next != nullptr && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::kFixedText) {
        needs_grouping = starts_with_name_code_point(next->value);
      } else {
        needs_grouping = is_ascii_digit(next->name[0]);
      }
    }
    // Fixed text "/" followed by a group without a prefix is written "/{:id}"; without the braces
    // the slash would become the group's prefix.
    if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
        previous->type == PartType::kFixedText && !previous->value.empty() &&
        options.prefix != '\0' && previous->value.back() == options.prefix) {
      needs_grouping = true;
    }
    if (needs_grouping) result += '{';
    result += escape_pattern_string(part.prefix);
    if (custom_name) {
      result += ':';
      result += part.name;
    }
    if (part.type == PartType::kRegexp) {
      result += '(';
      result += part.value;
      result += ')';
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      // An unnamed segment wildcard has no shorthand, so its expression is written out; add_part
      // turns it back into the same type.
      result += '(';
      result += generate_segment_wildcard_regexp(options);
      result += ')';
    } else if (part.type == PartType::kFullWildcard) {
      // A bare asterisk is used only where it cannot be taken as a modifier of the name or group
      // before it. Otherwise the full expression goes in parentheses.
      if (!custom_name &&
          (previous == nullptr || previous->type == PartType::kFixedText ||
           previous->modifier != PartModifier::kNone || needs_grouping || !part.prefix.empty())) {
        result += '*';
      } else {
        result += '(';
        result += kFullWildcardRegexp;
        result += ')';
      }
    }
    // The backslash ends the name: suffix "x" after ":id" is written "{:id\x}", since "{:idx}"
    // would be a longer name with no suffix.
    if (part.type == PartType::kSegmentWildcard && custom_name &&
        starts_with_name_code_point(part.suffix)) {
      result += '\\';
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += '}';
    // Placed after the closing brace, so that it applies to the prefix and suffix as well.
    result += modifier_to_string(part.modifier);
  }
  return result;
}

}  // namespace vellico::web::urlpattern
