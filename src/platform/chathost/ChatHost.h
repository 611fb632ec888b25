#pragma once
// A simulated chat host: one per "process". It owns the object runtime with the host's
// classes, the run loop and its virtual clock, the notification centre, the user defaults,
// the window list and the plug-in loader, and offers the events a person or a buddy would
// cause (an invitation, the camera's iris, a text chat coming in).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/chathost/Bundle.h"
#include "platform/chathost/HostClasses.h"
#include "platform/chathost/HotKeys.h"
#include "platform/chathost/NotificationCenter.h"
#include "platform/chathost/Processes.h"
#include "platform/chathost/RunLoop.h"
#include "platform/chathost/Runtime.h"
#include "platform/chathost/UserDefaults.h"

namespace ch {

// The identifier the chat application carries.
inline constexpr const char* kChatHostBundleIdentifier = "com.apple.iChat";

// Host notifications.
inline constexpr const char* kCameraCapsChangedNotification = "VCHardwareCapsChangeNotification";
inline constexpr const char* kActiveConferenceChangedNotification = "ActiveConferenceChanged";
inline constexpr const char* kWindowWillCloseNotification = "NSWindowWillCloseNotification";

// Window level keys and their levels.
inline constexpr std::int64_t kCGNormalWindowLevelKey = 4;
inline constexpr std::int64_t kCGStatusWindowLevelKey = 9;
std::int64_t WindowLevelForKey(std::int64_t key);

struct HostOptions {
    std::string bundleIdentifier = kChatHostBundleIdentifier;
    std::filesystem::path preferencesFolder;  // required
};

class ChatHost {
public:
    explicit ChatHost(HostOptions options);
    ~ChatHost();
    ChatHost(const ChatHost&) = delete;
    ChatHost& operator=(const ChatHost&) = delete;

    static ChatHost& Current();

    Runtime& runtime() { return *mRuntime; }
    RunLoop& runLoop() { return mRunLoop; }
    NotificationCenter& notifications() { return mNotifications; }
    UserDefaults& defaults() { return *mDefaults; }
    Loader& loader() { return mLoader; }
    Bundle& mainBundle() { return mMainBundle; }

    HotKeys& hotKeys() { return mHotKeys; }
    Processes& processes() { return mProcesses; }
    ScreenSaver& screenSaver() { return mScreenSaver; }

    Bundle* LoadPlugin(const std::string& path) { return mLoader.Load(path); }

    // ---- what the host keeps --------------------------------------------------------
    bool knockKnock = true;  // the invitation notifier for text chats is shown
    int textNotifiersShown = 0;
    Id application;          // the NSApplication instance
    std::vector<std::string> openedURLs;  // addresses the desktop was asked to open

    // Whether the host is the active (front) application.
    void SetActive(bool active);

    // Windows front to back (visible ones only) and the key window.
    std::vector<Id> WindowsFrontToBack() const;
    Id KeyWindow() const { return mKeyWindow.lock(); }
    void OrderFront(const Id& window, bool makeKey);
    void RemoveWindow(const Id& window);

    std::vector<Id> OpenAVControllers() const { return mOpenAV; }
    std::vector<Id> OpenTextControllers() const { return mOpenText; }
    void ForgetController(const Id& controller);

    // ---- events ---------------------------------------------------------------------
    // An audio or video invitation from a buddy: answers the new window's controller.
    Id ReceiveAVInvitation(const std::string& from, bool video);
    // A call the local user places.
    Id PlaceAVCall(const std::string& to, bool video);
    // The camera reports its iris: the notification goes out, then every open video
    // controller hears of it through avChatIrisStateChanged:.
    void SetCameraIris(bool open);
    // A camera notification with exactly this user info.
    void PostCameraCaps(PropertyDict userInfo);
    void ChangeParticipantState(const Id& controller, std::int64_t from, std::int64_t to);
    void ChangeActiveConference(const Id& controller);
    // A text chat from a buddy (live) or an opened transcript; answers its controller.
    Id ReceiveTextChat(const std::string& from, bool composing = false);
    Id OpenTranscript(const std::string& buddy);

    // The preferences window: asks for the shared preferences object (as the host does each
    // time the window opens) and shows every pane. Answers the preferences object.
    Id ShowPreferences();
    // The pane views shown the last time, by name.
    std::vector<std::pair<std::string, Id>> shownPanes;

    // A person using a control: a check box toggles, then the action goes to its target.
    void Click(const Id& control);
    // Chooses the item with `tag` of a pop-up button, then sends its action.
    void ChooseItem(const Id& popup, std::int64_t tag);
    // Clicks the link at a character index of a text view.
    void ClickLink(const Id& textView, std::int64_t index);

    // Where the host puts a new text chat window.
    Rect newChatWindowFrame{200, 600, 420, 360};

    // Builds a controller for an invitation or call; used by the host's class methods.
    Id MakeAVController(const std::string& buddy, bool video, std::int64_t state, bool caller);
    Id MakeWindow(const std::string& className, Rect frame);

private:
    Id MakeTextChat(const std::string& chatClass, const std::string& buddy, bool composing);

    static ChatHost* sCurrent;
    ChatHost* mPrevious = nullptr;
    Loader mLoader;
    HotKeys mHotKeys;
    Processes mProcesses;
    ScreenSaver mScreenSaver{mProcesses};
    std::unique_ptr<Runtime> mRuntime;
    RunLoop mRunLoop;
    NotificationCenter mNotifications;
    std::unique_ptr<UserDefaults> mDefaults;
    Bundle mMainBundle;
    std::vector<WeakId> mWindows;  // front to back
    WeakId mKeyWindow;
    std::vector<Id> mOpenAV;
    std::vector<Id> mOpenText;
};

}  // namespace ch
