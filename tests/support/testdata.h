// Access to the public conformance data that lives beside the checkout.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace vellico::testing {

// VELLICO_TESTDATA_DIR / `relative`. Fails the calling test (ADD_FAILURE) when the file is
// missing, so a misplaced suite can never pass by running no cases.
std::filesystem::path testdata_path(const std::string& relative);

// The file's bytes; empty (and the test failed) when it cannot be read.
std::string read_testdata(const std::string& relative);

// The file parsed as JSON. `strip_line_comments` drops lines that begin with "//" first.
nlohmann::json read_testdata_json(const std::string& relative, bool strip_line_comments = false);

}  // namespace vellico::testing
