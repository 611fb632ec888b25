// The base of every audio and video chat window controller: the two hot keys, the current
// audio/video chat, and the screen-saver stop on invitations.
#include "platform/chathost/ChatHost.h"
#include "platform/chathost/HotKeys.h"
#include "platform/chathost/Log.h"
#include "platform/chathost/NotificationCenter.h"
#include "platform/chathost/RunLoop.h"
#include "pounce/Internal.h"
#include "pounce/Pounce.h"

namespace pounce {
using ch::Id;

namespace {

constexpr std::uint32_t kHotKeySignature = ch::FourCharCode("htk1");
constexpr std::uint32_t kAnswerHotKeyNumber = 1;
constexpr std::uint32_t kFullscreenHotKeyNumber = 2;

ch::EventHotKeyRef gMyHotKeyRef = nullptr;   // hot key 1
ch::EventHotKeyRef gMyHotKeyRef2 = nullptr;  // hot key 2
// The audio/video controller whose window loaded last. Not kept alive by this: a controller
// freed without closing its window simply is no longer current.
ch::WeakId currentAV;
bool gHandlerInstalled = false;

void RegisterHotKey(std::uint32_t number, const char* enabledKey, const char* codeKey, ch::EventHotKeyRef& slot) {
    if (!Pounce::boolForKey(enabledKey)) return;
    auto code = Pounce::keyCodeForKey(codeKey);
    if (!code || *code < 0) return;
    ch::EventHotKeyRef ref = nullptr;
    ch::OSStatus status =
        ch::RegisterEventHotKey(*code, ch::kFunctionKeyModifier, ch::HotKeyID{kHotKeySignature, number}, &ref);
    if (status != ch::noErr) {
        ch::Log("Pounce: hot key " + std::to_string(number) + " (key " + std::to_string(*code) +
                ") not registered: " + std::to_string(status));
        return;
    }
    slot = ref;
}

void UnregisterHotKeys() {
    for (ch::EventHotKeyRef* slot : {&gMyHotKeyRef, &gMyHotKeyRef2}) {
        if (*slot) {
            ch::UnregisterEventHotKey(*slot);
            *slot = nullptr;
        }
    }
}

// Whatever is registered goes first, so a second window (or a change in the pane) never
// leaves a registration nobody can release.
void RegisterHotKeys(const Id& controller) {
    UnregisterHotKeys();
    RegisterHotKey(kAnswerHotKeyNumber, kAnswerHotKeyEnabled, kAnswerHotKey, gMyHotKeyRef);
    ch::Class* cls = ch::ClassOf(controller);
    if (cls && ch::Send<bool>(cls->AsId(), "isVideoController"))
        RegisterHotKey(kFullscreenHotKeyNumber, kFullscreenHotKeyEnabled, kFullscreenHotKey, gMyHotKeyRef2);
}

ch::OSStatus AVHotKeyHandler(ch::EventHandlerCallRef, const ch::HotKeyEvent& event, void*) {
    ch::HotKeyID id;
    if (ch::GetEventHotKeyID(event, &id) != ch::noErr) return ch::eventNotHandledErr;
    // Keys of other owners go on to their handlers.
    if (id.signature != kHotKeySignature) return ch::eventNotHandledErr;
    Id current = currentAV.lock();
    if (!current) return ch::eventNotHandledErr;
    if (id.id == kAnswerHotKeyNumber) {
        Id chat = ch::Send<Id>(current, "avChat");
        if (ch::Send<std::int64_t>(chat, "localState") == ch::kStateInvited)
            ch::Send(current, "acceptVC:", current);
        else
            ch::Send(current, "close");
        return ch::noErr;
    }
    if (id.id == kFullscreenHotKeyNumber) {
        // Only a video controller can switch to full screen.
        if (!ch::RespondsToSelector(current, "toggleFullScreen:")) return ch::eventNotHandledErr;
        ch::PerformSelectorAfterDelay(current, "toggleFullScreen:", current, 0);
        ch::Send(current, "showWindow:", Id{});
        return ch::noErr;
    }
    return ch::eventNotHandledErr;
}

}  // namespace

void DefineNewAVChatController(ch::Bundle& bundle) {
    ch::Class* cls = bundle.DefineClass("NewAVChatController", "AVChatController");
    if (!cls) return;
    cls->Define("windowDidLoad", [cls](const Id& self) {
        ch::SendSuper(self, cls, "windowDidLoad");
        if (!gHandlerInstalled) {
            gHandlerInstalled = ch::InstallApplicationEventHandler(AVHotKeyHandler, ch::kEventClassKeyboard,
                                                                   ch::kEventHotKeyPressed, nullptr,
                                                                   nullptr) == ch::noErr;
        }
        RegisterHotKeys(self);
        auto& center = ch::NotificationCenter::Default();
        center.RemoveObserver(self, kHotKeyPrefsChangedNotification);
        center.AddObserver(self, "pouncePrefsChangedNotification:", kHotKeyPrefsChangedNotification);
        currentAV = self;
    });
    cls->Define("windowWillClose:", [cls](const Id& self, const Id& notification) {
        ch::SendSuper(self, cls, "windowWillClose:", notification);
        UnregisterHotKeys();
        auto& center = ch::NotificationCenter::Default();
        center.RemoveObserver(self, kHotKeyPrefsChangedNotification);
        currentAV.reset();
        // A closed window must not be reached later: through a pending full-screen
        // observation or as the current controller.
        center.RemoveObserver(self, ch::kActiveConferenceChangedNotification);
        Pounce::forgetAVController(self);
    });
    cls->Define("pouncePrefsChangedNotification:", [](const Id& self, const Id&) { RegisterHotKeys(self); });
    cls->DefineClassMethod("receiveInvitationFrom:withData:notifier:",
                           [cls](const Id& self, const std::string& from, const ch::PropertyValue& data,
                                 const Id& notifier) {
                               Pounce::stopScreenSaver(false);
                               return ch::SendSuper<Id>(self, cls, "receiveInvitationFrom:withData:notifier:", from,
                                                        data, notifier);
                           });
}

void ResetAVChatState() {
    // The registrations belonged to the host that is gone; its hot-key table went with it.
    gMyHotKeyRef = nullptr;
    gMyHotKeyRef2 = nullptr;
    currentAV.reset();
    gHandlerInstalled = false;
}

}  // namespace pounce
