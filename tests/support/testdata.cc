/*
 * Finds test files below VELLICO_TESTDATA_DIR and returns them as paths, bytes or JSON, each
 * function building on the one before and reporting problems as test failures without stopping the
 * caller.
 */
#include "tests/support/testdata.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vellico::testing {

std::filesystem::path testdata_path(const std::string& relative) {
  std::filesystem::path path = std::filesystem::path(VELLICO_TESTDATA_DIR) / relative;
  if (!std::filesystem::exists(path)) {
    ADD_FAILURE() << "test data not found: " << path
                  << " (set VELLICO_TESTDATA_DIR when configuring)";
  }
  return path;
}

std::string read_testdata(const std::string& relative) {
  std::ifstream in(testdata_path(relative), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read test data " << relative;
    return {};
  }
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

nlohmann::json read_testdata_json(const std::string& relative, bool strip_line_comments) {
  std::string text = read_testdata(relative);
  if (strip_line_comments) {
    std::istringstream lines(text);
    std::string line, kept;
    while (std::getline(lines, line)) {
      // Only a "//" in the first column counts; indented comments stay, and so do URLs inside
      // strings.
      if (line.starts_with("//")) continue;
      kept += line;
      kept += '\n';
    }
    text = std::move(kept);
  }
  // Without exceptions, bad input gives a discarded value, which is also what the caller receives
  // after the failure.
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) ADD_FAILURE() << "test data is not JSON: " << relative;
  return json;
}

}  // namespace vellico::testing
