// The opener through the real shell and the real desktop opener, in a desktop session of the
// test's own (tests/e2e/desktop_session.h): links the page script sends to the desktop, links
// the web view cannot load, open_url's scope, and revealing files through the file manager's
// D-Bus interface or, without one, by opening their folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/desktop_session.h"
#include "tests/e2e/page_harness.h"

namespace vellico {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::DesktopSession;
using testing::Site;

// page() puts this ahead of each page's own script. settle turns a promise into plain data, { ok }
// or { err }, so a refused call can be reported and compared instead of ending the script. The
// error listener posts a `failed` report, so a script that throws ends wait_report's wait early.
// Rejected promises do not raise that event, which is why the long script below ends in its own
// catch.
constexpr std::string_view kPrelude = R"js(
const I = window.__BRIDGE_INTERNALS__;
const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err: String(err) }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const report = (out, path = '/report') =>
  fetch(path, { method: 'POST', body: JSON.stringify(out) });
const reveal = (paths) => settle(I.invoke('plugin:opener|reveal_item_in_dir', { paths }));
window.addEventListener('error', (e) => report({ failed: e.message, line: e.lineno }));
)js";

// The script comes after the body, so the elements it looks up by id already exist when it runs.
// Both parts go in unescaped, so neither may contain a closing script tag of its own.
std::string page(std::string_view body, std::string_view script) {
  return "<!doctype html><html><head><meta charset=utf-8></head><body>" + std::string(body) +
         "<script>" + std::string(kPrelude) + std::string(script) + "</script></body></html>";
}

// GoogleTest builds a new fixture object for each test, so each test reveals files from a
// directory tree of its own. The tests declare the session and the site before the shell, so the
// shell is destroyed first, while both still exist.
class OpenerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // Two files share a folder and the third has another, so [a, b] covers a reveal within one
    // folder and [a, c] a reveal across two.
    fs::create_directories(files_.path() / "one");
    fs::create_directories(files_.path() / "two");
    // An ofstream does not create missing folders, so these writes must follow the calls above.
    // Each temporary stream closes at the end of its statement, before a shell can look for the
    // file.
    for (const char* name : {"one/a.txt", "one/b.txt", "two/c.txt"}) {
      std::ofstream(files_.path() / name) << "x";
    }
  }

  // The shell with the compiled command table and the system's opener, in `session`.
  static std::unique_ptr<testing::ChildProcess> launch(const DesktopSession& session,
                                                       const std::string& origin) {
    return std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{VELLICO_TEST_LAUNCHER, origin, "table", "system-opener"},
        session.env());
  }

  // Blocks for up to 60 seconds until the page posts to `path`. On a timeout it records a failure
  // along with the shell's stderr and returns null; a fatal ASSERT is not possible here because
  // the function returns a value.
  static json wait_report(Site& site, testing::ChildProcess& shell,
                          std::string_view path = "/report") {
    auto request = site.server().wait_for_path(path, 60s);
    if (!request) {
      ADD_FAILURE() << "no report at " << path << "; stderr:\n" << shell.stderr_text();
      return json();
    }
    return json::parse(request->body);
  }

  std::string file(const char* name) const { return (files_.path() / name).string(); }
  // The path is joined without percent-encoding, so it equals a real file URI only while the path
  // has no characters that need escaping.
  std::string uri(const char* name) const { return "file://" + file(name); }

  testing::TempDir files_{"vellico-opener-files"};
};

TEST_F(OpenerE2E, LinksOpenUrlAndRevealInADesktopSession) {
  DesktopSession session(DesktopSession::Bus::kFileManager);
  // The middle, alt and ftp links have target="_blank" like the first one, so only the button, the
  // modifier key or the scheme can explain why they are left alone. The base link has no target
  // and gets it from the base element the script inserts for that one click.
  const std::string body = R"(
    <a id="blank" href="https://example.com/a b?q=1#f" target="_blank">blank</a>
    <a id="ctrl" href="https://example.com/ctrl">ctrl</a>
    <a id="shift" href="https://example.com/shift">shift</a>
    <a id="mailBlank" href="mailto:blank@example.com" target="_blank">mail</a>
    <a id="base" href="https://example.com/base">base</a>
    <a id="middle" href="https://example.com/middle" target="_blank">middle</a>
    <a id="alt" href="https://example.com/alt" target="_blank">alt</a>
    <a id="ftp" href="ftp://example.com/file" target="_blank">ftp</a>
    <a id="plainMail" href="mailto:plain@example.com">plain mail</a>
    <a id="plain" href="/next">plain</a>)";
  // dump() quotes and escapes each path into a valid script string. In the script, click() can
  // return `taken` at once because dispatchEvent runs its listeners synchronously. The plain link
  // is clicked only after the report has been sent, since that click unloads the page.
  const std::string script = "const A = " + json(file("one/a.txt")).dump() +
                             ", B = " + json(file("one/b.txt")).dump() +
                             ", C = " + json(file("two/c.txt")).dump() + ";\n" + R"js(
    // Runs after the opener's listener: notes whether it took the click, and keeps the clicks it
    // must leave alone from doing anything else unless `pass` is set.
    let taken = null;
    let pass = false;
    window.addEventListener('click', (e) => { taken = e.defaultPrevented; if (!pass) e.preventDefault(); });
    const click = (id, init = {}) => {
      taken = null;
      document.getElementById(id).dispatchEvent(
        new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, ...init }));
      return taken;
    };
    (async () => {
      const out = { links: {} };
      out.links.blank = click('blank');
      out.links.ctrl = click('ctrl', { ctrlKey: true });
      out.links.shift = click('shift', { shiftKey: true });
      out.links.mailBlank = click('mailBlank');
      const base = document.createElement('base');
      base.setAttribute('target', '_blank');
      document.head.appendChild(base);
      out.links.base = click('base');
      base.remove();
      out.links.middle = click('middle', { button: 1 });
      out.links.alt = click('alt', { altKey: true });
      // Left to the web view. It cannot load either scheme: the plain mailto: link goes to the
      // desktop; the _blank ftp: one, from a script's click, is a pop-up the web view blocks.
      pass = true;
      out.links.ftp = click('ftp');
      out.links.plainMail = click('plainMail');
      pass = false;
      await sleep(500);

      const openUrl = (args) => settle(I.invoke('plugin:opener|open_url', args));
      out.ok = await openUrl({ url: 'https://example.com/ok' });
      out.file = await openUrl({ url: 'file:///etc/passwd' });
      out.upper = await openUrl({ url: 'HTTPS://example.com/' });
      out.inApp = await openUrl({ url: 'https://example.com/', with: 'inAppBrowser' });
      out.program = await openUrl({ url: 'https://example.com/', with: '/bin/sh' });
      out.openPath = await settle(I.invoke('plugin:opener|open_path', { path: A }));

      out.oneFolder = await reveal([A, B]);
      out.twoFolders = await reveal([A, C]);
      out.errors = [];
      for (const path of ['', 'a\u0000b', 'no-such-file', '/']) out.errors.push(await reveal([path]));
      out.location = location.pathname;
      await report(out);
      pass = true;
      click('plain');
    })().catch((e) => report({ failed: String(e), stack: e.stack }));
  )js";
  // The second page reports to a path of its own, so its report cannot be mistaken for the first
  // page's.
  Site site({{"/", page(body, script)},
             {"/next", page("", "report({ location: location.pathname }, '/next-report');")}});
  site.front = site.server().url("/");
  auto shell = launch(session, site.front);

  const json out = wait_report(site, *shell);
  // This has to be fatal: `out` is const, and looking up a missing key in a const json object is
  // undefined behaviour.
  ASSERT_FALSE(out.contains("failed")) << out;
  EXPECT_EQ(out["links"], json::parse(R"({"blank":true,"ctrl":true,"shift":true,"mailBlank":true,
      "base":true,"middle":false,"alt":false,"ftp":false,"plainMail":false})"));
  // The plain mailto: link went to the desktop and the page stayed.
  EXPECT_EQ(out["location"], "/");

  // A command without a result settles as null. An undefined value would have been dropped by
  // JSON.stringify, leaving an empty object.
  EXPECT_EQ(out["ok"], json::parse(R"({"ok":null})"));
  EXPECT_EQ(out["file"], json({{"err", "Not allowed to open url file:///etc/passwd"}}));
  // An upper-case scheme is refused although https links are allowed, and the message repeats the
  // URL as the page wrote it.
  EXPECT_EQ(out["upper"], json({{"err", "Not allowed to open url HTTPS://example.com/"}}));
  EXPECT_EQ(out["inApp"],
            json({{"err", "Not allowed to open url https://example.com/ with inAppBrowser"}}));
  EXPECT_EQ(out["program"],
            json({{"err", "Not allowed to open url https://example.com/ with /bin/sh"}}));
  // This refusal names the command, not the URL or path: the ACL turns down the command itself,
  // whatever its argument.
  EXPECT_EQ(out["openPath"], json({{"err", "Command plugin:opener|open_path not allowed by ACL"}}));

  EXPECT_EQ(out["oneFolder"], json::parse(R"({"ok":null})"));
  EXPECT_EQ(out["twoFolders"], json::parse(R"({"ok":null})"));
  // The answers follow the order of the script's list: empty path, embedded NUL, missing file,
  // root. Each path is sent in a call of its own, so that each gives its own error.
  EXPECT_EQ(out["errors"], json::parse(R"([{"err":"cannot make an empty path absolute"},
      {"err":"strings passed to WinAPI cannot contain NULs"},{"err":"path doesn't exist"},
      {"err":"Path doesn't have a parent: /"}])"));

  // Each start of the handler is one line; the page's opens run in parallel, so their order is
  // not fixed.
  auto opened = session.wait_opened(7);
  std::sort(opened.begin(), opened.end());
  // Seven entries: the five clicks reported as true, the plain mailto: link and the one accepted
  // open_url. The space in the first link arrives as %20.
  EXPECT_EQ(opened,
            (std::vector<std::string>{"https://example.com/a%20b?q=1#f", "https://example.com/base",
                                      "https://example.com/ctrl", "https://example.com/ok",
                                      "https://example.com/shift", "mailto:blank@example.com",
                                      "mailto:plain@example.com"}));
  // Three calls: one for a and b together, then one each for a and c. The four failing reveals add
  // none.
  const auto shown = session.wait_show_items(3);
  ASSERT_EQ(shown.size(), 3u);
  // The first entry has a fixed place because the script awaits this reveal before it starts the
  // next.
  EXPECT_EQ(shown[0], json({{"uris", {uri("one/a.txt"), uri("one/b.txt")}}, {"startup_id", ""}}));
  // One call per folder, in no fixed order.
  std::vector<json> two{shown[1], shown[2]};
  std::sort(two.begin(), two.end());
  EXPECT_EQ(two, (std::vector<json>{{{"uris", {uri("one/a.txt")}}, {"startup_id", ""}},
                                    {{"uris", {uri("two/c.txt")}}, {"startup_id", ""}}}));

  // A plain link navigates the web view; the ftp: link opened nothing.
  EXPECT_EQ(wait_report(site, *shell, "/next-report"), json({{"location", "/next"}}));
  // The list is read again after the next page has reported, and the plain link must not have
  // added an eighth entry.
  EXPECT_EQ(session.wait_opened(7).size(), 7u);
}

TEST_F(OpenerE2E, WithoutAFileManagerRevealOpensTheFolders) {
  struct Case {
    const char* name;
    DesktopSession::Bus bus;
  };
  // The two cases differ in where the lookup fails: a bus that nobody serves the interface on, and
  // no bus at all. The page must see the same success in both.
  for (const Case& c : {Case{"no service on the bus", DesktopSession::Bus::kEmpty},
                        Case{"no session bus", DesktopSession::Bus::kNone}}) {
    SCOPED_TRACE(c.name);
    // A new session for each case keeps the folders opened in the first out of the second's list.
    DesktopSession session(c.bus);
    const std::string script = "const A = " + json(file("one/a.txt")).dump() +
                               ", C = " + json(file("two/c.txt")).dump() + ";\n" +
                               "reveal([A, C]).then((r) => report(r));";
    Site site({{"/", page("", script)}});
    site.front = site.server().url("/");
    auto shell = launch(session, site.front);
    EXPECT_EQ(wait_report(site, *shell), json::parse(R"({"ok":null})"));
    // GIO hands a local folder to a handler as its path.
    auto opened = session.wait_opened(2);
    std::sort(opened.begin(), opened.end());
    // The folders are opened, not the files in them, and each one once.
    EXPECT_EQ(opened, (std::vector<std::string>{file("one"), file("two")}));
  }
}

// Opening folders is the fallback for a missing service only. When a file manager answers with an
// error, that error must reach the page.
TEST_F(OpenerE2E, OtherFileManagerErrorsReachThePage) {
  DesktopSession session(DesktopSession::Bus::kFailingFileManager);
  const std::string script =
      "const A = " + json(file("one/a.txt")).dump() + ";\n" + "reveal([A]).then((r) => report(r));";
  Site site({{"/", page("", script)}});
  site.front = site.server().url("/");
  auto shell = launch(session, site.front);
  EXPECT_EQ(wait_report(site, *shell), json({{"err", "the file manager refused"}}));
  // The one recorded call shows that the request did reach the file manager, so the error above is
  // its answer.
  EXPECT_EQ(session.wait_show_items(1).size(), 1u);
  // Nothing was opened instead.
  EXPECT_FALSE(std::filesystem::exists(session.opened_file()));
}

}  // namespace
}  // namespace vellico
