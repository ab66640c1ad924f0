// Glob matching: the labels and URL scopes the access rules use, classes, escapes, and inputs
// that would make a recursive matcher blow up.
#include "web/glob/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace vellico::web::glob {
namespace {

TEST(Glob, Table) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      // A pattern without wildcards is the literal label, case-sensitively and whole.
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"", "", true},
      // "*" runs over anything, "/" and ":" included.
      {"*", "", true},
      {"*", "anything/at:all", true},
      {"https://*", "https://example.com/a/b?c#d", true},
      {"https://*", "http://example.com/", false},
      {"http://*", "https://example.com/", false},
      {"mailto:*", "mailto:someone@example.com", true},
      {"tel:*", "tel:+1-555-0100", true},
      {"tel:*", "TEL:+1", false},
      {"win-*", "win-", true},
      {"*a*b*c", "xaybzc", true},
      {"*a*b*c", "xaybzcd", false},
      {"a**b", "ab", true},
      // "?" is one character: one code point of UTF-8.
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c",
       "a\xC3\xA9"
       "c",
       true},
      {"??", "\xF0\x9F\x98\x80", false},
      // Classes: members, ranges, negation with "!" or "^", "]" first, escapes.
      {"[abc]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      {"[a\\]]", "]", true},
      {"[0-9][0-9]", "42", true},
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
      {"[a", "[a", true},  // no closing "]": a literal "["
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"\\?x", "?x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
  }
}

TEST(Glob, ManyStarsOnLongInputStayLinear) {
  const std::string text(20000, 'a');
  EXPECT_FALSE(matches("*a*a*a*a*a*a*a*a*a*a*b", text));
  EXPECT_TRUE(matches("*a*a*a*a*a*a*a*a*a*a", text));
  EXPECT_FALSE(matches(std::string(5000, '?') + "?", std::string(5000, 'x').substr(1)));
}

}  // namespace
}  // namespace vellico::web::glob
