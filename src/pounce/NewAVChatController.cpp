// The base of every audio and video chat window controller.
#include "platform/chathost/ChatHost.h"
#include "platform/chathost/NotificationCenter.h"
#include "pounce/Internal.h"
#include "pounce/Pounce.h"

namespace pounce {
using ch::Id;

void DefineNewAVChatController(ch::Bundle& bundle) {
    ch::Class* cls = bundle.DefineClass("NewAVChatController", "AVChatController");
    if (!cls) return;
    cls->Define("windowWillClose:", [cls](const Id& self, const Id& notification) {
        ch::SendSuper(self, cls, "windowWillClose:", notification);
        // A closed window must not be reached later: through a pending full-screen
        // observation or as the current controller.
        ch::NotificationCenter::Default().RemoveObserver(self, ch::kActiveConferenceChangedNotification);
        Pounce::forgetAVController(self);
    });
}

void ResetAVChatState() {}

}  // namespace pounce
