// The audio chat window controller: the iris answers, mutes, unmutes and hangs up.
#include "platform/chathost/ChatHost.h"
#include "platform/chathost/NotificationCenter.h"
#include "pounce/Internal.h"
#include "pounce/Pounce.h"

namespace pounce {
using ch::Id;

namespace {

// Handles one camera notification for this audio chat window. An open iris answers a pending
// invitation when kISightBeginsChats is on, and otherwise unmutes. A closed iris closes the window
// when kISightEndsChats is on, and otherwise mutes.
void IrisStateChanged(const Id& self, const Id& notification) {
    auto open = ReadIrisState(notification);
    // A notification that ReadIrisState cannot read leaves the chat as it is.
    if (!open) return;
    Id chat = ch::Send<Id>(self, "avChat");
    if (*open) {
        // Answering is sent as acceptVC: to self, so the override below also records this window
        // as the current controller.
        if (Pounce::boolForKey(kISightBeginsChats) && ch::Send<std::int64_t>(chat, "localState") == ch::kStateInvited) {
            ch::Send(self, "acceptVC:", self);
            return;
        }
        // The isMute check means a repeated notification with the same iris state sends no further
        // setMute:.
        if (ch::Send<bool>(chat, "isMute")) ch::Send(chat, "setMute:", false);
    } else {
        if (Pounce::boolForKey(kISightEndsChats)) {
            ch::Send(self, "close");
            return;
        }
        if (!ch::Send<bool>(chat, "isMute")) ch::Send(chat, "setMute:", true);
    }
}

}  // namespace

void DefineNewAudioChatController(ch::Bundle& bundle) {
    ch::Class* cls = bundle.DefineClass("NewAudioChatController", "AudioChatController");
    // If DefineClass fails, no method is added and the host class keeps its behaviour.
    if (!cls) return;
    cls->Define("windowDidLoad", [cls](const Id& self) {
        ch::SendSuper(self, cls, "windowDidLoad");
        // One registration per window, however often the window loads.
        auto& center = ch::NotificationCenter::Default();
        center.RemoveObserver(self, ch::kCameraCapsChangedNotification);
        center.AddObserver(self, "irisStateChanged:", ch::kCameraCapsChangedNotification);
    });
    cls->Define("windowWillClose:", [cls](const Id& self, const Id& notification) {
        // The observer is removed before the superclass handles the close.
        ch::NotificationCenter::Default().RemoveObserver(self, ch::kCameraCapsChangedNotification);
        ch::SendSuper(self, cls, "windowWillClose:", notification);
    });
    cls->Define("acceptVC:", [cls](const Id& self, const Id& sender) {
        ch::SendSuper(self, cls, "acceptVC:", sender);
        // The controller is recorded only after the superclass has accepted, so
        // Pounce::irisStateChanged can later close this window when the iris shuts.
        Pounce::setCurrentAVController(self);
    });
    // This is the selector that windowDidLoad registers for the camera notification.
    cls->Define("irisStateChanged:", [](const Id& self, const Id& notification) { IrisStateChanged(self, notification); });
}

}  // namespace pounce
