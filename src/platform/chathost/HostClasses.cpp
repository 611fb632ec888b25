/*
 * Registers the host's window, application, audio and video chat, text chat, preferences and
 * screen saver classes. Each method is a lambda over an object declared in HostClasses.h, and many
 * capture the ChatHost by reference to reach its windows, controllers and screen saver. The
 * counters and histories these methods update record what plug-ins asked for, and AV controllers
 * check a closed flag so that most calls after closing change nothing. An invited AV controller
 * gets windowDidLoad, then acceptVC:, then close, and its chat's localState moves from invited to
 * connecting to ended. DefineHostClasses runs every definition, the control classes included, in
 * one pass.
 */
#include "platform/chathost/HostClasses.h"

#include "platform/chathost/ChatHost.h"
#include "platform/chathost/Controls.h"
#include "platform/chathost/Log.h"

namespace ch {
namespace {

void DefineWindowClasses(ChatHost& host) {
    auto& rt = host.runtime();
    Class* window = rt.DefineClassOf<Window>("NSWindow", rt.Root());
    window->Define("frame", [](const Id& self) { return As<Window>(self).frame; });
    // Stores the new frame and counts the change under one of two counters, depending on whether
    // display was asked for.
    window->Define("setFrame:display:", [](const Id& self, const Rect& r, bool display) {
        auto& w = As<Window>(self);
        w.frame = r;
        ++(display ? w.frameChangesWithDisplay : w.frameChangesWithoutDisplay);
    });
    // Both ordering methods go through the host and differ only in the flag passed to OrderFront.
    window->Define("makeKeyAndOrderFront:", [&host](const Id& self, const Id&) { host.OrderFront(self, true); });
    window->Define("orderFront:", [&host](const Id& self, const Id&) { host.OrderFront(self, false); });
    window->Define("setLevel:", [](const Id& self, std::int64_t level) {
        auto& w = As<Window>(self);
        w.level = level;
        // Every call is appended, even one that repeats the current level.
        w.levelHistory.push_back(level);
    });
    window->Define("level", [](const Id& self) { return As<Window>(self).level; });
    window->Define("delegate", [](const Id& self) { return As<Window>(self).delegate.lock(); });
    window->Define("isVisible", [](const Id& self) { return As<Window>(self).visible; });
    window->Define("isKeyWindow", [&host](const Id& self) { return host.KeyWindow() == self; });
    // The window is marked closed and hidden before the host drops it.
    window->Define("close", [&host](const Id& self) {
        auto& w = As<Window>(self);
        w.closed = true;
        w.visible = false;
        host.RemoveWindow(self);
    });
    // SecureWindow defines no methods of its own and answers everything as an NSWindow.
    rt.DefineClass("SecureWindow", window);

    Class* app = rt.DefineClassOf<Application>("NSApplication", rt.Root());
    // Hands back the host's existing application object rather than making one.
    app->DefineClassMethod("sharedApplication", [&host](const Id&) { return host.application; });
    app->Define("orderedDocuments", [](const Id& self) { return As<Application>(self).documents; });
    app->Define("isActive", [](const Id& self) { return As<Application>(self).active; });
}

void DefineAVClasses(ChatHost& host) {
    auto& rt = host.runtime();
    Class* chat = rt.DefineClassOf<AVChat>("AVChat", rt.Root());
    chat->Define("localState", [](const Id& self) { return As<AVChat>(self).localState; });
    chat->Define("isMute", [](const Id& self) { return As<AVChat>(self).mute; });
    chat->Define("setMute:", [](const Id& self, bool m) { As<AVChat>(self).mute = m; });
    chat->Define("isPaused", [](const Id& self) { return As<AVChat>(self).paused; });
    chat->Define("isCaller", [](const Id& self) { return As<AVChat>(self).caller; });
    chat->Define("isQ8IrisOpen", [](const Id& self) { return As<AVChat>(self).irisOpen; });

    Class* layout = rt.DefineClassOf<LayoutController>("VCLayoutController", rt.Root());
    layout->Define("updateLayout", [](const Id& self) { ++As<LayoutController>(self).updates; });
    Class* layer = rt.DefineClassOf<LayerView>("VCLayerView", rt.Root());
    layer->Define("layoutController", [](const Id& self) { return As<LayerView>(self).layoutController; });

    Class* av = rt.DefineClassOf<AVController>("AVChatController", rt.Root());
    av->DefineClassMethod("isVideoController", [](const Id&) { return false; });
    // An invitation opens the matching chat window, ringing.
    av->DefineClassMethod("receiveInvitationFrom:withData:notifier:",
                          [&host](const Id&, const std::string& from, const PropertyValue& data, const Id&) {
                              bool video = false;
                              // The call is video only when the data is a dictionary with a truthy
                              // "video" entry; anything else gives an audio controller.
                              if (auto d = data.AsDict(); d && d->count("video")) video = d->at("video").IsTruthy();
                              Id ctrl = host.MakeAVController(from, video, kStateInvited, false);
                              // windowDidLoad is sent at once, so the new ringing window is
                              // ordered front as key.
                              Send(ctrl, "windowDidLoad");
                              return ctrl;
                          });
    av->Define("avChat", [](const Id& self) { return As<AVController>(self).chat; });
    av->Define("window", [](const Id& self) { return As<AVController>(self).window; });
    av->Define("windowDidLoad", [&host](const Id& self) {
        auto& c = As<AVController>(self);
        c.loaded = true;
        host.OrderFront(c.window, true);
    });
    av->Define("windowWillClose:", [](const Id& self, const Id&) { ++As<AVController>(self).willCloseCalls; });
    av->Define("acceptVC:", [](const Id& self, const Id&) {
        auto& c = As<AVController>(self);
        auto& chat = As<AVChat>(c.chat);
        // Accepting only moves an invited chat to connecting. A second accept, or one after close,
        // changes nothing and is not counted.
        if (c.closed || chat.localState != kStateInvited) return;
        ++c.accepts;
        chat.localState = kStateConnecting;
    });
    // Closing ends the chat and the window; a controller already closed ignores it.
    av->Define("close", [&host](const Id& self) {
        auto& c = As<AVController>(self);
        // Every request is counted, including repeats that return at the next line.
        ++c.closeRequests;
        if (c.closed) return;
        auto note = std::static_pointer_cast<Notification>(GetClass("NSNotification")->CreateInstance());
        note->name = kWindowWillCloseNotification;
        note->object = c.window;
        Id keep = self;  // the host lets go of the controller below
        c.closed = true;  // a close from inside windowWillClose: is the same close
        // The controller itself receives windowWillClose:, with a notification whose object is its
        // window, before the chat is ended and the window closed.
        Send(self, "windowWillClose:", Id(note));
        As<AVChat>(c.chat).localState = kStateEnded;
        Send(c.window, "close");
        host.ForgetController(self);
    });
    av->Define("showWindow:", [&host](const Id& self, const Id&) {
        auto& c = As<AVController>(self);
        ++c.showRequests;
        // Requests are counted even after close, but only an open controller orders its window
        // front.
        if (!c.closed) host.OrderFront(c.window, true);
    });

    rt.DefineClass("AudioChatController", av);

    Class* video = rt.DefineClass("VideoChatController", av);
    // Only the video class answers true; AudioChatController inherits false from AVChatController.
    video->DefineClassMethod("isVideoController", [](const Id&) { return true; });
    video->Define("vcLayerView", [](const Id& self) { return As<AVController>(self).layerView; });
    video->Define("toggleFullScreen:", [](const Id& self, const Id&) {
        auto& c = As<AVController>(self);
        // A closed controller ignores toggles and does not count them; each accepted toggle flips
        // the flag, so two toggles return to windowed.
        if (c.closed) return;
        c.fullScreen = !c.fullScreen;
        ++c.fullScreenToggles;
    });
    video->Define("avChatIrisStateChanged:", [](const Id& self, const Id&) { ++As<AVController>(self).irisNotices; });
    video->Define("avChat:participant:changedFromState:toState:",
                  [](const Id& self, const Id& chat, const Id&, std::int64_t, std::int64_t to) {
                      // The new state is recorded and written to the chat passed in the message,
                      // which need not be the controller's own chat.
                      As<AVController>(self).participantStates.push_back(to);
                      As<AVChat>(chat).localState = to;
                  });
}

void DefineTextClasses(ChatHost& host) {
    auto& rt = host.runtime();
    Class* chat = rt.DefineClassOf<TextChat>("Chat", rt.Root());
    chat->Define("isComposing", [](const Id& self) { return As<TextChat>(self).composing; });
    chat->Define("dateCreated", [](const Id& self) { return As<TextChat>(self).dateCreated; });
    rt.DefineClass("ActiveChat", chat);
    rt.DefineClass("SavedChat", chat);

    Class* ctrl = rt.DefineClassOf<TextChatController>("ChatController", rt.Root());
    ctrl->Define("chat", [](const Id& self) { return As<TextChatController>(self).chat; });
    ctrl->Define("window", [](const Id& self) { return As<TextChatController>(self).window; });
    ctrl->Define("isComposing", [](const Id& self) { return As<TextChatController>(self).composing; });
    ctrl->Define("awakeFromNib", [](const Id& self) { ++As<TextChatController>(self).nibAwakenings; });
    ctrl->Define("acceptNotification:", [](const Id& self, const Id&) { ++As<TextChatController>(self).hostAccepts; });

    Class* doc = rt.DefineClassOf<ChatDocument>("ChatDoc", rt.Root());
    doc->Define("controller", [](const Id& self) { return As<ChatDocument>(self).controller.lock(); });
    doc->Define("chat", [](const Id& self) { return As<ChatDocument>(self).chat; });

    Class* prefs = rt.DefineClass("Prefs", rt.Root());
    // The setting is kept on the ChatHost, so it is shared by every caller of the class.
    prefs->DefineClassMethod("setKnockKnock:", [&host](const Id&, bool on) { host.knockKnock = on; });
    prefs->DefineClassMethod("knockKnock", [&host](const Id&) { return host.knockKnock; });
}

void DefinePreferenceClasses(ChatHost& host) {
    auto& rt = host.runtime();
    Class* fez = rt.DefineClassOf<HostPreferences>("FezPreferences", rt.Root());
    // One preferences object per host, made at the first request.
    auto shared = std::make_shared<Id>();
    fez->DefineClassMethod("sharedPreferences", [shared](const Id&) {
        if (!*shared) *shared = GetClass("FezPreferences")->CreateInstance();
        return *shared;
    });
    fez->Define("addPreferenceNamed:owner:", [](const Id& self, const std::string& name, const Id& owner) {
        // Modules are appended in call order, and the same name may be added more than once.
        As<HostPreferences>(self).modules.emplace_back(name, owner);
    });

    Class* module = rt.DefineClassOf<PreferencesModule>("NSPreferencesModule", rt.Root());
    // One instance per module class, made (and initialised) at the first request.
    auto instances = std::make_shared<std::map<Class*, Id>>();
    module->DefineClassMethod("sharedInstance", [instances](const Id& self) {
        // Instances are keyed by the receiving class, so each subclass gets its own; the stored
        // value is what init answers.
        Class* cls = ClassOf(self);
        Id& slot = (*instances)[cls];
        if (!slot) slot = Send<Id>(cls->CreateInstance(), "init");
        return slot;
    });
    // These defaults apply when a module class does not override them: no view, no image, an empty
    // nib name and a resizable pane.
    module->Define("viewForPreferenceNamed:", [](const Id&, const std::string&) { return Id{}; });
    module->Define("imageForPreferenceNamed:", [](const Id&, const std::string&) { return Id{}; });
    module->Define("preferencesNibName", [](const Id&) { return std::string(); });
    module->Define("isResizable", [](const Id&) { return true; });
}

}  // namespace

void DefineHostClasses(ChatHost& host) {
    auto& rt = host.runtime();
    // AVChatController's close makes its notification from this class.
    rt.DefineClassOf<Notification>("NSNotification", rt.Root());
    DefineWindowClasses(host);
    DefineAVClasses(host);
    DefineTextClasses(host);
    DefinePreferenceClasses(host);
    DefineControlClasses();

    Class* saver = rt.DefineClass("ScreenSaverController", rt.Root());
    auto shared = std::make_shared<Id>();
    // One lazily made controller is kept per DefineHostClasses call, and its methods pass straight
    // through to the host's screen saver.
    saver->DefineClassMethod("controller", [shared](const Id&) {
        if (!*shared) *shared = GetClass("ScreenSaverController")->CreateInstance();
        return *shared;
    });
    saver->Define("screenSaverIsRunning", [&host](const Id&) { return host.screenSaver().IsRunning(); });
    saver->Define("screenSaverIsRunningInBackground",
                  [&host](const Id&) { return host.screenSaver().IsRunningInBackground(); });
    saver->Define("screenSaverStopNow", [&host](const Id&) { host.screenSaver().StopNow(); });
}

}  // namespace ch
