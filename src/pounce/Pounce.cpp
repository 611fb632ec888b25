/*
 * Implements the plug-in's start-up and shared state. load runs only inside the chat host, where
 * it replaces five host classes with their New* subclasses by posing, seeds default settings and
 * subscribes the Pounce class to camera notifications. The settings calls are thin wrappers over
 * the preferences store of kDomain and query it on every call. ReadIrisState turns a camera
 * notification into an open or closed iris; the audio controller uses it too, and the class
 * handler uses it to close the controller held in gCurrentAVController when the iris shuts.
 * DefinePounceClass exposes the statics as class methods of the runtime class "Pounce", and
 * MethodSwizzle exchanges two instance methods of one class.
 */
#include "pounce/Pounce.h"

#include <algorithm>

#include "platform/chathost/Bundle.h"
#include "platform/chathost/ChatHost.h"
#include "platform/chathost/Log.h"
#include "platform/chathost/NotificationCenter.h"
#include "platform/chathost/Processes.h"
#include "platform/chathost/UserDefaults.h"
#include "pounce/Internal.h"

namespace pounce {
using ch::Id;
using ch::PropertyValue;

namespace {
// The audio or video chat controller that last answered (audio) or reached the conference
// (video). Kept alive here; replaced through setCurrentAVController, cleared when the iris
// closes or its window closes.
Id gCurrentAVController;
}  // namespace

// load uses this check to do nothing when the bundle is loaded into any other process.
bool IsChatHost() { return ch::Bundle::Main().Identifier() == ch::kChatHostBundleIdentifier; }

// ---- settings ----------------------------------------------------------------------------

bool Pounce::boolForKey(const std::string& key) { return ch::AppPreferences::GetBoolean(key, kDomain); }

// A plain int64_t cannot tell a missing value from a stored one; keyCodeForKey exists for the case
// where that difference matters.
std::int64_t Pounce::integerForKey(const std::string& key) { return ch::AppPreferences::GetInteger(key, kDomain); }

std::optional<PropertyValue> Pounce::objectForKey(const std::string& key) {
    return ch::AppPreferences::CopyValue(key, kDomain);
}

std::optional<ch::Data> Pounce::dataForKey(const std::string& key) {
    auto v = objectForKey(key);
    // A value stored under another type gives nullopt, just as a missing key does.
    if (!v || !v->AsData()) return std::nullopt;
    return *v->AsData();
}

std::optional<std::string> Pounce::stringForKey(const std::string& key) {
    auto v = objectForKey(key);
    if (!v || !v->AsString()) return std::nullopt;
    return *v->AsString();
}

void Pounce::setBool(bool value, const std::string& key) { ch::AppPreferences::SetValue(key, PropertyValue(value), kDomain); }

void Pounce::setInteger(std::int64_t value, const std::string& key) {
    ch::AppPreferences::SetValue(key, PropertyValue(value), kDomain);
}

void Pounce::setObject(const PropertyValue& value, const std::string& key) {
    ch::AppPreferences::SetValue(key, value, kDomain);
}

// Writes true over the six on/off switches. load calls it only while kDomain has no persistent
// domain, and the hot-key settings are seeded separately in load.
void Pounce::registerDefaults() {
    for (const char* key : {kISightBeginsChats, kISightEndsChats, kStartVideoFullscreen,
                            kInterruptScreensaverOnAVRequest, kInterruptScreensaverOnTextRequest,
                            kShowTextMessagesDirectly})
        setBool(true, key);
}

// A value of any other type also gives none, so the caller falls back to selecting nothing.
std::optional<std::int64_t> Pounce::keyCodeForKey(const std::string& key) {
    auto v = objectForKey(key);
    if (!v || !v->AsInteger()) return std::nullopt;
    return *v->AsInteger();
}

// ---- start-up ----------------------------------------------------------------------------

void Pounce::load() {
    if (!IsChatHost()) return;

    auto& rt = ch::Runtime::Current();
    // Each pair names a subclass that this bundle defines and the host class it replaces.
    static const std::pair<const char*, const char*> kPosings[] = {
        {"NewAudioChatController", "AudioChatController"},
        {"NewAVChatController", "AVChatController"},
        {"NewChatController", "ChatController"},
        {"NewFezPreferences", "FezPreferences"},
        {"NewSecureWindow", "SecureWindow"},
    };
    for (const auto& [imposter, original] : kPosings) {
        ch::ClassPtr mine = rt.GetClass(imposter);
        ch::ClassPtr host = rt.GetClass(original);
        // A missing class or a refused pose is logged, and the loop goes on, so the remaining
        // pairs are still replaced.
        if (!mine || !host || !rt.PoseAs(mine.get(), host.get()))
            ch::Log(std::string("Pounce: could not replace ") + original);
    }

    auto domains = ch::UserDefaults::Standard().PersistentDomainNames();
    // Defaults are written only when kDomain is not yet a persistent domain, so switches the user
    // turned off are not turned back on at later launches.
    if (std::find(domains.begin(), domains.end(), kDomain) == domains.end()) registerDefaults();

    // The host's knock-knock flag is always the inverse of ShowTextMessagesDirectly, and it is
    // synced at every launch; the pane's tags 60 and 70 keep the same relation.
    ch::Send(ch::ClassId("Prefs"), "setKnockKnock:", !boolForKey(kShowTextMessagesDirectly));

    // Each hot-key setting gets its default on its own, so a key the user chose survives
    // a missing enabled flag and the other way round.
    if (!objectForKey(kAnswerHotKeyEnabled)) setBool(true, kAnswerHotKeyEnabled);
    // These tests check whether a value is present, not what it is, so a stored false or a stored
    // key code 0 is kept.
    if (!objectForKey(kAnswerHotKey)) setInteger(kDefaultAnswerHotKey, kAnswerHotKey);
    if (!objectForKey(kFullscreenHotKeyEnabled)) setBool(true, kFullscreenHotKeyEnabled);
    if (!objectForKey(kFullscreenHotKey)) setInteger(kDefaultFullscreenHotKey, kFullscreenHotKey);

    // The class object itself is the observer. The selector is the class method defined in
    // DefinePounceClass.
    ch::NotificationCenter::Default().AddObserver(ch::ClassId("Pounce"), "irisStateChanged:",
                                                  ch::kCameraCapsChangedNotification);
}

// ---- camera --------------------------------------------------------------------------------

std::optional<bool> ReadIrisState(const Id& notification) {
    // Returns nullopt when the object is not a Notification, when HasQ8 is missing or falsy, when
    // Q8List is missing, not an array or empty, or when its first entry is not a dictionary. Only
    // that first camera is read, and a missing IrisState counts as closed. For example, {HasQ8:
    // true, Q8List: [{IrisState: false}]} gives false, while {HasQ8: false} gives nullopt.
    auto* note = dynamic_cast<ch::Notification*>(notification.get());
    if (!note) return std::nullopt;
    const auto& info = note->userInfo;
    auto has = info.find("HasQ8");
    if (has == info.end() || !has->second.IsTruthy()) return std::nullopt;
    auto list = info.find("Q8List");
    if (list == info.end() || !list->second.AsArray() || list->second.AsArray()->empty()) return std::nullopt;
    const auto* camera = list->second.AsArray()->front().AsDict();
    if (!camera) return std::nullopt;
    auto iris = camera->find("IrisState");
    return iris != camera->end() && iris->second.IsTruthy();
}

void Pounce::irisStateChanged(const Id& notification) {
    // Only the closing direction is handled here; an opening iris is handled per window in
    // NewAudioChatController.
    if (!boolForKey(kISightEndsChats)) return;
    auto open = ReadIrisState(notification);
    // Both an unreadable notification and an open iris return here.
    if (!open || *open) return;
    if (gCurrentAVController) {
        // Let go first: closing the window comes back here through forgetAVController.
        Id controller = std::move(gCurrentAVController);
        gCurrentAVController.reset();
        // The local `controller` holds the object through the close call, even though the global
        // no longer does.
        ch::Send(controller, "close");
    }
}

void Pounce::setCurrentAVController(const Id& controller) {
    // Assignment keeps the new one before letting the old one go, so setting the same
    // controller again cannot free it.
    gCurrentAVController = controller;
}

Id Pounce::currentAVController() { return gCurrentAVController; }

void Pounce::forgetAVController(const Id& controller) {
    // Clears the global only when it holds the same controller, so closing some other window
    // leaves the current one recorded.
    if (gCurrentAVController && gCurrentAVController == controller) gCurrentAVController.reset();
}

// ---- screen saver ------------------------------------------------------------------------

void Pounce::stopScreenSaver(bool textChat) {
    // textChat selects which of the two screen-saver settings applies.
    if (!boolForKey(textChat ? kInterruptScreensaverOnTextRequest : kInterruptScreensaverOnAVRequest)) return;
    ch::ProcessSerialNumber psn = ch::kNoProcess;
    // Walks the process list from kNoProcess until GetNextProcess reports an error; a process
    // whose name cannot be read is skipped.
    while (ch::GetNextProcess(&psn) == ch::noErr) {
        std::string name;
        if (ch::CopyProcessName(psn, &name) != ch::noErr) continue;
        if (name == "ScreenSaverEngine") {
            Id saver = ch::Send<Id>(ch::ClassId("ScreenSaverController"), "controller");
            // Only a screen saver running in the foreground is stopped. The search ends at the
            // first ScreenSaverEngine process, whether or not anything was stopped.
            if (ch::Send<bool>(saver, "screenSaverIsRunning") && !ch::Send<bool>(saver, "screenSaverIsRunningInBackground"))
                ch::Send(saver, "screenSaverStopNow");
            break;
        }
    }
}

// ---- the runtime class -------------------------------------------------------------------

ch::Class* DefinePounceClass(ch::Bundle& bundle) {
    ch::Class* cls = bundle.DefineClass("Pounce", "NSObject");
    if (!cls) return nullptr;
    // Each entry forwards to the static of the same name, ignoring the receiver, so other runtime
    // classes can reach the settings by message.
    cls->DefineClassMethod("load", [](const Id&) { Pounce::load(); });
    cls->DefineClassMethod("irisStateChanged:", [](const Id&, const Id& note) { Pounce::irisStateChanged(note); });
    cls->DefineClassMethod("setCurrentAVController:",
                           [](const Id&, const Id& c) { Pounce::setCurrentAVController(c); });
    cls->DefineClassMethod("boolForKey:", [](const Id&, const std::string& k) { return Pounce::boolForKey(k); });
    cls->DefineClassMethod("integerForKey:", [](const Id&, const std::string& k) { return Pounce::integerForKey(k); });
    cls->DefineClassMethod("setBool:forKey:",
                           [](const Id&, bool v, const std::string& k) { Pounce::setBool(v, k); });
    cls->DefineClassMethod("setInteger:forKey:",
                           [](const Id&, std::int64_t v, const std::string& k) { Pounce::setInteger(v, k); });
    cls->DefineClassMethod("objectForKey:", [](const Id&, const std::string& k) { return Pounce::objectForKey(k); });
    cls->DefineClassMethod("dataForKey:", [](const Id&, const std::string& k) -> std::optional<PropertyValue> {
        // Data and strings are wrapped back into a PropertyValue; a missing key or a value of the
        // wrong type gives nullopt.
        if (auto d = Pounce::dataForKey(k)) return PropertyValue(*d);
        return std::nullopt;
    });
    cls->DefineClassMethod("stringForKey:", [](const Id&, const std::string& k) -> std::optional<PropertyValue> {
        if (auto s = Pounce::stringForKey(k)) return PropertyValue(*s);
        return std::nullopt;
    });
    cls->DefineClassMethod("setObject:forKey:",
                           [](const Id&, const PropertyValue& v, const std::string& k) { Pounce::setObject(v, k); });
    cls->DefineClassMethod("registerDefaults", [](const Id&) { Pounce::registerDefaults(); });
    cls->DefineClassMethod("stopScreenSaver:", [](const Id&, bool text) { Pounce::stopScreenSaver(text); });
    return cls;
}

// Drops the reference held in gCurrentAVController without closing its window.
void ResetPounceState() { gCurrentAVController.reset(); }

}  // namespace pounce

extern "C" bool MethodSwizzle(ch::Class* cls, const char* hostSelector, const char* replacementSelector) {
    if (!cls) return false;
    ch::Method* host = ch::GetInstanceMethod(cls, hostSelector);
    ch::Method* replacement = ch::GetInstanceMethod(cls, replacementSelector);
    if (!host || !replacement) {
        // When both methods are missing, the log names only hostSelector.
        ch::Log("Pounce: cannot exchange " + cls->Name() + " " + hostSelector + " with " + replacementSelector +
                ": no method " + (host ? replacementSelector : hostSelector));
        return false;
    }
    // An inherited method is copied into this class first, so the superclass and the
    // class's siblings keep their own implementation.
    cls->AddMethod(hostSelector, host->imp);
    cls->AddMethod(replacementSelector, replacement->imp);
    // After the two AddMethod calls, both selectors are looked up on cls itself, which keeps the
    // exchange inside this class.
    ch::ExchangeImplementations(cls->OwnMethod(hostSelector), cls->OwnMethod(replacementSelector));
    return true;
}
