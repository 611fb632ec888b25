// Incoming text chats shown at once, the cascade of new chat windows, the rules for
// bringing a chat window forward, and the screen-saver stop.
#include "PounceHost.h"

namespace {
using namespace ch;
using namespace pouncetest;

class TextChatTest : public PounceHost {
protected:
    void SetUp() override { StartHost(); }
    TextChatController& Ctrl(const Id& c) { return As<TextChatController>(c); }
    Window& Win(const Id& c) { return As<Window>(Ctrl(c).window); }
    bool IsKey(const Id& c) { return host->KeyWindow() == Ctrl(c).window; }
    Id Arrive(const std::string& from, bool composing = false) {
        Id c = host->ReceiveTextChat(from, composing);
        host->runLoop().RunPending();
        return c;
    }
};

// The screen saver is started first so the stop can be checked at the end. Until RunPending runs
// the scheduled accept, the chat exists but is not accepted: its nib has woken once and its window
// is hidden. After the accept the window is in front but not key, because the host is active and
// the chat is fresh.
TEST_F(TextChatTest, AnIncomingChatIsAcceptedOnceAndShownAtOnce) {
    host->screenSaver().Start();
    Id c = host->ReceiveTextChat("buddy");
    EXPECT_EQ(host->textNotifiersShown, 0);  // the notifier was switched off at start
    EXPECT_FALSE(Win(c).visible);            // not before the scheduled accept
    EXPECT_EQ(Ctrl(c).nibAwakenings, 1);
    // The accept runs here and not in ReceiveTextChat, so every check above sees the chat before
    // it is accepted.
    host->runLoop().RunPending();
    EXPECT_EQ(Ctrl(c).hostAccepts, 1);
    EXPECT_TRUE(Win(c).visible);
    EXPECT_FALSE(IsKey(c));  // host active, chat fresh: in front without the keyboard
    EXPECT_EQ(host->WindowsFrontToBack().front(), Ctrl(c).window);
    // The window passes through these two levels in this order and then ends at level 0, as the
    // next check shows.
    EXPECT_EQ(Win(c).levelHistory, (std::vector<std::int64_t>{WindowLevelForKey(9), WindowLevelForKey(4)}));
    EXPECT_EQ(Win(c).level, 0);
    EXPECT_FALSE(host->screenSaver().IsRunning());
}

// This is the counterpart to the test above: with the host inactive, the same fresh chat takes the
// keyboard when it is shown.
TEST_F(TextChatTest, WithTheHostInTheBackgroundTheWindowBecomesKey) {
    host->SetActive(false);
    Id c = Arrive("buddy");
    EXPECT_TRUE(Win(c).visible);
    EXPECT_TRUE(IsKey(c));
}

// Both chats are received before any run-loop work, so their scheduled accepts run in the same
// RunPending. Each one is still counted exactly once.
TEST_F(TextChatTest, TwoChatsArrivingTogetherAreEachAcceptedOnce) {
    Id a = host->ReceiveTextChat("a");
    Id b = host->ReceiveTextChat("b");
    host->runLoop().RunPending();
    EXPECT_EQ(Ctrl(a).hostAccepts, 1);
    EXPECT_EQ(Ctrl(b).hostAccepts, 1);
    EXPECT_TRUE(Win(a).visible);
    EXPECT_TRUE(Win(b).visible);
}

// Chat b has been received but not yet accepted, and during that time a request to bring a's
// window forward is not served. Once b is accepted, the run loop is advanced by 4, which is past
// the 3.5 at which FrontRules first gives the keyboard. At that point the same request makes a
// key.
TEST_F(TextChatTest, WhileAChatLoadsNoChatWindowComesForward) {
    Id a = Arrive("a");
    Id other = host->MakeWindow("NSWindow", Rect{});
    host->OrderFront(other, true);
    Id b = host->ReceiveTextChat("b");  // loading: the shared flag is off
    Send(Ctrl(a).window, "makeKeyAndOrderFront:", Id{});
    // The request at the line above did nothing: the unrelated window is still in front.
    EXPECT_EQ(host->WindowsFrontToBack().front(), other);
    host->runLoop().RunPending();
    EXPECT_TRUE(Win(b).visible);
    host->runLoop().Advance(4);
    Send(Ctrl(a).window, "makeKeyAndOrderFront:", Id{});
    EXPECT_TRUE(IsKey(a));
}

// One row of FrontRules. active and composing set up the host and the chat, age is how far the run
// loop is advanced before the request, and key says whether the chat window is expected to get the
// keyboard.
struct FrontCase {
    const char* name;
    bool active, composing;
    double age;
    bool key;
};

class FrontRules : public TextChatTest, public ::testing::WithParamInterface<FrontCase> {};

// Another window is put in front before the request. Whatever the case, the request always brings
// the chat to the front; only whether it becomes key varies between cases.
TEST_P(FrontRules, KeyOrOnlyInFront) {
    const auto& fc = GetParam();
    Id c = Arrive("buddy");
    Ctrl(c).composing = fc.composing;
    host->SetActive(fc.active);
    Id other = host->MakeWindow("NSWindow", Rect{});
    host->OrderFront(other, true);
    // This advance is what makes the chat "old". The cases show the limit is inclusive: 3.4 stays
    // without the keyboard and 3.5 takes it.
    host->runLoop().Advance(fc.age);
    Send(Ctrl(c).window, "makeKeyAndOrderFront:", Id{});
    EXPECT_EQ(host->WindowsFrontToBack().front(), Ctrl(c).window);
    EXPECT_EQ(IsKey(c), fc.key);
}

// Only a fresh chat under an active host, with nobody typing, stays without the keyboard. Reaching
// age 3.5, a composing buddy, or an inactive host each make the window key. Each case is named
// after its name field.
INSTANTIATE_TEST_SUITE_P(Cases, FrontRules,
                         ::testing::Values(FrontCase{"FreshChat", true, false, 0, false},
                                           FrontCase{"JustUnderTheLimit", true, false, 3.4, false},
                                           FrontCase{"AtTheLimit", true, false, 3.5, true},
                                           FrontCase{"OldChat", true, false, 60, true},
                                           FrontCase{"ComposingFreshChat", true, true, 0, true},
                                           FrontCase{"HostInBackground", false, false, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With ShowTextMessagesDirectly off, there is no accept and no level change, and a request to come
// forward leaves the window hidden.
TEST_F(TextChatTest, WithShowDirectlyOffTheHostAloneDecides) {
    Set("ShowTextMessagesDirectly", false);
    Id c = Arrive("buddy");
    EXPECT_EQ(Ctrl(c).hostAccepts, 0);
    EXPECT_FALSE(Win(c).visible);
    EXPECT_TRUE(Win(c).levelHistory.empty());
    Send(Ctrl(c).window, "makeKeyAndOrderFront:", Id{});  // not brought forward by this request
    EXPECT_FALSE(Win(c).visible);
    // A typing buddy still asks for the window; the request is served by the same rules.
    Id typing = Arrive("typist", true);
    // A chat that arrives with composing set is kept hidden in the same way.
    EXPECT_FALSE(Win(typing).visible);
}

// A transcript is shown without being accepted and without level changes. Under an active host it
// comes up without the keyboard, the same as a fresh live chat.
TEST_F(TextChatTest, ATranscriptAsksToComeForwardAndIsServedByTheRules) {
    Id t = host->OpenTranscript("buddy");
    host->runLoop().RunPending();
    EXPECT_EQ(Ctrl(t).hostAccepts, 0);  // only live chats are accepted
    EXPECT_TRUE(Win(t).visible);
    EXPECT_FALSE(IsKey(t));  // fresh
    EXPECT_TRUE(Win(t).levelHistory.empty());
}

// While a chat is loading, three windows that are not chat windows still come forward and take the
// keyboard: one whose delegate is a subclass of ChatDoc, one with no delegate, and one whose
// document's controller does not answer isLoaded.
TEST_F(TextChatTest, OtherWindowsComeForwardAtOnce) {
    Id loading = host->ReceiveTextChat("buddy");  // keeps the shared flag off
    host->runtime().DefineClass("MyDoc", GetClass("ChatDoc").get());
    Id sub = host->MakeWindow("SecureWindow", Rect{});
    Id doc = GetClass("MyDoc")->CreateInstance();
    As<ChatDocument>(doc).controller = loading;
    As<Window>(sub).delegate = doc;
    Send(sub, "makeKeyAndOrderFront:", Id{});
    EXPECT_EQ(host->KeyWindow(), sub);  // a subclass of ChatDoc is not a chat window

    Id plain = host->MakeWindow("SecureWindow", Rect{});
    Send(plain, "makeKeyAndOrderFront:", Id{});
    EXPECT_EQ(host->KeyWindow(), plain);  // no delegate at all

    Id noFlag = host->MakeWindow("SecureWindow", Rect{});
    Id doc2 = GetClass("ChatDoc")->CreateInstance();
    Id foreignController = GetClass("NSObject")->CreateInstance();  // does not answer isLoaded
    As<ChatDocument>(doc2).controller = foreignController;
    As<Window>(noFlag).delegate = doc2;
    Send(noFlag, "makeKeyAndOrderFront:", Id{});
    EXPECT_EQ(host->KeyWindow(), noFlag);
    // RunPending never runs in this test, so the loading chat's window is still hidden at the end.
    EXPECT_FALSE(As<Window>(Ctrl(loading).window).visible);
}

// One row of Cascade. aFirst puts A's document first in the application's document list, disabled
// turns cascading off, and shift is how far C's frame is expected to move up-left on both axes.
struct CascadeCase {
    const char* name;
    bool aFirst;
    bool disabled;
    double shift;
};

class Cascade : public TextChatTest, public ::testing::WithParamInterface<CascadeCase> {};

TEST_P(Cascade, NewWindowStepsPastCoveredWindows) {
    const auto& cc = GetParam();
    if (cc.disabled) Set("DisableCascading", true);
    const Rect origin = host->newChatWindowFrame;
    Id a = Arrive("a");
    Id b = Arrive("b");
    // B lies at A's origin moved by -23 on both axes.
    Win(b).frame = Rect{origin.x - 23, origin.y - 23, origin.width, origin.height};
    Win(a).frame = origin;
    auto& docs = As<Application>(host->application).documents;
    // The two documents are swapped unless the first one already matches aFirst. Asking each
    // document for its controller is how the test tells which one is A's.
    if (cc.aFirst != (Send<Id>(docs[0], "controller") == a)) std::swap(docs[0], docs[1]);
    Id c = Arrive("c");
    // The document list is checked in order. With A first, C at the origin meets A and steps to
    // -23, then meets B there and steps to -46. With B first, B does not cover C at the origin,
    // then A does, so C steps only once, to -23.
    EXPECT_EQ(Win(c).frame, (Rect{origin.x - cc.shift, origin.y - cc.shift, origin.width, origin.height}));
    EXPECT_EQ(Win(c).frameChangesWithDisplay, 0);
    // Each 23-step is one frame change without display: 46/23 gives 2, 23/23 gives 1, and a
    // disabled cascade gives 0.
    EXPECT_EQ(Win(c).frameChangesWithoutDisplay, int(cc.shift / 23));
}

INSTANTIATE_TEST_SUITE_P(Cases, Cascade,
                         ::testing::Values(CascadeCase{"AFirstMovesTwice", true, false, 46},
                                           CascadeCase{"BFirstMovesOnce", false, false, 23},
                                           CascadeCase{"Disabled", true, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the screen saver -----------------------------------------------------------------

struct SaverCase {
    const char* name;
    bool text;          // a text chat comes up (else an audio/video invitation)
    bool setting;       // the matching setting
    int saver;          // 0 not running, 1 running, 2 running in the background
    // When set, a process whose name cannot be read is launched before the saver starts, so it
    // lies between Finder and Mail.
    bool unreadableFirst;
    // Whether the saver is expected to be stopped, and stopped exactly once.
    bool stopped;
};

class ScreenSaverStop : public TextChatTest, public ::testing::WithParamInterface<SaverCase> {};

// The process list, the saver state and the setting are prepared before the request arrives. Only
// the setting decides whether a process walk begins.
TEST_P(ScreenSaverStop, Outcome) {
    const auto& sc = GetParam();
    Set(sc.text ? "InterruptScreensaverOnTextRequest" : "InterruptScreensaverOnAVRequest", sc.setting);
    host->processes().Launch(std::string("Finder"));
    if (sc.unreadableFirst) host->processes().Launch(std::nullopt);
    if (sc.saver) host->screenSaver().Start(sc.saver == 2);
    host->processes().Launch(std::string("Mail"));
    if (sc.text)
        Arrive("buddy");
    else
        host->ReceiveAVInvitation("buddy", true);
    EXPECT_EQ(host->screenSaver().stops, sc.stopped ? 1 : 0);
    EXPECT_EQ(host->screenSaver().IsRunning(), sc.saver != 0 && !sc.stopped);
    // The walk starts whenever the setting is on, even when the saver is not running (NotRunning)
    // or runs in the background (InTheBackground), and neither of those cases stops it.
    EXPECT_EQ(host->processes().walksStarted, sc.setting ? 1 : 0);
}

// UnreadableProcessSkipped still stops the saver, so a process with no readable name does not end
// the walk early.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenSaverStop,
    ::testing::Values(SaverCase{"TextStops", true, true, 1, false, true},
                      SaverCase{"InvitationStops", false, true, 1, false, true},
                      SaverCase{"TextSettingOff", true, false, 1, false, false},
                      SaverCase{"InvitationSettingOff", false, false, 1, false, false},
                      SaverCase{"NotRunning", false, true, 0, false, false},
                      SaverCase{"InTheBackground", true, true, 2, false, false},
                      SaverCase{"UnreadableProcessSkipped", false, true, 1, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
