#pragma once
// System-wide hot keys and the application's keyboard event handlers. A registration is
// identified by a four-character signature and a number; pressing a registered key sends a
// hot-key event through the installed handlers, most recently installed first, until one
// handles it.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ch {

using OSStatus = std::int32_t;
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus eventNotHandledErr = -9874;
inline constexpr OSStatus eventHotKeyExistsErr = -9878;
inline constexpr OSStatus eventHotKeyInvalidErr = -9879;
inline constexpr OSStatus eventParameterNotFoundErr = -9870;
inline constexpr OSStatus paramErr = -50;

inline constexpr std::uint32_t FourCharCode(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}
inline constexpr std::uint32_t kEventClassKeyboard = FourCharCode("keyb");
inline constexpr std::uint32_t kEventHotKeyPressed = 5;
inline constexpr std::uint32_t kFunctionKeyModifier = 0x20000;

struct HotKeyID {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
    bool operator==(const HotKeyID&) const = default;
};

// One keyboard event handed to handlers.
struct HotKeyEvent {
    std::uint32_t eventClass = kEventClassKeyboard;
    std::uint32_t kind = kEventHotKeyPressed;
    std::optional<HotKeyID> directObject;  // the hot key's identity, when the event carries it
};

// The direct object of a hot-key event (parameter "----" of type "hkid").
OSStatus GetEventHotKeyID(const HotKeyEvent& event, HotKeyID* out);

struct HotKeyRegistration;
using EventHotKeyRef = HotKeyRegistration*;
using EventHandlerCallRef = void*;
using EventHandlerProc = OSStatus (*)(EventHandlerCallRef, const HotKeyEvent&, void* userData);
struct InstalledHandler;
using EventHandlerRef = InstalledHandler*;

struct HotKeyRegistration {
    std::int64_t keyCode;
    std::uint32_t modifiers;
    HotKeyID id;
};

struct InstalledHandler {
    EventHandlerProc proc;
    std::uint32_t eventClass;
    std::uint32_t kind;
    void* userData;
};

class HotKeys {
public:
    // A key already registered (same code and modifiers) is refused with eventHotKeyExistsErr.
    OSStatus Register(std::int64_t keyCode, std::uint32_t modifiers, HotKeyID id, EventHotKeyRef* out);
    // An unknown or already unregistered reference gives eventHotKeyInvalidErr.
    OSStatus Unregister(EventHotKeyRef ref);
    OSStatus InstallHandler(EventHandlerProc proc, std::uint32_t eventClass, std::uint32_t kind, void* userData,
                            EventHandlerRef* out);
    OSStatus RemoveHandler(EventHandlerRef ref);

    // A person pressing a key: when it is registered, its event goes through the handlers.
    // Answers the status of the handler that handled it, or eventNotHandledErr.
    OSStatus Press(std::int64_t keyCode, std::uint32_t modifiers = kFunctionKeyModifier);
    // Sends an arbitrary event through the handlers.
    OSStatus Dispatch(const HotKeyEvent& event);

    std::vector<HotKeyRegistration> Registrations() const;
    bool IsRegistered(std::int64_t keyCode, std::uint32_t modifiers = kFunctionKeyModifier) const;
    std::size_t HandlerCount() const { return mHandlers.size(); }
    int failedUnregistrations = 0;

private:
    std::vector<std::unique_ptr<HotKeyRegistration>> mRegistrations;
    std::vector<std::unique_ptr<InstalledHandler>> mHandlers;  // oldest first
};

// The calls a plug-in makes, on the running host's hot keys.
OSStatus RegisterEventHotKey(std::int64_t keyCode, std::uint32_t modifiers, HotKeyID id, EventHotKeyRef* out);
OSStatus UnregisterEventHotKey(EventHotKeyRef ref);
OSStatus InstallApplicationEventHandler(EventHandlerProc proc, std::uint32_t eventClass, std::uint32_t kind,
                                        void* userData, EventHandlerRef* out);

}  // namespace ch
