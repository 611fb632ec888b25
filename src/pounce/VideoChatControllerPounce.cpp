// The category on the host's video chat controller: after the exchange at load time the
// host's iris and participant-state methods run the code below, which calls the host's own
// code by sending the new_ selector to itself.
#include "platform/chathost/ChatHost.h"
#include "platform/chathost/Log.h"
#include "platform/chathost/NotificationCenter.h"
#include "platform/chathost/RunLoop.h"
#include "pounce/Internal.h"
#include "pounce/Pounce.h"

namespace pounce {
using ch::Id;

namespace {

void NewIrisStateChanged(const Id& self, const Id& chatArgument) {
    ch::Send(self, "new_avChatIrisStateChanged:", chatArgument);
    bool open = ch::Send<bool>(chatArgument, "isQ8IrisOpen");
    if (!open && Pounce::boolForKey(kISightEndsChats)) {
        ch::Send(self, "close");
        return;
    }
    if (open && Pounce::boolForKey(kISightBeginsChats)) {
        Id chat = ch::Send<Id>(self, "avChat");
        if (!ch::Send<bool>(chat, "isPaused") && !ch::Send<bool>(chat, "isCaller") &&
            ch::Send<std::int64_t>(chat, "localState") == ch::kStateInvited)
            ch::Send(self, "acceptVC:", self);
    }
    // Video chats are never muted by the iris.
}

void NewParticipantStateChanged(const Id& self, const Id& chat, const Id& participant, std::int64_t from,
                                std::int64_t to) {
    ch::Send(self, "new_avChat:participant:changedFromState:toState:", chat, participant, from, to);
    if (to != ch::kStateConference) return;
    Pounce::setCurrentAVController(self);
    ch::Send(ch::Send<Id>(ch::Send<Id>(self, "vcLayerView"), "layoutController"), "updateLayout");
    if (Pounce::boolForKey(kStartVideoFullscreen)) {
        // Observed once: a second state-5 event must not add a second full-screen switch.
        auto& center = ch::NotificationCenter::Default();
        center.RemoveObserver(self, ch::kActiveConferenceChangedNotification);
        center.AddObserver(self, "notificationReceived:", ch::kActiveConferenceChangedNotification);
    }
}

void NotificationReceived(const Id& self, const Id&) {
    ch::PerformSelectorAfterDelay(self, "toggleFullScreen:", self, 1.0);
    ch::NotificationCenter::Default().RemoveObserver(self, ch::kActiveConferenceChangedNotification);
}

void LoadCategory(ch::Class* cls) {
    // Unlike the rest of the start-up, the exchange asks nothing of the host: any host that
    // has this controller gets it.
    MethodSwizzle(cls, "avChatIrisStateChanged:", "new_avChatIrisStateChanged:");
    MethodSwizzle(cls, "avChat:participant:changedFromState:toState:",
                  "new_avChat:participant:changedFromState:toState:");
}

}  // namespace

void AddVideoChatControllerCategory(ch::Bundle& bundle) {
    ch::Category category;
    category.className = "VideoChatController";
    category.name = "Pounce";
    category.addMethods = [](ch::Class* cls) {
        cls->Define("new_avChatIrisStateChanged:", NewIrisStateChanged);
        cls->Define("new_avChat:participant:changedFromState:toState:", NewParticipantStateChanged);
        cls->Define("notificationReceived:", NotificationReceived);
    };
    category.load = LoadCategory;
    bundle.AddCategory(std::move(category));
}

}  // namespace pounce
