// One run as a person would see it: the host starts, the plug-in loads, a video invitation
// arrives while the screen saver runs, the iris opens, the chat goes full screen, and the
// answer key hangs up.
#include "PounceHost.h"

namespace {
using namespace ch;
using namespace pouncetest;

class EndToEnd : public PounceHost {};

TEST_F(EndToEnd, InvitationIrisConferenceAndHangUpByHotKey) {
    StartHost();
    host->screenSaver().Start();
    host->SetCameraIris(false);  // the camera is shut while nobody calls

    Id chat = host->ReceiveAVInvitation("buddy", true);
    EXPECT_FALSE(host->screenSaver().IsRunning());
    EXPECT_TRUE(host->hotKeys().IsRegistered(98));
    EXPECT_TRUE(host->hotKeys().IsRegistered(100));
    EXPECT_EQ(ChatOf(chat).localState, kStateInvited);

    host->SetCameraIris(true);  // the user opens the iris: the call is answered
    EXPECT_EQ(AV(chat).accepts, 1);
    host->ChangeParticipantState(chat, kStateConnecting, kStateConference);
    host->ChangeActiveConference(chat);
    host->runLoop().Advance(1.0);
    EXPECT_TRUE(AV(chat).fullScreen);

    EXPECT_EQ(host->hotKeys().Press(100), noErr);  // back out of full screen by key
    host->runLoop().RunPending();
    EXPECT_FALSE(AV(chat).fullScreen);

    EXPECT_EQ(host->hotKeys().Press(98), noErr);  // hang up
    EXPECT_TRUE(AV(chat).closed);
    EXPECT_EQ(ChatOf(chat).localState, kStateEnded);
    EXPECT_TRUE(host->hotKeys().Registrations().empty());
    EXPECT_EQ(host->notifications().Count(kActiveConferenceChangedNotification), 0u);
    WeakId watch = chat;
    chat.reset();
    EXPECT_TRUE(watch.expired());  // nothing of the plug-in holds the finished chat
    EXPECT_FALSE(LogContains("error"));
    EXPECT_FALSE(LogContains("unrecognized"));
}

}  // namespace
