// Shell-style glob matching, for window and webview labels in access grants and for the
// opener's URL scope.
//
//   glob::matches("main", "main")             -> true (no wildcards: the literal label only)
//   glob::matches("https://*", "https://a/b")  -> true ("*" crosses "/" and ":")
//
// Syntax: "*" matches any run of characters (none included), "?" exactly one character,
// "[...]" one character of a class, with ranges ("a-z") and negation ("[!...]" or "[^...]");
// "]" right after the opening "[" (or "[!") is a member; "\" makes the next character literal.
// A "[" without its closing "]" is a literal "[". Matching is case-sensitive, covers the whole
// text, and works on code points of UTF-8 (ill-formed bytes count one character each).
#pragma once

#include <string_view>

namespace vellico::web::glob {

// Runs in O(pattern × text) time and constant space: no recursion, whatever the input.
[[nodiscard]] bool matches(std::string_view pattern, std::string_view text);

}  // namespace vellico::web::glob
