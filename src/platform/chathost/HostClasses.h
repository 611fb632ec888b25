#pragma once
// The chat host's own classes, as C++ objects behind runtime classes of the host's names:
//   NSObject, NSNotification, NSWindow > SecureWindow, NSApplication,
//   AVChat, AVChatController > AudioChatController, VideoChatController,
//   Chat > ActiveChat, SavedChat, ChatController, ChatDoc, Prefs,
//   FezPreferences, NSPreferencesModule, VCLayerView, VCLayoutController.
// Plug-ins reach them only by messages; tests may read the fields to see what happened.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/chathost/Runtime.h"

namespace ch {

class ChatHost;

// The participant state of a chat that has reached the conference.
constexpr std::int64_t kStateInvited = 2;      // an invitation that can be answered
constexpr std::int64_t kStateCalling = 1;      // the local user placed the call
constexpr std::int64_t kStateConnecting = 3;   // answered, not yet in conference
constexpr std::int64_t kStateConference = 5;   // in the conference
constexpr std::int64_t kStateEnded = 0;

class Window : public Object {
public:
    Rect frame;
    std::int64_t level = 0;
    std::vector<std::int64_t> levelHistory;  // every level set, in order
    bool visible = false;
    bool closed = false;
    WeakId delegate;
    int frameChangesWithDisplay = 0;
    int frameChangesWithoutDisplay = 0;
};

class AVChat : public Object {
public:
    std::string buddy;
    std::int64_t localState = kStateEnded;
    bool mute = false;
    bool paused = false;
    bool caller = false;
    bool irisOpen = false;
};

class LayoutController : public Object {
public:
    int updates = 0;
};

class LayerView : public Object {
public:
    Id layoutController;
};

// Audio and video chat window controllers.
class AVController : public Object {
public:
    Id chat;
    Id window;
    Id layerView;  // video only
    bool loaded = false;
    bool closed = false;
    bool fullScreen = false;
    int accepts = 0;
    int closeRequests = 0;
    int fullScreenToggles = 0;
    int showRequests = 0;
    int irisNotices = 0;           // the host's own handling of an iris change
    int willCloseCalls = 0;
    std::vector<std::int64_t> participantStates;
};

class TextChat : public Object {
public:
    std::string buddy;
    bool composing = false;
    double dateCreated = 0;
};

class TextChatController : public Object {
public:
    Id chat;
    Id window;
    bool composing = false;
    int hostAccepts = 0;
    int nibAwakenings = 0;
};

class ChatDocument : public Object {
public:
    WeakId controller;
    Id chat;
};

class Application : public Object {
public:
    bool active = true;
    std::vector<Id> documents;  // front to back
};

class HostPreferences : public Object {
public:
    std::vector<std::pair<std::string, Id>> modules;  // name, owner
};

class PreferencesModule : public Object {};

// Defines every host class in the current runtime.
void DefineHostClasses(ChatHost& host);

}  // namespace ch
