// The start-up version check: documents served by a real nginx, broken replies from a
// scripted server, the version comparison, and the new-version dialog's buttons.
#include <gtest/gtest.h>

#include <QTimer>
#include <memory>

#include "app/VersionCheck.h"
#include "app/core/Preferences.h"
#include "platform/runtime/Alerts.h"
#include "platform/runtime/Desktop.h"
#include "support/Nginx.h"
#include "support/Ports.h"
#include "support/ScriptedServer.h"
#include "support/TestEnv.h"

using testenv::ScriptedServer;

namespace {

// Builds a property-list document whose dict holds productVersion with the given text, then
// appends `extra` as is, so callers pass lines that are already escaped XML. For example,
// Plist("1.1") yields a dict with the single key productVersion and the string 1.1.
std::string Plist(const std::string& version, const std::string& extra = std::string()) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>productVersion</key>\n\t<string>" + version + "</string>\n" + extra +
           "</dict>\n</plist>\n";
}

// `finished` counts how many times OnFinished fired and `code` keeps the last code passed. A
// `code` of -1 means no report arrived.
struct Result {
    int finished = 0;
    int code = -1;
};

// Runs one check to its end; the Finished count shows it was raised once.
Result RunCheck(MacPADVersionCheckSocket& check, const std::string& url, const std::string& current) {
    Result r;
    check.OnFinished = [&r](int code) {
        ++r.finished;
        r.code = code;
    };
    check.CheckVersion(url, current);
    // Waits until the first report. The URL is printed on failure so the failing case can be told
    // apart.
    EXPECT_TRUE(testenv::WaitFor([&] { return r.finished > 0; })) << url;
    // The predicate never holds, so this spins the event loop for the whole 30. A second, late
    // OnFinished from the same check then has time to arrive and fail the count below.
    testenv::WaitFor([] { return false; }, 30);
    EXPECT_EQ(r.finished, 1);
    // The callback captures `r` by reference, and `r` dies when RunCheck returns. It is cleared
    // because callers reuse one check object across many RunCheck calls.
    check.OnFinished = nullptr;
    return r;
}

// Exposes the socket events to drive them by hand.
struct Probe : MacPADVersionCheckSocket {
    using MacPADVersionCheckSocket::Error;
    using MacPADVersionCheckSocket::PageReceived;
    using MacPADVersionCheckSocket::SendProgress;
};

// Every test runs with recorders in place of the alert and desktop backends, so dialogs and opened
// addresses are captured instead of shown. Preferences come from a test store with version
// checking switched on.
class VersionCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        alerts = std::make_shared<rt::AlertRecorder>();
        desktop = std::make_shared<rt::DesktopRecorder>();
        rt::Alerts::SetBackend(alerts);
        rt::Desktop::SetBackend(desktop);
        Preferences::TestSetup();
        // The check starts enabled so the dialog test can see the Disable answer turn it off.
        Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, true);
    }
    void TearDown() override {
        rt::Alerts::SetBackend(nullptr);
        rt::Desktop::SetBackend(nullptr);
        // Undoes any SetMakerHost a test made, so a later test sees the default document URL that
        // StartedCheckLives… asserts.
        VersionCheck::SetMakerHost("");
        Preferences::Reset();
    }
    std::shared_ptr<rt::AlertRecorder> alerts;
    std::shared_ptr<rt::DesktopRecorder> desktop;
};

}  // namespace

// Each case is written to /<index>.plist and fetched in turn, and the test asserts the result
// code, message and NewVersion. The codes seen are: 0 no newer version, 3 fetch or XML failure, 4
// a document without a usable version, 5 a newer version found.
TEST_F(VersionCheckTest, ResultCodesForServedDocuments) {
    // Both locations answer with a fixed status and a valid plist body. This shows a 404 is
    // refused while a 500's body is still read.
    testenv::Nginx nginx(
        "location = /gone.plist { return 404 '" + Plist("9.0") + "'; }\n"
        "location = /failing.plist { return 500 '" + Plist("9.0") + "'; }\n");
    struct Case {
        const char* name;
        std::string body;     // served as /<n>.plist; empty: the path is set in `path`
        std::string path;
        std::string current;
        int code;
        std::string message;
        std::string newVersion;
    };
    // Traces: "1.0B3" against running "1.0b2" is reported as "1.0b3", so case is folded before
    // comparing, and b3 beats b2, giving 5. " 2.0 " keeps its blanks in NewVersion but does not
    // count as newer. "&amp;" is decoded in NewVersion. "2." plus 254 nines (256 characters) is
    // compared, while 257 characters gives code 4.
    const std::vector<Case> cases = {
        {"newer", Plist("1.1"), "", "1.0", 5, "New version found", "1.1"},
        {"same", Plist("1.0"), "", "1.0", 0, "No new version", "1.0"},
        {"older", Plist("0.9"), "", "1.0", 0, "No new version", "0.9"},
        {"capitals on both sides", Plist("1.0B3"), "", "1.0b2", 5, "New version found", "1.0b3"},
        {"running version in capitals", Plist("1.0b3"), "", "1.0B3", 0, "No new version", "1.0b3"},
        {"text ahead of the declaration", "garbage <html>\n" + Plist("2.0"), "", "1.0", 5,
         "New version found", "2.0"},
        {"blanks around the version", Plist(" 2.0 "), "", "1.0", 0, "No new version", " 2.0 "},
        {"empty version element", Plist(""), "", "1.0", 0, "No new version", ""},
        {"version with an entity", Plist("2.0&amp;beta"), "", "1.0", 5, "New version found", "2.0&beta"},
        {"not XML", "<html><body>Down for maintenance</body></html>", "", "1.0", 3,
         "File was not valid XML", ""},
        {"empty body", "", "", "1.0", 3, "File was not valid XML", ""},
        {"no productVersion key",
         "<?xml version=\"1.0\"?><plist><dict><key>productName</key><string>x</string></dict></plist>", "",
         "1.0", 4, "productVersion tag was not found", ""},
        {"no string after the key", "<?xml version=\"1.0\"?><dict><key>productVersion</key><real>2</real></dict>",
         "", "1.0", 4, "string key after productVersion tag was not found", ""},
        {"version string never closed", "<?xml version=\"1.0\"?><key>productVersion</key><string>2.0", "",
         "1.0", 4, "The closing tag for the version string was not found", ""},
        {"missing file", "", "/nothing-here.plist", "1.0", 3, "404 error returned from server", ""},
        {"404 with a valid document", "", "/gone.plist", "1.0", 3, "404 error returned from server", ""},
        {"500 with a valid document is read", "", "/failing.plist", "1.0", 5, "New version found", "9.0"},
        // No version is longer than a few hundred characters: a longer text is no version.
        {"the longest version compared", Plist("2." + std::string(254, '9')), "", "1.0", 5, "New version found",
         "2." + std::string(254, '9')},
        {"one character more", Plist("2." + std::string(255, '9')), "", "1.0", 4, "The version string is too long", ""},
        {"eight million characters", Plist(std::string(8'000'000, '9')), "", "1.0", 4,
         "The version string is too long", ""},
    };
    // Only cases without a fixed path get a file. The index in the file name ties each file to its
    // case, so the loop below must build paths the same way.
    for (size_t i = 0; i < cases.size(); ++i)
        if (cases[i].path.empty())
            testenv::WriteWholeFile(nginx.Root() / (std::to_string(i) + ".plist"), cases[i].body);
    // The server starts only after every file is written.
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();

    MacPADVersionCheckSocket check;   // one object serves every check in turn
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Recomputes the same /<index>.plist name used when writing, or takes the fixed path for
        // the nginx locations and the missing file.
        std::string path = c.path.empty() ? "/" + std::to_string(i) + ".plist" : c.path;
        Result r = RunCheck(check, nginx.URL(path), c.current);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(check.ErrorMessage(), c.message);
        // NewVersion is checked after failures too. Expecting "" there shows a value from an
        // earlier successful case on the same object does not survive.
        EXPECT_EQ(check.NewVersion(), c.newVersion);
        // Once a check has reported, it is no longer fetching, whatever the code.
        EXPECT_FALSE(check.IsFetching());
    }
    // A plain MacPADVersionCheckSocket raises no alert for any outcome. Only OnOpenVersionCheck,
    // tested below, shows the dialog.
    EXPECT_TRUE(alerts->Shown.empty());
}

// Entities are decoded once in every optional value: "&amp;lt;" becomes "&lt;", not "<". The
// download array holds three strings, the last one empty, and all three are kept.
TEST_F(VersionCheckTest, ReadsNotesPageAndDownloadsOfAFullDocument) {
    testenv::Nginx nginx;
    const std::string extra =
        "\t<key>productReleaseNotes</key>\n\t<string>Faster &lt;b&gt;scans&lt;/b&gt; &amp; fixes; "
        "&quot;Stop&quot; works; &amp;lt; stays</string>\n"
        "\t<key>productPageURL</key>\n\t<string>http://www.example.com/mapsmith/?a=1&amp;b=2</string>\n"
        "\t<key>productDownloadURL</key>\n\t<array>\n"
        "\t\t<string>http://www.example.com/one.dmg</string>\n"
        "\t\t<string>http://www.example.com/two.dmg?x=1&amp;y=2</string>\n"
        "\t\t<string></string>\n"
        "\t</array>\n";
    testenv::WriteWholeFile(nginx.Root() / "full.plist", Plist("3.0", extra));
    testenv::WriteWholeFile(nginx.Root() / "bare.plist", Plist("0.5"));
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();

    MacPADVersionCheckSocket check;
    EXPECT_EQ(RunCheck(check, nginx.URL("/full.plist"), "2.0").code, 5);
    EXPECT_EQ(check.NewVersion(), "3.0");
    EXPECT_EQ(check.ReleaseNotes(), "Faster <b>scans</b> & fixes; \"Stop\" works; &lt; stays");
    EXPECT_EQ(check.ProductPageURL(), "http://www.example.com/mapsmith/?a=1&b=2");
    ASSERT_EQ(check.DownloadURLCount(), 3);
    EXPECT_EQ(check.DownloadURL(0), "http://www.example.com/one.dmg");
    EXPECT_EQ(check.DownloadURL(1), "http://www.example.com/two.dmg?x=1&y=2");
    EXPECT_EQ(check.DownloadURL(2), "");
    // Indexes past the end and negative indexes both return an empty string rather than failing.
    EXPECT_EQ(check.DownloadURL(3), "");
    EXPECT_EQ(check.DownloadURL(-1), "");

    // A document without the optional keys completes, and its page replaces every value.
    EXPECT_EQ(RunCheck(check, nginx.URL("/bare.plist"), "2.0").code, 0);
    // A document without these keys leaves them empty. It does not keep the values read from
    // full.plist.
    EXPECT_EQ(check.ReleaseNotes(), "");
    EXPECT_EQ(check.ProductPageURL(), "");
    EXPECT_EQ(check.DownloadURLCount(), 0);
}

// The scripted server would accept a request and close it. It is only there so ConnectionCount can
// prove bad arguments never open a connection.
TEST_F(VersionCheckTest, BadArgumentsFinishAtOnceWithoutARequest) {
    ScriptedServer server;
    server.SetScript({ScriptedServer::WaitForRequest(), ScriptedServer::Close()});
    struct Case {
        std::string url, current, message;
    };
    const std::vector<Case> cases = {
        {"", "", "URL was not given"},
        {"", "1.0", "URL was not given"},
        {server.URL("/v.plist"), "", "Current version was not given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + " / " + c.url);
        MacPADVersionCheckSocket check;
        std::vector<int> codes;
        check.OnFinished = [&](int code) { codes.push_back(code); };
        check.CheckVersion(c.url, c.current);
        // OnFinished fires with code 1 inside CheckVersion itself. Callers must therefore be ready
        // for the report before CheckVersion returns.
        EXPECT_EQ(codes, std::vector<int>{1}) << "finished before CheckVersion returned";
        EXPECT_EQ(check.ErrorMessage(), c.message);
        EXPECT_FALSE(check.IsFetching());
    }
    // Gives a late connection attempt time to show up in the count.
    testenv::WaitFor([] { return false; }, 100);
    EXPECT_EQ(server.ConnectionCount(), 0);
}

TEST_F(VersionCheckTest, SocketErrorsBecomeCodeTwoExceptAClosedConnection) {
    // Nothing listens: the connection is refused.
    MacPADVersionCheckSocket check;
    // A port of 0 means no refusing port could be set up, so the case cannot run.
    testenv::RefusingPort dead;
    ASSERT_NE(dead.port(), 0);
    EXPECT_EQ(RunCheck(check, dead.URL("/v.plist"), "1.0").code, 2);
    EXPECT_EQ(check.ErrorMessage(), "Socket error 101");

    // A server that never answers: the socket's time-out ends the check.
    ScriptedServer stalled;
    stalled.SetScript({ScriptedServer::WaitForRequest()});
    // A short Timeout lets the silent server end the check quickly. The setting stays on `check`
    // for the cases after it.
    check.Timeout = 1;
    EXPECT_EQ(RunCheck(check, stalled.URL("/v.plist"), "1.0").code, 2);
    EXPECT_EQ(check.ErrorMessage(), "Socket error 104");

    // A reply that is not HTTP.
    ScriptedServer garbage;
    garbage.SetScript({ScriptedServer::WaitForRequest(), ScriptedServer::Send("SSH-2.0-x\r\n\r\n"),
                       ScriptedServer::Close()});
    EXPECT_EQ(RunCheck(check, garbage.URL("/v.plist"), "1.0").code, 2);
    EXPECT_EQ(check.ErrorMessage(), "Socket error 109");

    // A server that closes without a complete reply: the request is over, so the check
    // reports instead of waiting for a page that cannot come.
    ScriptedServer closing;
    closing.SetScript({ScriptedServer::WaitForRequest(), ScriptedServer::Send("HTTP/1.1 200 OK\r\n"),
                       ScriptedServer::Close()});
    EXPECT_EQ(RunCheck(check, closing.URL("/v.plist"), "1.0").code, 2);
    EXPECT_EQ(check.ErrorMessage(), "Socket error 102");

    // While the request is under way, 102 (the server closing the connection) is not a
    // failure and raises nothing; any other code finishes the check.
    ScriptedServer slow;
    // The 300 delay keeps the request outstanding while Error(102) is injected by hand through
    // Probe.
    slow.SetScript({ScriptedServer::WaitForRequest(), ScriptedServer::Delay(300),
                    ScriptedServer::Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                         std::to_string(Plist("9.0").size()) + "\r\n\r\n" + Plist("9.0")),
                    ScriptedServer::Close()});
    Probe probe;
    std::vector<int> codes;
    probe.OnFinished = [&](int code) { codes.push_back(code); };
    probe.CheckVersion(slow.URL("/v.plist"), "1.0");
    // Calls the protected handler directly, as the socket would when the server closes
    // mid-request.
    probe.Error(102);
    EXPECT_TRUE(codes.empty());
    EXPECT_TRUE(probe.IsFetching());
    ASSERT_TRUE(testenv::WaitFor([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<int>{5}) << "the page still arrived";
    codes.clear();
    probe.Error(103);
    EXPECT_EQ(codes, std::vector<int>{2});
    EXPECT_EQ(probe.ErrorMessage(), "Socket error 103");
    // SendProgress returning false is read by the test as letting the transfer continue.
    EXPECT_FALSE(probe.SendProgress(10, 100)) << "the transfer goes on";

    // A page handed in directly: 404 is decided before the body is looked at.
    codes.clear();
    // The status is judged first, so the 404 gives 3 even though the body holds a valid newer
    // version. The 200 then gives 5.
    probe.PageReceived("http://x/", 404, {}, Plist("9.0"));
    probe.PageReceived("http://x/", 200, {}, Plist("9.0"));
    EXPECT_EQ(codes, (std::vector<int>{3, 5})) << "any version is newer than none";
}

// The first argument of compareVersion is the candidate, the second the running version, and the
// result is true when the candidate is newer. Traces: "1.10" beats "1.9" because digit runs
// compare by value (10 > 9). "1.0" beats "1.0b2" because a letter part marks a prerelease of the
// same number. "1.007" beats "1.8" by value 7 < 8.
TEST_F(VersionCheckTest, VersionComparison) {
    struct Case {
        const char* current;
        const char* newer;
        bool result;
    };
    const Case cases[] = {
        {"1.0", "1.1", true},       {"1.9", "1.10", true},     {"1.0", "1.0", false},
        {"1.0", "1.0.1", true},     {"2", "2.1", true},        {"1.0b2", "1.0", true},
        {"1.0", "1.0b2", false},    {"1.0b2", "1.0b3", true},  {"1.0a1", "1.0b1", true},
        {"1.0.1", "1.0b1", false},  {"1b", "1b10", true},      {"1.0", "1.00", false},
        {"1.1", "1.0", false},      {"1.10", "1.9", false},    {"1.0.1", "1.0", false},
        {"1.0b1", "1.0.1", true},   {"1.0", "", false},        {"1.0", " 2.0", false},
        {"1.0", "1.0 ", false},     {"1.0b", "1.0a", false},   {"1b2", "1b10", true},
        {"1.007", "1.8", true},     {"1.08", "1.7", false},    {"1.0", "1.", false},
        // Digit runs longer than any machine number are still compared by value.
        {"1.99999999999999999999998", "1.99999999999999999999999", true},
        {"1.99999999999999999999999", "1.99999999999999999999998", false},
        {"1.000000000000000000000001", "1.2", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MacPADVersionCheckSocket::compareVersion(c.newer, c.current), c.result)
            << "current " << c.current << ", new " << c.newer;
    }

    // A comparison is done in one go: the event loop gets no turn inside it, however many
    // characters the versions have.
    int turns = 0;
    // A zero-delay single shot runs on the next event-loop turn. If compareVersion or splitVersion
    // processed events, `turns` would already be 1 at the check below.
    QTimer::singleShot(0, [&turns] { ++turns; });
    EXPECT_TRUE(MacPADVersionCheckSocket::compareVersion("1.0." + std::string(250, '7'), "1.0"));
    std::vector<std::string> parts;
    MacPADVersionCheckSocket::splitVersion("1.0b" + std::string(250, '7'), parts);
    EXPECT_EQ(turns, 0);
    ASSERT_TRUE(testenv::WaitFor([&turns] { return turns > 0; }));
    EXPECT_EQ(turns, 1) << "the event loop's turn comes after the comparison";
}

TEST_F(VersionCheckTest, PartsClassesAndEntities) {
    struct Split {
        const char* version;
        std::vector<std::string> parts;
    };
    const Split splits[] = {
        {"1.10b3", {"1", ".", "10", "b", "3"}},
        {"", {""}},
        {"1..2", {"1", ".", ".", "2"}},
        {"beta", {"beta"}},
        {" 2.0 ", {" ", "2", ".", "0", " "}},
        {"10.4-rc1", {"10", ".", "4", "-rc", "1"}},
    };
    for (const Split& s : splits) {
        // The vector is pre-filled to show splitVersion replaces its contents rather than
        // appending.
        std::vector<std::string> parts{"left over"};
        MacPADVersionCheckSocket::splitVersion(s.version, parts);
        EXPECT_EQ(parts, s.parts) << s.version;
    }

    struct Kind {
        const char* part;
        int type;
    };
    // getCharType returns 3 for a period, 1 for the digit runs listed, and 2 for the rest,
    // including the empty part.
    const Kind kinds[] = {{".", 3}, {"0", 1}, {"7", 1}, {"10", 1}, {"007", 1}, {"00", 2},
                          {"", 2},  {"b", 2}, {"-", 2}, {" ", 2}};
    for (const Kind& k : kinds) EXPECT_EQ(MacPADVersionCheckSocket::getCharType(k.part), k.type) << k.part;

    struct Entity {
        const char* in;
        const char* out;
    };
    // translateEntities knows &lt;, &gt;, &quot; and &amp;, matched case-insensitively and decoded
    // in a single pass. Other entities and a lone & are left as text.
    const Entity entities[] = {
        {"&lt;b&gt;", "<b>"},
        {"&quot;x&quot;", "\"x\""},
        {"a &amp; b", "a & b"},
        {"&amp;lt;", "&lt;"},          // an escaped entity stays as text
        {"&amp;amp;", "&amp;"},
        {"&LT;&Amp;", "<&"},           // case is ignored
        {"&apos;&#60;", "&apos;&#60;"},   // only the four are known
        {"no entities", "no entities"},
        {"&", "&"},
    };
    // Each result is compared with the expected text, and the input is printed on failure.
    for (const Entity& e : entities) EXPECT_EQ(MacPADVersionCheckSocket::translateEntities(e.in), e.out) << e.in;
}

TEST_F(VersionCheckTest, NewVersionDialogAndItsButtons) {
    testenv::Nginx nginx;
    const std::string page = "\t<key>productPageURL</key>\n\t<string>https://www.example.com/mapsmith/</string>\n";
    std::filesystem::create_directories(nginx.Root() / "pads");
    testenv::WriteWholeFile(nginx.Root() / "pads" / "mapsmithPAD.plist", Plist("2.0", page));
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    VersionCheck::SetMakerHost("127.0.0.1:" + std::to_string(nginx.Port()));
    ASSERT_EQ(VersionCheck::DocumentURL(), nginx.URL("/pads/mapsmithPAD.plist"));

    struct Case {
        const char* answer;
        std::vector<std::string> opened;
        bool checkVersionAfter;
    };
    const Case cases[] = {
        {"More Info", {"url https://www.example.com/mapsmith/"}, true},
        {"Remind Later", {}, true},
        {"Disable", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        alerts->Shown.clear();
        // The recorder answers the dialog with this button label.
        alerts->ScriptedAnswers = {c.answer};
        desktop->Calls.clear();
        // Restored on every pass because the Disable case turns it off.
        Preferences::SetBooleanValue(Preferences::Keys::CheckVersion, true);
        OnOpenVersionCheck check;
        EXPECT_EQ(RunCheck(check, VersionCheck::DocumentURL(), "1.0").code, 5);
        ASSERT_EQ(alerts->Shown.size(), 1u);
        const rt::AlertRequest& r = alerts->Shown[0];
        EXPECT_EQ(r.Kind, rt::AlertKind::Dialog);
        EXPECT_EQ(r.Headline, "A New Version Is Available");
        EXPECT_EQ(r.Explanation,
                  "A new version is now available for you to download. Click the More Info button to be "
                  "taken to the download page to learn more about what the latest update has to offer.");
        EXPECT_EQ(r.DefaultButton, "More Info");
        EXPECT_EQ(r.AlternateButton, "Remind Later");
        EXPECT_EQ(r.CancelButton, "Disable");
        EXPECT_EQ(desktop->Calls, c.opened);
        EXPECT_EQ(Preferences::BooleanValue(Preferences::Keys::CheckVersion, true), c.checkVersionAfter);
    }

    // Every other outcome passes silently.
    alerts->Shown.clear();
    OnOpenVersionCheck check;
    // Codes 0, 3 and 1 all finish without showing a dialog.
    EXPECT_EQ(RunCheck(check, VersionCheck::DocumentURL(), "2.0").code, 0);
    EXPECT_EQ(RunCheck(check, nginx.URL("/missing.plist"), "1.0").code, 3);
    EXPECT_EQ(RunCheck(check, "", "1.0").code, 1);
    EXPECT_TRUE(alerts->Shown.empty());
}

// Each document carries one productPageURL, and More Info opens only the entries marked true.
// These are http or https addresses with a host and no spaces or control characters, and the
// scheme matches in any case. ProductPageURL still returns the raw text even when nothing is
// opened.
TEST_F(VersionCheckTest, MoreInfoOpensOnlyWebAddressesFromTheDocument) {
    testenv::Nginx nginx;
    const std::vector<std::pair<std::string, bool>> pages = {
        {"http://www.example.com/a", true},
        {"HTTPS://www.example.com/b", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/Applications/Mapsmith.app", false},
        {"mailto:someone@example.com", false},
        {"http://www.example.com/a b", false},
        {"http://", false},
        {"http:///etc/passwd", false},
        {"http://www.example.com/\x01x", false},
    };
    for (size_t i = 0; i < pages.size(); ++i)
        testenv::WriteWholeFile(nginx.Root() / (std::to_string(i) + ".plist"),
                                Plist("9.0", "<key>productPageURL</key><string>" + pages[i].first + "</string>"));
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    OnOpenVersionCheck check;
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i].first);
        desktop->Calls.clear();
        alerts->ScriptedAnswers = {"More Info"};
        EXPECT_EQ(RunCheck(check, nginx.URL("/" + std::to_string(i) + ".plist"), "1.0").code, 5);
        // The stored page URL is the document's text whether or not it gets opened.
        EXPECT_EQ(check.ProductPageURL(), pages[i].first);
        std::vector<std::string> expected;
        if (pages[i].second) expected.push_back("url " + pages[i].first);
        EXPECT_EQ(desktop->Calls, expected);
    }
}

TEST_F(VersionCheckTest, StartedCheckLivesUntilItHasReportedThenIsReleased) {
    // Checks the default document URL before any SetMakerHost call in this test.
    EXPECT_EQ(VersionCheck::DocumentURL(), "http://www.brindle.com/pads/mapsmithPAD.plist");
    testenv::Nginx nginx;
    std::filesystem::create_directories(nginx.Root() / "pads");
    testenv::WriteWholeFile(nginx.Root() / "pads" / "mapsmithPAD.plist", Plist("2.0"));
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorText();
    VersionCheck::SetMakerHost("127.0.0.1:" + std::to_string(nginx.Port()));
    alerts->ScriptedAnswers = {"Disable"};

    // Start keeps the check alive by itself, and Running counts the live checks. The count drops
    // to 0 once the check has reported and been released, and here the scripted Disable answer has
    // turned the preference off.
    OnOpenVersionCheck::Start(VersionCheck::DocumentURL(), "1.0");
    EXPECT_EQ(OnOpenVersionCheck::Running(), 1);
    EXPECT_TRUE(testenv::WaitFor([] { return OnOpenVersionCheck::Running() == 0; }));
    EXPECT_EQ(alerts->Shown.size(), 1u);
    EXPECT_FALSE(Preferences::BooleanValue(Preferences::Keys::CheckVersion, true));

    // One that finishes inside CheckVersion is released too.
    OnOpenVersionCheck::Start("", "1.0");
    EXPECT_TRUE(testenv::WaitFor([] { return OnOpenVersionCheck::Running() == 0; }));
}
