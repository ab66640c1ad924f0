// Regular expression generation and matching with PCRE2 (8-bit, UTF mode).
// URLPattern Standard: https://urlpattern.spec.whatwg.org/#compile-a-component
//
// The standard compiles each component with ECMAScript's RegExp and the "v" (and "i") flags.
// PCRE2 is set up to read that dialect as closely as it can: UTF mode without UCP (ECMAScript's
// \d, \w and \b are ASCII-only), "$" only at the very end, \u escapes, unset back-references
// matching the empty string, and every Unicode line terminator ending "." (ECMAScript's
// terminators are LF, CR, U+2028 and U+2029; PCRE2's "any" newline adds VT, FF and U+0085, none
// of which survives URL canonicalization).
#include "web/urlpattern/component.h"

#include <algorithm>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace vellico::web::urlpattern {

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
RegexpAndNames generate_regexp_and_name_list(const std::vector<Part>& parts,
                                             const PatternOptions& options) {
  RegexpAndNames result{.regexp = "^"};
  for (const Part& part : parts) {
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        result.regexp += escape_regexp_string(part.value);
      } else {
        result.regexp += "(?:";
        result.regexp += escape_regexp_string(part.value);
        result.regexp += ')';
        result.regexp += modifier_to_string(part.modifier);
      }
      continue;
    }
    result.names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::kSegmentWildcard) {
      regexp_value = generate_segment_wildcard_regexp(options);
    } else if (part.type == PartType::kFullWildcard) {
      regexp_value = kFullWildcardRegexp;
    }
    const bool single =
        part.modifier == PartModifier::kNone || part.modifier == PartModifier::kOptional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        result.regexp += '(' + regexp_value + ')';
        result.regexp += modifier_to_string(part.modifier);
      } else {
        result.regexp += "((?:" + regexp_value + ')';
        result.regexp += modifier_to_string(part.modifier);
        result.regexp += ')';
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (single) {
      result.regexp += "(?:" + prefix + '(' + regexp_value + ')' + suffix + ')';
      result.regexp += modifier_to_string(part.modifier);
      continue;
    }
    result.regexp += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
                     "(?:" + regexp_value + "))*)" + suffix + ')';
    if (part.modifier == PartModifier::kZeroOrMore) result.regexp += '?';
  }
  result.regexp += '$';
  return result;
}

struct Component::Code {
  pcre2_code* code = nullptr;
  std::uint32_t capture_count = 0;
  ~Code() { pcre2_code_free(code); }
};

namespace {

// OPTIMIZATION: JIT compilation. Measured with bench/urlpattern_bench.cc: a hostname matched
// against "10.*.*.*" takes about 100 ns instead of 400 ns; compiling the five fetch-scope
// patterns takes about 250 us instead of 65 us, paid once at start-up.
constexpr bool kUseJit = true;

// A match context with the limits; shared read-only by every thread, as PCRE2 allows.
pcre2_match_context* match_context() {
  static pcre2_match_context* const context = [] {
    pcre2_match_context* created = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(created, kMatchLimit);
    pcre2_set_depth_limit(created, kDepthLimit);
    return created;
  }();
  return context;
}

// Match data reused by every match on this thread, so matching does not allocate. It grows
// to the largest number of groups seen.
pcre2_match_data* thread_match_data(std::uint32_t pairs) {
  struct Holder {
    pcre2_match_data* data = nullptr;
    std::uint32_t pairs = 0;
    ~Holder() { pcre2_match_data_free(data); }
  };
  thread_local Holder holder;
  if (holder.data == nullptr || holder.pairs < pairs) {
    pcre2_match_data_free(holder.data);
    holder.pairs = std::max<std::uint32_t>(pairs, 8);
    holder.data = pcre2_match_data_create(holder.pairs, nullptr);
  }
  return holder.data;
}

// Runs the code on `input`: >= 0 a match, PCRE2_ERROR_NOMATCH none, anything else an error.
int run_match(const pcre2_code* code, std::string_view input, pcre2_match_data* data) {
  return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(input.data()), input.size(), 0,
                     PCRE2_NO_UTF_CHECK, data, match_context());
}

// PCRE2 accepts constructs that ECMAScript's RegExp with the "v" flag rejects; a regexp
// part using them must fail to compile, as it does in a browser. Rejected here: escapes of
// letters ECMAScript does not define (\H, \Q, \K, \A, \z, \R, ...), groups "(?" other than
// "(?:", lookaround, named groups and modifier groups ("(?i:"), and possessive quantifiers.
bool is_ecmascript_regexp_syntax(std::string_view regexp) {
  constexpr std::string_view kLetterEscapes = "dDwWsSbBfnrtvcxupPkq";
  int class_depth = 0;  // the "v" flag nests classes
  for (std::size_t i = 0; i < regexp.size(); ++i) {
    const char c = regexp[i];
    if (c == '[') ++class_depth;
    if (c == ']' && class_depth > 0) --class_depth;
    if (c == '\\') {
      if (i + 1 >= regexp.size()) return false;
      const char next = regexp[i + 1];
      const bool letter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
      if (letter && kLetterEscapes.find(next) == std::string_view::npos) return false;
      ++i;
      continue;
    }
    if (class_depth > 0) continue;
    if (c == '(' && i + 1 < regexp.size() && regexp[i + 1] == '?') {
      const std::string_view rest = regexp.substr(i + 2);
      if (rest.starts_with(':') || rest.starts_with('=') || rest.starts_with('!') ||
          rest.starts_with("<=") || rest.starts_with("<!")) {
        continue;
      }
      if (rest.starts_with('<')) continue;  // a named group
      std::size_t k = 0;
      while (k < rest.size() && std::string_view("ims-").find(rest[k]) != std::string_view::npos)
        ++k;
      if (k > 0 && k < rest.size() && rest[k] == ':') continue;
      return false;
    }
    if ((c == '*' || c == '+' || c == '?' || c == '}') && i + 1 < regexp.size() &&
        regexp[i + 1] == '+') {
      return false;
    }
  }
  return true;
}

// Whether `input` holds a code point at which "." stops (see the file comment).
bool has_line_terminator(std::string_view input) {
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C) return true;
    if (c == 0xC2 && i + 1 < input.size() && static_cast<unsigned char>(input[i + 1]) == 0x85)
      return true;
    if (c == 0xE2 && i + 2 < input.size() && static_cast<unsigned char>(input[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(input[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(input[i + 2]) == 0xA9))
      return true;
  }
  return false;
}

}  // namespace

std::expected<Component, Error> Component::compile(std::string_view input,
                                                   const EncodingCallback& encode,
                                                   const PatternOptions& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::unexpected(parts.error());
  return compile_parts(*parts, options);
}

std::expected<Component, Error> Component::compile_parts(const std::vector<Part>& parts,
                                                         const PatternOptions& options) {
  Component component;
  auto [regexp, names] = generate_regexp_and_name_list(parts, options);
  component.regexp_source_ = std::move(regexp);
  component.names_ = std::move(names);

  for (const Part& part : parts) {
    if (part.type == PartType::kRegexp && !is_ecmascript_regexp_syntax(part.value)) {
      return std::unexpected(Error::kInvalidRegexp);
    }
    if (part.type == PartType::kFixedText) continue;
    component.empty_is_undefined_.push_back(part.modifier == PartModifier::kOptional &&
                                            part.prefix.empty() && part.suffix.empty());
  }
  // ALLOW_EMPTY_CLASS: the segment wildcard of a component without a delimiter is "[^]+?",
  // which ECMAScript reads as "one or more of anything".
  std::uint32_t flags = PCRE2_UTF | PCRE2_NO_UTF_CHECK | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX |
                        PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C |
                        PCRE2_ALLOW_EMPTY_CLASS;
  if (options.ignore_case) flags |= PCRE2_CASELESS;
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
  pcre2_set_compile_extra_options(context, PCRE2_EXTRA_ALT_BSUX);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(component.regexp_source_.data()),
                    component.regexp_source_.size(), flags, &error_code, &error_offset, context);
  pcre2_compile_context_free(context);
  if (code == nullptr) return std::unexpected(Error::kInvalidRegexp);
  auto holder = std::make_shared<Code>();
  holder->code = code;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &holder->capture_count);
  // JIT is an optimization only: when it is unavailable the interpreter runs.
  if (kUseJit) (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  component.code_ = std::move(holder);

  component.pattern_string_ = generate_pattern_string(parts, options);
  component.has_regexp_groups_ =
      std::ranges::any_of(parts, [](const Part& part) { return part.type == PartType::kRegexp; });

  if (!options.ignore_case && std::ranges::all_of(parts, [](const Part& part) {
        return part.type == PartType::kFixedText && part.modifier == PartModifier::kNone;
      })) {
    component.shape_ = Shape::kFixed;
    for (const Part& part : parts) component.fixed_text_ += part.value;
  } else if (parts.size() == 1 && parts[0].type == PartType::kFullWildcard &&
             parts[0].modifier == PartModifier::kNone && parts[0].prefix.empty() &&
             parts[0].suffix.empty()) {
    component.shape_ = Shape::kAnything;
  }
  return component;
}

std::expected<bool, Error> Component::test(std::string_view input) const {
  if (shape_ == Shape::kFixed) return input == fixed_text_;
  if (shape_ == Shape::kAnything && !has_line_terminator(input)) return true;
  return test_regexp_for_testing(input);
}

std::expected<bool, Error> Component::test_regexp_for_testing(std::string_view input) const {
  if (!code_) return false;  // a default-constructed Component matches nothing
  const int rc = run_match(code_->code, input, thread_match_data(1));
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  return std::unexpected(Error::kMatchLimit);
}

std::expected<std::optional<Groups>, Error> Component::exec(std::string_view input) const {
  Groups groups;
  if (!code_) return std::nullopt;
  if (shape_ == Shape::kFixed) {
    if (input != fixed_text_) return std::nullopt;
    return groups;
  }
  if (shape_ == Shape::kAnything && !has_line_terminator(input)) {
    groups.emplace_back(names_[0], std::string(input));
    return groups;
  }
  pcre2_match_data* data = thread_match_data(code_->capture_count + 1);
  const int rc = run_match(code_->code, input, data);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) return std::unexpected(Error::kMatchLimit);
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  // https://urlpattern.spec.whatwg.org/#create-a-component-match-result: group i of the
  // expression is the i-th name. Inner groups of a regexp part must be non-capturing (the
  // tokenizer requires "(?"), but a named group "(?<x>" captures and shifts the numbering, in
  // ECMAScript as here.
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (i + 1 > code_->capture_count) break;
    const PCRE2_SIZE begin = ovector[2 * (i + 1)];
    const PCRE2_SIZE end = ovector[2 * (i + 1) + 1];
    // ECMAScript rejects an iteration of a quantified group that matches the empty string, so
    // an optional group that could only match empty did not participate ("(.*)?" at the end
    // of the input is undefined there, "" in PCRE2). No other match changes: the rejected
    // iteration consumed nothing.
    if (begin == PCRE2_UNSET || (begin == end && empty_is_undefined_[i])) {
      groups.emplace_back(names_[i], std::nullopt);
    } else {
      groups.emplace_back(names_[i], std::string(input.substr(begin, end - begin)));
    }
  }
  return groups;
}

}  // namespace vellico::web::urlpattern
