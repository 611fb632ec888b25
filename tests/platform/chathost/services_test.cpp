// Hot keys, the process list, the screen saver and layouts of the simulated host.
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/chathost/ChatHost.h"
#include "platform/chathost/Controls.h"
#include "platform/chathost/Log.h"

namespace {
using namespace ch;

// Each test gets a fresh host whose prefs live in its own temporary folder; LayoutTest builds on
// this.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<ChatHost>(HostOptions{kChatHostBundleIdentifier, folder.path() / "prefs"});
    }
    TempFolder folder;
    std::unique_ptr<ChatHost> host;
};

// Handlers are plain function pointers, so they record into a global that tests clear before
// pressing.
std::vector<std::string> gCalls;
OSStatus First(EventHandlerCallRef, const HotKeyEvent&, void*) {
    gCalls.push_back("first");
    // noErr makes Press report the key as handled.
    return noErr;
}
OSStatus Passes(EventHandlerCallRef, const HotKeyEvent& e, void* data) {
    HotKeyID id;
    // GetEventHotKeyID reads the HotKeyID registered with the pressed key, so id.id is 1 for key
    // 98 here.
    gCalls.push_back(GetEventHotKeyID(e, &id) == noErr ? "passes " + std::to_string(id.id) : "passes ?");
    // eventNotHandledErr lets the press go on to the next handler.
    return eventNotHandledErr;
}

TEST_F(ServicesTest, HotKeysRegisterOnceAndGoThroughHandlersNewestFirst) {
    auto& keys = host->hotKeys();
    EventHotKeyRef a = nullptr, dup = nullptr, bad = nullptr;
    EXPECT_EQ(keys.Register(98, kFunctionKeyModifier, HotKeyID{FourCharCode("test"), 1}, &a), noErr);
    // Same key and modifiers as a: refused with eventHotKeyExistsErr, and dup stays null.
    EXPECT_EQ(keys.Register(98, kFunctionKeyModifier, HotKeyID{FourCharCode("test"), 2}, &dup), eventHotKeyExistsErr);
    EXPECT_EQ(dup, nullptr);
    // A negative key code is a parameter error.
    EXPECT_EQ(keys.Register(-1, kFunctionKeyModifier, HotKeyID{}, &bad), paramErr);
    EXPECT_EQ(keys.Press(98), eventNotHandledErr);  // no handler yet

    gCalls.clear();
    keys.InstallHandler(First, kEventClassKeyboard, kEventHotKeyPressed, nullptr, nullptr);
    keys.InstallHandler(Passes, kEventClassKeyboard, kEventHotKeyPressed, nullptr, nullptr);
    // A handler installed for another event class is not called on a hot-key press.
    keys.InstallHandler(First, FourCharCode("mous"), 1, nullptr, nullptr);  // other events: never called
    EXPECT_EQ(keys.Press(98), noErr);
    // Handlers run newest first: Passes, installed after First for hot keys, runs before it.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"passes 1", "first"}));
    EXPECT_EQ(keys.Press(98, 0), eventNotHandledErr);  // without the modifier it is another key

    EXPECT_EQ(keys.Unregister(a), noErr);
    // A second Unregister of the same ref fails and is counted in failedUnregistrations.
    EXPECT_EQ(keys.Unregister(a), eventHotKeyInvalidErr);
    EXPECT_EQ(keys.failedUnregistrations, 1);
    EXPECT_TRUE(keys.Registrations().empty());
}

TEST_F(ServicesTest, ProcessWalkEndsAfterTheLastAndSkipsNothingSilently) {
    auto& procs = host->processes();
    ProcessSerialNumber psn = kNoProcess;
    // kNoProcess starts a walk; with nothing launched the first step already answers procNotFound.
    EXPECT_EQ(GetNextProcess(&psn), procNotFound);  // no processes at all
    procs.Launch(std::string("Finder"));
    // A process launched without a name is still walked; CopyProcessName fails for it, which shows
    // as "?".
    procs.Launch(std::nullopt);
    // Starting the screen saver adds a ScreenSaverEngine process after the two launched ones.
    host->screenSaver().Start();
    std::vector<std::string> seen;
    psn = kNoProcess;
    while (GetNextProcess(&psn) == noErr) {
        std::string name;
        seen.push_back(CopyProcessName(psn, &name) == noErr ? name : "?");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Finder", "?", "ScreenSaverEngine"}));
    // Two walks started from kNoProcess: the empty one and the loop.
    EXPECT_EQ(procs.walksStarted, 2);

    EXPECT_TRUE(host->screenSaver().IsRunning());
    EXPECT_FALSE(host->screenSaver().IsRunningInBackground());
    Id saver = Send<Id>(ClassId("ScreenSaverController"), "controller");
    // controller is a class method that answers the same shared instance each time.
    EXPECT_EQ(saver, Send<Id>(ClassId("ScreenSaverController"), "controller"));
    Send(saver, "screenSaverStopNow");
    // screenSaverStopNow ends the ScreenSaverEngine process itself.
    EXPECT_FALSE(procs.IsRunning("ScreenSaverEngine"));
    EXPECT_FALSE(Send<bool>(saver, "screenSaverIsRunning"));
    // Start(true) runs the saver in the background, which the controller then reports.
    host->screenSaver().Start(true);
    EXPECT_TRUE(Send<bool>(saver, "screenSaverIsRunningInBackground"));
}

class Owner : public Object {
public:
    // Outlets set by name through setValue:forKey: during a load; awake counts awakeFromNib calls;
    // actions records each sender's tag.
    std::map<std::string, Id> outlets;
    int awake = 0;
    std::vector<std::int64_t> actions;
};

class LayoutTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        Class* cls = host->runtime().DefineClassOf<Owner>("LayoutOwner", host->runtime().Root());
        // The loader connects each outlet by sending setValue:forKey: with the view and its outlet
        // name.
        cls->Define("setValue:forKey:", [](const Id& self, const Id& v, const std::string& k) { As<Owner>(self).outlets[k] = v; });
        cls->Define("awakeFromNib", [](const Id& self) { ++As<Owner>(self).awake; });
        // act: reads the tag of the control that sent it, so actions shows which controls fired
        // and in what order.
        cls->Define("act:", [](const Id& self, const Id& sender) {
            As<Owner>(self).actions.push_back(Send<std::int64_t>(sender, "tag"));
        });
        owner = cls->CreateInstance();
    }
    // Stores the XML as resource Test of type layout in the main bundle, then loads it with owner
    // as the target of outlets and actions.
    bool Load(const std::string& xml) {
        host->mainBundle().AddResource("Test", "layout", xml);
        return LoadLayout(kChatHostBundleIdentifier, "Test", owner);
    }
    Owner& O() { return As<Owner>(owner); }
    Id owner;
};

TEST_F(LayoutTest, ALayoutConnectsOutletsAndActions) {
    ASSERT_TRUE(Load(R"(<layout><view outlet="v">
        <checkbox outlet="box" tag="10" action="act:" state="1"/>
        <popup outlet="pop" tag="80" action="act:"><item tag="5" title="A"/><item tag="7" title="B"/></popup>
        <text outlet="txt" text="https://example.org/"/>
      </view></layout>)"));
    // awakeFromNib is sent to the owner once for the successful load.
    EXPECT_EQ(O().awake, 1);
    // Four outlets: the view and its three children.
    ASSERT_EQ(O().outlets.size(), 4u);
    EXPECT_EQ(As<Control>(O().outlets["box"]).state, NSOnState);
    EXPECT_TRUE(IsKindOfClass(O().outlets["txt"], "NSTextView"));
    // A text element yields an NSTextView placed inside an NSScrollView.
    EXPECT_TRUE(IsKindOfClass(Send<Id>(O().outlets["txt"], "enclosingScrollView"), "NSScrollView"));
    // Clicking toggles the checkbox from on to off and sends act:, recording tag 10.
    host->Click(O().outlets["box"]);
    EXPECT_EQ(As<Control>(O().outlets["box"]).state, NSOffState);
    // Choosing the item with tag 7 selects it and sends act: from the popup, so the popup's own
    // tag 80 is recorded, not the item's.
    host->ChooseItem(O().outlets["pop"], 7);
    EXPECT_EQ(O().actions, (std::vector<std::int64_t>{10, 80}));
    EXPECT_EQ(Send<std::int64_t>(Send<Id>(O().outlets["pop"], "selectedItem"), "tag"), 7);
    // No item has tag 8, so ChooseItem throws.
    EXPECT_THROW(host->ChooseItem(O().outlets["pop"], 8), RuntimeError);
    // ViewWithTag searches below the given view and finds the popup by its tag.
    EXPECT_EQ(ViewWithTag(O().outlets["v"], 80), O().outlets["pop"]);
}

TEST_F(LayoutTest, ABrokenLayoutIsRefusedWithAReasonAndConnectsNothing) {
    struct Bad {
        const char* xml;
        const char* reason;
    } cases[] = {
        {"<layout><view>", "not readable"},
        {"<layout><slider/></layout>", "unknown element <slider>"},
        {R"(<layout><view outlet="v"><checkbox outlet="b" class="NoSuchClass"/></view></layout>)", "unknown class NoSuchClass"},
        {R"(<layout><text outlet="t" class="NSButton"/></layout>)", "is not a kind of NSTextView"},
        {"<something/>", "not readable"},
    };
    for (const auto& bad : cases) {
        // The log is cleared so each case's reason is looked for only among its own messages.
        ClearLog();
        EXPECT_FALSE(Load(bad.xml)) << bad.xml;
        EXPECT_TRUE(LogContains(bad.reason)) << bad.xml;
        // A refused layout connects no outlet and sends no awakeFromNib, even when the error
        // follows valid elements.
        EXPECT_TRUE(O().outlets.empty());
        EXPECT_EQ(O().awake, 0);
    }
    // A missing resource name or an unknown bundle identifier also fails.
    EXPECT_FALSE(LoadLayout(kChatHostBundleIdentifier, "Missing", owner));
    EXPECT_FALSE(LoadLayout("com.example.nobody", "Test", owner));
    EXPECT_EQ(ImageFromBundle("com.example.nobody", "icon"), nullptr);
}

TEST_F(ServicesTest, TheWorkspaceOpensOnlyWebAndMailAddresses) {
    Id ws = Send<Id>(ClassId("NSWorkspace"), "sharedWorkspace");
    EXPECT_TRUE(Send<bool>(ws, "openURL:", "https://example.org/a"));
    EXPECT_TRUE(Send<bool>(ws, "openURL:", "mailto:someone@example.org"));
    // File and javascript addresses are refused and, unlike the web and mail ones, not recorded in
    // openedURLs.
    EXPECT_FALSE(Send<bool>(ws, "openURL:", "file:///etc/passwd"));
    EXPECT_FALSE(Send<bool>(ws, "openURL:", "javascript:alert(1)"));
    EXPECT_EQ(host->openedURLs, (std::vector<std::string>{"https://example.org/a", "mailto:someone@example.org"}));
}

}  // namespace
