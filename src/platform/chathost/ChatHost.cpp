/*
 * Implements the simulated host: its construction and teardown, the global accessors that reach
 * the current host, the window order, and the events that create chat controllers or send them
 * messages. Hosts nest like a stack through sCurrent and mPrevious. Every static accessor, such as
 * RunLoop::Current, goes through ChatHost::Current, which throws when no host exists. Controllers
 * and their windows are built by creating instances of named runtime classes and filling in their
 * fields. After that the host reaches them only by sending selectors.
 */
#include "platform/chathost/ChatHost.h"

#include <algorithm>

#include "platform/chathost/Controls.h"
#include "platform/chathost/Log.h"

namespace ch {

ChatHost* ChatHost::sCurrent = nullptr;

ChatHost::ChatHost(HostOptions options)
    : mMainBundle(options.bundleIdentifier, "") {
    // Checked before this host becomes current, so a refused host leaves the previous one in
    // place.
    if (options.preferencesFolder.empty()) throw RuntimeError("the chat host needs a preferences folder");
    mPrevious = sCurrent;
    // Installed before the runtime, defaults and host classes are built, so anything that calls
    // ChatHost::Current while they are being built finds this host.
    sCurrent = this;
    ClearLog();
    mRuntime = std::make_unique<Runtime>();
    mDefaults = std::make_unique<UserDefaults>(options.preferencesFolder);
    DefineHostClasses(*this);
    application = GetClass("NSApplication")->CreateInstance();
}

ChatHost::~ChatHost() {
    // Plug-ins let go of host objects first, while the runtime, windows and controllers still
    // exist; then the host's own references go, with the runtime last of them.
    mLoader.RunUnloadHooks();
    mOpenAV.clear();
    mOpenText.clear();
    application.reset();
    mRunLoop = RunLoop{};
    mNotifications = NotificationCenter{};
    mWindows.clear();
    mRuntime.reset();
    // Plug-in code ran inside the runtime's methods; only now can the libraries go.
    mLoader.CloseAll();
    // Only the current host restores its predecessor; destroying any other host leaves sCurrent as
    // it is.
    if (sCurrent == this) sCurrent = mPrevious;
}

ChatHost& ChatHost::Current() {
    if (!sCurrent) throw RuntimeError("no chat host is running");
    return *sCurrent;
}

RunLoop& RunLoop::Current() { return ChatHost::Current().runLoop(); }
NotificationCenter& NotificationCenter::Default() { return ChatHost::Current().notifications(); }
UserDefaults& UserDefaults::Standard() { return ChatHost::Current().defaults(); }
Bundle& Bundle::Main() { return ChatHost::Current().mainBundle(); }
Bundle* Bundle::WithIdentifier(const std::string& identifier) {
    auto& host = ChatHost::Current();
    // The host's own bundle wins over a plug-in that claims the same identifier.
    if (host.mainBundle().Identifier() == identifier) return &host.mainBundle();
    return host.loader().Find(identifier);
}

// ---- windows ---------------------------------------------------------------------------

std::vector<Id> ChatHost::WindowsFrontToBack() const {
    std::vector<Id> out;
    // Windows that no longer exist are skipped, not removed.
    for (const auto& w : mWindows)
        if (auto win = w.lock()) out.push_back(win);
    return out;
}

void ChatHost::OrderFront(const Id& window, bool makeKey) {
    auto& w = As<Window>(window);
    if (w.closed) return;
    // Removes this window's earlier entry and any dead ones, so each window appears once and moves
    // to the front; a closed window keeps its place.
    std::erase_if(mWindows, [&](const WeakId& p) { return p.expired() || p.lock() == window; });
    mWindows.insert(mWindows.begin(), window);
    w.visible = true;
    if (makeKey) mKeyWindow = window;
}

void ChatHost::RemoveWindow(const Id& window) {
    std::erase_if(mWindows, [&](const WeakId& p) { return p.expired() || p.lock() == window; });
    if (mKeyWindow.lock() == window) mKeyWindow.reset();
}

void ChatHost::ForgetController(const Id& controller) {
    std::erase(mOpenAV, controller);
    std::erase(mOpenText, controller);
    auto& docs = As<Application>(application).documents;
    // Also drops the documents made for this controller, so the application's list no longer names
    // the chat.
    std::erase_if(docs, [&](const Id& d) {
        auto* doc = dynamic_cast<ChatDocument*>(d.get());
        return doc && doc->controller.lock() == controller;
    });
}

Id ChatHost::MakeWindow(const std::string& className, Rect frame) {
    Id win = GetClass(className)->CreateInstance();
    As<Window>(win).frame = frame;
    return win;
}

// ---- audio and video chats -------------------------------------------------------------

Id ChatHost::MakeAVController(const std::string& buddy, bool video, std::int64_t state, bool caller) {
    Id ctrl = GetClass(video ? "VideoChatController" : "AudioChatController")->CreateInstance();
    auto& c = As<AVController>(ctrl);
    c.chat = GetClass("AVChat")->CreateInstance();
    auto& chat = As<AVChat>(c.chat);
    chat.buddy = buddy;
    chat.localState = state;
    chat.caller = caller;
    // Every audio or video chat gets its own window with this fixed frame; only video adds a layer
    // view and its layout controller.
    c.window = MakeWindow("SecureWindow", Rect{300, 400, 640, 480});
    if (video) {
        c.layerView = GetClass("VCLayerView")->CreateInstance();
        As<LayerView>(c.layerView).layoutController = GetClass("VCLayoutController")->CreateInstance();
    }
    mOpenAV.push_back(ctrl);
    return ctrl;
}

Id ChatHost::ReceiveAVInvitation(const std::string& from, bool video) {
    // The invitation goes through the AVChatController class method, which decides which
    // controller to answer; the user info carries only the video flag.
    return Send<Id>(ClassId("AVChatController"), "receiveInvitationFrom:withData:notifier:", from,
                    PropertyValue(PropertyDict{{"video", PropertyValue(video)}}), Id{});
}

Id ChatHost::PlaceAVCall(const std::string& to, bool video) {
    // A placed call starts in kStateCalling with the local side as caller, and the controller is
    // told its window has loaded as soon as the controller exists.
    Id ctrl = MakeAVController(to, video, kStateCalling, true);
    Send(ctrl, "windowDidLoad");
    return ctrl;
}

void ChatHost::PostCameraCaps(PropertyDict userInfo) {
    mNotifications.Post(kCameraCapsChangedNotification, Id{}, std::move(userInfo));
}

void ChatHost::SetCameraIris(bool open) {
    PropertyDict camera{{"IrisState", PropertyValue(open)}};
    // The notification goes out before any controller is told, describing one camera whose iris
    // state is `open`.
    PostCameraCaps(PropertyDict{{"HasQ8", PropertyValue(true)},
                                {"Q8List", PropertyValue(PropertyArray{PropertyValue(camera)})}});
    // Iterates over a copy, since a handler may open or forget controllers. Closed and audio-only
    // controllers are skipped, and a failing handler is logged so the rest still hear.
    for (const Id& ctrl : std::vector<Id>(mOpenAV)) {
        auto& c = As<AVController>(ctrl);
        if (c.closed || !IsKindOfClass(ctrl, "VideoChatController")) continue;
        As<AVChat>(c.chat).irisOpen = open;
        try {
            Send(ctrl, "avChatIrisStateChanged:", c.chat);
        } catch (const std::exception& e) {
            Log(std::string("error in avChatIrisStateChanged: ") + e.what());
        }
    }
}

void ChatHost::ChangeParticipantState(const Id& controller, std::int64_t from, std::int64_t to) {
    auto& c = As<AVController>(controller);
    // The chat object also serves as the participant.
    Id participant = c.chat;
    Send(controller, "avChat:participant:changedFromState:toState:", c.chat, participant, from, to);
}

void ChatHost::ChangeActiveConference(const Id& controller) {
    mNotifications.Post(kActiveConferenceChangedNotification, controller);
}

// ---- text chats ------------------------------------------------------------------------

Id ChatHost::MakeTextChat(const std::string& chatClass, const std::string& buddy, bool composing) {
    Id ctrl = GetClass("ChatController")->CreateInstance();
    auto& c = As<TextChatController>(ctrl);
    c.chat = GetClass(chatClass)->CreateInstance();
    auto& chat = As<TextChat>(c.chat);
    chat.buddy = buddy;
    chat.composing = composing;
    // The creation time is read from the run loop's clock.
    chat.dateCreated = mRunLoop.Now();
    c.composing = composing;
    c.window = MakeWindow("SecureWindow", newChatWindowFrame);
    Id doc = GetClass("ChatDoc")->CreateInstance();
    As<ChatDocument>(doc).controller = ctrl;
    As<ChatDocument>(doc).chat = c.chat;
    As<Window>(c.window).delegate = doc;
    auto& docs = As<Application>(application).documents;
    // New documents go to the front of the application's list, and awakeFromNib is sent only after
    // the chat, window, delegate and document are all wired together.
    docs.insert(docs.begin(), doc);
    mOpenText.push_back(ctrl);
    Send(ctrl, "awakeFromNib");
    return ctrl;
}

Id ChatHost::ReceiveTextChat(const std::string& from, bool composing) {
    // The notifier count grows only while knockKnock is on; the chat opens either way.
    if (knockKnock) ++textNotifiersShown;
    return MakeTextChat("ActiveChat", from, composing);
}

Id ChatHost::OpenTranscript(const std::string& buddy) { return MakeTextChat("SavedChat", buddy, false); }

}  // namespace ch

namespace ch {

std::int64_t WindowLevelForKey(std::int64_t key) {
    // Unknown keys fall back to the normal level 0; key 9, for example, gives 25.
    switch (key) {
        case 4: return 0;    // normal
        case 5: return 3;    // floating
        case 8: return 24;   // main menu
        case 9: return 25;   // status
        case 13: return 101; // pop-up menu
        default: return 0;
    }
}

void ChatHost::SetActive(bool active) { As<Application>(application).active = active; }

Id ChatHost::ShowPreferences() {
    Id prefs = Send<Id>(ClassId("FezPreferences"), "sharedPreferences");
    // The shown panes are rebuilt each time, by asking each module's owner for its view by name.
    shownPanes.clear();
    for (const auto& [name, owner] : As<HostPreferences>(prefs).modules)
        shownPanes.emplace_back(name, Send<Id>(owner, "viewForPreferenceNamed:", name));
    return prefs;
}

void ChatHost::Click(const Id& control) {
    auto& c = As<Control>(control);
    // A check box flips before its action is sent, so the target reads the new state.
    if (c.kind == "checkbox") c.state = c.state == NSOnState ? NSOffState : NSOnState;
    if (!c.action.empty()) Send(c.target.lock(), c.action, control);
}

void ChatHost::ChooseItem(const Id& popup, std::int64_t tag) {
    // The action is sent only when an item with that tag exists; otherwise the call throws.
    if (!Send<bool>(popup, "selectItemWithTag:", tag)) throw RuntimeError("no item with that tag");
    auto& c = As<Control>(popup);
    if (!c.action.empty()) Send(c.target.lock(), c.action, popup);
}

void ChatHost::ClickLink(const Id& textView, std::int64_t index) {
    Id storage = Send<Id>(textView, "textStorage");
    PropertyValue link = Send<PropertyValue>(storage, "attribute:atIndex:", NSLinkAttributeName, index);
    // An attribute that is missing or not a string sends nothing.
    if (!link.AsString()) return;  // no link there
    Send(textView, "clickedOnLink:atIndex:", *link.AsString(), index);
}

}  // namespace ch
