// ZIP archives unpacked into a folder: whatever the archive holds, nothing may appear beside
// the folder, and nothing inside it may be a symbolic link.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "update/archive.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder for the whole run, removed at exit.
struct Root {
  Root() {
    std::string templ = (fs::temp_directory_path() / "vellico-zip-fuzz-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    path = templ;
  }
  ~Root() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Root scratch;
  const fs::path& root = scratch.path;
  const fs::path folder = root / "update";
  fs::create_directory(folder);
  (void)vellico::update::extract_zip({data, size}, folder);
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path() != folder) std::abort();
  }
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink()) std::abort();
  }
  fs::remove_all(folder);
  return 0;
}
