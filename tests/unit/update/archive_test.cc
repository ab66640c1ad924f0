// The update folder, the bare installer file, and ZIP archives unpacked into the folder,
// including archives whose entries try to land outside it.
#include "update/archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <set>

#include "tests/unit/update/minisign_cli.h"

namespace vellico::update {
namespace {

namespace fs = std::filesystem;

// For a symbolic link, content is the path it points to.
struct Entry {
  std::string name;
  std::string content;
  bool symlink = false;
};

// Builds a ZIP archive with libzip, entry names stored exactly as given.
std::vector<std::uint8_t> make_zip(const fs::path& scratch, const std::vector<Entry>& entries) {
  const fs::path file = scratch / "archive.zip";
  int error = 0;
  // ZIP_TRUNCATE starts from an empty archive even if the file exists, so no older entry can slip
  // in.
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& e : entries) {
    // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so the
    // entries must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0) << e.name << ": " << zip_strerror(archive);
    if (e.symlink) {
      // Octal Unix mode: 0120000 marks a symbolic link and 0777 is its permissions. ZIP keeps the
      // Unix mode in the upper 16 bits of the external attributes, hence the shift.
      constexpr zip_uint32_t kSymlinkMode = 0120777;
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       kSymlinkMode << 16);
    }
  }
  EXPECT_EQ(zip_close(archive), 0);
  const std::string bytes = testing::read_file(file);
  // The file is removed once read, because a later check walks the whole test root and accepts
  // nothing but directories.
  fs::remove(file);
  return {bytes.begin(), bytes.end()};
}

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    names.insert(fs::relative(e.path(), dir).generic_string());
  }
  return names;
}

// Update folders are created in temp_ and archives are built in scratch_. Both sit under one root,
// so a test can search root_ for anything written in the wrong place.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::make_temp_dir("vellico-archive");
    temp_ = root_ / "temp";
    scratch_ = root_ / "scratch";
    fs::create_directories(temp_);
    fs::create_directories(scratch_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, temp_, scratch_;
};

TEST_F(ArchiveTest, UpdateFolderIsFreshAndNamedForTheUpdate) {
  // Identical arguments must still give two folders; the six-character ending tells them apart.
  auto a = create_update_folder(temp_, "Vellico", "0.3.0");
  auto b = create_update_folder(temp_, "Vellico", "0.3.0");
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);
  for (const auto& folder : {*a, *b}) {
    EXPECT_EQ(folder.parent_path(), temp_);
    const std::string name = folder.filename().string();
    // The fixed part has 22 characters, so the whole name has 28.
    ASSERT_EQ(name.size(), std::string("Vellico-0.3.0-updater-").size() + 6);
    EXPECT_TRUE(name.starts_with("Vellico-0.3.0-updater-"));
    for (char c : name.substr(name.size() - 6))
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    // Only the owner may enter or write, which keeps other users from swapping the installer. The
    // mask ignores special bits such as set-group-id, which a parent directory can pass on.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  }
}

TEST_F(ArchiveTest, RelativeTempDirectoryIsTakenFromTheCurrentDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  auto folder = create_update_folder("temp", "Vellico", "0.3.0");
  // The current directory belongs to the whole process. It is put back before the first assertion,
  // since a failed ASSERT returns early and later tests would run in a directory that TearDown
  // deletes.
  fs::current_path(before);
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_EQ(folder->parent_path(), fs::absolute(temp_));
}

TEST_F(ArchiveTest, BareInstallerIsWrittenWhateverTheDownloadWasCalled) {
  // Data beginning "MZ" is an executable even when the URL's name ended in zip: the name is
  // never consulted.
  const std::string exe = std::string("MZ\x90\x00", 4) + "payload";
  auto prepared = prepare_installer({reinterpret_cast<const std::uint8_t*>(exe.data()), exe.size()},
                                    temp_, "Vellico", "0.3.0");
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
  EXPECT_EQ(prepared->installer.kind, InstallerKind::kNsis);
  EXPECT_EQ(prepared->installer.path, prepared->folder / "Vellico-0.3.0-installer.exe");
  EXPECT_EQ(testing::read_file(prepared->installer.path), exe);

  // Eight leading bytes and "msi" make 11. The .msi name expected below shows that the kind comes
  // from the data.
  const std::string msi("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1msi", 11);
  prepared = prepare_installer({reinterpret_cast<const std::uint8_t*>(msi.data()), msi.size()},
                               temp_, "Vellico", "0.3.0");
  ASSERT_TRUE(prepared.has_value());
  EXPECT_EQ(prepared->installer.path.filename(), "Vellico-0.3.0-installer.msi");

  // Data that matches no known beginning, such as a web page, is refused and not written out under
  // a guessed name.
  const std::string html = "<html>";
  prepared = prepare_installer({reinterpret_cast<const std::uint8_t*>(html.data()), html.size()},
                               temp_, "Vellico", "0.3.0");
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().message(), "invalid updater binary format");
}

TEST_F(ArchiveTest, ZipIsUnpackedAndItsInstallerFound) {
  const auto zip = make_zip(scratch_, {{"docs/", ""},
                                       {"docs/readme.txt", "read me"},
                                       {"notes.txt", "n"},
                                       {"Vellico_0.3.0_x64-setup.exe", "MZ installer"}});
  auto prepared = prepare_installer(zip, temp_, "Vellico", "0.3.0");
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
  EXPECT_EQ(prepared->installer.kind, InstallerKind::kNsis);
  // An installer from an archive keeps its own name, unlike a bare one, which is named from the
  // product and version.
  EXPECT_EQ(prepared->installer.path.filename(), "Vellico_0.3.0_x64-setup.exe");
  EXPECT_EQ(testing::read_file(prepared->installer.path), "MZ installer");
  EXPECT_EQ(listing(prepared->folder),
            (std::set<std::string>{"docs", "docs/readme.txt", "notes.txt",
                                   "Vellico_0.3.0_x64-setup.exe"}));
}

// The extension is matched with case: SETUP.EXE is unpacked but does not count, so the archive is
// reported as having no installer.
TEST_F(ArchiveTest, UpperCaseExeIsNotAnInstaller) {
  const auto zip = make_zip(scratch_, {{"readme.txt", "r"}, {"SETUP.EXE", "MZ"}});
  auto prepared = prepare_installer(zip, temp_, "Vellico", "0.3.0");
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().message(), "binary for the current target not found in the archive");
}

// Only the top level is searched, so a file with the right extension inside sub/ is not found.
TEST_F(ArchiveTest, NestedInstallerIsNotTopLevel) {
  const auto zip = make_zip(scratch_, {{"sub/setup.msi", "x"}});
  auto prepared = prepare_installer(zip, temp_, "Vellico", "0.3.0");
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().code(), ErrorCode::kBinaryNotInArchive);
}

TEST_F(ArchiveTest, EntriesLeavingTheFolderRefuseTheWholeArchive) {
  const fs::path outside = root_ / "evil.exe";
  const std::string absolute = outside.string();
  struct Case {
    std::string name;
    Entry entry;
  };
  // Backslash and drive-letter names are refused on every system, even where they are ordinary
  // file name characters. "sub/../../evil.exe" goes down one level and up two, so it ends one
  // above the folder.
  const Case cases[] = {
      {"parent step", {"../evil.exe", "MZ"}},
      {"parent step inside", {"sub/../../evil.exe", "MZ"}},
      {"backslash parent step", {"sub\\..\\..\\evil.exe", "MZ"}},
      {"absolute path", {absolute, "MZ"}},
      {"backslash absolute", {"\\evil.exe", "MZ"}},
      {"drive letter", {"C:\\evil.exe", "MZ"}},
      {"drive-relative", {"c:evil.exe", "MZ"}},
      {"symbolic link", {"link.exe", absolute, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The dangerous entry comes after a harmless installer, so a reader that wrote entries
    // before checking them would leave files behind.
    const auto zip = make_zip(scratch_, {{"setup.exe", "MZ good"}, c.entry});
    const auto folder = create_update_folder(temp_, "Vellico", "0.3.0");
    ASSERT_TRUE(folder.has_value());
    auto extracted = extract_zip(zip, *folder);
    ASSERT_FALSE(extracted.has_value());
    EXPECT_EQ(extracted.error().code(), ErrorCode::kArchive);
    // The message must name the offending entry, which shows that the harmless setup.exe was not
    // what stopped the reader.
    EXPECT_NE(extracted.error().message().find(c.entry.name), std::string::npos)
        << extracted.error().message();
    EXPECT_TRUE(fs::is_empty(*folder));
    // symlink_status does not follow links, so even a dangling link at this path would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
  }
  // Nothing but the (empty) update folders exists anywhere under the test root.
  for (const auto& e : fs::recursive_directory_iterator(root_)) {
    EXPECT_TRUE(e.is_directory()) << e.path();
  }
}

TEST_F(ArchiveTest, DamagedArchiveGivesTheReadersMessage) {
  auto zip = make_zip(scratch_, {{"setup.exe", std::string(1000, 'x')}});
  // The end record takes 22 bytes, so cutting 30 removes it and the last 8 bytes of the directory.
  zip.resize(zip.size() - 30);  // cut into the central directory
  const auto folder = create_update_folder(temp_, "Vellico", "0.3.0");
  ASSERT_TRUE(folder.has_value());
  auto extracted = extract_zip(zip, *folder);
  ASSERT_FALSE(extracted.has_value());
  EXPECT_EQ(extracted.error().code(), ErrorCode::kArchive);
  // The wording comes from the ZIP library, so only its presence is checked.
  EXPECT_FALSE(extracted.error().message().empty());
}

TEST(UnsafeEntryNames, SafeNamesPass) {
  // Dots matter only when a whole path component is "..": "..hidden" and "a..b/c" are plain names,
  // and "./x" stays inside.
  for (std::string_view name : {"setup.exe", "a/b/c.txt", "dir/", "..hidden", "a..b/c", "./x"}) {
    EXPECT_EQ(unsafe_entry_reason(name), std::nullopt) << name;
  }
  // "a/.." leads back to the folder itself and is still refused, since a parent step is rejected
  // wherever it leads.
  for (std::string_view name : {"", "..", "../", "/", "a/..", "D:x"}) {
    EXPECT_NE(unsafe_entry_reason(name), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace vellico::update
