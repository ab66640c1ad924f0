// The Win32 readers of system facts, the opener's failures and the installer start, under wine.
#include "platform/win32/system_facts_win32.h"

#include <gtest/gtest.h>

#include <array>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/opener.h"
#include "platform/win32/installer_launch_win32.h"
#include "platform/win32/wide.h"
#include "platform/windows/ui_languages.h"
#include "tests/windows/win32_test_support.h"

namespace vellico::platform::win32 {
namespace {

namespace fs = std::filesystem;
using windows::KnownFolder;

// Either outcome is accepted for a folder, since a system may not define all of them. What is
// ruled out is a relative path, a path to something that is not a directory, or a failure whose
// error tests as false.
TEST(KnownFolderPath, EachIsAnAbsoluteFolderOrAnError) {
  constexpr std::array kFolders = {
      KnownFolder::kMusic,     KnownFolder::kLocalAppData, KnownFolder::kRoamingAppData,
      KnownFolder::kDocuments, KnownFolder::kDownloads,    KnownFolder::kPictures,
      KnownFolder::kPublic,    KnownFolder::kVideos,       KnownFolder::kDesktop,
      KnownFolder::kProfile,   KnownFolder::kTemplates,
  };
  for (const auto folder : kFolders) {
    // Puts the enum value into any failure message, because the loop runs the same checks for
    // eleven folders.
    SCOPED_TRACE(static_cast<int>(folder));
    auto path = known_folder_path(folder);
    if (!path) {
      EXPECT_TRUE(path.error()) << "a failure carries its code";
      continue;
    }
    EXPECT_TRUE(path->is_absolute()) << path->string();
    EXPECT_TRUE(fs::is_directory(*path)) << path->string();
  }
}

TEST(KnownFolderPath, NamesTheFoldersTheEnvironmentNames) {
  const std::array<std::pair<KnownFolder, const wchar_t*>, 3> cases = {{
      {KnownFolder::kLocalAppData, L"LOCALAPPDATA"},
      {KnownFolder::kRoamingAppData, L"APPDATA"},
      {KnownFolder::kProfile, L"USERPROFILE"},
  }};
  for (const auto& [folder, variable] : cases) {
    wchar_t value[MAX_PATH + 1];
    // On success the length leaves out the terminating NUL, so the string built below from value
    // and length holds just the text. Zero means unset or empty and ends the test.
    const DWORD length = GetEnvironmentVariableW(variable, value, MAX_PATH + 1);
    ASSERT_GT(length, 0u) << narrow(variable);
    auto path = known_folder_path(folder);
    ASSERT_TRUE(path.has_value()) << narrow(variable);
    // fs::equivalent asks whether both paths lead to the same directory on disk, so a difference
    // in case or spelling does not matter.
    EXPECT_TRUE(fs::equivalent(*path, fs::path(std::wstring(value, length)))) << narrow(variable);
  }
}

class InternetSettingsTest : public ::testing::Test {
 protected:
  // An ASSERT in a void helper returns from the helper alone: a failed write marks the test as
  // failed, but the test body carries on.
  void set_dword(const wchar_t* name, DWORD value) {
    ASSERT_EQ(RegSetValueExW(key_.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value),
              ERROR_SUCCESS);
  }
  // The byte count includes the terminating NUL, as the registry expects for string types: "1" is
  // stored as (1 + 1) * 2 = 4 bytes. The copy into a std::wstring supplies that NUL, which a
  // string_view does not promise.
  void set_string(const wchar_t* name, std::wstring_view value, DWORD type = REG_SZ) {
    const std::wstring text(value);
    ASSERT_EQ(RegSetValueExW(key_.get(), name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

  testing::ScratchRegistryKey key_;
};

TEST_F(InternetSettingsTest, ReadsTheThreeValues) {
  set_dword(L"ProxyEnable", 1);
  set_string(L"ProxyServer", L"http=proxy.lan:3128;https=proxy.lan:3129");
  set_string(L"ProxyOverride", L"<local>;*.example.com;\u00e9t\u00e9.lan");
  const auto settings = read_internet_settings(key_.path());
  EXPECT_EQ(settings.proxy_enable, 1u);
  EXPECT_EQ(settings.proxy_server, "http=proxy.lan:3128;https=proxy.lan:3129");
  // The registry holds UTF-16 and the settings come back as UTF-8: U+00E9 turns into the two bytes
  // C3 A9.
  EXPECT_EQ(settings.proxy_override, "<local>;*.example.com;\xC3\xA9t\xC3\xA9.lan");
}

TEST_F(InternetSettingsTest, AbsentOrMistypedValuesAreAbsent) {
  // ProxyEnable written as text, as some tools do: not a DWORD, so absent.
  set_string(L"ProxyEnable", L"1");
  // The opposite mismatch: a number where text is expected.
  set_dword(L"ProxyServer", 3128);
  const auto settings = read_internet_settings(key_.path());
  EXPECT_EQ(settings, windows::InternetSettings{});

  // A key that does not exist gives the same result as a key without usable values, not an error.
  EXPECT_EQ(read_internet_settings(key_.path() + L"\\missing"), windows::InternetSettings{});
}

TEST_F(InternetSettingsTest, ExpandsAnExpandableString) {
  // Has to be set before the read, since the expansion looks the name up in this process's
  // environment.
  SetEnvironmentVariableW(L"VELLICO_TEST_PROXY_HOST", L"proxy.lan");
  set_string(L"ProxyServer", L"%VELLICO_TEST_PROXY_HOST%:8080", REG_EXPAND_SZ);
  set_string(L"ProxyOverride", L"");
  const auto settings = read_internet_settings(key_.path());
  EXPECT_EQ(settings.proxy_server, "proxy.lan:8080");
  EXPECT_EQ(settings.proxy_override, "");
  // A null value removes the variable, so later tests in this process do not see it.
  SetEnvironmentVariableW(L"VELLICO_TEST_PROXY_HOST", nullptr);
}

TEST(PreferredUiLanguages, TheSystemBufferSplitsIntoLanguageNames) {
  const std::u16string buffer = preferred_ui_languages_buffer();
  ASSERT_FALSE(buffer.empty());
  // The list ends with an empty name: two NULs.
  ASSERT_GE(buffer.size(), 2u);
  // Each name ends with a NUL and the list with one more, so a single language reads "en-US\0\0".
  EXPECT_EQ(buffer.substr(buffer.size() - 2), std::u16string(2, u'\0'));
  const auto names = windows::split_ui_language_buffer(buffer);
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    EXPECT_FALSE(name.empty());
    for (const char c : name) {
      // Letters, digits and hyphens are what a name such as en-US is made of. The cast is needed
      // because isalnum is undefined for a negative char.
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-') << name;
    }
  }
  // Run again with a locale in the environment: wine takes the UI language from it.
  wchar_t expected[16];
  if (GetEnvironmentVariableW(L"VELLICO_TEST_FIRST_UI_LANGUAGE", expected, 16) > 0) {
    EXPECT_EQ(names.front(), narrow(expected));
  }
}

TEST(SystemOpener, AMissingFileGivesTheSystemsText) {
  const testing::ScratchDir scratch;
  const fs::path missing = scratch.path() / "no folder" / "missing.txt";
  auto opener = make_system_opener();
  auto opened = opener->open_path(missing, std::nullopt);
  ASSERT_FALSE(opened.has_value());
  // Path not found (3): the folder is missing too.
  EXPECT_EQ(opened.error(), system_message(ERROR_PATH_NOT_FOUND) + " (os error 3)");

  // Here the folder exists and just no.exe is missing, so the error is 2 (file not found) rather
  // than 3.
  auto with_program =
      opener->open_url("https://example.com/", scratch.path().string() + "\\no.exe");
  ASSERT_FALSE(with_program.has_value());
  EXPECT_EQ(with_program.error(), system_message(ERROR_FILE_NOT_FOUND) + " (os error 2)");
}

// The program gets the target as its one argument, however the target is written.
TEST(SystemOpener, AProgramGetsTheTargetAsItsOneArgument) {
  wchar_t self[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  ASSERT_GT(length, 0u);
  // The probe is looked up beside the test executable, so both have to be built into the same
  // directory.
  const fs::path probe =
      fs::path(std::wstring(self, length)).parent_path() / "win32_argv_probe.exe";
  ASSERT_TRUE(fs::exists(probe)) << probe.string();

  const testing::ScratchDir scratch;
  // Each target strains the quoting differently: embedded quotes with spaces and something that
  // looks like an option, a trailing backslash that could escape a closing quote, and non-ASCII
  // text.
  const std::array<std::string, 3> targets = {
      "https://example.com/a b?q=\"x\" --flag",
      "C:\\My Files\\trailing\\",
      "https://example.com/\xC3\xA9t\xC3\xA9",
  };
  auto opener = make_system_opener();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(targets[i]);
    const fs::path out = scratch.path() / ("args" + std::to_string(i));
    // The probe learns its output path from the environment, so this comes before the open. A
    // separate file for each target keeps one result from passing for the next.
    ASSERT_TRUE(SetEnvironmentVariableW(L"VELLICO_ARGV_OUT", out.c_str()));
    auto opened = opener->open_url(targets[i], narrow(probe.native()));
    ASSERT_TRUE(opened.has_value()) << opened.error();
    // The program may still be running when open_url returns, so the file is polled for up to 100
    // * 100 ms, about ten seconds.
    for (int poll = 0; poll < 100 && !fs::exists(out); ++poll) Sleep(100);
    std::ifstream written(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(written)), {});
    EXPECT_EQ(text, targets[i] + "\n");
  }
  SetEnvironmentVariableW(L"VELLICO_ARGV_OUT", nullptr);
}

TEST(SystemOpener, RevealNamesAPathWithoutAnItemIdList) {
  const testing::ScratchDir scratch;
  // Neither the folder nor the item in it exists, and the message names the folder.
  const fs::path gone = scratch.path() / "gone";
  auto revealed = make_system_opener()->reveal({{.folder = gone, .items = {gone / "x.txt"}}});
  ASSERT_FALSE(revealed.has_value());
  EXPECT_EQ(revealed.error(),
            "Failed to convert path '" + narrow(gone.native()) + "' to ITEMIDLIST");
  // An empty list leaves nothing to reveal and counts as success.
  EXPECT_TRUE(make_system_opener()->reveal({}).has_value());
}

TEST(Systemroot, IsReadAsUtf8AndAbsentWhenUnsetOrNotText) {
  wchar_t saved[MAX_PATH + 1];
  // The cases below overwrite a variable that other code in this process may need, so the old
  // value is kept and put back at the end, or the variable is unset if it had none.
  const DWORD saved_length = GetEnvironmentVariableW(L"SYSTEMROOT", saved, MAX_PATH + 1);
  struct Case {
    const wchar_t* value;  // null: unset
    std::optional<std::string> expected;
  };
  // An unpaired surrogate has no UTF-8 form, so that case must come out as absent rather than as a
  // mangled path.
  const std::array<Case, 4> cases = {{
      {L"C:\\Windows", "C:\\Windows"},
      {L"D:\\\u00e9t\u00e9", "D:\\\xC3\xA9t\xC3\xA9"},
      {L"C:\\\xD800x", std::nullopt},  // an unpaired surrogate
      {nullptr, std::nullopt},
  }};
  for (const auto& c : cases) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"SYSTEMROOT", c.value));
    EXPECT_EQ(systemroot(), c.expected);
  }
  SetEnvironmentVariableW(L"SYSTEMROOT", saved_length > 0 ? saved : nullptr);
}

TEST(StartInstaller, AMissingProgramGivesTheSystemsText) {
  const testing::ScratchDir scratch;
  const windows::InstallerCommand command{
      .program = narrow((scratch.path() / "installer.exe").native()), .args = {"/P", "/UPDATE"}};
  auto started = start_installer(command);
  ASSERT_FALSE(started.has_value());
  // Unlike the opener's message, this is the bare system text with no "(os error 2)" after it.
  EXPECT_EQ(started.error(), system_message(ERROR_FILE_NOT_FOUND));
}

TEST(StartInstaller, StartsAProgramWithItsArguments) {
  const testing::ScratchDir scratch;
  const fs::path marker = scratch.path() / "started";
  wchar_t system[MAX_PATH + 1];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH + 1);
  ASSERT_GT(length, 0u);
  // The redirection in the last argument creates the marker file, so its appearance shows both
  // that the program ran and that its arguments arrived.
  const windows::InstallerCommand command{
      .program = narrow(std::wstring(system, length)) + "\\cmd.exe",
      .args = {"/c", "echo", "x>\"" + narrow(marker.native()) + "\""}};
  ASSERT_TRUE(start_installer(command).has_value());
  // The program runs on its own; give it a moment to write.
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) Sleep(100);
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace vellico::platform::win32
