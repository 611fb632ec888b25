// The camera's iris answering, muting and ending chats; the current controller; the switch
// of a video chat to full screen.
#include "PounceHost.h"

namespace {
using namespace ch;
using namespace pouncetest;

// Fixture for the iris tests. Each test starts its own host, so settings and open chats never
// carry over from one test to the next.
class Iris : public PounceHost {
protected:
    void SetUp() override { StartHost(); }
    // Writes both iris switches in one call. Every test that uses it therefore states both values
    // instead of relying on what the host had before.
    void Features(bool begins, bool ends) {
        Set("iSightBeginsChats", begins);
        Set("iSightEndsChats", ends);
    }
    // An audio chat that rings, or one that is already answered.
    Id Audio(bool answered) {
        // The second argument false asks for an audio invitation; the video cases pass true. The
        // chat stays ringing until it is answered below.
        Id c = host->ReceiveAVInvitation("buddy", false);
        if (answered) {
            // Answering is done by sending acceptVC: with the chat itself as the argument. The
            // check confirms the chat reached the connecting state, which the "InChat" cases take
            // as already answered.
            Send(c, "acceptVC:", c);
            EXPECT_EQ(ChatOf(c).localState, kStateConnecting);
        }
        return c;
    }
};

// One audio scenario. The inputs are the two switches, whether the chat was answered, whether it
// starts muted, and the iris changes. The outputs are whether exactly one more accept happened,
// whether the window closed, and the final mute flag.
struct AudioCase {
    const char* name;
    bool begins, ends;
    bool answered, muted;
    std::vector<bool> iris;  // each change: true opens, false closes
    bool accepted, closed, mutedAfter;
};

class IrisAudio : public Iris, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(IrisAudio, Outcome) {
    const AudioCase& ac = GetParam();
    Features(ac.begins, ac.ends);
    Id c = Audio(ac.answered);
    // Mute is written straight into the chat model after answering, so a case such as
    // MutedChatOpenUnmutes can start muted.
    ChatOf(c).mute = ac.muted;
    // Accepts are counted from this baseline, so any accept already made by Audio(true) does not
    // add to the expected one.
    int acceptsBefore = AV(c).accepts;
    // Changes are applied in order. InChatCloseThenOpenUnmutes with ends off: the close mutes the
    // chat and the following open unmutes it, so mutedAfter is false.
    for (bool open : ac.iris) host->SetCameraIris(open);
    EXPECT_EQ(AV(c).accepts - acceptsBefore, ac.accepted ? 1 : 0);
    EXPECT_EQ(AV(c).closed, ac.closed);
    EXPECT_EQ(ChatOf(c).mute, ac.mutedAfter);
    EXPECT_FALSE(LogContains("error"));
}

// Example: InChatCloseMutesWithoutEnds has begins on, ends off, the chat answered and unmuted, and
// one close. The chat is not accepted and not closed but ends muted. The lambda uses each case's
// name as the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, IrisAudio,
    ::testing::Values(
        AudioCase{"RingingOpenAnswers", true, true, false, false, {true}, true, false, false},
        AudioCase{"RingingOpenWithoutBeginsDoesNothing", false, true, false, false, {true}, false, false, false},
        AudioCase{"RingingCloseHangsUp", true, true, false, false, {false}, false, true, false},
        AudioCase{"InChatCloseHangsUp", true, true, true, false, {false}, false, true, false},
        AudioCase{"InChatCloseMutesWithoutEnds", true, false, true, false, {false}, false, false, true},
        AudioCase{"InChatCloseThenOpenUnmutes", true, false, true, false, {false, true}, false, false, false},
        AudioCase{"MutedChatOpenUnmutes", false, false, true, true, {true}, false, false, false},
        AudioCase{"RingingCloseMutesWithoutEnds", false, false, false, false, {false}, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Iris, AnsweringByIrisMakesTheChatCurrentAndClosingTheIrisEndsItOnce) {
    Features(true, true);
    Id c = Audio(false);
    host->SetCameraIris(true);
    EXPECT_EQ(AV(c).accepts, 1);
    // Both the class-level handler (current controller) and the window's own handler react;
    // the second close finds the window closed and does nothing.
    host->SetCameraIris(false);
    EXPECT_TRUE(AV(c).closed);
    EXPECT_EQ(AV(c).willCloseCalls, 1);
    // The chat is not an observer of the camera-caps notification, so the notification center
    // holds no reference that would keep it alive after the release below.
    EXPECT_EQ(host->notifications().Count(kCameraCapsChangedNotification, c), 0u);
    WeakId watch = c;
    c.reset();
    EXPECT_TRUE(watch.expired());  // nothing keeps the closed controller: the current one was cleared
    host->SetCameraIris(false);    // and nothing is closed twice later
    EXPECT_FALSE(LogContains("error"));
}

// Closing by the user must clear the class-level current slot just as an iris close does.
// Otherwise the released controller would stay alive and a later iris change could reach it.
TEST_F(Iris, TheCurrentControllerIsClearedWhenItsWindowClosesAnyWay) {
    Features(true, true);
    Id c = Audio(true);  // answered: current
    Send(c, "close");    // the user closes the window
    Send(c, "close");    // a second close is harmless
    WeakId watch = c;
    c.reset();
    EXPECT_TRUE(watch.expired());
    // A fresh ringing invitation is not closed while it is being created, so the iris close that
    // follows is what ends it.
    EXPECT_EQ(AV(host->ReceiveAVInvitation("other", false)).closed, false);
    host->SetCameraIris(false);  // reaches only the new ringing window
    // With ends on, the close hangs up the new ringing window. No AV controller is left open,
    // which shows the closed one was not reached again.
    EXPECT_TRUE(host->OpenAVControllers().empty());
}

TEST_F(Iris, SettingTheSameControllerAgainKeepsIt) {
    Features(true, true);
    Id c = Audio(true);
    // After the host forgets the controller, only the current-controller slot keeps it alive. Any
    // extra release while it is set twice would free it here.
    host->ForgetController(c);  // only the plug-in holds it now (and this test, for a moment)
    WeakId watch = c;
    c.reset();
    ASSERT_FALSE(watch.expired());
    // Setting the slot twice to the object it already holds must not release it in between. The
    // expired checks catch that.
    Send(ClassId("Pounce"), "setCurrentAVController:", watch.lock());
    Send(ClassId("Pounce"), "setCurrentAVController:", watch.lock());
    ASSERT_FALSE(watch.expired());
    // Still the current one: a closing iris ends it.
    Id again = watch.lock();
    // With the chat's own observation removed, only the class-level current controller can close
    // it. The result therefore proves the slot still holds it.
    host->notifications().RemoveObserver(again);  // only the class-level handler acts
    host->SetCameraIris(false);
    EXPECT_TRUE(AV(again).closed);
}

// Camera-caps dictionaries that carry no usable camera entry.
struct CameraCase {
    const char* name;
    PropertyDict info;
};

class IrisCamera : public Iris, public ::testing::WithParamInterface<CameraCase> {};

// Ringing and answered chats are both open, with begins and ends on. If any case's closed-iris
// entry were read, the ringing chat would be hung up and the answered one closed or muted.
TEST_P(IrisCamera, NoUsableCameraChangesNothing) {
    Features(true, true);
    Id ringing = Audio(false);
    Id answered = Audio(true);
    host->PostCameraCaps(GetParam().info);
    EXPECT_FALSE(AV(ringing).closed);
    EXPECT_EQ(AV(ringing).accepts, 0);
    EXPECT_FALSE(AV(answered).closed);
    EXPECT_FALSE(ChatOf(answered).mute);
}

// A camera entry reporting a closed iris. It can only take effect if HasQ8 is true and the list
// holds dictionaries.
const PropertyDict kClosedCamera{{"IrisState", false}};
INSTANTIATE_TEST_SUITE_P(
    Cases, IrisCamera,
    ::testing::Values(CameraCase{"NoHasQ8", {{"Q8List", PropertyArray{kClosedCamera}}}},
                      CameraCase{"HasQ8No", {{"HasQ8", false}, {"Q8List", PropertyArray{kClosedCamera}}}},
                      CameraCase{"EmptyList", {{"HasQ8", true}, {"Q8List", PropertyArray{}}}},
                      CameraCase{"NoList", {{"HasQ8", true}}},
                      CameraCase{"ListOfNonDictionaries", {{"HasQ8", true}, {"Q8List", PropertyArray{false}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One video scenario: the two switches, whether the local user placed the call, whether the chat
// is paused, the single iris change, and the expected accept and close results.
struct VideoCase {
    const char* name;
    bool begins, ends, caller, paused;
    bool open;
    bool accepted, closed;
};

class IrisVideo : public Iris, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(IrisVideo, Outcome) {
    const VideoCase& vc = GetParam();
    Features(vc.begins, vc.ends);
    Id c = vc.caller ? host->PlaceAVCall("buddy", true) : host->ReceiveAVInvitation("buddy", true);
    // A placed call is forced into the invited state, so the PlacedByLocalUser case shows that
    // being the caller alone blocks answering.
    if (vc.caller) ChatOf(c).localState = kStateInvited;  // even in the answerable state
    ChatOf(c).paused = vc.paused;
    host->SetCameraIris(vc.open);
    // In every case the host's own iris handler runs exactly once alongside the plug-in's.
    EXPECT_EQ(AV(c).irisNotices, 1);  // the host's own code still runs
    EXPECT_EQ(AV(c).accepts, vc.accepted ? 1 : 0);
    EXPECT_EQ(AV(c).closed, vc.closed);
    EXPECT_FALSE(ChatOf(c).mute);  // video is never muted by the iris
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IrisVideo,
    ::testing::Values(VideoCase{"InvitedOpenAnswers", true, true, false, false, true, true, false},
                      VideoCase{"PlacedByLocalUserNotAnswered", true, true, true, false, true, false, false},
                      VideoCase{"PausedNotAnswered", true, true, false, true, true, false, false},
                      VideoCase{"BeginsOffNotAnswered", false, true, false, false, true, false, false},
                      VideoCase{"CloseHangsUp", true, true, false, false, false, false, true},
                      VideoCase{"CloseWithoutEndsNothing", true, false, false, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the conference and full screen -------------------------------------------------------

class Conference : public Iris {
protected:
    // An incoming video chat that has been answered but has not yet reached the conference state.
    Id Answered() {
        Id c = host->ReceiveAVInvitation("buddy", true);
        Send(c, "acceptVC:", c);
        return c;
    }
    int Toggles(const Id& c) { return AV(c).fullScreenToggles; }
    // Counts layout updates on the layout controller reached through the chat's layer view.
    int Layouts(const Id& c) { return As<LayoutController>(As<LayerView>(AV(c).layerView).layoutController).updates; }
};

// Trace: 3→4 leaves the layout alone and 4→5 updates it once. The first active-conference change
// schedules full screen, which does not fire at 0.999 s but does at exactly 1.0 s.
TEST_F(Conference, StateFiveMakesCurrentUpdatesLayoutAndGoesFullScreenOneSecondAfterTheFirstChange) {
    Id c = Answered();
    host->ChangeParticipantState(c, kStateConnecting, 4);
    EXPECT_EQ(Layouts(c), 0);
    host->ChangeParticipantState(c, 4, kStateConference);
    EXPECT_EQ(AV(c).participantStates, (std::vector<std::int64_t>{4, 5}));  // the host's code ran
    EXPECT_EQ(Layouts(c), 1);
    host->ChangeActiveConference(c);
    host->runLoop().Advance(0.999);
    EXPECT_EQ(Toggles(c), 0);
    host->runLoop().Advance(0.001);
    EXPECT_EQ(Toggles(c), 1);
    EXPECT_TRUE(AV(c).fullScreen);
    // This second change comes after the switch, and five more seconds bring no further toggle.
    host->ChangeActiveConference(c);  // only the first change counts
    host->runLoop().Advance(5);
    EXPECT_EQ(Toggles(c), 1);
    // It is the current controller: a closing iris ends it.
    host->notifications().RemoveObserver(c);
    Set("iSightEndsChats", true);
    host->SetCameraIris(false);
    EXPECT_TRUE(AV(c).closed);
}

// Two entries into state 5 update the layout twice but register the active-conference observation
// only once. That single registration is why there is exactly one toggle.
TEST_F(Conference, StateFiveTwiceStillSwitchesOnlyOnce) {
    Id c = Answered();
    host->ChangeParticipantState(c, 3, kStateConference);
    host->ChangeParticipantState(c, 4, kStateConference);
    EXPECT_EQ(Layouts(c), 2);
    EXPECT_EQ(host->notifications().Count(kActiveConferenceChangedNotification, c), 1u);
    host->ChangeActiveConference(c);
    host->runLoop().Advance(2);
    EXPECT_EQ(Toggles(c), 1);
    EXPECT_TRUE(AV(c).fullScreen);
}

// With StartVideoFullscreen off, state 5 still updates the layout but no active-conference
// observation is registered, so there is never a toggle.
TEST_F(Conference, WithoutTheSettingOnlyTheLayoutIsUpdated) {
    Set("StartVideoFullscreen", false);
    Id c = Answered();
    host->ChangeParticipantState(c, 3, kStateConference);
    EXPECT_EQ(Layouts(c), 1);
    EXPECT_EQ(host->notifications().Count(kActiveConferenceChangedNotification), 0u);
    host->ChangeActiveConference(c);
    host->runLoop().Advance(2);
    EXPECT_EQ(Toggles(c), 0);
}

// The window closes after state 5 but before any active-conference change. Both the observation
// and the current slot must let go of it, and a later change with an empty Id must log no error.
TEST_F(Conference, AWindowClosedBeforeTheChangeIsNeverReachedAgain) {
    Id c = Answered();
    host->ChangeParticipantState(c, 3, kStateConference);
    Send(c, "close");
    EXPECT_EQ(host->notifications().Count(kActiveConferenceChangedNotification), 0u);
    WeakId watch = c;
    c.reset();
    EXPECT_TRUE(watch.expired());  // neither the observation nor the current slot keeps it
    host->ChangeActiveConference(Id{});
    host->runLoop().Advance(2);
    EXPECT_FALSE(LogContains("error"));
}

}  // namespace
