// The window toolbar and its items, set up the way the main window sets up its own: the
// identifiers it registers, the items it appends and dresses, the clicks and errors it
// handles, and the arrangement that survives a restart.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QMainWindow>
#include <QPainter>
#include <QToolBar>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "controls/Pictures.h"
#include "macos/CFString.h"
#include "macos/HIToolbar.h"
#include "macos/HIToolbarItem.h"
#include "platform/carbon/HIToolbarHost.h"
#include "platform/carbon/ToolboxPreferences.h"
#include "platform/runtime/EventLoop.h"
#include "platform/runtime/RuntimeException.h"
#include "support/TestEnv.h"

using namespace macos;
namespace tb = hitoolbox;
namespace fs = std::filesystem;

namespace {

const std::string kBar = "com.brindle.mapsmith.mainbar";
const std::string kNew = kBar + ".new", kOpen = kBar + ".open", kPrefs = kBar + ".prefs", kHelp = kBar + ".help";
const std::string kCustomize = tb::kHIToolbarCustomizeIdentifier, kSeparator = tb::kHIToolbarSeparatorIdentifier,
                  kSpace = tb::kHIToolbarSpaceIdentifier, kFlexible = tb::kHIToolbarFlexibleSpaceIdentifier;

// Compares only the first prefix.size() bytes, folding ASCII case, so
// "COM.BRINDLE.MAPSMITH.MAINBAR.HELP" begins with kBar. A string shorter than the prefix is false,
// and an empty prefix is always true. Each byte is cast to uint8_t before std::tolower, because
// passing a negative char value to tolower is undefined.
bool beginsWithCaseless(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(uint8_t(s[i])) != std::tolower(uint8_t(prefix[i]))) return false;
    return true;
}

// A 16 x 16 picture whose mask hides its left column.
PicturePtr maskedPicture() {
    // The mask image is black except for column 0, which is painted white. The first test then
    // reads alpha 0 at x = 0 and opaque red at x = 5, so the white mask pixels are the hidden
    // ones.
    QImage pixels(16, 16, QImage::Format_RGB32);
    pixels.fill(qRgb(200, 40, 40));
    auto picture = std::make_shared<Picture>(pixels);
    QImage maskPixels(16, 16, QImage::Format_RGB32);
    maskPixels.fill(Qt::black);
    for (int y = 0; y < 16; ++y) maskPixels.setPixel(0, y, qRgb(255, 255, 255));
    picture->DrawIntoMask(Picture(maskPixels), 0, 0);
    return picture;
}

// Lists the identifiers of the toolbar's item objects in Items() order. This differs from Count,
// Item(index) and IndexOf, which see the registered identifiers.
std::vector<std::string> identifiersOf(HIToolbar& toolbar) {
    std::vector<std::string> ids;
    for (auto& item : toolbar.Items()) ids.push_back(item->Identifier());
    return ids;
}

// Only reads the array. The caller still holds it and releases it with CFRelease afterwards.
std::vector<std::string> strings(CFArrayRef array) {
    std::vector<std::string> out;
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
        out.push_back(CFString(CFArrayGetValueAtIndex(array, i), true).Value());
    return out;
}

// The toolbar as the main window keeps it, with the window's handlers.
class MainToolbar : public ::testing::Test {
protected:
    // The environment is redirected before anything reads it. TMPDIR is where image conversion
    // leaves its temporary file, which the first test expects gone. XDG_CONFIG_HOME is where the
    // arrangement is saved as com.brindle.mapsmith.plist. CreateLists empties
    // HIToolbarModule::pToolbars, so every test starts with no registered toolbar. The handlers
    // are connected before any Open, so ItemCreated can dress the items.
    void SetUp() override {
        env.Set("TMPDIR", (dir / "tmp").string());
        fs::create_directories(dir / "tmp");
        env.Set("XDG_CONFIG_HOME", (dir / "config").string());
        tb::SetCurrentApplicationIdentifier("com.brindle.mapsmith");
        tb::ResetPreferenceDomains();
        HIToolbarModule::CreateLists();
        toolbar = std::make_shared<HIToolbar>();
        Connect(*toolbar);
    }
    // CreateLists drops any toolbar the registry still holds. The application identifier and
    // preference domains are cleared so the next test inherits none of them.
    void TearDown() override {
        HIToolbarModule::CreateLists();
        tb::SetCurrentApplicationIdentifier("");
        tb::ResetPreferenceDomains();
    }

    // The handlers read the fixture's defaults, picture, clicked and errors through the captured
    // this. Tests that change those members therefore change what the handlers do from then on.
    void Connect(HIToolbar& t) {
        // Appends whatever defaults holds at the moment of the request. Reassigning defaults after
        // Open, as the requests test does, changes the system's answer.
        t.DefaultItems = [this](std::vector<std::string>& ids) {
            for (const auto& id : defaults) ids.push_back(id);
        };
        t.ItemCreated = [this](HIToolbarItem& item) {
            std::string id = item.Identifier();
            const std::pair<std::string, std::string> captions[] = {
                {kNew, "New"}, {kOpen, "Open"}, {kPrefs, "Preferences"}, {kHelp, "Help"}};
            for (const auto& [ident, caption] : captions) {
                // Equal length plus a caseless prefix amounts to caseless equality. For example,
                // "com.brindle.MAPSMITH.mainbar.help" matches kHelp and gets the caption "Help".
                if (id.size() == ident.size() && beginsWithCaseless(id, ident)) {
                    item.Caption(caption);
                    item.SetImage(picture);
                    item.Enabled(true);
                }
            }
            // The return value accepts or refuses the item. Any identifier beginning with kBar is
            // accepted, while the system identifiers and "org.other." + kBar are refused without
            // raising Error.
            return beginsWithCaseless(id, kBar);
        };
        t.ItemClicked = [this](const std::string& id) { clicked.push_back(id); };
        t.Error = [this](int32_t code) { errors.push_back(code); };
    }

    // The main window's open steps.
    bool Open(HIToolbar& t, QWidget* window) {
        // On failure nothing else runs, so no identifier is registered. The failing-calls test
        // relies on Count() being 0.
        if (!t.Create(window, kBar, "com.brindle.mapsmith")) return false;
        t.IsCustomizable(true);
        // kFlexible is registered twice, but the toolbar keeps it once in first-registered order.
        // That gives 8 identifiers, with kFlexible at index 3 and kHelp at index 7.
        for (const auto& id : {kCustomize, kSeparator, kSpace, kFlexible, kNew, kOpen, kFlexible, kPrefs, kHelp})
            t.RegisterToolbarItem(id);
        // Six appends make only four item objects, because ItemCreated refuses kFlexible and
        // kCustomize.
        for (const auto& id : {kNew, kOpen, kFlexible, kPrefs, kHelp, kCustomize}) t.AppendItem(id);
        return true;
    }

    // dir is declared before env, so env is destroyed first and restores the variables before the
    // temporary folder is removed.
    testenv::TempDir dir;
    testenv::ScopedEnv env;
    QMainWindow window;
    std::shared_ptr<HIToolbar> toolbar;
    PicturePtr picture = maskedPicture();
    // These are the appended items without the customize item. The sheet's "default" button is
    // expected to restore exactly this list.
    std::vector<std::string> defaults{kNew, kOpen, kFlexible, kPrefs, kHelp};
    std::vector<std::string> clicked;
    std::vector<int32_t> errors;
};

}  // namespace

TEST_F(MainToolbar, OpeningTheWindowMakesItsFourItemsWithCaptionsAndImages) {
    ASSERT_TRUE(Open(*toolbar, &window));
    window.show();
    // Two of the six appends were refused, yet Error must not have fired.
    EXPECT_TRUE(errors.empty()) << "the system identifiers are refused quietly";
    EXPECT_EQ(HIToolbarModule::pToolbars.size(), 1u);
    EXPECT_EQ(HIToolbarModule::FindToolbar(toolbar->Handle()), toolbar);
    EXPECT_EQ(toolbar->Identifier(), kBar);
    EXPECT_TRUE(toolbar->IsCustomizable());
    EXPECT_TRUE(toolbar->Visible());
    EXPECT_TRUE(tb::IsAutomaticControlDragTrackingEnabledForWindow(&window));
    uint32_t attributes = 0;
    tb::HIToolbarGetAttributes(toolbar->Handle(), &attributes);
    // The attribute that makes the system save the arrangement is on after Open. The
    // save-and-restore test depends on it.
    EXPECT_EQ(attributes & tb::kHIToolbarAutoSavesConfig, tb::kHIToolbarAutoSavesConfig);

    // Nine registrations, eight identifiers, in the order first registered.
    EXPECT_EQ(toolbar->Count(), 8);
    // IndexOf matches case-insensitively against the registered identifiers.
    EXPECT_EQ(toolbar->IndexOf("COM.BRINDLE.MAPSMITH.MAINBAR.HELP"), 7);
    EXPECT_EQ(toolbar->Item(3), kFlexible);
    // There are 8 registered identifiers, at indexes 0 to 7, so index 8 throws.
    EXPECT_THROW(toolbar->Item(8), rt::OutOfBoundsException);

    EXPECT_EQ(identifiersOf(*toolbar), (std::vector<std::string>{kNew, kOpen, kPrefs, kHelp}));
    auto help = toolbar->Item("com.brindle.MAPSMITH.mainbar.help");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->Caption(), "Help");
    EXPECT_TRUE(help->Enabled());
    EXPECT_EQ(help->Toolbar(), toolbar);
    QImage image = tb::HIToolbarItemImage(help->Handle());
    ASSERT_EQ(image.size(), QSize(16, 16));
    // The item's image reproduces the mask as transparency in column 0.
    EXPECT_EQ(qAlpha(image.pixel(0, 5)), 0) << "the mask is the transparency";
    EXPECT_EQ(image.pixel(5, 5), qRgba(200, 40, 40, 255));
    // The image passes through a temporary file under TMPDIR, which must be removed once it has
    // been read.
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the temporary file goes once read";

    QToolBar* bar = tb::WindowToolBarWidget(&window);
    ASSERT_NE(bar, nullptr);
    // Each QAction is named by its item identifier, which is how the tests find and trigger it.
    QAction* action = bar->findChild<QAction*>(QString::fromStdString(kPrefs));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Preferences");
    EXPECT_FALSE(action->icon().isNull());
    bar->grab().save(QString::fromStdString((testenv::ArtifactDir() / "main_toolbar.png").string()));
}

TEST_F(MainToolbar, ClicksReachItemClickedUntilTheToolbarIsDestroyed) {
    ASSERT_TRUE(Open(*toolbar, &window));
    QToolBar* bar = tb::WindowToolBarWidget(&window);
    bar->findChild<QAction*>(QString::fromStdString(kOpen))->trigger();
    bar->findChild<QAction*>(QString::fromStdString(kHelp))->trigger();
    EXPECT_EQ(clicked, (std::vector<std::string>{kOpen, kHelp}));

    auto item = toolbar->Item(kNew);
    // A second Destroy must be harmless, because the window's close event and the destructor can
    // both call it.
    toolbar->Destroy();
    toolbar->Destroy();   // from the close event and again from the destructor
    EXPECT_TRUE(HIToolbarModule::pToolbars.empty());
    // After Destroy the old item's action is not handled, and ItemClicked is not reached again.
    EXPECT_EQ(tb::HIToolbarItemPerformAction(item->Handle()), tb::eventNotHandledErr);
    EXPECT_EQ(clicked.size(), 2u);
    int notified = 0;
    toolbar->DisplayModeChanged = [&] { ++notified; };
    // The setter still stores the mode, but DisplayModeChanged stays silent.
    toolbar->DisplayMode(2);
    EXPECT_EQ(notified, 0) << "a destroyed toolbar raises no events of the system";
    EXPECT_EQ(toolbar->DisplayMode(), 2);
}

TEST_F(MainToolbar, TheSystemsRequestsAreAnsweredFromTheRegisteredIdentifiers) {
    ASSERT_TRUE(Open(*toolbar, &window));
    // Seven defaults go out and six come back. The unregistered identifier is dropped, but the
    // repeated kNew is kept.
    defaults = {kNew, "com.brindle.mapsmith.mainbar.unregistered", kOpen, kFlexible, kPrefs, kHelp, kNew};
    CFArrayRef ids = nullptr;
    ASSERT_EQ(tb::HIToolbarCopyDefaultIdentifiers(toolbar->Handle(), &ids), 0);
    EXPECT_EQ(strings(ids), (std::vector<std::string>{kNew, kOpen, kFlexible, kPrefs, kHelp, kNew}));
    CFRelease(ids);
    ASSERT_EQ(tb::HIToolbarCopyAllowedIdentifiers(toolbar->Handle(), &ids), 0);
    // The allowed identifiers are the eight registered ones, in registration order.
    EXPECT_EQ(strings(ids), (std::vector<std::string>{kCustomize, kSeparator, kSpace, kFlexible, kNew, kOpen, kPrefs, kHelp}));
    CFRelease(ids);

    // The create request: own identifiers give a dressed item, the system's are left to it.
    struct Case { std::string id; OSStatus status; std::string caption; } cases[] = {
        {kHelp, 0, "Help"}, {kFlexible, tb::eventNotHandledErr, ""},
        {"org.other." + kBar, tb::eventNotHandledErr, ""}};
    // kHelp is created and dressed with status 0. kFlexible and the foreign identifier are refused
    // with eventNotHandledErr, and no item is put into the event.
    for (const Case& c : cases) {
        tb::EventRef e = nullptr;
        tb::CreateEvent(tb::kEventClassToolbar, tb::kEventToolbarCreateItemWithIdentifier, &e);
        // ident owns the string for the whole iteration, so the raw reference stored in the event
        // stays valid while the event is sent.
        CFString ident(c.id);
        CFStringRef raw = static_cast<CFStringRef>(ident.Handle());
        tb::SetEventParameter(e, tb::kEventParamToolbarItemIdentifier, tb::typeCFStringRef, sizeof raw, &raw);
        EXPECT_EQ(tb::SendEventToEventTarget(e, tb::GetControlEventTarget(toolbar->Handle())), c.status) << c.id;
        tb::HIToolbarItemRef made = nullptr;
        OSStatus got = tb::GetEventParameter(e, tb::kEventParamToolbarItem, tb::typeHIToolbarItemRef, nullptr,
                                             sizeof made, nullptr, &made);
        if (c.status == 0) {
            ASSERT_EQ(got, 0);
            EXPECT_EQ(HIToolbarItem(made).Caption(), c.caption);
            // The item handed back in the event is released by the test once its caption has been
            // read.
            tb::HIObjectRelease(made);
        } else {
            EXPECT_NE(got, 0) << "a refused item is not handed over";
        }
        tb::ReleaseEvent(e);
    }

    // Without an ItemCreated handler nothing is appended.
    toolbar->ItemCreated = nullptr;
    // With no ItemCreated handler the append quietly adds nothing. The count stays 4 and no error
    // is raised.
    toolbar->AppendItem(kNew);
    EXPECT_EQ(identifiersOf(*toolbar).size(), 4u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainToolbar, FailingCallsRaiseErrorWithTheirStatus) {
    // A window that cannot carry a toolbar: the toolbar is registered, not attached.
    QWidget plain;
    // A plain QWidget is not a QMainWindow. Create reports paramErr through Error yet still
    // registers the toolbar, and Open returns before any registration.
    EXPECT_FALSE(Open(*toolbar, &plain));
    EXPECT_EQ(errors, (std::vector<int32_t>{tb::paramErr}));
    EXPECT_EQ(HIToolbarModule::pToolbars.size(), 1u);
    EXPECT_EQ(toolbar->Count(), 0) << "the window registers nothing after a failed Create";

    errors.clear();
    // The three getters and RemoveItem each report errInvalidRef, which makes four codes. The
    // getters return false, "" and 0.
    HIToolbar fresh;   // never created: every call fails on its reference
    fresh.Error = [this](int32_t code) { errors.push_back(code); };
    EXPECT_FALSE(fresh.IsCustomizable());
    EXPECT_EQ(fresh.Identifier(), "");
    EXPECT_EQ(fresh.DisplaySize(), 0);
    fresh.RemoveItem(0);
    EXPECT_EQ(errors, (std::vector<int32_t>(4, tb::errInvalidRef)));
    // Items() on a never-created toolbar returns an empty list without adding a fifth error.
    EXPECT_TRUE(fresh.Items().empty());
    EXPECT_EQ(errors.size(), 4u) << "Items reports nothing";

    errors.clear();
    QMainWindow other;
    auto second = std::make_shared<HIToolbar>();
    Connect(*second);
    ASSERT_TRUE(Open(*second, &other));
    // The toolbar has four items, at indexes 0 to 3, so index 9 is rejected with paramErr.
    second->RemoveItem(9);
    EXPECT_EQ(errors, (std::vector<int32_t>{tb::paramErr}));
    int triggered = 0;
    second->ItemRemoved = [&] { ++triggered; };
    second->LayoutChanged = [&] { ++triggered; };
    // TriggerEvent with kinds 4, 10 and 0 must fire neither handler. Only the real removal that
    // follows raises exactly one of them.
    for (int kind : {4, 10, 0}) second->TriggerEvent(kind);
    EXPECT_EQ(triggered, 0);
    second->RemoveItem(0);
    EXPECT_EQ(triggered, 1);
    // RemoveItem(0) took the first item, kNew.
    EXPECT_EQ(identifiersOf(*second), (std::vector<std::string>{kOpen, kPrefs, kHelp}));
}

TEST_F(MainToolbar, TheRegistryKeepsAToolbarUntilItIsDestroyedOrTheListsGo) {
    ASSERT_TRUE(Open(*toolbar, &window));
    // The registry holds its own shared reference. Dropping the fixture's pointer leaves the
    // toolbar alive, and its clicks still reach ItemClicked.
    std::weak_ptr<HIToolbar> held = toolbar;
    tb::HIToolbarRef handle = toolbar->Handle();
    toolbar.reset();
    ASSERT_FALSE(held.expired()) << "a registered toolbar lives on";
    tb::WindowToolBarWidget(&window)->findChild<QAction*>(QString::fromStdString(kPrefs))->trigger();
    EXPECT_EQ(clicked, (std::vector<std::string>{kPrefs}));
    // Emptying the lists releases the last reference, so the weak pointer expires and the handle
    // no longer finds a toolbar.
    HIToolbarModule::CreateLists();
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(HIToolbarModule::FindToolbar(handle), nullptr);

    // A toolbar kept as a plain member leaves the registry when it goes.
    {
        QMainWindow other;
        // A toolbar held by value is registered by Open and unregisters itself in its destructor
        // at the end of the block.
        HIToolbar member;
        Connect(member);
        ASSERT_TRUE(Open(member, &other));
        EXPECT_EQ(HIToolbarModule::pToolbars.size(), 1u);
    }
    EXPECT_TRUE(HIToolbarModule::pToolbars.empty());
}

TEST_F(MainToolbar, AFailedPreferenceSynchronisationFailsCreateAfterTheToolbarIsShown) {
    // XDG_CONFIG_HOME now names a regular file, so the preferences cannot be synchronised.
    testenv::WriteWholeFile(dir / "not-a-folder", "x");
    env.Set("XDG_CONFIG_HOME", (dir / "not-a-folder").string());
    // Create returns false without raising Error. The toolbar is already visible and registered by
    // then, so the failure comes after it is shown.
    EXPECT_FALSE(toolbar->Create(&window, kBar, "com.brindle.mapsmith"));
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(toolbar->Visible());
    EXPECT_EQ(HIToolbarModule::pToolbars.size(), 1u);
}

TEST_F(MainToolbar, TheUsersArrangementIsSavedOnDestroyAndRestoredNextTime) {
    ASSERT_TRUE(Open(*toolbar, &window));
    // The user's arrangement replaces the four appended items with Help, a separator and New.
    ASSERT_EQ(tb::HIToolbarCustomize(toolbar->Handle(), {kHelp, kSeparator, kNew}), 0);
    EXPECT_EQ(identifiersOf(*toolbar), (std::vector<std::string>{kHelp, kSeparator, kNew}));
    toolbar->Destroy();
    // Destroy writes the arrangement to a plist named after the application identifier under the
    // config folder.
    EXPECT_TRUE(fs::exists(dir / "config" / "com.brindle.mapsmith.plist"));

    // The next run: fresh domains, a fresh window that appends its usual items.
    tb::ResetPreferenceDomains();
    // These reproduce a fresh start: empty domains, an empty registry and a new window.
    HIToolbarModule::CreateLists();
    QMainWindow next;
    auto again = std::make_shared<HIToolbar>();
    Connect(*again);
    ASSERT_TRUE(Open(*again, &next));
    // Events are processed before the check, so anything posted while opening has run. The saved
    // arrangement must win over the six items Open appends.
    QApplication::processEvents();
    EXPECT_EQ(identifiersOf(*again), (std::vector<std::string>{kHelp, kSeparator, kNew}));
    EXPECT_EQ(again->Item(kHelp)->Caption(), "Help");
    EXPECT_TRUE(errors.empty());
}

TEST_F(MainToolbar, TheCustomisationSheetArrangesTheItemsAndTheMenuSetsTheMode) {
    ASSERT_TRUE(Open(*toolbar, &window));
    window.show();
    QDialog* sheet = tb::HIToolbarShowCustomizationSheet(toolbar->Handle());
    ASSERT_NE(sheet, nullptr);
    auto* list = sheet->findChild<QListWidget*>("items");
    std::vector<std::pair<std::string, bool>> rows;
    for (int i = 0; i < list->count(); ++i)
        rows.emplace_back(list->item(i)->text().toStdString(), list->item(i)->checkState() == Qt::Checked);
    // The rows are the four current items, checked, followed by the four system identifiers,
    // unchecked, all shown by caption.
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{
                        {"New", true}, {"Open", true}, {"Preferences", true}, {"Help", true},
                        {"Customize", false}, {"Separator", false}, {"Space", false}, {"Flexible Space", false}}));
    // Open is unchecked, and Flexible Space is moved from the last row to row 1 and checked. The
    // result is New, Flexible Space, Preferences, Help.
    list->item(1)->setCheckState(Qt::Unchecked);
    QListWidgetItem* flexible = list->takeItem(7);
    list->insertItem(1, flexible);
    flexible->setCheckState(Qt::Checked);
    // Mode index 1 is read back as DisplayMode 2.
    sheet->findChild<QComboBox*>("mode")->setCurrentIndex(1);
    sheet->findChild<QPushButton*>("done")->click();
    EXPECT_EQ(identifiersOf(*toolbar), (std::vector<std::string>{kNew, kFlexible, kPrefs, kHelp}));
    EXPECT_EQ(toolbar->DisplayMode(), 2);

    sheet = tb::HIToolbarShowCustomizationSheet(toolbar->Handle());
    ASSERT_NE(sheet, nullptr);
    // "default" rebuilds the items from the DefaultItems handler, which means the defaults member.
    sheet->findChild<QPushButton*>("default")->click();
    sheet->findChild<QPushButton*>("done")->click();
    EXPECT_EQ(identifiersOf(*toolbar), defaults);

    QToolBar* bar = tb::WindowToolBarWidget(&window);
    // The signal is emitted directly to open the toolbar's context menu without a real right
    // click.
    emit bar->customContextMenuRequested(QPoint(2, 2));
    auto* menu = bar->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
        if (a->text() == "Text Only") a->trigger();
    // "Text Only" sets display mode 3, and the widget switches to text-only buttons.
    EXPECT_EQ(toolbar->DisplayMode(), 3);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextOnly);
    menu->close();
    EXPECT_TRUE(errors.empty());

    toolbar->IsCustomizable(false);
    // A toolbar that is not customizable opens no sheet.
    EXPECT_EQ(tb::HIToolbarShowCustomizationSheet(toolbar->Handle()), nullptr);
}

TEST_F(MainToolbar, AnErrorInAHandlerStaysOutOfTheSystemsDispatch) {
    ASSERT_TRUE(Open(*toolbar, &window));
    std::vector<std::string> reported;
    // An exception thrown by a handler is caught at dispatch and passed to the unhandled-exception
    // handler. It does not propagate through the trigger call.
    rt::SetUnhandledHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            reported.push_back(ex.what());
        }
    });
    toolbar->ItemClicked = [](const std::string&) { throw rt::RuntimeException("click failed"); };
    QToolBar* bar = tb::WindowToolBarWidget(&window);
    bar->findChild<QAction*>(QString::fromStdString(kNew))->trigger();
    // The handler is removed before the assertions, so it cannot affect later tests.
    rt::SetUnhandledHandler(nullptr);
    EXPECT_EQ(reported, (std::vector<std::string>{"click failed"}));

    // A picture that cannot be had stops the caller that asked for the image.
    HIToolbarItem item(kNew);
    // Both a null picture and a picture with an empty image throw NilObjectException to the caller
    // of SetImage.
    EXPECT_THROW(item.SetImage(nullptr), rt::NilObjectException);
    EXPECT_THROW(item.SetImage(std::make_shared<Picture>(QImage())), rt::NilObjectException);
    // The standalone item belongs to the test, which releases it.
    tb::HIObjectRelease(item.Handle());
}

TEST(ToolbarItem, AttributesHelpTextsAndCommandReadBackWhatWasSet) {
    HIToolbarItem item(std::string("com.brindle.mapsmith.mainbar.test"));
    EXPECT_EQ(item.Toolbar(), nullptr);
    EXPECT_EQ(item.ToolbarHandle(), nullptr);

    // Each accessor name is overloaded as getter and setter. The member-pointer types pick the
    // const getter and the bool setter.
    struct Attr { bool (HIToolbarItem::*get)() const; void (HIToolbarItem::*set)(bool); } attrs[] = {
        {&HIToolbarItem::CantBeRemoved, &HIToolbarItem::CantBeRemoved},
        {&HIToolbarItem::AllowDuplicates, &HIToolbarItem::AllowDuplicates},
        {&HIToolbarItem::AnchoredLeft, &HIToolbarItem::AnchoredLeft},
        {&HIToolbarItem::Selected, &HIToolbarItem::Selected}};
    for (size_t i = 0; i < std::size(attrs); ++i) {
        (item.*attrs[i].set)(true);
        // After attribute i is set, attributes 0 to i read true and the rest false. For example, i
        // = 1 gives true, true, false, false, which shows that no setter disturbs another
        // attribute.
        for (size_t j = 0; j < std::size(attrs); ++j) EXPECT_EQ((item.*attrs[j].get)(), j <= i) << i << "," << j;
    }
    item.AllowDuplicates(false);
    EXPECT_FALSE(item.AllowDuplicates());
    EXPECT_TRUE(item.CantBeRemoved() && item.AnchoredLeft() && item.Selected());

    item.CommandID("tcfg");
    EXPECT_EQ(item.CommandID(), "tcfg");

    auto help = [&] {
        CFStringRef s = nullptr, l = nullptr;
        tb::HIToolbarItemCopyHelpText(item.Handle(), &s, &l);
        std::string out = CFString(s, false).Value() + "|" + (l ? CFString(l, false).Value() : "<none>");
        return out;
    };
    item.LongHelpTag("long text");
    EXPECT_EQ(help(), "|long text") << "the short text goes along even when empty";
    item.HelpTag("short");
    EXPECT_EQ(help(), "short|long text");
    item.LongHelpTag("");
    EXPECT_EQ(help(), "short|<none>");
    EXPECT_EQ(item.HelpTag(), "short");

    // Five rounds of reading and setting strings must leave the live object count unchanged.
    CFIndex live = CFLiteGetLiveObjectCount();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(item.Identifier(), "com.brindle.mapsmith.mainbar.test");
        item.Caption("Caption");
        EXPECT_EQ(item.Caption(), "Caption");
    }
    EXPECT_EQ(CFLiteGetLiveObjectCount(), live) << "no string is left behind";

    item.SetImageFromIcon("macs", "help");
    EXPECT_FALSE(tb::HIToolbarItemImage(item.Handle()).isNull());
    // Setting the image from an icon leaves no icon reference alive.
    EXPECT_EQ(tb::IconRefLiveCount(), 0);

    // A view on a gone item fails quietly.
    tb::HIObjectRelease(item.Handle());
    // Once the item is released, every getter returns an empty value or false instead of failing
    // loudly.
    EXPECT_EQ(item.Identifier(), "");
    EXPECT_EQ(item.Caption(), "");
    EXPECT_EQ(item.CommandID(), "");
    EXPECT_FALSE(item.Selected());
}

TEST(ToolbarImages, AsMemoryBlockGivesTheWholePngAndLeavesNoFile) {
    testenv::TempDir dir;
    // The optional lets the TMPDIR override end before the file checks while dir is still alive.
    std::optional<testenv::ScopedEnv> tmp(std::in_place, "TMPDIR", dir.path().string());
    // Another copy of the program converting its icons at the same moment: its file is
    // neither read nor removed.
    testenv::WriteWholeFile(dir / "TempIcon.jpg", "another program's icon");
    PicturePtr picture = maskedPicture();
    std::string bytes = HIToolbarModule::AsMemoryBlock(picture);
    tmp.reset();
    EXPECT_EQ(testenv::ReadWholeFile(dir / "TempIcon.jpg"), "another program's icon");
    fs::remove(dir / "TempIcon.jpg");
    EXPECT_TRUE(fs::is_empty(dir.path())) << "no file of ours is left";
    ASSERT_GT(bytes.size(), 8u);
    // Bytes 1 to 3 of every PNG signature spell "PNG".
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    ASSERT_TRUE(tb::PNGWriterSavePicture(dir / "direct.png", picture->Image(), 0.0));
    // The block is compared byte for byte with a direct save of the same image, so it holds the
    // whole file and nothing more.
    EXPECT_EQ(bytes, testenv::ReadWholeFile(dir / "direct.png")) << "every byte of the file, no more";
    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "PNG"));
    EXPECT_EQ(back.size(), QSize(16, 16));
    // The mask survives the round trip as alpha 0 in column 0.
    EXPECT_EQ(qAlpha(back.pixel(0, 0)), 0);

    int live = tb::CGLiveObjectCount();
    {
        // Wrappers around null handles are built and destroyed without touching the count.
        CGImage empty(nullptr);
        CGDataProvider none(static_cast<tb::CGDataProviderRef>(nullptr));
        CFData data(bytes);
        CGDataProvider provider(data);
        CGImage image(tb::CGImageCreateWithPNGDataProvider(provider.Handle(), nullptr, false, 0));
        EXPECT_EQ(image.Width(), 16);
        EXPECT_EQ(image.Height(), 16);
        EXPECT_FALSE(image.IsMask());
        auto lent = image.DataProvider();
        // The image's data provider wraps the same handle as the provider it was made from.
        EXPECT_EQ(lent->Handle(), provider.Handle());
    }
    EXPECT_EQ(tb::CGLiveObjectCount(), live) << "every wrapper released its one count";
}
