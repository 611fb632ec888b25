// The answer and full-screen hot keys of audio and video chat windows.
#include <set>

#include "PounceHost.h"
#include "platform/chathost/HotKeys.h"

namespace {
using namespace ch;
using namespace pouncetest;

constexpr std::uint32_t kSignature = FourCharCode("htk1");

class HotKeyTest : public PounceHost {
protected:
    void SetUp() override { StartHost(); }
    std::set<std::int64_t> Keys() {
        std::set<std::int64_t> keys;
        for (const auto& r : host->hotKeys().Registrations()) {
            EXPECT_EQ(r.modifiers, kFunctionKeyModifier);
            keys.insert(r.keyCode);
        }
        return keys;
    }
    OSStatus Fire(std::uint32_t signature, std::uint32_t number) {
        HotKeyEvent e;
        e.directObject = HotKeyID{signature, number};
        return host->hotKeys().Dispatch(e);
    }
    Id Conference(bool video) {
        Id c = host->ReceiveAVInvitation("buddy", video);
        Send(c, "acceptVC:", c);
        return c;
    }
};

struct RegistrationCase {
    const char* name;
    bool video;
    PropertyDict settings;  // over the first-run values
    std::set<std::int64_t> keys;
};

class HotKeyRegistration : public HotKeyTest, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(HotKeyRegistration, KeysOfAWindow) {
    const auto& rc = GetParam();
    for (const auto& [k, v] : rc.settings) Set(k, v);
    for (const auto& [k, v] : rc.settings)
        if (v == PropertyValue("remove")) host->defaults().RemoveValue(kDomain, k);
    Id c = host->ReceiveAVInvitation("buddy", rc.video);
    EXPECT_EQ(Keys(), rc.keys);
    // A change announced by the pane registers from the settings again, with the same result.
    host->notifications().Post("PounceHotKeyPrefsChanged");
    EXPECT_EQ(Keys(), rc.keys);
    Send(c, "close");
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(host->hotKeys().failedUnregistrations, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HotKeyRegistration,
    ::testing::Values(
        RegistrationCase{"AudioGetsOnlyTheAnswerKey", false, {}, {98}},
        RegistrationCase{"VideoGetsBoth", true, {}, {98, 100}},
        RegistrationCase{"ChosenKeys", true, {{"AnswerHotKey", 96}, {"FullscreenHotKey", 0}}, {96, 0}},
        RegistrationCase{"AnswerDisabled", true, {{"AnswerHotKeyEnabled", false}}, {100}},
        RegistrationCase{"FullscreenDisabled", true, {{"FullscreenHotKeyEnabled", false}}, {98}},
        RegistrationCase{"NegativeCodeRegistersNothing", true, {{"AnswerHotKey", -1}}, {100}},
        // A missing code is missing, not key 0.
        RegistrationCase{"MissingCodeRegistersNothing", true, {{"FullscreenHotKey", "remove"}}, {98}},
        RegistrationCase{"CodeOfTheWrongKind", false, {{"AnswerHotKey", "F7"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HotKeyTest, TheAnswerKeyAnswersARingingChatThenHangsUp) {
    Id c = host->ReceiveAVInvitation("buddy", false);
    EXPECT_EQ(host->hotKeys().Press(98), noErr);
    EXPECT_EQ(AV(c).accepts, 1);
    EXPECT_FALSE(AV(c).closed);
    EXPECT_EQ(host->hotKeys().Press(98), noErr);
    EXPECT_TRUE(AV(c).closed);
    // Nothing is registered any more; a press reaches no one.
    EXPECT_EQ(host->hotKeys().Press(98), eventNotHandledErr);
    EXPECT_EQ(Fire(kSignature, 1), eventNotHandledErr);  // and with no current chat it is not handled
}

TEST_F(HotKeyTest, TheFullScreenKeyTogglesOnceAndBringsTheWindowForward) {
    Id video = Conference(true);
    Id other = host->MakeWindow("NSWindow", Rect{});
    host->OrderFront(other, true);
    EXPECT_EQ(host->hotKeys().Press(100), noErr);
    EXPECT_EQ(AV(video).showRequests, 1);
    EXPECT_EQ(host->KeyWindow(), AV(video).window);
    EXPECT_EQ(AV(video).fullScreenToggles, 0);  // deferred to the next pass of the run loop
    host->runLoop().RunPending();
    EXPECT_EQ(AV(video).fullScreenToggles, 1);
    EXPECT_TRUE(AV(video).fullScreen);
}

TEST_F(HotKeyTest, TheFullScreenKeyNeverReachesAnAudioChat) {
    Id video = Conference(true);
    EXPECT_EQ(Keys(), (std::set<std::int64_t>{98, 100}));
    Id audio = Conference(false);  // now current; its load empties the full-screen slot
    EXPECT_EQ(Keys(), (std::set<std::int64_t>{98}));
    EXPECT_EQ(host->hotKeys().Press(100), eventNotHandledErr);
    EXPECT_EQ(Fire(kSignature, 2), eventNotHandledErr);  // even when the event arrives anyway
    host->runLoop().RunPending();
    EXPECT_EQ(AV(audio).showRequests, 0);
    EXPECT_FALSE(LogContains("unrecognized selector"));
    EXPECT_EQ(AV(video).fullScreenToggles, 0);
}

TEST_F(HotKeyTest, SecondWindowReplacesTheRegistrationsAndClosingLeavesNone) {
    Id first = Conference(true);
    Id second = host->ReceiveAVInvitation("other", true);
    EXPECT_EQ(host->hotKeys().Registrations().size(), 2u);
    EXPECT_FALSE(LogContains("not registered"));
    Send(first, "close");  // every close unregisters, also with the other window open
    EXPECT_TRUE(Keys().empty());
    Send(second, "close");  // nothing left to unregister, and nothing unregistered twice
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(host->hotKeys().failedUnregistrations, 0);
    // The handler was installed once for both windows.
    EXPECT_EQ(host->hotKeys().HandlerCount(), 1u);
}

OSStatus gForeignStatus = noErr;
int gForeignCalls = 0;
OSStatus ForeignHandler(EventHandlerCallRef, const HotKeyEvent& event, void*) {
    ++gForeignCalls;
    HotKeyID id;
    return GetEventHotKeyID(event, &id) == noErr && id.signature == FourCharCode("frgn") ? gForeignStatus
                                                                                          : eventNotHandledErr;
}

TEST_F(HotKeyTest, KeysOfOtherOwnersAndUnreadableEventsGoOnToTheNextHandler) {
    gForeignCalls = 0;
    ASSERT_EQ(host->hotKeys().InstallHandler(ForeignHandler, kEventClassKeyboard, kEventHotKeyPressed, nullptr, nullptr),
              noErr);
    EventHotKeyRef foreign = nullptr;
    ASSERT_EQ(host->hotKeys().Register(50, kFunctionKeyModifier, HotKeyID{FourCharCode("frgn"), 1}, &foreign), noErr);
    Id ringing = host->ReceiveAVInvitation("buddy", false);  // the plug-in's handler is now on top
    EXPECT_EQ(host->hotKeys().Press(50), noErr);
    EXPECT_EQ(gForeignCalls, 1);
    EXPECT_EQ(AV(ringing).accepts, 0);  // the foreign key, numbered 1, did not answer

    EXPECT_EQ(host->hotKeys().Dispatch(HotKeyEvent{}), eventNotHandledErr);  // no hot-key identity
    EXPECT_EQ(Fire(kSignature, 7), eventNotHandledErr);                      // a number of ours we do not use
    EXPECT_EQ(gForeignCalls, 3);
    EXPECT_EQ(AV(ringing).accepts, 0);
    EXPECT_FALSE(AV(ringing).closed);
}

TEST_F(HotKeyTest, AControllerFreedWithoutClosingIsNoLongerCurrent) {
    Id c = host->ReceiveAVInvitation("buddy", false);
    host->ForgetController(c);
    WeakId watch = c;
    c.reset();
    EXPECT_TRUE(watch.expired());  // the plug-in does not keep it alive
    EXPECT_EQ(Fire(kSignature, 1), eventNotHandledErr);
}

TEST_F(HotKeyTest, AKeyTakenByAnotherOwnerIsReportedNotStolen) {
    EventHotKeyRef foreign = nullptr;
    ASSERT_EQ(host->hotKeys().Register(98, kFunctionKeyModifier, HotKeyID{FourCharCode("frgn"), 9}, &foreign), noErr);
    Id c = host->ReceiveAVInvitation("buddy", true);
    EXPECT_TRUE(LogContains("hot key 1 (key 98) not registered"));
    EXPECT_EQ(Keys(), (std::set<std::int64_t>{98, 100}));
    Send(c, "close");
    EXPECT_EQ(Keys(), (std::set<std::int64_t>{98}));  // the other owner's key stays
    EXPECT_EQ(host->hotKeys().failedUnregistrations, 0);
}

}  // namespace
