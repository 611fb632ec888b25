/*
 * Keeps a host's hot-key registrations and installed event handlers, and turns a simulated key
 * press into a dispatched event. Press finds the registration for a key code and modifier set and
 * builds an event carrying its HotKeyID. Dispatch offers that event to matching handlers until one
 * handles it, and a handler reads the ID back with GetEventHotKeyID. The free functions at the end
 * forward to the current ChatHost's HotKeys.
 */
#include "platform/chathost/HotKeys.h"

#include <algorithm>

#include "platform/chathost/ChatHost.h"
#include "platform/chathost/Log.h"

namespace ch {

OSStatus GetEventHotKeyID(const HotKeyEvent& event, HotKeyID* out) {
    // A null output is paramErr, and an event with no direct object is eventParameterNotFoundErr
    // with out left untouched.
    if (!out) return paramErr;
    if (!event.directObject) return eventParameterNotFoundErr;
    *out = *event.directObject;
    return noErr;
}

OSStatus HotKeys::Register(std::int64_t keyCode, std::uint32_t modifiers, HotKeyID id, EventHotKeyRef* out) {
    // After this check the output is cleared, so every later failure leaves it null.
    if (!out) return paramErr;
    *out = nullptr;
    if (keyCode < 0 || keyCode > 0xFFFF) return paramErr;
    // Registrations must be unique by key code and modifiers only, so a second one with a
    // different id is still refused.
    if (IsRegistered(keyCode, modifiers)) return eventHotKeyExistsErr;
    // Each registration lives in its own allocation, so the pointer handed out as the ref stays
    // valid while the vector grows.
    mRegistrations.push_back(std::make_unique<HotKeyRegistration>(HotKeyRegistration{keyCode, modifiers, id}));
    *out = mRegistrations.back().get();
    return noErr;
}

OSStatus HotKeys::Unregister(EventHotKeyRef ref) {
    auto it = std::find_if(mRegistrations.begin(), mRegistrations.end(), [&](auto& r) { return r.get() == ref; });
    // Null and unknown refs fail the same way and are counted; a ref that was already unregistered
    // counts as unknown.
    if (!ref || it == mRegistrations.end()) {
        ++failedUnregistrations;
        return eventHotKeyInvalidErr;
    }
    mRegistrations.erase(it);
    return noErr;
}

OSStatus HotKeys::InstallHandler(EventHandlerProc proc, std::uint32_t eventClass, std::uint32_t kind, void* userData,
                                 EventHandlerRef* out) {
    if (!proc) return paramErr;
    mHandlers.push_back(std::make_unique<InstalledHandler>(InstalledHandler{proc, eventClass, kind, userData}));
    // The ref output is optional here, unlike in Register.
    if (out) *out = mHandlers.back().get();
    return noErr;
}

OSStatus HotKeys::RemoveHandler(EventHandlerRef ref) {
    auto it = std::find_if(mHandlers.begin(), mHandlers.end(), [&](auto& h) { return h.get() == ref; });
    if (it == mHandlers.end()) return paramErr;
    mHandlers.erase(it);
    return noErr;
}

OSStatus HotKeys::Press(std::int64_t keyCode, std::uint32_t modifiers) {
    for (const auto& r : mRegistrations) {
        // Only the first registration with the same code and modifiers is used, and a key that is
        // not registered is not handled.
        if (r->keyCode == keyCode && r->modifiers == modifiers) {
            HotKeyEvent event;
            event.directObject = r->id;
            return Dispatch(event);
        }
    }
    return eventNotHandledErr;
}

OSStatus HotKeys::Dispatch(const HotKeyEvent& event) {
    // Handlers may install or remove handlers while running; walk a copy, newest first.
    std::vector<InstalledHandler> handlers;
    for (const auto& h : mHandlers) handlers.push_back(*h);
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        // Only handlers for the event's class and kind are called. A handler that throws is logged
        // and treated as not handling the event, so the next handler still runs.
        if (it->eventClass != event.eventClass || it->kind != event.kind) continue;
        OSStatus status = eventNotHandledErr;
        try {
            status = it->proc(nullptr, event, it->userData);
        } catch (const std::exception& e) {
            Log(std::string("error in hot-key handler: ") + e.what());
        }
        // The first status other than eventNotHandledErr, whether success or an error, ends
        // dispatch.
        if (status != eventNotHandledErr) return status;
    }
    return eventNotHandledErr;
}

// Returns copies, so callers cannot change the stored registrations.
std::vector<HotKeyRegistration> HotKeys::Registrations() const {
    std::vector<HotKeyRegistration> out;
    for (const auto& r : mRegistrations) out.push_back(*r);
    return out;
}

bool HotKeys::IsRegistered(std::int64_t keyCode, std::uint32_t modifiers) const {
    return std::any_of(mRegistrations.begin(), mRegistrations.end(),
                       [&](auto& r) { return r->keyCode == keyCode && r->modifiers == modifiers; });
}

OSStatus RegisterEventHotKey(std::int64_t keyCode, std::uint32_t modifiers, HotKeyID id, EventHotKeyRef* out) {
    return ChatHost::Current().hotKeys().Register(keyCode, modifiers, id, out);
}

OSStatus UnregisterEventHotKey(EventHotKeyRef ref) { return ChatHost::Current().hotKeys().Unregister(ref); }

OSStatus InstallApplicationEventHandler(EventHandlerProc proc, std::uint32_t eventClass, std::uint32_t kind,
                                        void* userData, EventHandlerRef* out) {
    return ChatHost::Current().hotKeys().InstallHandler(proc, eventClass, kind, userData, out);
}

}  // namespace ch
