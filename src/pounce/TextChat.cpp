// Text chat windows: an incoming chat is accepted and shown at once, stepped off any chat
// window at the same spot, and a chat window comes forward by the rules below.
#include "platform/chathost/ChatHost.h"
#include "platform/chathost/RunLoop.h"
#include "pounce/Internal.h"
#include "pounce/Pounce.h"

namespace pounce {
using ch::Id;

namespace {

constexpr double kCascadeOffset = 23.0;
constexpr double kFreshChatSeconds = 3.5;

// NO from the moment any chat controller's nib has loaded until that controller's first
// accept has run; while NO, chat windows are not shown.
bool isLoaded = false;

void Cascade(const Id& self, const Id& window) {
    ch::Rect frame = ch::Send<ch::Rect>(window, "frame");
    Id app = ch::Send<Id>(ch::ClassId("NSApplication"), "sharedApplication");
    for (const Id& doc : ch::Send<ch::IdList>(app, "orderedDocuments")) {
        if (!ch::RespondsToSelector(doc, "controller")) continue;
        Id other = ch::Send<Id>(doc, "controller");
        if (!ch::IsKindOfClass(other, "ChatController") || other == self) continue;
        ch::Rect otherFrame = ch::Send<ch::Rect>(ch::Send<Id>(other, "window"), "frame");
        if (otherFrame.x == frame.x && otherFrame.y == frame.y) {
            frame.x -= kCascadeOffset;
            frame.y -= kCascadeOffset;
            ch::Send(window, "setFrame:display:", frame, false);
        }
    }
}

void AcceptNotification(ch::Class* cls, const Id& self, const Id& sender) {
    // The host's accept runs once per call, however the steps below are reached.
    bool hostAccepted = false;
    if (isLoaded) {
        ch::SendSuper(self, cls, "acceptNotification:", sender);
        hostAccepted = true;
    }
    Id chat = ch::Send<Id>(self, "chat");
    Id window = ch::Send<Id>(self, "window");
    if (ch::IsKindOfClass(chat, "ActiveChat") && Pounce::boolForKey(kShowTextMessagesDirectly)) {
        if (!hostAccepted) ch::SendSuper(self, cls, "acceptNotification:", sender);
        if (!Pounce::boolForKey(kDisableCascading)) Cascade(self, window);
        isLoaded = true;
        ch::Send(window, "makeKeyAndOrderFront:", Id{});
        ch::Send(window, "setLevel:", ch::WindowLevelForKey(ch::kCGStatusWindowLevelKey));
        ch::Send(window, "setLevel:", ch::WindowLevelForKey(ch::kCGNormalWindowLevelKey));
    }
    isLoaded = true;
    if (ch::Send<bool>(chat, "isComposing") || ch::IsKindOfClass(chat, "SavedChat"))
        ch::Send(window, "makeKeyAndOrderFront:", Id{});
}

void MakeKeyAndOrderFront(ch::Class* cls, const Id& self) {
    Id delegate = ch::Send<Id>(self, "delegate");
    Id controller = ch::IsMemberOfClass(delegate, "ChatDoc") ? ch::Send<Id>(delegate, "controller") : Id{};
    if (!controller || !ch::RespondsToSelector(controller, "isLoaded")) {
        ch::SendSuper(self, cls, "makeKeyAndOrderFront:", Id{});
        return;
    }
    if (!ch::Send<bool>(controller, "isLoaded")) return;  // hidden until its accept has run
    if (Pounce::boolForKey(kShowTextMessagesDirectly)) {
        Id app = ch::Send<Id>(ch::ClassId("NSApplication"), "sharedApplication");
        if (!ch::Send<bool>(app, "isActive") || ch::Send<bool>(controller, "isComposing")) {
            ch::SendSuper(self, cls, "makeKeyAndOrderFront:", Id{});
        } else {
            double created = ch::Send<double>(ch::Send<Id>(controller, "chat"), "dateCreated");
            double sinceNow = created - ch::RunLoop::Current().Now();
            // A chat that has only just come in is shown without taking the keyboard away
            // from what the user is typing.
            if (sinceNow > -kFreshChatSeconds)
                ch::SendSuper(self, cls, "orderFront:", Id{});
            else
                ch::SendSuper(self, cls, "makeKeyAndOrderFront:", Id{});
        }
    }
    Pounce::stopScreenSaver(true);
}

}  // namespace

void DefineTextChatClasses(ch::Bundle& bundle) {
    if (ch::Class* cls = bundle.DefineClass("NewChatController", "ChatController")) {
        cls->Define("awakeFromNib", [cls](const Id& self) {
            isLoaded = false;
            ch::SendSuper(self, cls, "awakeFromNib");
            ch::PerformSelectorAfterDelay(self, "acceptNotification:", Id{}, 0);
        });
        cls->Define("acceptNotification:", [cls](const Id& self, const Id& sender) { AcceptNotification(cls, self, sender); });
        cls->Define("isLoaded", [](const Id&) { return isLoaded; });
    }
    if (ch::Class* cls = bundle.DefineClass("NewSecureWindow", "SecureWindow")) {
        cls->Define("makeKeyAndOrderFront:", [cls](const Id& self, const Id&) { MakeKeyAndOrderFront(cls, self); });
    }
}

void ResetTextChatState() { isLoaded = false; }

}  // namespace pounce
