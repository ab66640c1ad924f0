/*
 * Checks the lookup from a status code to its reason phrase and the combined "code phrase" text
 * built for display. A code without a phrase gives an empty string from the lookup but a fixed
 * placeholder in the combined text.
 */
#include "web/http_status/http_status.h"

#include <gtest/gtest.h>

namespace vellico::web::http_status {
namespace {

TEST(HttpStatus, RegistryPhrasesWithTheThreeOlderWordings) {
  // The older wordings are 203 without its hyphen, 413 (now "Content Too Large") and 422 (now
  // "Unprocessable Content").
  const std::pair<std::uint16_t, std::string_view> cases[] = {
      {100, "Continue"},
      {103, "Early Hints"},
      {200, "OK"},
      {203, "Non Authoritative Information"},
      {226, "IM Used"},
      {308, "Permanent Redirect"},
      {404, "Not Found"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {416, "Range Not Satisfiable"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {425, "Too Early"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [code, phrase] : cases) EXPECT_EQ(reason_phrase(code), phrase) << code;
}

TEST(HttpStatus, UnassignedAndUnusedCodesHaveNoPhrase) {
  // The values cover both ends outside 100 to 599 and gaps between assigned codes.
  for (const int code : {0, 99, 104, 209, 306, 418, 420, 430, 509, 599, 600, 999}) {
    EXPECT_EQ(reason_phrase(static_cast<std::uint16_t>(code)), "") << code;
  }
}

TEST(HttpStatus, CodeAndReason) {
  EXPECT_EQ(code_and_reason(404), "404 Not Found");
  EXPECT_EQ(code_and_reason(500), "500 Internal Server Error");
  EXPECT_EQ(code_and_reason(599), "599 <unknown status code>");
  EXPECT_EQ(code_and_reason(418), "418 <unknown status code>");
}

}  // namespace
}  // namespace vellico::web::http_status
