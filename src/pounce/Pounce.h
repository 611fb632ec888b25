#pragma once
// The plug-in's main class: settings of the domain "com.pounce.pounce", start-up inside the
// chat host, the current audio/video controller and the camera handler. It has no instances;
// everything is a class method, also reachable by message on the runtime class "Pounce".
#include <cstdint>
#include <optional>
#include <string>

#include "platform/chathost/Runtime.h"

namespace pounce {

inline constexpr const char* kDomain = "com.pounce.pounce";

// Settings keys.
inline constexpr const char* kISightBeginsChats = "iSightBeginsChats";
inline constexpr const char* kISightEndsChats = "iSightEndsChats";
inline constexpr const char* kStartVideoFullscreen = "StartVideoFullscreen";
inline constexpr const char* kInterruptScreensaverOnAVRequest = "InterruptScreensaverOnAVRequest";
inline constexpr const char* kInterruptScreensaverOnTextRequest = "InterruptScreensaverOnTextRequest";
inline constexpr const char* kShowTextMessagesDirectly = "ShowTextMessagesDirectly";
inline constexpr const char* kAnswerHotKeyEnabled = "AnswerHotKeyEnabled";
inline constexpr const char* kAnswerHotKey = "AnswerHotKey";
inline constexpr const char* kFullscreenHotKeyEnabled = "FullscreenHotKeyEnabled";
inline constexpr const char* kFullscreenHotKey = "FullscreenHotKey";
inline constexpr const char* kDisableCascading = "DisableCascading";

// Posted by the preference pane when a hot-key setting changes.
inline constexpr const char* kHotKeyPrefsChangedNotification = "PounceHotKeyPrefsChanged";

inline constexpr std::int64_t kDefaultAnswerHotKey = 98;      // F7
inline constexpr std::int64_t kDefaultFullscreenHotKey = 100;  // F8

class Pounce {
public:
    // ---- settings: read at the moment of use, never cached -------------------------
    static bool boolForKey(const std::string& key);
    static std::int64_t integerForKey(const std::string& key);
    static std::optional<ch::PropertyValue> objectForKey(const std::string& key);
    static std::optional<ch::Data> dataForKey(const std::string& key);
    static std::optional<std::string> stringForKey(const std::string& key);
    static void setBool(bool value, const std::string& key);
    static void setInteger(std::int64_t value, const std::string& key);
    static void setObject(const ch::PropertyValue& value, const std::string& key);
    static void registerDefaults();
    // A stored key code, or none when the key is missing or holds no integer: a missing
    // code must not read as 0, which is a real key.
    static std::optional<std::int64_t> keyCodeForKey(const std::string& key);

    // ---- start-up and chat control ------------------------------------------------
    static void load();
    static void irisStateChanged(const ch::Id& notification);
    static void setCurrentAVController(const ch::Id& controller);
    static ch::Id currentAVController();
    // Forgets the current controller when it is `controller` (its window is closing).
    static void forgetAVController(const ch::Id& controller);
    // Stops a running screen saver for a text chat (YES) or an audio/video invitation (NO),
    // when the matching setting is on.
    static void stopScreenSaver(bool textChat);
};

// Whether the process the plug-in was loaded into is the chat application.
bool IsChatHost();

}  // namespace pounce

// Exchanges the implementations of two instance methods of `cls`. An inherited method is
// first copied into `cls`, so the exchange never changes a superclass. Answers false (and
// logs which is missing) when either method does not exist; nothing changes then.
extern "C" bool MethodSwizzle(ch::Class* cls, const char* hostSelector, const char* replacementSelector);
