// The pane "Pounce!" in the host's preferences window: every control writes its setting at
// once; hot-key changes are announced so open chat windows register their keys anew.
#include <string>

#include "platform/chathost/Bundle.h"
#include "platform/chathost/ChatHost.h"
#include "platform/chathost/Controls.h"
#include "platform/chathost/Log.h"
#include "platform/chathost/NotificationCenter.h"
#include "pounce/Internal.h"
#include "pounce/Pounce.h"

namespace pounce {
using ch::Id;

namespace {

// The pane has been added to the host's preferences.
bool loaded = false;

// The pane is registered under this name in sharedPreferences. The view and image callbacks
// receive it and ignore it.
const char* kPaneName = "Pounce!";
// This is both the resource name of the layout and what preferencesNibName returns, which lets
// init's LoadLayout find the layout that DefinePreferenceClasses adds.
const char* kNibName = "PouncePreferences";

// The native object behind the runtime class PreferencesController. Its Id fields hold the
// controls that the layout connects by outlet name; _icon is set in init, not by the layout.
class PreferencesController : public ch::PreferencesModule {
public:
    Id _answerCheckbox, _answerHotKeyCheckbox, _answerHotKeyPopUpButton;
    Id _fullscreenCheckbox, _fullscreenHotKeyCheckbox, _fullscreenHotKeyPopUpButton;
    Id _hangupCheckbox, _screensaverAVCheckbox, _screensaverTextCheckbox, _skipTextNotifierCheckbox;
    Id _view;
    Id _icon;

    // Maps an outlet name to its field by a linear search over the eleven names. It returns
    // nullptr for any other name, including "_icon", so setValue:forKey: logs the name instead of
    // writing it.
    Id* Outlet(const std::string& name) {
        const std::pair<const char*, Id*> outlets[] = {
            {"_answerCheckbox", &_answerCheckbox},
            {"_answerHotKeyCheckbox", &_answerHotKeyCheckbox},
            {"_answerHotKeyPopUpButton", &_answerHotKeyPopUpButton},
            {"_fullscreenCheckbox", &_fullscreenCheckbox},
            {"_fullscreenHotKeyCheckbox", &_fullscreenHotKeyCheckbox},
            {"_fullscreenHotKeyPopUpButton", &_fullscreenHotKeyPopUpButton},
            {"_hangupCheckbox", &_hangupCheckbox},
            {"_screensaverAVCheckbox", &_screensaverAVCheckbox},
            {"_screensaverTextCheckbox", &_screensaverTextCheckbox},
            {"_skipTextNotifierCheckbox", &_skipTextNotifierCheckbox},
            {"_view", &_view},
        };
        for (auto [n, p] : outlets)
            if (name == n) return p;
        return nullptr;
    }
};

// Only valid for objects made by the factory in DefinePreferencesController, which creates
// PreferencesController instances.
PreferencesController& Pane(const Id& self) { return ch::As<PreferencesController>(self); }

// Maps the boolean onto NSOnState or NSOffState.
void SetCheckbox(const Id& box, bool on) { ch::Send(box, "setState:", on ? ch::NSOnState : ch::NSOffState); }

// Posted with no payload, so listeners must reread the hot-key settings themselves.
void PostHotKeyChange() { ch::NotificationCenter::Default().Post(kHotKeyPrefsChangedNotification); }

// Callers pass the inverse of the ShowTextMessagesDirectly value they store.
void SetKnockKnock(bool on) { ch::Send(ch::ClassId("Prefs"), "setKnockKnock:", on); }

// The selected item's tag is the key code that KeyItems emitted. For example, choosing F8 stores
// 100 under `key`, then announces the change.
void SetKeyFromPopUp(const Id& popUp, const char* key) {
    Id item = ch::Send<Id>(popUp, "selectedItem");
    if (!item) return;  // nothing chosen: the stored key stays
    Pounce::setInteger(ch::Send<std::int64_t>(item, "tag"), key);
    PostHotKeyChange();
}

// One action serves every control and dispatches on the tag given in the layout. `on` is read from
// every sender but only the checkbox cases use it, and any unknown tag is ignored.
void ChangeSetting(const Id& self, const Id& sender) {
    auto& p = Pane(self);
    bool on = ch::Send<std::int64_t>(sender, "state") == ch::NSOnState;
    switch (ch::Send<std::int64_t>(sender, "tag")) {
        case 10: Pounce::setBool(on, kISightBeginsChats); break;
        case 20: Pounce::setBool(on, kISightEndsChats); break;
        case 30: Pounce::setBool(on, kStartVideoFullscreen); break;
        case 40: Pounce::setBool(on, kInterruptScreensaverOnAVRequest); break;
        case 50: Pounce::setBool(on, kInterruptScreensaverOnTextRequest); break;
        // Showing text chats directly means the host's knock-knock is turned off, and the reverse.
        case 60:
            Pounce::setBool(on, kShowTextMessagesDirectly);
            SetKnockKnock(!on);
            break;
        // "Turn All Off" clears the six checkboxes and writes false to the same six keys that
        // registerDefaults turns on. The hot-key checkboxes, pop-ups and settings are left alone,
        // so no hot-key notification is posted.
        case 70:
            for (const Id& box : {p._answerCheckbox, p._fullscreenCheckbox, p._hangupCheckbox, p._screensaverAVCheckbox,
                                  p._screensaverTextCheckbox, p._skipTextNotifierCheckbox})
                SetCheckbox(box, false);
            for (const char* key : {kISightBeginsChats, kISightEndsChats, kStartVideoFullscreen,
                                    kInterruptScreensaverOnAVRequest, kInterruptScreensaverOnTextRequest,
                                    kShowTextMessagesDirectly})
                Pounce::setBool(false, key);
            SetKnockKnock(true);
            break;
        // Tags 80 and 90 are the pop-ups; 81 and 91 are their enable checkboxes. Each writes its
        // setting before posting, so listeners read the new value.
        case 80: SetKeyFromPopUp(sender, kAnswerHotKey); break;
        case 90: SetKeyFromPopUp(sender, kFullscreenHotKey); break;
        case 81:
            Pounce::setBool(on, kAnswerHotKeyEnabled);
            PostHotKeyChange();
            break;
        case 91:
            Pounce::setBool(on, kFullscreenHotKeyEnabled);
            PostHotKeyChange();
            break;
        default: break;
    }
}

// Copies each stored setting into its control once the layout's outlets are set; nothing is
// written back here.
void AwakeFromNib(const Id& self) {
    auto& p = Pane(self);
    SetCheckbox(p._answerHotKeyCheckbox, Pounce::boolForKey(kAnswerHotKeyEnabled));
    // A missing key code selects nothing rather than the key with code 0.
    if (auto code = Pounce::keyCodeForKey(kAnswerHotKey)) ch::Send<bool>(p._answerHotKeyPopUpButton, "selectItemWithTag:", *code);
    SetCheckbox(p._fullscreenHotKeyCheckbox, Pounce::boolForKey(kFullscreenHotKeyEnabled));
    // Selection by tag works because the pop-up items' tags are the key codes themselves.
    if (auto code = Pounce::keyCodeForKey(kFullscreenHotKey))
        ch::Send<bool>(p._fullscreenHotKeyPopUpButton, "selectItemWithTag:", *code);
    SetCheckbox(p._answerCheckbox, Pounce::boolForKey(kISightBeginsChats));
    SetCheckbox(p._fullscreenCheckbox, Pounce::boolForKey(kStartVideoFullscreen));
    SetCheckbox(p._hangupCheckbox, Pounce::boolForKey(kISightEndsChats));
    SetCheckbox(p._screensaverAVCheckbox, Pounce::boolForKey(kInterruptScreensaverOnAVRequest));
    SetCheckbox(p._screensaverTextCheckbox, Pounce::boolForKey(kInterruptScreensaverOnTextRequest));
    SetCheckbox(p._skipTextNotifierCheckbox, Pounce::boolForKey(kShowTextMessagesDirectly));
}

// The keys offered for the two hot keys: the function keys, by virtual key code.
std::string KeyItems() {
    static const std::pair<int, const char*> keys[] = {{122, "F1"}, {120, "F2"}, {99, "F3"},  {118, "F4"},
                                                        {96, "F5"},  {97, "F6"},  {98, "F7"},  {100, "F8"},
                                                        {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"}};
    std::string out;
    for (auto [code, title] : keys)
        out += "      <item tag=\"" + std::to_string(code) + "\" title=\"" + title + "\"/>\n";
    return out;
}

// Each control's outlet must be a name that Outlet knows, and each tag must be a case in
// ChangeSetting, so changing one side means changing the other. The raw string is split around
// KeyItems() so that the generated item lines land inside each popup element.
std::string PreferencesLayout() {
    return R"xml(<layout>
  <view outlet="_view" width="500" height="330">
    <label x="20" y="300" width="460" height="17" title="Camera iris"/>
    <checkbox outlet="_answerCheckbox" tag="10" action="changeSetting:" x="20" y="276" width="460" height="18"
              title="Opening the iris answers a chat"/>
    <checkbox outlet="_hangupCheckbox" tag="20" action="changeSetting:" x="20" y="254" width="460" height="18"
              title="Closing the iris ends a chat (otherwise it mutes an audio chat)"/>
    <checkbox outlet="_fullscreenCheckbox" tag="30" action="changeSetting:" x="20" y="232" width="460" height="18"
              title="Start video chats in full screen"/>
    <label x="20" y="204" width="460" height="17" title="Screen saver and text chats"/>
    <checkbox outlet="_screensaverAVCheckbox" tag="40" action="changeSetting:" x="20" y="180" width="460" height="18"
              title="Stop the screen saver for audio and video invitations"/>
    <checkbox outlet="_screensaverTextCheckbox" tag="50" action="changeSetting:" x="20" y="158" width="460" height="18"
              title="Stop the screen saver for text chats"/>
    <checkbox outlet="_skipTextNotifierCheckbox" tag="60" action="changeSetting:" x="20" y="136" width="460" height="18"
              title="Show incoming text chats at once"/>
    <label x="20" y="108" width="460" height="17" title="Hot keys (with fn)"/>
    <checkbox outlet="_answerHotKeyCheckbox" tag="81" action="changeSetting:" x="20" y="84" width="300" height="18"
              title="Answer or end the current chat"/>
    <popup outlet="_answerHotKeyPopUpButton" tag="80" action="changeSetting:" x="330" y="80" width="100" height="26">
)xml" + KeyItems() +
           R"xml(    </popup>
    <checkbox outlet="_fullscreenHotKeyCheckbox" tag="91" action="changeSetting:" x="20" y="58" width="300" height="18"
              title="Switch the video chat to full screen"/>
    <popup outlet="_fullscreenHotKeyPopUpButton" tag="90" action="changeSetting:" x="330" y="54" width="100" height="26">
)xml" + KeyItems() +
           R"xml(    </popup>
    <button tag="70" action="changeSetting:" x="20" y="16" width="140" height="32" title="Turn All Off"/>
    <text class="URLTextView" x="250" y="22" width="230" height="18" text="https://pounce.example.org/"/>
  </view>
</layout>
)xml";
}

// A 16 by 16 picture of a paw in portable pixmap form.
std::string Icon() {
    // Binary portable-pixmap header with width 16, height 16 and maximum 255. The loops then
    // append 3 bytes per pixel, row by row, which is 768 bytes in all.
    std::string img = "P6\n16 16\n255\n";
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Tests whether pixel (x, y) lies within radius r of (cx, cy). For example, (8, 14)
            // against (8, 10, 4) gives 0 + 16 <= 16, so it is inside.
            auto in = [&](int cx, int cy, int r) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
            // The paw is the union of five discs: one large pad and four small toes.
            bool paw = in(8, 10, 4) || in(3, 5, 2) || in(7, 3, 2) || in(11, 3, 2) || in(14, 6, 1);
            img += paw ? std::string("\x60\x40\x20", 3) : std::string("\xff\xff\xff", 3);
        }
    }
    return img;
}

// The factory makes every instance a PreferencesController, which is what Pane relies on.
void DefinePreferencesController(ch::Bundle& bundle) {
    ch::Class* cls = bundle.DefineClass("PreferencesController", "NSPreferencesModule",
                                        [] { return std::make_shared<PreferencesController>(); });
    if (!cls) return;
    cls->Define("init", [cls](const Id& self) -> Id {
        Id me = ch::SendSuper<Id>(self, cls, "init");
        // A failed superclass init is passed back unchanged, and nothing is loaded.
        if (!me) return me;
        Pane(me)._icon = ch::ImageFromBundle(kDomain, "icon");
        // The nib name is fetched by message rather than read from kNibName, so whatever
        // preferencesNibName answers decides the layout. The layout's outlet names are the keys
        // that setValue:forKey: below accepts.
        ch::LoadLayout(kDomain, ch::Send<std::string>(me, "preferencesNibName"), me);
        return me;
    });
    cls->Define("setValue:forKey:", [](const Id& self, const Id& value, const std::string& key) {
        // Unknown keys are logged and dropped rather than passed to the superclass.
        if (Id* slot = Pane(self).Outlet(key)) *slot = value;
        else ch::Log("PreferencesController has no outlet " + key);
    });
    // The pane name is ignored because this controller serves a single pane.
    cls->Define("viewForPreferenceNamed:", [](const Id& self, const std::string&) { return Pane(self)._view; });
    cls->Define("imageForPreferenceNamed:", [](const Id& self, const std::string&) { return Pane(self)._icon; });
    cls->Define("preferencesNibName", [](const Id&) { return std::string(kNibName); });
    // The view has the fixed 500 by 330 size given in the layout.
    cls->Define("isResizable", [](const Id&) { return false; });
    cls->Define("changeSetting:", ChangeSetting);
    cls->Define("awakeFromNib", AwakeFromNib);
}

void DefineURLTextView(ch::Bundle& bundle) {
    ch::Class* cls = bundle.DefineClass("URLTextView", "NSTextView");
    if (!cls) return;
    cls->Define("awakeFromNib", [](const Id& self) {
        ch::Send(self, "setDrawsBackground:", false);
        ch::Send(ch::Send<Id>(self, "enclosingScrollView"), "setDrawsBackground:", false);
        Id storage = ch::Send<Id>(self, "textStorage");
        std::string text = ch::Send<std::string>(storage, "string");
        std::int64_t length = ch::Send<std::int64_t>(storage, "length");
        ch::Send(storage, "beginEditing");
        // The attributes cover the whole text, from 0 to length. The link value is the text
        // itself, so the view's text has to be the complete URL.
        ch::Send(storage, "addAttribute:value:location:length:", ch::NSLinkAttributeName, ch::PropertyValue(text), 0, length);
        ch::Send(storage, "addAttribute:value:location:length:", ch::NSUnderlineStyleAttributeName, ch::PropertyValue(1), 0,
                 length);
        ch::Send(storage, "addAttribute:value:location:length:", ch::NSForegroundColorAttributeName, ch::BlueColor(), 0,
                 length);
        ch::Send(storage, "endEditing");
    });
    cls->Define("clickedOnLink:atIndex:", [](const Id&, const std::string& link, std::int64_t) {
        Id workspace = ch::Send<Id>(ch::ClassId("NSWorkspace"), "sharedWorkspace");
        // The result of openURL: is ignored.
        ch::Send<bool>(workspace, "openURL:", link);
    });
}

}  // namespace

void DefinePreferenceClasses(ch::Bundle& bundle) {
    bundle.AddResource(kNibName, "layout", PreferencesLayout());
    bundle.AddResource("icon", "ppm", Icon());
    DefinePreferencesController(bundle);
    DefineURLTextView(bundle);
    // load poses this subclass in place of FezPreferences, so every call to sharedPreferences
    // passes through this override.
    if (ch::Class* cls = bundle.DefineClass("NewFezPreferences", "FezPreferences")) {
        cls->DefineClassMethod("sharedPreferences", [cls](const Id& self) {
            Id prefs = ch::SendSuper<Id>(self, cls, "sharedPreferences");
            // The flag makes the pane be added once per process, until ResetPreferenceState clears
            // it.
            if (!loaded) {
                Id owner = ch::Send<Id>(ch::ClassId("PreferencesController"), "sharedInstance");
                ch::Send(prefs, "addPreferenceNamed:owner:", std::string(kPaneName), owner);
                loaded = true;
            }
            return prefs;
        });
    }
}

// Clearing the flag makes the next sharedPreferences call add the pane again.
void ResetPreferenceState() { loaded = false; }

}  // namespace pounce
