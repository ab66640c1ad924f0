// Writes the arguments it was started with, as the system splits its command line, one per line
// in UTF-8, to the file VELLICO_ARGV_OUT names. The opener's tests start it as "the program".
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <fstream>
#include <string>

#include "platform/win32/wide.h"

int main() {
  wchar_t out[MAX_PATH + 1];
  const DWORD length = GetEnvironmentVariableW(L"VELLICO_ARGV_OUT", out, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return 1;
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return 1;
  std::string text;
  for (int i = 1; i < count; ++i) text += vellico::platform::win32::narrow(args[i]) + "\n";
  LocalFree(args);
  // Written under another name first, so the test never reads half a file.
  const std::wstring partial = std::wstring(out, length) + L".partial";
  std::ofstream(partial.c_str(), std::ios::binary) << text;
  return MoveFileW(partial.c_str(), out) ? 0 : 1;
}
