// A stand-in installer for the update tests: an ELF executable that records that it ran and the
// arguments it got, one per line, in the file VELLICO_FAKE_INSTALLER_RECORD names.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* record = std::getenv("VELLICO_FAKE_INSTALLER_RECORD");
  if (record == nullptr) return 1;
  std::FILE* out = std::fopen(record, "w");
  if (out == nullptr) return 1;
  std::fputs("ran\n", out);
  for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  return std::fclose(out) == 0 ? 0 : 1;
}
