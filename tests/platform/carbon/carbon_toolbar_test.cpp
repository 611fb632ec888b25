// Toolbox stand-ins behind the window toolbar: event dispatch, toolbars and items over a
// Qt tool bar, preference domains, PNG images and system icons.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QToolBar>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/CoreGraphicsImages.h"
#include "platform/carbon/HIToolbarHost.h"
#include "platform/carbon/ToolboxPreferences.h"
#include "support/TestEnv.h"

using namespace hitoolbox;
namespace fs = std::filesystem;

namespace {

// Log of which recording handler ran, in call order. It is shared by every test here, so each test
// that reads it clears it first.
std::vector<std::string> calls;

// Returns eventNotHandledErr, so dispatch is expected to go on to the next older handler for the
// same kind.
OSStatus recordA(EventHandlerCallRef, EventRef, void*) { calls.push_back("A"); return eventNotHandledErr; }
// Returns noErr, which the first test expects to end dispatch after this handler.
OSStatus recordB(EventHandlerCallRef, EventRef, void*) { calls.push_back("B"); return hitoolbox::noErr; }
// Installed only for kind 2 in the first test, so it must never run when a kind 1 event is sent.
OSStatus recordC(EventHandlerCallRef, EventRef, void*) { calls.push_back("C"); return 7; }

// Gives "<null>" for a null reference, and an empty string when CFStringGetCStringPtr offers no
// direct UTF-8 pointer.
std::string str(CFStringRef s) {
    if (!s) return "<null>";
    const char* p = CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
    return p ? p : "";
}
// The caller owns the created string and must CFRelease it, as every caller here does.
CFStringRef cf(const std::string& s) { return CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8); }

// Collects the identifiers in toolbar order. If HIToolbarCopyItems fails, the result is an empty
// vector, so a comparison against an expected list fails.
std::vector<std::string> identifiersOf(HIToolbarRef tb) {
    CFArrayRef items = nullptr;
    std::vector<std::string> out;
    if (HIToolbarCopyItems(tb, &items) != hitoolbox::noErr) return out;
    for (CFIndex i = 0; i < CFArrayGetCount(items); ++i) {
        CFStringRef id = nullptr;
        // Array values come back as const void*, so const is cast away to reach the item. The
        // copied identifier is released once it has been converted.
        HIToolbarItemCopyIdentifier(static_cast<HIToolbarItemRef>(const_cast<void*>(CFArrayGetValueAtIndex(items, i))), &id);
        out.push_back(str(id));
        CFRelease(id);
    }
    CFRelease(items);
    return out;
}

// A failed create is reported through EXPECT_EQ, but the item, possibly null, is still returned.
// The caller owns the item.
HIToolbarItemRef newItem(const std::string& id) {
    HIToolbarItemRef item = nullptr;
    CFStringRef s = cf(id);
    EXPECT_EQ(HIToolbarItemCreate(s, 0, &item), hitoolbox::noErr);
    CFRelease(s);
    return item;
}

// A toolbar handler that makes items for "x.*" identifiers and allows a fixed list.
OSStatus toolbarHandler(EventHandlerCallRef, EventRef event, void*) {
    // Fills the array carried by the event with the allowed set: x.a, x.b, x.c and the separator.
    // Anything else, such as "x.zz" in the customise test, is not allowed.
    if (GetEventKind(event) == kEventToolbarGetAllowedIdentifiers) {
        CFMutableArrayRef array = nullptr;
        GetEventParameter(event, kEventParamMutableArray, typeCFMutableArrayRef, nullptr, sizeof array, nullptr, &array);
        for (const char* id : {"x.a", "x.b", "x.c", kHIToolbarSeparatorIdentifier}) {
            CFStringRef s = cf(id);
            CFArrayAppendValue(array, s);
            CFRelease(s);
        }
        return hitoolbox::noErr;
    }
    // rfind with position 0 is a prefix test for "x.". Any other identifier, such as the
    // separator, is answered with eventNotHandledErr.
    if (GetEventKind(event) == kEventToolbarCreateItemWithIdentifier) {
        CFStringRef id = nullptr;
        GetEventParameter(event, kEventParamToolbarItemIdentifier, typeCFStringRef, nullptr, sizeof id, nullptr, &id);
        if (str(id).rfind("x.", 0) != 0) return eventNotHandledErr;
        HIToolbarItemRef item = newItem(str(id));
        // For example, "x.b" gets the label "made x.b".
        CFStringRef label = cf("made " + str(id));
        HIToolbarItemSetLabel(item, label);
        CFRelease(label);
        // The new item goes back to the toolbar through kEventParamToolbarItem.
        SetEventParameter(event, kEventParamToolbarItem, typeHIToolbarItemRef, sizeof item, &item);
        return hitoolbox::noErr;
    }
    return eventNotHandledErr;
}

class CarbonToolbar : public ::testing::Test {
protected:
    // XDG_CONFIG_HOME is pointed at this test's folder before the domains are reset. That way
    // preferences are read from and written to dir/config, under the file named after the
    // application identifier.
    void SetUp() override {
        calls.clear();
        env.Set("XDG_CONFIG_HOME", (dir / "config").string());
        SetCurrentApplicationIdentifier("org.example.toolbartest");
        ResetPreferenceDomains();
    }
    // The domains read from this test's folder go, and the identifier is the program's again.
    void TearDown() override {
        SetCurrentApplicationIdentifier("");
        ResetPreferenceDomains();
    }
    // Passes tb as the handler's user data and installs toolbarHandler on the toolbar's control
    // target for both toolbar requests. Without this, the toolbar gets no allowed list and no made
    // items.
    HIToolbarRef makeToolbar(uint32_t attributes, const std::string& id = "org.example.bar") {
        HIToolbarRef tb = nullptr;
        CFStringRef s = cf(id);
        EXPECT_EQ(HIToolbarCreate(s, attributes, &tb), hitoolbox::noErr);
        CFRelease(s);
        const EventTypeSpec types[] = {{kEventClassToolbar, kEventToolbarGetAllowedIdentifiers},
                                       {kEventClassToolbar, kEventToolbarCreateItemWithIdentifier}};
        EXPECT_EQ(InstallEventHandler(GetControlEventTarget(tb), &toolbarHandler, 2, types, tb, nullptr), hitoolbox::noErr);
        return tb;
    }
    // Temporary folder holding the configuration folder and the files the tests write.
    testenv::TempDir dir;
    testenv::ScopedEnv env;
};

}  // namespace

// Handlers are installed C (kind 2), then B, then A (both kind 1). Sending kind 1 runs A first,
// the newest. A passes the event on, then B handles it, so the log is A, B and C never runs.
TEST(CarbonEvents, HandlersRunNewestFirstUntilOneHandlesTheEvent) {
    calls.clear();
    EventTargetRef target = NewEventTarget();
    const EventTypeSpec wanted[] = {{FourCC("test"), 1}};
    const EventTypeSpec other[] = {{FourCC("test"), 2}};
    EventHandlerRef b = nullptr;
    ASSERT_EQ(InstallEventHandler(target, &recordC, 1, other, nullptr, nullptr), hitoolbox::noErr);
    ASSERT_EQ(InstallEventHandler(target, &recordB, 1, wanted, nullptr, &b), hitoolbox::noErr);
    ASSERT_EQ(InstallEventHandler(target, &recordA, 1, wanted, nullptr, nullptr), hitoolbox::noErr);
    // A null handler is refused with paramErr.
    EXPECT_EQ(InstallEventHandler(target, nullptr, 1, wanted, nullptr, nullptr), paramErr);
    EventRef e = nullptr;
    ASSERT_EQ(CreateEvent(FourCC("test"), 1, &e), hitoolbox::noErr);
    EXPECT_EQ(SendEventToEventTarget(e, target), hitoolbox::noErr);
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B"})) << "C is for another kind";
    calls.clear();
    // With B gone, only A answers kind 1, and it does not handle the event, so the send reports
    // eventNotHandledErr. Removing the same reference a second time gives paramErr.
    ASSERT_EQ(RemoveEventHandler(b), hitoolbox::noErr);
    EXPECT_EQ(RemoveEventHandler(b), paramErr);
    EXPECT_EQ(SendEventToEventTarget(e, target), eventNotHandledErr);
    EXPECT_EQ(calls, (std::vector<std::string>{"A"}));

    // Parameters are read back with their type and a buffer large enough.
    uint32_t value = 0xCAFE, out = 0;
    ASSERT_EQ(SetEventParameter(e, FourCC("parm"), FourCC("long"), sizeof value, &value), hitoolbox::noErr);
    // A lookup needs both name and type to match. A wrong type is reported as not found, the same
    // as an unknown name.
    EXPECT_EQ(GetEventParameter(e, FourCC("parm"), FourCC("shrt"), nullptr, sizeof out, nullptr, &out), eventParameterNotFoundErr);
    EXPECT_EQ(GetEventParameter(e, FourCC("nope"), FourCC("long"), nullptr, sizeof out, nullptr, &out), eventParameterNotFoundErr);
    uint16_t small = 0;
    // The stored value is four bytes, so a two-byte buffer is refused with paramErr and not
    // truncated.
    EXPECT_EQ(GetEventParameter(e, FourCC("parm"), FourCC("long"), nullptr, sizeof small, nullptr, &small), paramErr);
    EXPECT_EQ(GetEventParameter(e, FourCC("parm"), FourCC("long"), nullptr, sizeof out, nullptr, &out), hitoolbox::noErr);
    EXPECT_EQ(out, 0xCAFEu);

    DisposeEventTarget(target);
    EXPECT_EQ(SendEventToEventTarget(e, target), paramErr) << "a disposed target is refused";
    ReleaseEvent(e);
}

// Each item should appear as a QAction in the window's QToolBar, with the item identifier as its
// object name.
TEST_F(CarbonToolbar, ItemsShowInTheWindowsToolBarAndClicksReachTheItem) {
    QMainWindow window;
    HIToolbarRef tb = makeToolbar(0);
    ASSERT_EQ(SetWindowToolbar(&window, tb), hitoolbox::noErr);
    ASSERT_EQ(ShowHideWindowToolbar(&window, true, false), hitoolbox::noErr);
    window.show();
    EXPECT_TRUE(IsWindowToolbarVisible(&window));

    HIToolbarItemRef a = newItem("x.a");
    HIToolbarItemRef sep = newItem(kHIToolbarSeparatorIdentifier);
    HIToolbarItemRef flex = newItem(kHIToolbarFlexibleSpaceIdentifier);
    CFStringRef label = cf("Alpha");
    HIToolbarItemSetLabel(a, label);
    CFRelease(label);
    // Appending a and then flex gives [a, flex]. Inserting sep at index 0 then gives [sep, x.a,
    // flex], the order checked below.
    ASSERT_EQ(HIToolbarAppendItem(tb, a), hitoolbox::noErr);
    ASSERT_EQ(HIToolbarAppendItem(tb, flex), hitoolbox::noErr);
    ASSERT_EQ(HIToolbarInsertItemAtIndex(tb, sep, 0), hitoolbox::noErr);
    EXPECT_EQ(HIToolbarAppendItem(tb, a), paramErr) << "an item lives in one toolbar";
    EXPECT_EQ(HIToolbarItemGetToolbar(a), tb);
    EXPECT_EQ(identifiersOf(tb), (std::vector<std::string>{kHIToolbarSeparatorIdentifier, "x.a", kHIToolbarFlexibleSpaceIdentifier}));

    QToolBar* bar = WindowToolBarWidget(&window);
    ASSERT_NE(bar, nullptr);
    QAction* action = bar->findChild<QAction*>("x.a");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Alpha");
    HIToolbarItemSetEnabled(a, false);
    // The action is looked up again after the change, so the check does not depend on the earlier
    // pointer still being valid.
    action = bar->findChild<QAction*>("x.a");
    EXPECT_FALSE(action->isEnabled());
    HIToolbarItemSetEnabled(a, true);

    // Triggering the QAction should send kEventToolbarItemPerformAction to the item's own target,
    // where recordB logs "B".
    const EventTypeSpec perform[] = {{kEventClassToolbarItem, kEventToolbarItemPerformAction}};
    ASSERT_EQ(InstallEventHandler(HIObjectGetEventTarget(a), &recordB, 1, perform, a, nullptr), hitoolbox::noErr);
    bar->findChild<QAction*>("x.a")->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"B"}));

    // Removing the item leaves its creator's count; released, the reference goes stale.
    ASSERT_EQ(HIToolbarRemoveItemAtIndex(tb, 1), hitoolbox::noErr);
    EXPECT_EQ(HIToolbarRemoveItemAtIndex(tb, 5), paramErr);
    EXPECT_EQ(HIToolbarItemGetToolbar(a), nullptr);
    EXPECT_EQ(bar->findChild<QAction*>("x.a"), nullptr);
    HIObjectRelease(a);
    CFStringRef id = nullptr;
    EXPECT_EQ(HIToolbarItemCopyIdentifier(a, &id), errInvalidRef);
    EXPECT_EQ(HIToolbarItemPerformAction(a), errInvalidRef);
    HIObjectRelease(sep);
    HIObjectRelease(flex);
}

// The first block's window and toolbar are destroyed when the block ends. Only the saved
// preference file carries the arrangement over to the second window.
TEST_F(CarbonToolbar, TheUsersArrangementIsSavedAndComesBackInTheNextWindow) {
    std::vector<std::string> first;
    {
        QMainWindow window;
        HIToolbarRef tb = makeToolbar(kHIToolbarAutoSavesConfig);
        ASSERT_EQ(SetWindowToolbar(&window, tb), hitoolbox::noErr);
        for (const char* id : {"x.a", "x.b", "x.c"}) {
            HIToolbarItemRef item = newItem(id);
            HIToolbarAppendItem(tb, item);
            HIObjectRelease(item);
        }
        // Customising is refused until kHIToolbarIsConfigurable is set; the set mask adds it and
        // the clear mask of 0 removes nothing.
        EXPECT_EQ(HIToolbarCustomize(tb, {"x.c", "x.a"}), paramErr) << "not configurable yet";
        HIToolbarChangeAttributes(tb, kHIToolbarIsConfigurable, 0);
        // "x.zz" is not allowed and is left out; "x.c" is reused, the separator made by the toolbar.
        ASSERT_EQ(HIToolbarCustomize(tb, {"x.c", kHIToolbarSeparatorIdentifier, "x.zz", "x.a"}), hitoolbox::noErr);
        // Icon-only mode is expected to set the QToolBar's button style to Qt::ToolButtonIconOnly.
        ASSERT_EQ(HIToolbarSetDisplayMode(tb, kHIToolbarDisplayModeIconOnly), hitoolbox::noErr);
        first = identifiersOf(tb);
        EXPECT_EQ(first, (std::vector<std::string>{"x.c", kHIToolbarSeparatorIdentifier, "x.a"}));
        EXPECT_EQ(WindowToolBarWidget(&window)->toolButtonStyle(), Qt::ToolButtonIconOnly);
        // Writes the current domain to the folder under dir/config that SetUp chose. The file's
        // existence is checked once the block has ended.
        ASSERT_TRUE(CFPreferencesAppSynchronize(CurrentApplicationDomain()));
    }
    EXPECT_TRUE(fs::exists(dir / "config" / "org.example.toolbartest.plist"));

    ResetPreferenceDomains();   // as a new run of the program would start
    QMainWindow window;
    HIToolbarRef tb = makeToolbar(kHIToolbarAutoSavesConfig);
    ASSERT_EQ(SetWindowToolbar(&window, tb), hitoolbox::noErr);
    // Only x.a and x.b are appended here, so the x.c in the restored arrangement has to come from
    // toolbarHandler.
    for (const char* id : {"x.a", "x.b"}) {
        HIToolbarItemRef item = newItem(id);
        HIToolbarAppendItem(tb, item);
        HIObjectRelease(item);
    }
    EXPECT_EQ(identifiersOf(tb), (std::vector<std::string>{"x.a", "x.b"})) << "restored only once set-up is over";
    // Lets the deferred restore run, after which the saved order and icon-only mode are back.
    QApplication::processEvents();
    EXPECT_EQ(identifiersOf(tb), first);
    uint32_t mode = 0;
    HIToolbarGetDisplayMode(tb, &mode);
    EXPECT_EQ(mode, kHIToolbarDisplayModeIconOnly);
}

// Domains containing "..", a slash, or nothing at all must fail to synchronise, and no file may be
// written outside dir/config.
TEST_F(CarbonToolbar, PreferenceDomainsStayInsideTheConfigurationFolder) {
    CFStringRef key = cf("k"), value = cf("v");
    struct Case { const char* domain; bool ok; } cases[] = {
        {"org.example.good", true}, {"../escape", false}, {"a/b", false}, {"", false}, {"..", false}};
    for (const Case& c : cases) {
        CFStringRef domain = cf(c.domain);
        CFPreferencesSetAppValue(key, value, domain);
        EXPECT_EQ(bool(CFPreferencesAppSynchronize(domain)), c.ok) << c.domain;
        CFRelease(domain);
    }
    EXPECT_TRUE(fs::exists(dir / "config" / "org.example.good.plist"));
    // This is where "../escape" would land relative to dir/config.
    EXPECT_FALSE(fs::exists(dir / "escape.plist"));
    // Dropping the cached domains makes the next read come from the file written above.
    ResetPreferenceDomains();
    CFStringRef good = cf("org.example.good");
    CFPropertyListRef back = CFPreferencesCopyAppValue(key, good);
    EXPECT_EQ(str(static_cast<CFStringRef>(back)), "v") << "read again from its file";
    if (back) CFRelease(back);

    // A configuration folder that cannot be made fails the synchronisation.
    testenv::WriteWholeFile(dir / "blocked", "x");
    // dir/blocked is a regular file, so a configuration folder cannot be created at that path.
    env.Set("XDG_CONFIG_HOME", (dir / "blocked").string());
    ResetPreferenceDomains();
    EXPECT_FALSE(CFPreferencesAppSynchronize(good));
    for (CFTypeRef r : {CFTypeRef(key), CFTypeRef(value), CFTypeRef(good)}) CFRelease(r);
}

TEST_F(CarbonToolbar, PngBytesBecomeAnImageAndEveryCountGoesBack) {
    // A 6×4 opaque fill with one fully transparent pixel at (0, 0), used later to check the alpha
    // channel.
    QImage picture(6, 4, QImage::Format_ARGB32);
    picture.fill(qRgba(10, 20, 30, 255));
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
    fs::path file = dir / "pic.png";
    // A link planted under the name is replaced, its target left alone.
    testenv::WriteWholeFile(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", file);
    ASSERT_TRUE(PNGWriterSavePicture(file, picture, 0.0));
    EXPECT_EQ(testenv::ReadWholeFile(dir / "victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(file));
    // The saved file should have owner read and write permission only.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Live counts are taken before both decoding passes. Every data object, provider and image
    // made in the loop must be released for the counts to match at the end.
    int live = CGLiveObjectCount();
    CFIndex cfLive = CFLiteGetLiveObjectCount();
    std::string bytes = testenv::ReadWholeFile(file);
    for (bool valid : {true, false}) {
        // The invalid pass keeps the file's first eight bytes and appends text, so the data begins
        // like the PNG but cannot be decoded.
        std::string use = valid ? bytes : bytes.substr(0, 8) + "garbage";
        CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(use.data()), CFIndex(use.size()));
        CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
        CFRelease(data);   // the provider keeps its own count
        CGImageRef image = CGImageCreateWithPNGDataProvider(provider, nullptr, false, kCGRenderingIntentDefault);
        CGDataProviderRelease(provider);
        if (valid) {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(CGImageGetWidth(image), 6u);
            EXPECT_EQ(CGImageGetHeight(image), 4u);
            // The transparent top-left pixel must come through with alpha 0.
            EXPECT_EQ(qAlpha(CGImageToQImage(image).pixel(0, 0)), 0) << "the mask is the transparency";
            EXPECT_EQ(CGImageToQImage(image).pixel(1, 0), qRgba(10, 20, 30, 255));
        } else {
            EXPECT_EQ(image, nullptr);
        }
        CGImageRelease(image);
    }
    // Releasing null is accepted and must not change the live counts.
    CGImageRelease(nullptr);
    CGDataProviderRelease(nullptr);
    EXPECT_EQ(CGLiveObjectCount(), live);
    EXPECT_EQ(CFLiteGetLiveObjectCount(), cfLive);
}

// A held icon adds one to the live count, and a single release brings the count back. An unknown
// type, or a creator other than kSystemIconsCreator, gives noSuchIconErr and leaves icon null.
TEST(CarbonIcons, SystemIconsAreFoundByTypeAndReleasedOnce) {
    IconRef icon = nullptr;
    int live = IconRefLiveCount();
    ASSERT_EQ(GetIconRef(kOnSystemDisk, kSystemIconsCreator, FourCC("fold"), &icon), 0);
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(IconRefToQImage(icon, 32).isNull());
    EXPECT_EQ(IconRefLiveCount(), live + 1);
    EXPECT_EQ(ReleaseIconRef(icon), 0);
    EXPECT_EQ(IconRefLiveCount(), live);
    EXPECT_EQ(GetIconRef(kOnSystemDisk, kSystemIconsCreator, FourCC("zzzz"), &icon), noSuchIconErr);
    EXPECT_EQ(GetIconRef(kOnSystemDisk, FourCC("Mpsm"), FourCC("fold"), &icon), noSuchIconErr);
    EXPECT_EQ(icon, nullptr);
}
