/*
 * Runs a cookie jar against real files in a temporary folder: loading, taking in Set-Cookie
 * values, building the Cookie header, and saving after changes. The fixture replaces the clock and
 * the way background work is started, so by default a save has finished when take_in returns and
 * the file can be read at once. Other tests queue the saves, run them on a thread pool, or make
 * single file calls fail. They check that the file on disk is a whole, private, current copy of
 * the persistent cookies and that the jar in memory works whatever happens to a save.
 */
#include "fetch/cookie_jar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "fetch/cookie_file.h"
#include "platform/system.h"
#include "runtime/blocking_pool.h"
#include "web/url/url.h"

namespace vellico::fetch {
namespace {

using namespace std::chrono_literals;
using web::cookie::Time;

// The clock's starting point; a Max-Age of 3600 then ends at 11:00:00.
constexpr Time kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} + 10h;

// A missing file reads as "" just like an empty one, so a test that cares about the difference
// must check that the file exists by other means.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a jar opens it.
  std::ofstream(path, std::ios::binary) << text;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Keeps the nine permission bits and drops the file type.
  return info.st_mode & 0777u;
}

// Hidden names are listed too, so a temporary file left behind by a save would show up. Sorted
// because directory order is unspecified.
std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class CookieJarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string, and root_ can be set only
    // after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "cookie-jar-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Neither level is created here: loading has to make both, and tests that place a file first
    // must create the folder themselves.
    folder_ = root_ / "data" / "com.vellico.desktop";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Options whose saves run on the calling thread, with the clock at now_.
  CookieJar::Options options() {
    CookieJar::Options options;
    options.folder = folder_;
    // Reads now_ at each call, so a test can move time under a jar that is already loaded. It
    // captures the fixture, which must outlive the jar.
    options.clock = [this] { return now_.load(); };
    // Runs the save before returning, which is why most tests can read the file right after
    // take_in without waiting.
    options.spawn_blocking = [](runtime::Task task) {
      task();
      return true;
    };
    return options;
  }

  // gtest's ASSERT macros can't be used in a function that returns a value, so a failure is
  // recorded and null returned.
  std::unique_ptr<CookieJar> load(CookieJar::Options options) {
    auto jar = CookieJar::load(std::move(options));
    EXPECT_TRUE(jar.has_value());
    return jar ? std::move(*jar) : nullptr;
  }
  std::unique_ptr<CookieJar> load() { return load(options()); }

  static void take_in(CookieJar& jar, std::vector<std::string> values,
                      std::string_view host = "192.168.1.10", std::string_view path = "/") {
    jar.take_in(values, web::cookie::make_request("http", host, path));
  }
  static std::string header(CookieJar& jar, std::string_view host = "192.168.1.10",
                            std::string_view path = "/") {
    // Turns an absent header into a marker text, so that it can be compared as a string and
    // differs from an empty header.
    return jar.cookie_header(web::cookie::make_request("http", host, path)).value_or("<none>");
  }

  std::filesystem::path root_;
  std::filesystem::path folder_;
  // Atomic because the clock may be read from several threads at once in the concurrent test.
  std::atomic<Time> now_{kNow};
};

TEST_F(CookieJarTest, CreatesAMissingFolderAndAnEmptyFile) {
  auto jar = load();
  ASSERT_TRUE(jar);
  EXPECT_EQ(jar->file(), folder_ / ".cookies");
  EXPECT_EQ(mode_of(folder_), 0700u);
  // The parent was missing as well and must be as private as the folder itself.
  EXPECT_EQ(mode_of(folder_.parent_path()), 0700u);
  EXPECT_EQ(mode_of(jar->file()), 0600u);
  // A new file has no text at all, not "[]"; a later load must take that as an empty jar.
  EXPECT_EQ(read_file(jar->file()), "");
  EXPECT_EQ(header(*jar), "<none>");
}

TEST_F(CookieJarTest, PersistentCookiesSurviveARestartAndSessionCookiesDoNot) {
  {
    auto jar = load();
    take_in(*jar, {"sid=1; Max-Age=3600", "tmp=2"});
    take_in(*jar, {"other=3; Max-Age=60"}, "192.168.1.11");
    EXPECT_EQ(header(*jar), "sid=1; tmp=2");
    EXPECT_EQ(header(*jar, "192.168.1.11"), "other=3");
    // Checked after saves as well: a save renames a new file over the old one, so the mode set at
    // load doesn't carry over by itself.
    EXPECT_EQ(mode_of(jar->file()), 0600u);
  }
  const auto records = nlohmann::json::parse(read_file(folder_ / ".cookies"));
  // "sid" and "other" only: "tmp" has no Max-Age and stays in memory.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["domain"], nlohmann::json({{"HostOnly", "192.168.1.10"}}));
  EXPECT_EQ(records[0]["expires"], nlohmann::json({{"AtUtc", "2026-12-13T11:00:00Z"}}));

  // "other" ended at 10:01:00 and the clock now says 10:02:00; "sid" lasts until 11:00:00.
  now_ = kNow + 120s;  // "other" has expired by the next start
  auto jar = load();
  EXPECT_EQ(header(*jar), "sid=1");
  EXPECT_EQ(header(*jar, "192.168.1.11"), "<none>");
  // The expired record stays in the file until the next change, then goes.
  take_in(*jar, {"x=1"});
  // "x" is a session cookie and isn't written, but taking it in still causes a save. With "other"
  // expired, "sid" is the one record left.
  EXPECT_EQ(nlohmann::json::parse(read_file(jar->file())).size(), 1u);
}

TEST_F(CookieJarTest, AHostOnlyCookieOfOneLanAddressIsNotSentToAnother) {
  const auto set_by = web::url::parse("http://192.168.1.10/login");
  const auto neighbour = web::url::parse("http://192.168.1.11/");
  ASSERT_TRUE(set_by && neighbour);
  auto jar = load();
  // Passes URLs directly, where the fixture's helpers build a request from host and path.
  jar->take_in(std::vector<std::string>{"sid=1; Max-Age=60"}, *set_by);
  EXPECT_EQ(jar->cookie_header(*set_by), "sid=1");
  EXPECT_EQ(jar->cookie_header(*neighbour), std::nullopt);
  const auto records = nlohmann::json::parse(read_file(jar->file()));
  EXPECT_EQ(records[0]["domain"], nlohmann::json({{"HostOnly", "192.168.1.10"}}));
}

TEST_F(CookieJarTest, LimitsApplyToResponsesAndToFilesWrittenWithoutThem) {
  // A file from before the limits, with more cookies for one address than the limit allows:
  // it still loads, keeping the last records in file order.
  auto records = nlohmann::json::array();
  // Ten more than the limit, so exactly c0 to c9 must go.
  const int written = static_cast<int>(web::cookie::kMaxCookiesPerDomain) + 10;
  for (int i = 0; i < written; ++i) {
    records.push_back({{"raw_cookie", "c" + std::to_string(i) + "=1"},
                       {"path", {"/", false}},
                       {"domain", {{"HostOnly", "192.168.1.10"}}},
                       {"expires", {{"AtUtc", "2027-01-01T00:00:00Z"}}}});
  }
  // write_file doesn't create folders, and the jar isn't loaded yet.
  ASSERT_TRUE(platform::create_private_dir(folder_).has_value());
  write_file(folder_ / ".cookies", records.dump());
  auto jar = load();
  const std::string sent = header(*jar);
  // c9 is the last one dropped and c10 the first one kept. The "=" keeps the search from matching
  // longer names.
  EXPECT_EQ(sent.find("c9="), std::string::npos);
  EXPECT_NE(sent.find("c10=1"), std::string::npos);
  EXPECT_NE(sent.find("c59=1"), std::string::npos);

  // A Set-Cookie value over the size limit is ignored; the rest of the response's are stored.
  const std::string oversized = "big=" + std::string(web::cookie::kMaxCookieBytes, 'x');
  // The value alone is as long as the limit, so the name takes it over. A different host is used
  // because the first one is already full.
  take_in(*jar, {oversized, "small=1; Max-Age=60"}, "192.168.1.20");
  EXPECT_EQ(header(*jar, "192.168.1.20"), "small=1");
  // A full set for the first address plus "small": the limit counts per address, not over the
  // whole jar.
  EXPECT_EQ(nlohmann::json::parse(read_file(jar->file())).size(),
            web::cookie::kMaxCookiesPerDomain + 1);
}

TEST_F(CookieJarTest, UnreadableFilesGiveAnEmptyJarAndAreOverwritten) {
  // One text for each way a file can be unusable: not JSON, empty, invalid UTF-8, not an array,
  // and a record of the wrong shape. None of them may stop the jar from loading.
  for (std::string_view bad :
       {std::string_view("not json"), std::string_view(""), std::string_view("[\"\xc3\x28\"]"),
        std::string_view("{}"), std::string_view("[{\"raw_cookie\":1}]")}) {
    ASSERT_TRUE(platform::create_private_dir(folder_).has_value());
    write_file(folder_ / ".cookies", bad);
    auto jar = load();
    EXPECT_EQ(header(*jar), "<none>") << bad;
    take_in(*jar, {"a=1; Max-Age=60"});
    // With exceptions turned off, bad text gives a discarded value, so the next line fails with
    // the case's text instead of the test being aborted by a throw.
    const auto records = nlohmann::json::parse(read_file(jar->file()), nullptr, false);
    ASSERT_TRUE(records.is_array()) << bad;
    EXPECT_EQ(records.size(), 1u) << bad;
  }
}

TEST_F(CookieJarTest, LoadFailsWhenTheFolderOrFileCannotBeMade) {
  ASSERT_TRUE(platform::create_private_dir(root_ / "data").has_value());
  write_file(root_ / "data" / "plain-file", "x");
  auto options_a = options();
  // A regular file stands where a folder is needed on the way, so no folder can be made below it.
  options_a.folder = root_ / "data" / "plain-file" / "sub";
  auto no_folder = CookieJar::load(options_a);
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().kind, CookieJarError::Kind::kCreateFolder);

  // Here the folder itself is fine and the file can't be opened, which must be reported as the
  // other kind of error.
  ASSERT_TRUE(
      platform::create_private_dir(folder_ / ".cookies").has_value());  // a folder in its place
  auto no_file = CookieJar::load(options());
  ASSERT_FALSE(no_file.has_value());
  EXPECT_EQ(no_file.error().kind, CookieJarError::Kind::kOpenFile);
}

TEST_F(CookieJarTest, AnExistingFolderAndFileAreMadePrivate) {
  using std::filesystem::perms;
  // Made with ordinary modes, then set explicitly to 0755 and 0644 so that the umask of the test
  // run doesn't matter. Loading must tighten what exists, not just what it creates.
  std::filesystem::create_directories(folder_);
  write_file(folder_ / ".cookies", "[]");
  std::filesystem::permissions(folder_, perms::owner_all | perms::group_read | perms::group_exec |
                                            perms::others_read | perms::others_exec);
  std::filesystem::permissions(folder_ / ".cookies", perms::owner_read | perms::owner_write |
                                                         perms::group_read | perms::others_read);
  auto jar = load();
  ASSERT_NE(jar, nullptr);
  EXPECT_EQ(mode_of(folder_), 0700u);
  EXPECT_EQ(mode_of(folder_ / ".cookies"), 0600u);
}

TEST_F(CookieJarTest, LoadRefusesLinksInPlaceOfTheFolderOrTheFile) {
  std::filesystem::create_directories(root_ / "elsewhere");
  // The target is a valid cookie file, so following the link would succeed; a failure can only
  // come from the link itself.
  write_file(root_ / "elsewhere" / ".cookies", "[]");
  std::filesystem::create_directories(folder_.parent_path());
  std::filesystem::create_directory_symlink(root_ / "elsewhere", folder_);
  auto linked_folder = CookieJar::load(options());
  ASSERT_FALSE(linked_folder.has_value());
  EXPECT_EQ(linked_folder.error().kind, CookieJarError::Kind::kCreateFolder);

  // Removes the link and leaves its target, which the second half links to again, this time from
  // inside a real folder.
  std::filesystem::remove(folder_);
  std::filesystem::create_directories(folder_);
  std::filesystem::create_symlink(root_ / "elsewhere" / ".cookies", folder_ / ".cookies");
  auto linked_file = CookieJar::load(options());
  ASSERT_FALSE(linked_file.has_value());
  EXPECT_EQ(linked_file.error().kind, CookieJarError::Kind::kOpenFile);
  // This is ELOOP, the error POSIX open gives for a link when told not to follow it.
  EXPECT_EQ(linked_file.error().error, std::errc::too_many_symbolic_link_levels);
}

TEST_F(CookieJarTest, AFailedSaveLeavesThePreviousFileWhole) {
  {
    auto jar = load();
    // Saved with the real file calls, this is the file the failing saves below must leave alone.
    take_in(*jar, {"keep=1; Max-Age=3600"});
  }
  const std::string before = read_file(folder_ / ".cookies");
  ASSERT_NE(before.find("keep=1"), std::string::npos);

  // Stop the save at each point: the first write, a write after some bytes went out, the
  // flush, and the rename.
  struct FailAt {
    const char* name;
    int writes_before_failing;  // -1: writes succeed
    bool fail_fsync;
    bool fail_rename;
  };
  const FailAt points[] = {
      {"first write", 0, false, false},
      {"later write", 1, false, false},
      {"fsync", -1, true, false},
      {"rename", -1, false, true},
  };
  for (const FailAt& point : points) {
    auto options = this->options();
    // Shared by copies of the lambda, so the count goes on wherever the jar keeps them; a new one
    // is made for each point.
    auto writes = std::make_shared<int>(0);
    FileCalls calls = FileCalls::system();
    calls.write = [point, writes](int fd, const void* data, std::size_t size) -> ssize_t {
      // With 0 the first call fails. With 1 the first call writes up to 7 bytes and the second
      // fails, which leaves a partial temporary file. With -1 the test stops at the first
      // condition and all writes go through.
      if (point.writes_before_failing >= 0 && (*writes)++ >= point.writes_before_failing) {
        errno = EIO;
        return -1;
      }
      // Hand over a few bytes at a time, so a failure can come after a partial write.
      return ::write(fd, data, std::min<std::size_t>(size, 7));
    };
    // The comma expression sets errno and then returns -1, as the real call does on failure.
    if (point.fail_fsync) calls.fsync = [](int) { return errno = EIO, -1; };
    if (point.fail_rename)
      calls.rename = [](const char*, const char*) { return errno = EXDEV, -1; };
    options.file_calls = calls;

    // Loads the file again at each point. Since no save below succeeds, it starts with "keep"
    // alone each time.
    auto jar = load(std::move(options));
    take_in(*jar, {"lost=2; Max-Age=3600"});
    jar->wait_for_saves();
    EXPECT_EQ(read_file(folder_ / ".cookies"), before) << point.name;
    // The temporary file has to be removed after a failure, wherever the save stopped.
    EXPECT_EQ(folder_entries(folder_), std::vector<std::string>{".cookies"}) << point.name;
    // The jar in memory is unaffected.
    EXPECT_EQ(header(*jar), "keep=1; lost=2") << point.name;
  }
}

TEST_F(CookieJarTest, ASaveOvertakenBeforeItStartsIsSkipped) {
  // Tasks wait here until the test runs them by hand, so it decides when a save starts.
  std::deque<runtime::Task> queued;
  std::atomic<int> renames{0};
  auto options = this->options();
  options.spawn_blocking = [&](runtime::Task task) {
    queued.push_back(std::move(task));
    return true;
  };
  FileCalls calls = FileCalls::system();
  calls.rename = [&](const char* from, const char* to) {
    // A completed save ends in one rename, so this counts the saves that reached the disk.
    ++renames;
    return std::rename(from, to);
  };
  options.file_calls = calls;
  auto jar = load(std::move(options));

  take_in(*jar, {"v=1; Max-Age=60"});
  take_in(*jar, {"v=2; Max-Age=60"});
  take_in(*jar, {"v=3; Max-Age=60"});
  ASSERT_EQ(queued.size(), 1u);  // one writer; the later texts wait as the pending one
  queued.front()();
  queued.pop_front();
  // Three changes but one write: the first two texts were replaced before the writer ran.
  EXPECT_EQ(renames.load(), 1);
  const auto records = nlohmann::json::parse(read_file(jar->file()));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["raw_cookie"].get<std::string>().substr(0, 4), "v=3;");
  // Nothing left to write: the next change starts a new writer.
  take_in(*jar, {"v=4; Max-Age=60"});
  ASSERT_EQ(queued.size(), 1u);
  queued.front()();
  // One more save for v=4. The writer had finished, so this change had to queue a task of its own.
  EXPECT_EQ(renames.load(), 2);
}

TEST_F(CookieJarTest, ConcurrentTakeInsEndWithTheLastStateOnDisk) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 125;  // 1,000 take-ins in all
  // 8 + 8 * 5 cookies for the one address: within the store's limit per domain.
  constexpr int kExtra = 5;
  // 8 + 40 = 48 cookies. If the limit dropped below that, the store would evict some and the exact
  // count below would fail for the wrong reason; this stops the build instead.
  static_assert(kThreads + kThreads * kExtra <= web::cookie::kMaxCookiesPerDomain);
  // Declared before the jar and so destroyed after it: the jar can still reach the pool while it
  // is being torn down.
  runtime::BlockingPool pool({.max_threads = 4, .idle_timeout = 1000ms, .name = "test-save"});
  auto options = this->options();
  options.spawn_blocking = [&](runtime::Task task) { return pool.spawn(std::move(task)); };
  auto jar = load(std::move(options));

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // One cookie per thread that keeps changing, and a few more that come and stay.
        take_in(*jar,
                {"t" + std::to_string(t) + "=" + std::to_string(i) + "; Max-Age=3600",
                 "u" + std::to_string(t) + "_" + std::to_string(i % kExtra) + "=x; Max-Age=3600"});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The order matters: after the joins no more changes can come, so once the saves are done the
  // file is final.
  jar->wait_for_saves();

  const auto records = nlohmann::json::parse(read_file(jar->file()), nullptr, false);
  ASSERT_TRUE(records.is_array());
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kThreads + kThreads * kExtra));
  // Each thread's changing cookie holds its last value.
  int last_values = 0;
  for (const auto& record : records) {
    const std::string raw = record["raw_cookie"];
    if (raw.starts_with('t')) {
      // The last i is 124. The ";" makes sure the value ends there.
      EXPECT_NE(raw.find("=124;"), std::string::npos) << raw;
      ++last_values;
    }
  }
  // Without this count the loop would also pass if some of these cookies were missing.
  EXPECT_EQ(last_values, kThreads);
  EXPECT_EQ(folder_entries(folder_), std::vector<std::string>{".cookies"});
  // A jar read from the file sends what the live jar sends.
  auto reloaded = load();
  // Comparing whole headers checks the order of the cookies too, which the file must preserve.
  EXPECT_EQ(header(*reloaded), header(*jar));
}

TEST_F(CookieJarTest, LoadsFromTheApplicationDataFolder) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string previous = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
  auto jar = CookieJar::load_for_app("com.vellico.desktop");
  // Restored before the assertions, so that a failure can't leave the changed value to later
  // tests. A variable that was unset is unset again rather than left empty.
  saved ? ::setenv("XDG_DATA_HOME", previous.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(jar.has_value());
  EXPECT_EQ((*jar)->file(), root_ / "xdg" / "com.vellico.desktop" / ".cookies");
  EXPECT_TRUE(std::filesystem::exists((*jar)->file()));
}

}  // namespace
}  // namespace vellico::fetch
