// Loading the plug-in: the host check, the class replacements, the method exchange, the
// first-run settings and the settings calls.
#include "PounceHost.h"

namespace {
using namespace ch;
using namespace pouncetest;

class Startup : public PounceHost {};

TEST_F(Startup, TheRealPluginLoadsThroughTheLoaderWithItsIdentifier) {
    StartHost();
    EXPECT_EQ(bundle->Identifier(), kDomain);
    EXPECT_EQ(Bundle::WithIdentifier(kDomain), bundle);
    EXPECT_TRUE(Send<bool>(ClassId("Pounce"), "respondsToSelector:", "irisStateChanged:"));
    // Loading a second time into another host starts from scratch there too.
    StartHost();
    EXPECT_EQ(GetClass("AudioChatController")->Name(), "NewAudioChatController");
}

struct GateCase {
    const char* identifier;
    bool acts;
};

class StartupGate : public PounceHost, public ::testing::WithParamInterface<GateCase> {};

TEST_P(StartupGate, OnlyTheChatHostIsChanged) {
    const GateCase& gc = GetParam();
    StartHost(gc.identifier);
    bool chatHost = gc.acts;

    // Posing, in every replaced class.
    const std::pair<const char*, const char*> posed[] = {{"AudioChatController", "NewAudioChatController"},
                                                          {"AVChatController", "NewAVChatController"},
                                                          {"ChatController", "NewChatController"},
                                                          {"FezPreferences", "NewFezPreferences"},
                                                          {"SecureWindow", "NewSecureWindow"}};
    for (auto [host, mine] : posed) EXPECT_EQ(GetClass(host)->Name(), chatHost ? mine : host) << host;
    // The video controller derives from the replacement of its base class.
    EXPECT_EQ(GetClass("VideoChatController")->Superclass()->Name(), chatHost ? "NewAVChatController" : "AVChatController");

    // Settings and the notifier switch.
    EXPECT_EQ(host->defaults().HasPersistentDomain(kDomain), chatHost);
    EXPECT_EQ(host->knockKnock, !chatHost);
    // The camera observer.
    EXPECT_EQ(host->notifications().Count(kCameraCapsChangedNotification, ClassId("Pounce")), chatHost ? 1u : 0u);

    // The method exchange does not depend on the host check: in any host that has the video
    // controller, its own iris method runs the plug-in code, which closes the chat when the
    // iris closes (once the setting asks for it).
    Method* iris = GetInstanceMethod(GetClass("VideoChatController").get(), "avChatIrisStateChanged:");
    Method* replacement = GetInstanceMethod(GetClass("VideoChatController").get(), "new_avChatIrisStateChanged:");
    ASSERT_NE(replacement, nullptr);  // the category is attached in any host that has the class
    Set("iSightEndsChats", true);
    Id video = host->PlaceAVCall("buddy", true);
    host->SetCameraIris(false);
    EXPECT_TRUE(AV(video).closed);
    EXPECT_EQ(AV(video).irisNotices, 1);  // the host's own handling runs either way
    EXPECT_NE(iris, nullptr);
    EXPECT_FALSE(LogContains("cannot exchange"));
}

INSTANTIATE_TEST_SUITE_P(Hosts, StartupGate,
                         ::testing::Values(GateCase{"com.apple.iChat", true}, GateCase{"com.example.editor", false},
                                           GateCase{"com.apple.ichat", false}, GateCase{"", false}),
                         [](const auto& info) {
                             std::string name = info.param.identifier;
                             for (char& ch : name)
                                 if (!(ch >= '0' && ch <= '9') && !(ch >= 'A' && ch <= 'Z') && !(ch >= 'a' && ch <= 'z'))
                                     ch = '_';
                             return name.empty() ? std::string("NoIdentifier") : name;
                         });

struct FirstRunCase {
    const char* name;
    PropertyDict stored;  // the domain before start; empty: no domain at all
    PropertyDict expected;
    bool knockKnock;
};

class FirstRun : public PounceHost, public ::testing::WithParamInterface<FirstRunCase> {};

TEST_P(FirstRun, SettingsAfterStart) {
    const FirstRunCase& fc = GetParam();
    StartHost(kChatHostBundleIdentifier, [&](UserDefaults& d) {
        for (const auto& [k, v] : fc.stored) d.SetValue(kDomain, k, v);
    });
    for (const auto& [k, v] : fc.expected) EXPECT_EQ(Setting(k), std::optional<PropertyValue>(v)) << k;
    EXPECT_EQ(host->knockKnock, fc.knockKnock);
    EXPECT_FALSE(Setting("DisableCascading").has_value());
}

const PropertyDict kAllOnFirstRun{
    {"iSightBeginsChats", true},       {"iSightEndsChats", true},
    {"StartVideoFullscreen", true},    {"InterruptScreensaverOnAVRequest", true},
    {"InterruptScreensaverOnTextRequest", true}, {"ShowTextMessagesDirectly", true},
    {"AnswerHotKeyEnabled", true},     {"AnswerHotKey", 98},
    {"FullscreenHotKeyEnabled", true}, {"FullscreenHotKey", 100}};

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstRun,
    ::testing::Values(
        FirstRunCase{"FreshUser", {}, kAllOnFirstRun, false},
        // An existing domain is not given the feature defaults again.
        FirstRunCase{"NotifierWanted",
                     {{"ShowTextMessagesDirectly", false}},
                     {{"ShowTextMessagesDirectly", false}, {"AnswerHotKey", 98}, {"FullscreenHotKeyEnabled", true}},
                     true},
        // A user's key survives a missing enabled flag, and a user's flag a missing key.
        FirstRunCase{"OnlyEnabledFlagMissing",
                     {{"AnswerHotKey", 50}, {"FullscreenHotKeyEnabled", false}},
                     {{"AnswerHotKeyEnabled", true}, {"AnswerHotKey", 50},
                      {"FullscreenHotKeyEnabled", false}, {"FullscreenHotKey", 100}},
                     true},
        FirstRunCase{"KeysKept",
                     {{"AnswerHotKeyEnabled", false}, {"AnswerHotKey", 3},
                      {"FullscreenHotKeyEnabled", true}, {"FullscreenHotKey", 7}, {"ShowTextMessagesDirectly", true}},
                     {{"AnswerHotKeyEnabled", false}, {"AnswerHotKey", 3},
                      {"FullscreenHotKeyEnabled", true}, {"FullscreenHotKey", 7}},
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Startup, FirstRunHappensOnceAndSettingsSurviveARestart) {
    StartHost();
    Send(ClassId("Pounce"), "setBool:forKey:", false, "iSightBeginsChats");
    StartHost();  // same preferences folder: the next run of the host
    EXPECT_EQ(Setting("iSightBeginsChats"), std::optional<PropertyValue>(false));
    EXPECT_EQ(Setting("iSightEndsChats"), std::optional<PropertyValue>(true));
}

TEST_F(Startup, SettingsCallsReadMissingKeysAsOffZeroAndNothing) {
    StartHost();
    Id pounce = ClassId("Pounce");
    EXPECT_FALSE(Send<bool>(pounce, "boolForKey:", "DisableCascading"));
    EXPECT_EQ(Send<std::int64_t>(pounce, "integerForKey:", "NoSuchKey"), 0);
    Send(pounce, "setInteger:forKey:", 42, "Number");
    Set("Text", PropertyValue("hello"));
    EXPECT_EQ(Send<std::int64_t>(pounce, "integerForKey:", "Number"), 42);
    EXPECT_TRUE(Send<bool>(pounce, "boolForKey:", "Number"));
    EXPECT_FALSE(Send<bool>(pounce, "boolForKey:", "Text"));
    EXPECT_EQ(Setting("Number"), std::optional<PropertyValue>(42));

    using Maybe = std::optional<PropertyValue>;
    EXPECT_EQ(Send<Maybe>(pounce, "objectForKey:", "NoSuchKey"), std::nullopt);
    EXPECT_EQ(Send<Maybe>(pounce, "objectForKey:", "Number"), Maybe(42));
    Send(pounce, "setObject:forKey:", PropertyValue(Data{1, 2, 3}), "Blob");
    EXPECT_EQ(Send<Maybe>(pounce, "dataForKey:", "Blob"), Maybe(Data{1, 2, 3}));
    EXPECT_EQ(Send<Maybe>(pounce, "dataForKey:", "Text"), std::nullopt);  // a string is no data
    EXPECT_EQ(Send<Maybe>(pounce, "dataForKey:", "NoSuchKey"), std::nullopt);
    EXPECT_EQ(Send<Maybe>(pounce, "stringForKey:", "Text"), Maybe("hello"));
    EXPECT_EQ(Send<Maybe>(pounce, "stringForKey:", "Blob"), std::nullopt);

    // registerDefaults sets the six features and leaves the hot keys alone.
    Send(pounce, "setBool:forKey:", false, "StartVideoFullscreen");
    Set("AnswerHotKey", PropertyValue(12));
    Send(pounce, "registerDefaults");
    EXPECT_TRUE(Send<bool>(pounce, "boolForKey:", "StartVideoFullscreen"));
    EXPECT_EQ(Setting("AnswerHotKey"), std::optional<PropertyValue>(12));
}

// ---- the exchange of two methods --------------------------------------------------------

class Swizzle : public PounceHost {
protected:
    using SwizzleFn = bool (*)(Class*, const char*, const char*);
    void SetUp() override {
        StartHost();
        swizzle = Export<SwizzleFn>("MethodSwizzle");
        ASSERT_NE(swizzle, nullptr);
        auto& rt = host->runtime();
        base = rt.DefineClass("TestBase", rt.Root());
        sub = rt.DefineClass("TestSub", base);
        other = rt.DefineClass("TestOther", base);
        base->Define("speak", [](const Id&) { return std::string("base"); });
        sub->Define("new_speak", [](const Id& self) { return "new>" + Send<std::string>(self, "new_speak"); });
    }
    std::string Speak(Class* c) { return Send<std::string>(c->CreateInstance(), "speak"); }
    SwizzleFn swizzle = nullptr;
    Class* base = nullptr;
    Class* sub = nullptr;
    Class* other = nullptr;
};

TEST_F(Swizzle, AnInheritedMethodIsExchangedInTheSubclassOnly) {
    ASSERT_TRUE(swizzle(sub, "speak", "new_speak"));
    EXPECT_EQ(Speak(sub), "new>base");
    EXPECT_EQ(Speak(base), "base");
    EXPECT_EQ(Speak(other), "base");
    EXPECT_EQ(Send<std::string>(sub->CreateInstance(), "new_speak"), "base");
}

TEST_F(Swizzle, AMissingMethodIsReportedAndChangesNothing) {
    ClearLog();
    const void* before = sub->OwnMethod("new_speak")->imp.fn.get();
    EXPECT_FALSE(swizzle(sub, "speak", "new_shout"));
    EXPECT_TRUE(LogContains("cannot exchange TestSub speak with new_shout: no method new_shout"));
    EXPECT_FALSE(swizzle(sub, "shout", "new_speak"));
    EXPECT_TRUE(LogContains("no method shout"));
    EXPECT_EQ(Speak(sub), "base");
    EXPECT_EQ(sub->OwnMethod("speak"), nullptr);
    EXPECT_EQ(sub->OwnMethod("new_speak")->imp.fn.get(), before);
}

}  // namespace
