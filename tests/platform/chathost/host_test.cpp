/*
 * Tests the simulated chat host: notification delivery and removal, the run loop's virtual clock,
 * defaults kept as per-domain files, plugin load errors and an audio invitation from ringing to
 * close. The fixture builds a fresh ChatHost whose preferences live in a TempFolder, then
 * registers a Listener class whose three methods record a notification's name, remove the observer
 * during delivery, or throw. Persistence tests destroy and rebuild the host on the same folder,
 * and several tests check messages in the shared log through LogContains.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TempFolder.h"
#include "platform/chathost/ChatHost.h"
#include "platform/chathost/Log.h"

namespace {
using namespace ch;

// Instance state for the runtime class Listener; DefineClassOf<Listener> makes its instances
// Listener objects, which As<Listener> relies on.
class Listener : public Object {
public:
    std::vector<std::string> heard;
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<ChatHost>(HostOptions{kChatHostBundleIdentifier, folder.path() / "prefs"});
        Class* cls = host->runtime().DefineClassOf<Listener>("Listener", host->runtime().Root());
        // heard: receives the posted notification as its argument and records its name.
        cls->Define("heard:", [](const Id& self, const Id& note) {
            auto& n = As<Notification>(note);
            As<Listener>(self).heard.push_back(n.name);
        });
        // Removes every registration of this observer while Post is still delivering, so later
        // handlers of the same observer must be skipped.
        cls->Define("removeSelf:", [](const Id& self, const Id&) {
            NotificationCenter::Default().RemoveObserver(self);
            As<Listener>(self).heard.push_back("removed");
        });
        // Throws during delivery; Post is expected to log the message and go on to the other
        // observers.
        cls->Define("fail:", [](const Id&, const Id&) { throw RuntimeError("observer broke"); });
    }
    // The returned Id owns the new instance, so dropping the last Id frees the listener.
    Id NewListener() { return GetClass("Listener")->CreateInstance(); }

    TempFolder folder;
    // Declared after folder, so the host is destroyed before the preferences folder is removed.
    std::unique_ptr<ChatHost> host;
};

TEST_F(HostTest, NotificationsMatchNameAndSender) {
    auto& center = host->notifications();
    // Trace: any, registered under the empty name, hears all three posts (A, A, B); named hears
    // both A posts whatever the sender; fromSender hears only the A posted by sender.
    Id any = NewListener(), named = NewListener(), fromSender = NewListener();
    Id sender = NewListener(), other = NewListener();
    center.AddObserver(any, "heard:", "");
    center.AddObserver(named, "heard:", "A");
    center.AddObserver(fromSender, "heard:", "A", sender);
    center.Post("A", sender);
    center.Post("A", other);
    center.Post("B");
    EXPECT_EQ(As<Listener>(any).heard, (std::vector<std::string>{"A", "A", "B"}));
    EXPECT_EQ(As<Listener>(named).heard, (std::vector<std::string>{"A", "A"}));
    EXPECT_EQ(As<Listener>(fromSender).heard, (std::vector<std::string>{"A"}));

    // Removes only named's registration for A, while fromSender loses all of its registrations.
    // Count("A") is then 0 even though any is still registered, because any was registered under
    // the empty name.
    center.RemoveObserver(named, "A");
    center.RemoveObserver(fromSender);
    center.Post("A", sender);
    EXPECT_EQ(As<Listener>(named).heard.size(), 2u);
    EXPECT_EQ(As<Listener>(fromSender).heard.size(), 1u);
    EXPECT_EQ(center.Count("A"), 0u);
}

TEST_F(HostTest, FreedRemovedAndFailingObserversAreSafe) {
    auto& center = host->notifications();
    Id failing = NewListener(), remover = NewListener(), later = NewListener();
    {
        // gone is the only owner of this listener, so leaving the block frees it while it is still
        // registered.
        Id gone = NewListener();
        center.AddObserver(gone, "heard:", "A");
        EXPECT_EQ(center.Count("A"), 1u);
    }  // freed without removing itself
    // The center drops a freed observer's registration by itself, so it neither counts it nor
    // delivers to it.
    EXPECT_EQ(center.Count("A"), 0u);
    // failing's exception must not stop delivery to remover and later.
    center.AddObserver(failing, "fail:", "A");
    center.AddObserver(remover, "removeSelf:", "A");
    center.AddObserver(later, "removeSelf:", "A");
    center.AddObserver(later, "heard:", "A");  // removed by its own first handler before this one runs
    center.Post("A");
    EXPECT_TRUE(LogContains("observer broke"));
    EXPECT_EQ(As<Listener>(remover).heard, (std::vector<std::string>{"removed"}));
    EXPECT_EQ(As<Listener>(later).heard, (std::vector<std::string>{"removed"}));
    EXPECT_EQ(center.Count("A"), 1u);  // only the failing one is left
}

TEST_F(HostTest, RunLoopFiresPerformsInTimeOrderOnTheVirtualClock) {
    auto& loop = host->runLoop();
    std::vector<std::string> fired;
    // Now() is read when the perform fires, so the text records the virtual time at that moment.
    loop.PerformAfter(1.0, [&] { fired.push_back("1.0 at " + std::to_string(loop.Now())); });
    loop.PerformAfter(0, [&] {
        fired.push_back("0");
        // Queued from inside a running perform; the same RunPending call still runs it after the
        // earlier due entries.
        loop.PerformAfter(0, [&] { fired.push_back("0 again"); });
    });
    loop.PerformAfter(0.5, [&] { throw RuntimeError("perform broke"); });
    // A negative delay is due at once, like zero, and runs after "0" because it was queued later.
    loop.PerformAfter(-3, [&] { fired.push_back("negative"); });
    // Runs only what is due at the current virtual time; the 0.5 and 1.0 entries keep waiting.
    loop.RunPending();
    EXPECT_EQ(fired, (std::vector<std::string>{"0", "negative", "0 again"}));
    // Reaches the throwing 0.5 entry, whose error is logged instead of escaping; the 1.0 entry is
    // not yet due.
    loop.Advance(0.99);
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_TRUE(LogContains("perform broke"));
    // The two advances add up to 1.0, making the last entry due; std::to_string prints six
    // decimals.
    loop.Advance(0.01);
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(fired[3], "1.0 at 1.000000");
    EXPECT_EQ(loop.PendingCount(), 0u);

    // A perform keeps its target alive until it runs.
    Id target = NewListener();
    // The weak reference shows whether anything still owns the target after the test's own Id is
    // reset.
    WeakId watch = target;
    Id note = GetClass("NSNotification")->CreateInstance();
    As<Notification>(note).name = "late";
    // The delayed perform holds its own reference to target until it runs at virtual time 3 (now 1
    // plus delay 2).
    PerformSelectorAfterDelay(target, "heard:", note, 2);
    target.reset();
    EXPECT_FALSE(watch.expired());
    loop.Advance(2);
    EXPECT_TRUE(watch.expired());
}

TEST_F(HostTest, DefaultsPersistPerDomainAcrossHostsWithEveryValueKind) {
    // An array holding an integer and a string inside a dictionary checks that nesting survives
    // the round trip.
    PropertyDict nested{{"list", PropertyValue(PropertyArray{PropertyValue(1), PropertyValue("two")})}};
    auto& d = host->defaults();
    EXPECT_TRUE(d.PersistentDomainNames().empty());
    ASSERT_TRUE(d.SetValue("com.example.one", "flag", PropertyValue(true)));
    ASSERT_TRUE(d.SetValue("com.example.one", "code", PropertyValue(-98)));
    ASSERT_TRUE(d.SetValue("com.example.one", "ratio", PropertyValue(0.1)));
    // Characters that are special in XML check that the stored text is escaped and read back
    // unchanged.
    ASSERT_TRUE(d.SetValue("com.example.one", "text", PropertyValue("a <b> & \"c\"")));
    // Bytes including 0 and 255 check that binary data is not handled as text.
    ASSERT_TRUE(d.SetValue("com.example.one", "bytes", PropertyValue(Data{0, 1, 254, 255, 7})));
    ASSERT_TRUE(d.SetValue("com.example.one", "tree", PropertyValue(nested)));
    ASSERT_TRUE(d.SetValue("com.example.two", "flag", PropertyValue(false)));

    // Rebuilding the host on the same prefs folder makes every value come back from the domain
    // files.
    host.reset();
    host = std::make_unique<ChatHost>(HostOptions{kChatHostBundleIdentifier, folder.path() / "prefs"});
    auto& again = host->defaults();
    EXPECT_EQ(again.PersistentDomainNames(), (std::vector<std::string>{"com.example.one", "com.example.two"}));
    EXPECT_EQ(again.Value("com.example.one", "flag"), PropertyValue(true));
    EXPECT_EQ(again.Value("com.example.one", "code"), PropertyValue(-98));
    EXPECT_EQ(again.Value("com.example.one", "ratio"), PropertyValue(0.1));
    EXPECT_EQ(again.Value("com.example.one", "text"), PropertyValue("a <b> & \"c\""));
    EXPECT_EQ(again.Value("com.example.one", "bytes"), PropertyValue(Data{0, 1, 254, 255, 7}));
    EXPECT_EQ(again.Value("com.example.one", "tree"), PropertyValue(nested));
    // Value returns an empty optional both for a missing key and for a domain that never existed.
    EXPECT_FALSE(again.Value("com.example.two", "missing").has_value());
    EXPECT_FALSE(again.Value("com.example.none", "flag").has_value());

    bool valid = true;
    // A string value is not converted: GetInteger answers 0 and sets valid to false.
    EXPECT_EQ(AppPreferences::GetInteger("text", "com.example.one", &valid), 0);
    EXPECT_FALSE(valid);
    EXPECT_EQ(AppPreferences::GetInteger("code", "com.example.one", &valid), -98);
    EXPECT_TRUE(valid);
    // A missing key answers false and also sets valid to false, so only valid tells false apart
    // from absent.
    EXPECT_FALSE(AppPreferences::GetBoolean("missing", "com.example.one", &valid));
    EXPECT_FALSE(valid);

    EXPECT_TRUE(again.RemovePersistentDomain("com.example.two"));
    EXPECT_FALSE(again.HasPersistentDomain("com.example.two"));
    // Removing the domain also deletes its file.
    EXPECT_FALSE(std::filesystem::exists(again.DomainFile("com.example.two")));
}

TEST_F(HostTest, DefaultsRefuseDomainsThatAreNotPlainNamesAndLeaveNoTemporaryFiles) {
    auto& d = host->defaults();
    // Empty, path-separating, dot-leading, space and newline names are all refused, so no write
    // lands outside the prefs folder or as a hidden file.
    for (const char* bad : {"", "../evil", "a/b", ".hidden", "with space", "x\n"}) {
        EXPECT_FALSE(d.SetValue(bad, "k", PropertyValue(1))) << bad;
        EXPECT_FALSE(d.HasPersistentDomain(bad));
    }
    EXPECT_TRUE(d.SetValue("ok-name_1.2", "k", PropertyValue(1)));
    std::vector<std::string> files;
    // Listing the folder shows that saving left no temporary file beside the one domain file,
    // named domain plus ".prefs.xml".
    for (auto& e : std::filesystem::directory_iterator(d.Folder())) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"ok-name_1.2.prefs.xml"}));
    // The "../evil" attempt must not have created a file one level above the prefs folder.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "evil.prefs.xml"));
}

TEST_F(HostTest, AnUnreadableDomainFileIsKeptAsideAndTheDomainStartsEmpty) {
    // The host goes first so the broken file is in place before the next host reads the folder.
    host.reset();
    std::filesystem::create_directories(folder.path() / "prefs");
    auto file = folder.path() / "prefs" / "com.example.broken.prefs.xml";
    // The integer element holds text that is not a whole number, which makes the whole file
    // unreadable.
    std::ofstream(file) << "<preferences><dict><integer key=\"x\">12abc</integer></dict></preferences>";
    host = std::make_unique<ChatHost>(HostOptions{kChatHostBundleIdentifier, folder.path() / "prefs"});
    EXPECT_FALSE(host->defaults().HasPersistentDomain("com.example.broken"));
    // The unreadable file is renamed with an ".unreadable" suffix, not deleted or overwritten.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "prefs" / "com.example.broken.prefs.xml.unreadable"));
    EXPECT_TRUE(LogContains("cannot be read"));
}

TEST_F(HostTest, LoaderReportsFilesThatAreNoPlugins) {
    // A path that does not exist fails and logs "cannot load bundle".
    EXPECT_EQ(host->LoadPlugin((folder.path() / "missing.so").string()), nullptr);
    EXPECT_TRUE(LogContains("cannot load bundle"));
    auto junk = folder.path() / "junk.so";
    std::ofstream(junk) << "not a library";
    EXPECT_EQ(host->LoadPlugin(junk.string()), nullptr);
    // A real library without the entry point.
    EXPECT_EQ(host->LoadPlugin("libm.so.6"), nullptr);
    // The loader looks up the symbol ChatHostBundleMain and refuses a library without it.
    EXPECT_TRUE(LogContains("has no entry point ChatHostBundleMain"));
}

TEST_F(HostTest, AnAudioInvitationRingsIsAnsweredAndCloseIsHarmlessTwice) {
    // false asks for an audio invitation, so the controller is an AudioChatController.
    Id ctrl = host->ReceiveAVInvitation("buddy", false);
    auto& c = As<AVController>(ctrl);
    EXPECT_TRUE(IsMemberOfClass(ctrl, "AudioChatController"));
    // isVideoController is a class method: false on the audio class, true on the video class.
    EXPECT_FALSE(Send<bool>(ClassId("AudioChatController"), "isVideoController"));
    EXPECT_TRUE(Send<bool>(ClassId("VideoChatController"), "isVideoController"));
    EXPECT_TRUE(c.loaded);
    // A fresh invitation leaves the chat in kStateInvited until it is accepted.
    EXPECT_EQ(Send<std::int64_t>(Send<Id>(ctrl, "avChat"), "localState"), kStateInvited);
    // Accepting counts one accept and moves the chat's localState to kStateConnecting.
    Send(ctrl, "acceptVC:", ctrl);
    EXPECT_EQ(c.accepts, 1);
    EXPECT_EQ(As<AVChat>(c.chat).localState, kStateConnecting);
    // Each close counts a request, but willClose runs only for the first, and afterwards the
    // controller is in neither the open list nor the window list.
    Send(ctrl, "close");
    Send(ctrl, "close");
    EXPECT_TRUE(c.closed);
    EXPECT_EQ(c.willCloseCalls, 1);
    EXPECT_EQ(c.closeRequests, 2);
    EXPECT_TRUE(host->OpenAVControllers().empty());
    EXPECT_TRUE(host->WindowsFrontToBack().empty());
}

}  // namespace
