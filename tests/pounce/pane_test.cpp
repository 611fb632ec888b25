// The preference pane "Pounce!" in the host's preferences window.
#include <set>

#include "PounceHost.h"
#include "platform/chathost/Controls.h"

namespace {
using namespace ch;
using namespace pouncetest;

// Runtime-backed object that counts how many times its count: method is called.
class Counter : public Object {
public:
    int count = 0;
};

class PaneTest : public PounceHost {
protected:
    // Defines PaneTestCounter with a count: method and subscribes one instance to
    // PounceHotKeyPrefsChanged. Posts() then reports how often the pane posted that notification.
    void SetUp() override {
        StartHost();
        Class* cls = host->runtime().DefineClassOf<Counter>("PaneTestCounter", host->runtime().Root());
        cls->Define("count:", [](const Id& self, const Id&) { ++As<Counter>(self).count; });
        counter = cls->CreateInstance();
        host->notifications().AddObserver(counter, "count:", "PounceHotKeyPrefsChanged");
    }
    // Expects exactly one shown pane. If none is shown it returns an empty Id, so later checks
    // fail rather than index an empty list.
    Id OpenPane() {
        host->ShowPreferences();
        EXPECT_EQ(host->shownPanes.size(), 1u);
        return host->shownPanes.empty() ? Id{} : host->shownPanes[0].second;
    }
    // Looks a control up by tag and reports the missing tag on failure. Tests call it with no
    // further check just to assert that a control exists.
    Id Control(const Id& view, std::int64_t tag) {
        Id c = ViewWithTag(view, tag);
        EXPECT_NE(c, nullptr) << "no control with tag " << tag;
        return c;
    }
    // Control state as the tests read it: 1 for on, 0 for off.
    std::int64_t State(const Id& view, std::int64_t tag) { return As<ch::Control>(Control(view, tag)).state; }
    // The tag of a popup's selected item, which here is the chosen hot-key value.
    std::int64_t Selected(const Id& view, std::int64_t tag) {
        return Send<std::int64_t>(Send<Id>(Control(view, tag), "selectedItem"), "tag");
    }
    int Posts() { return As<Counter>(counter).count; }
    // Collects the key codes of all current hot-key registrations. The set drops repeats from
    // several windows.
    std::set<std::int64_t> Keys() {
        std::set<std::int64_t> keys;
        for (const auto& r : host->hotKeys().Registrations()) keys.insert(r.keyCode);
        return keys;
    }
    Id counter;
};

// Opening the preferences twice must add the module once and return the same view both times.
TEST_F(PaneTest, ThePaneIsAddedOnceWithItsViewAndIcon) {
    Id view = OpenPane();
    Id again = OpenPane();
    Id prefs = Send<Id>(ClassId("FezPreferences"), "sharedPreferences");
    auto& modules = As<HostPreferences>(prefs).modules;
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].first, "Pounce!");
    EXPECT_EQ(host->shownPanes[0].first, "Pounce!");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view, again);
    Id owner = modules[0].second;
    EXPECT_TRUE(IsMemberOfClass(owner, "PreferencesController"));
    EXPECT_EQ(owner, Send<Id>(ClassId("PreferencesController"), "sharedInstance"));
    EXPECT_EQ(Send<std::string>(owner, "preferencesNibName"), "PouncePreferences");
    EXPECT_FALSE(Send<bool>(owner, "isResizable"));
    Id icon = Send<Id>(owner, "imageForPreferenceNamed:", "Pounce!");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(As<Image>(icon).bytes.substr(0, 8), "P6\n16 16");
    // Every control the pane needs is there, offering the default keys.
    for (std::int64_t tag : {10, 20, 30, 40, 50, 60, 70, 80, 81, 90, 91}) Control(view, tag);
    for (std::int64_t tag : {80, 90}) {
        std::set<std::int64_t> offered;
        for (const Id& item : Send<IdList>(Control(view, tag), "itemArray")) offered.insert(Send<std::int64_t>(item, "tag"));
        // 98 and 100 are the first-run AnswerHotKey and FullscreenHotKey values, so both popups
        // must offer them.
        EXPECT_TRUE(offered.count(98) && offered.count(100));
    }
    EXPECT_FALSE(LogContains("no outlet"));
}

// Trace: ends off gives tag 20 state 0 and text-screensaver off gives tag 50 state 0. Full-screen
// key off gives tag 91 state 0, and the others keep first-run on. Popup 80 shows the stored 96,
// and popup 90 the default 100.
TEST_F(PaneTest, ControlsShowTheSettingsAsTheyWereWhenThePaneLoaded) {
    Set("iSightEndsChats", false);
    Set("InterruptScreensaverOnTextRequest", false);
    Set("AnswerHotKey", 96);
    Set("FullscreenHotKeyEnabled", false);
    Id view = OpenPane();
    const std::pair<std::int64_t, std::int64_t> states[] = {{10, 1}, {20, 0}, {30, 1}, {40, 1}, {50, 0},
                                                            {60, 1}, {81, 1}, {91, 0}};
    for (auto [tag, state] : states) EXPECT_EQ(State(view, tag), state) << tag;
    EXPECT_EQ(Selected(view, 80), 96);
    EXPECT_EQ(Selected(view, 90), 100);
    // Reopening returns the already loaded view, so tag 10 still shows 1 even though the setting
    // is now off.
    Set("iSightBeginsChats", false);  // later changes elsewhere are not shown
    EXPECT_EQ(State(OpenPane(), 10), 1);
}

// posts is true only for the two hot-key enable boxes, the ones that post
// PounceHotKeyPrefsChanged.
struct BoxCase {
    std::int64_t tag;
    const char* key;
    bool posts;
};

class PaneCheckbox : public PaneTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(PaneCheckbox, ClickWritesItsSettingAtOnce) {
    const auto& bc = GetParam();
    Id view = OpenPane();
    Id box = Control(view, bc.tag);
    // Every box starts on because a fresh user gets all features enabled on first run.
    host->Click(box);  // on -> off
    EXPECT_EQ(Setting(bc.key), std::optional<PropertyValue>(false));
    EXPECT_EQ(Posts(), bc.posts ? 1 : 0);
    host->Click(box);  // off -> on
    EXPECT_EQ(Setting(bc.key), std::optional<PropertyValue>(true));
    EXPECT_EQ(Posts(), bc.posts ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Tags, PaneCheckbox,
                         ::testing::Values(BoxCase{10, "iSightBeginsChats", false}, BoxCase{20, "iSightEndsChats", false},
                                           BoxCase{30, "StartVideoFullscreen", false},
                                           BoxCase{40, "InterruptScreensaverOnAVRequest", false},
                                           BoxCase{50, "InterruptScreensaverOnTextRequest", false},
                                           BoxCase{60, "ShowTextMessagesDirectly", false},
                                           BoxCase{81, "AnswerHotKeyEnabled", true},
                                           BoxCase{91, "FullscreenHotKeyEnabled", true}),
                         [](const auto& info) { return "Tag" + std::to_string(info.param.tag); });

// knockKnock follows the inverse of ShowTextMessagesDirectly. It starts false with the setting on
// and becomes true when box 60 is switched off.
TEST_F(PaneTest, TheShowDirectlyBoxSwitchesTheHostNotifier) {
    Id view = OpenPane();
    EXPECT_FALSE(host->knockKnock);
    host->Click(Control(view, 60));
    EXPECT_TRUE(host->knockKnock);
    host->Click(Control(view, 60));
    EXPECT_FALSE(host->knockKnock);
}

// Button 70 clears only the six feature settings and boxes. Because the direct-show feature is
// off, knockKnock becomes true. The hot-key boxes, values and notification count stay as they
// were.
TEST_F(PaneTest, TurnAllOffClearsTheSixFeaturesAndLeavesTheHotKeys) {
    Id view = OpenPane();
    host->Click(Control(view, 70));
    for (std::int64_t tag : {10, 20, 30, 40, 50, 60}) EXPECT_EQ(State(view, tag), 0) << tag;
    for (const char* key : {"iSightBeginsChats", "iSightEndsChats", "StartVideoFullscreen",
                            "InterruptScreensaverOnAVRequest", "InterruptScreensaverOnTextRequest",
                            "ShowTextMessagesDirectly"})
        EXPECT_EQ(Setting(key), std::optional<PropertyValue>(false)) << key;
    EXPECT_TRUE(host->knockKnock);
    EXPECT_EQ(State(view, 81), 1);
    EXPECT_EQ(State(view, 91), 1);
    EXPECT_EQ(Setting("AnswerHotKey"), std::optional<PropertyValue>(98));
    EXPECT_EQ(Setting("FullscreenHotKeyEnabled"), std::optional<PropertyValue>(true));
    EXPECT_EQ(Posts(), 0);
}

TEST_F(PaneTest, HotKeyChangesReRegisterTheKeysOfOpenChatWindows) {
    Id video = host->ReceiveAVInvitation("buddy", true);
    // Both windows register hot keys, but only 98 ends up registered before the pane is used.
    Id audio = host->ReceiveAVInvitation("other", false);  // loaded last: only the answer key
    (void)video;
    (void)audio;
    EXPECT_EQ(Keys(), (std::set<std::int64_t>{98}));
    Id view = OpenPane();
    // Choosing 97 in popup 80 stores it and posts once. Every open window then re-registers, so 98
    // is gone and 97 is active.
    host->ChooseItem(Control(view, 80), 97);
    EXPECT_EQ(Setting("AnswerHotKey"), std::optional<PropertyValue>(97));
    EXPECT_EQ(Posts(), 1);
    // Each open window registers anew, its own class deciding about the full-screen key.
    EXPECT_FALSE(host->hotKeys().IsRegistered(98));
    EXPECT_TRUE(host->hotKeys().IsRegistered(97));
    host->ChooseItem(Control(view, 90), 101);
    EXPECT_EQ(Setting("FullscreenHotKey"), std::optional<PropertyValue>(101));
    // The answer key switched off works no more, at once.
    host->Click(Control(view, 81));
    EXPECT_FALSE(host->hotKeys().IsRegistered(97));
    EXPECT_EQ(host->hotKeys().Press(97), eventNotHandledErr);
    EXPECT_EQ(host->hotKeys().failedUnregistrations, 0);
}

// changeSetting: is sent with buttons whose tags match no pane control. The snapshot shows that no
// setting, knockKnock or post count changes.
TEST_F(PaneTest, AControlWithAnotherTagChangesNothing) {
    OpenPane();
    Id owner = Send<Id>(ClassId("PreferencesController"), "sharedInstance");
    std::vector<std::string> before;
    auto snapshot = [&] {
        std::vector<std::string> out;
        for (const char* k : {"iSightBeginsChats", "iSightEndsChats", "StartVideoFullscreen",
                              "InterruptScreensaverOnAVRequest", "InterruptScreensaverOnTextRequest",
                              "ShowTextMessagesDirectly", "AnswerHotKeyEnabled", "AnswerHotKey",
                              "FullscreenHotKeyEnabled", "FullscreenHotKey"}) {
            auto v = Setting(k);
            // Each key is encoded as its truthiness and integer value, with -1 for a non-integer
            // and "none" for a missing key. Any change to a setting therefore changes the string.
            out.push_back(std::string(k) + "=" + (v ? std::to_string(v->IsTruthy()) + std::to_string(v->AsInteger() ? *v->AsInteger() : -1) : "none"));
        }
        return out;
    };
    before = snapshot();
    for (std::int64_t tag : {0, 11, 71, 99}) {
        Id stray = GetClass("NSButton")->CreateInstance();
        As<ch::Control>(stray).tag = tag;
        As<ch::Control>(stray).state = NSOffState;
        Send(owner, "changeSetting:", stray);
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(host->knockKnock);
    EXPECT_EQ(Posts(), 0);
}

TEST_F(PaneTest, TheLinkLooksLikeOneAndOpensItsAddress) {
    Id view = OpenPane();
    Id text;
    // Walks the whole view tree recursively, keeping the last URLTextView found.
    std::function<void(const Id&)> find = [&](const Id& v) {
        if (IsKindOfClass(v, "URLTextView")) text = v;
        for (const Id& s : As<View>(v).subviews) find(s);
    };
    find(view);
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(As<View>(text).drawsBackground);
    EXPECT_FALSE(As<View>(Send<Id>(text, "enclosingScrollView")).drawsBackground);
    auto& storage = As<TextStorage>(Send<Id>(text, "textStorage"));
    // All attribute changes happen inside one closed editing block.
    EXPECT_EQ(storage.changesOutsideEditing, 0);
    EXPECT_EQ(storage.editsClosed, 1);
    std::int64_t len = std::int64_t(storage.text.size());
    ASSERT_GT(len, 0);
    std::map<std::string, PropertyValue> attrs;
    // Every attribute must cover the whole text, from 0 to its length. Later duplicates of a name
    // overwrite earlier ones in the map.
    for (const auto& a : storage.attributes) {
        EXPECT_EQ(a.location, 0);
        EXPECT_EQ(a.length, len);
        attrs[a.name] = a.value;
    }
    EXPECT_EQ(attrs[NSLinkAttributeName], PropertyValue(storage.text));
    EXPECT_EQ(attrs[NSUnderlineStyleAttributeName], PropertyValue(1));
    EXPECT_EQ(attrs[NSForegroundColorAttributeName], BlueColor());
    // Clicking the last character opens the link, whose target is the visible text itself.
    host->ClickLink(text, len - 1);
    EXPECT_EQ(host->openedURLs, (std::vector<std::string>{storage.text}));
}

}  // namespace
