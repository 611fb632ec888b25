// Core Foundation bundles, over a bundle folder made in a temporary folder.
#include <dlfcn.h>

#include "CFTestSupport.h"
#include "macos/CFArray.h"
#include "macos/CFBundle.h"
#include "macos/CFString.h"
#include "macos/CFURL.h"
#include "macos/FSRef.h"

using namespace macos;
using cftest::ExpectNilObject;

namespace fs = std::filesystem;

namespace {

// Info.plist of the sample bundle: DescriptionOfTheBundle reads each value back, and
// CFBundleExecutable names the file SetUp copies into Contents/Linux.
const char* kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>org.mapsmith.tests.sample</string>
  <key>CFBundleExecutable</key><string>SampleCode</string>
  <key>CFBundleDevelopmentRegion</key><string>fr</string>
  <key>CFBundlePackageType</key><string>BNDL</string>
  <key>CFBundleSignature</key><string>MSmt</string>
  <key>CFBundleVersion</key><string>1.2.3b4</string>
</dict></plist>)";

// Each test gets a fresh bundle: resources at top level, in an Images subfolder and in fr.lproj,
// and a PlugIns folder mixing folders with either case of extension, a dot-named folder and a
// plain file.
class CFBundleTest : public cftest::CFWrapperTest {
protected:
    void SetUp() override {
        tmp.Write("Sample.bundle/Contents/Info.plist", kInfo);
        tmp.Write("Sample.bundle/Contents/Resources/icon.png", "png");
        tmp.Write("Sample.bundle/Contents/Resources/notes.txt", "txt");
        tmp.Write("Sample.bundle/Contents/Resources/Images/a.png", "a");
        tmp.Write("Sample.bundle/Contents/Resources/Images/b.png", "b");
        tmp.Write("Sample.bundle/Contents/Resources/fr.lproj/Localizable.strings",
                  "/* greetings */\n\"greeting\" = \"Bonjour\";\n\"quote\" = \"say \\\"hi\\\"\";\n");
        tmp.Folder("Sample.bundle/Contents/PlugIns/One.plugin");
        tmp.Folder("Sample.bundle/Contents/PlugIns/Two.PLUGIN");
        tmp.Folder("Sample.bundle/Contents/PlugIns/.hidden.plugin");
        tmp.Write("Sample.bundle/Contents/PlugIns/readme.txt", "r");
        fs::create_directories(tmp.path() / "Sample.bundle/Contents/Linux");
        fs::copy_file(MS_TEST_BUNDLE_CODE, tmp / "Sample.bundle/Contents/Linux/SampleCode");
        // The main bundle is made before the live-object baseline is taken; made later, it would
        // stay alive past TearDown and be counted as a leak, so this call must come before
        // CFWrapperTest::SetUp.
        CFBundleGetMainBundle();            // made once and kept for the program's life
        cftest::CFWrapperTest::SetUp();   // count live objects from here on
    }
    // Each call opens a new wrapper over the same folder.
    std::shared_ptr<CFBundle> Open() { return std::make_shared<CFBundle>(rt::FolderItem(tmp / "Sample.bundle")); }
    // Resolves links and relative parts so the expected path compares equal to the resolved paths
    // the bundle reports.
    std::string Canon(const std::string& p) { return fs::canonical(p).string(); }
    cftest::TempFolder tmp;
};

// Unlike the array tests, this S returns a CFStringPtr, the type the bundle calls take.
CFStringPtr S(const char* t) { return std::make_shared<CFString>(t); }

TEST_F(CFBundleTest, DescriptionOfTheBundle) {
    auto b = Open();
    EXPECT_EQ(b->GetIdentifier(), "org.mapsmith.tests.sample");
    EXPECT_EQ(b->GetDevelopmentRegion(), "fr");
    std::string type, creator;
    b->GetPackageInfo(type, creator);
    EXPECT_EQ(type, "BNDL");
    EXPECT_EQ(creator, "MSmt");
    // The whole packed number is compared against the version string written in kInfo.
    EXPECT_EQ(b->GetVersionNumber(), 0x01236004u);
    EXPECT_EQ(b->GetLocation()->NativePath(), Canon(tmp / "Sample.bundle"));
    EXPECT_EQ(b->GetExecutable()->Name(), "SampleCode");
    EXPECT_EQ(b->GetResourceFolder()->NativePath(), Canon(tmp / "Sample.bundle/Contents/Resources"));
    EXPECT_FALSE(b->GetSharedSupportFolder());   // not there: no file item
    EXPECT_EQ(b->GetSupportFolder()->NativePath(), Canon(tmp / "Sample.bundle/Contents"));

    // Found again by identifier while it is open; the wrapper takes a count of its own.
    {
        // A lookup by identifier yields the same handle; the check after the block shows b still
        // works once this wrapper gives back its own count.
        CFBundle again(S("org.mapsmith.tests.sample"));
        EXPECT_EQ(again.Handle(), b->Handle());
    }
    EXPECT_EQ(b->GetIdentifier(), "org.mapsmith.tests.sample");
    // An identifier no open bundle has makes the constructor raise rather than wrap nothing.
    ExpectNilObject([] { CFBundle none(S("org.mapsmith.tests.none")); }, "Constructor", "CFBundle");

    // A folder without a description has neither identifier nor region.
    CFBundle plain{rt::FolderItem(tmp.Folder("plain"))};
    // With no Info.plist both answers are empty strings rather than errors.
    EXPECT_EQ(plain.GetIdentifier(), "");
    EXPECT_EQ(plain.GetDevelopmentRegion(), "");
}

// RTLD_NOLOAD only returns a handle for code already in the process and never loads it; dlclose
// drops the count this check added.
bool CodeLoaded(const std::string& file) {
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

TEST_F(CFBundleTest, DataOfTheBundlesCodeIsLoadedOnRequest) {
    auto b = Open();
    std::string code = Canon(tmp / "Sample.bundle/Contents/Linux/SampleCode");
    EXPECT_EQ(b->GetIdentifier(), "org.mapsmith.tests.sample");
    EXPECT_FALSE(CodeLoaded(code));   // opening and reading the bundle loads nothing
    void* answer = b->GetDataPointerForName(S("MapsmithBundleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(*static_cast<int*>(answer), 42);
    EXPECT_TRUE(CodeLoaded(code));
    // An unknown symbol gives null and 0 in its integer form, while a null name raises.
    EXPECT_EQ(b->GetDataPointerForName(S("NoSuchSymbol")), nullptr);
    EXPECT_EQ(b->GetDataPointerForNameAsInteger(S("NoSuchSymbol")), 0u);
    EXPECT_THROW(b->GetDataPointerForName(nullptr), rt::NilObjectException);
}

TEST_F(CFBundleTest, Resources) {
    auto b = Open();
    // Resource names are looked up in Contents/Resources; an empty subfolder name acts like none.
    EXPECT_EQ(b->GetNamedResource("icon", "png")->NativePath(), Canon(tmp / "Sample.bundle/Contents/Resources/icon.png"));
    EXPECT_EQ(b->GetNamedResource("a", "png", "Images")->Name(), "a.png");
    EXPECT_EQ(b->GetNamedResource("icon", "png", "")->Name(), "icon.png");
    // A missing resource fails while wrapping the null result, so the error names the CFObject
    // constructor rather than a bundle call.
    ExpectNilObject([&] { b->GetNamedResource("missing", "png"); }, "Constructor", "CFObject");
    ExpectNilObject([&] { b->GetNamedResource(S("x"), nullptr); }, "GetNamedResourceInDirectory", "CFBundle");
    // Names cannot lead out of the bundle.
    ExpectNilObject([&] { b->GetNamedResource("../Info", "plist"); }, "Constructor", "CFObject");

    // Listing by type searches only the named folder: Images gives a.png and b.png in that order,
    // the top level only icon.png.
    std::vector<std::string> names;
    for (const auto& f : b->GetResourcesOfType("png", "Images")) names.push_back(f.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(b->GetResourcesOfType("png").size(), 1u);
    EXPECT_EQ(b->GetResourcesOfType(S("txt"))->Count(), 1);
    // With both names null the CFString form returns null instead of raising.
    EXPECT_EQ(b->GetResourcesOfType(CFStringPtr(), CFStringPtr()), nullptr);
}

// The strings file holds a comment and escaped quotes, which must both be parsed for these values.
TEST_F(CFBundleTest, LocalizedStrings) {
    auto b = Open();
    auto table = S("Localizable");
    EXPECT_EQ(b->GetLocalizedString(S("greeting"), table)->Value(), "Bonjour");
    EXPECT_EQ(b->GetLocalizedString(S("quote"), table)->Value(), "say \"hi\"");
    // An unknown key yields the given fallback, or without one the key itself; a null table or key
    // yields null.
    EXPECT_EQ(b->GetLocalizedString(S("unknown"), S("fallback"), table)->Value(), "fallback");
    EXPECT_EQ(b->GetLocalizedString(S("unknown"), table)->Value(), "unknown");
    EXPECT_EQ(b->GetLocalizedString(S("greeting"), nullptr), nullptr);
    EXPECT_EQ(b->GetLocalizedString(nullptr, table), nullptr);
}

// Without an extension every entry in PlugIns is listed except the dot-named one, plain files
// included; with "plugin" the match ignores case, so Two.PLUGIN stays and readme.txt drops out.
TEST_F(CFBundleTest, PlugIns) {
    auto b = Open();
    std::vector<std::string> all, plugins;
    for (const auto& f : b->GetPlugins()) all.push_back(f.Name());
    for (const auto& f : b->GetPlugins("plugin")) plugins.push_back(f.Name());
    EXPECT_EQ(all, (std::vector<std::string>{"One.plugin", "Two.PLUGIN", "readme.txt"}));
    EXPECT_EQ(plugins, (std::vector<std::string>{"One.plugin", "Two.PLUGIN"}));
}

TEST_F(CFBundleTest, OperationsThatNeverRaise) {
    auto b = Open();
    // A null or unknown name and a missing PrivateFrameworks folder give empty results rather than
    // raising.
    EXPECT_FALSE(b->GetAuxiliaryExecutable(nullptr));
    EXPECT_EQ(b->GetAuxiliaryExecutable(S("SampleCode"))->Name(), "SampleCode");
    EXPECT_FALSE(b->GetAuxiliaryExecutable(S("Other")));
    EXPECT_FALSE(b->GetPrivateFrameworksFolder());
    EXPECT_TRUE(b->GetBuiltInPlugIns());
}

TEST_F(CFBundleTest, FrameworkBundleAndBadFolders) {
    // A system framework bundle exports kCFBooleanTrue, so real code is reachable through the same
    // lookup.
    CFBundle framework(std::make_shared<CFURL>("/System/Library/Frameworks/CoreFoundation.framework", 0, true));
    EXPECT_NE(framework.GetDataPointerForName(S("kCFBooleanTrue")), nullptr);
    EXPECT_EQ(framework.GetDataPointerForName(S("kCFNoSuchName")), nullptr);
    // A missing folder fails early as FSRefException, a null URL as NilObjectException, and a URL
    // to a missing folder only in the bundle constructor.
    EXPECT_THROW(CFBundle{rt::FolderItem(tmp / "nope")}, FSRefException);
    EXPECT_THROW(CFBundle(std::shared_ptr<CFURL>()), rt::NilObjectException);
    ExpectNilObject([&] { CFBundle(std::make_shared<CFURL>(tmp / "nope", 0, true)); }, "Constructor", "CFBundle");
}

// In debug mode answers come from loose folders beside the application folder, not from the
// bundle.
TEST_F(CFBundleTest, DebugModeAnswersFromLooseFolders) {
    auto b = Open();
    b->SetDebugMode(true);
    auto key = S("greeting");
    // The shared_ptr comparison checks that the very key object comes back, since no string table
    // is read.
    EXPECT_EQ(b->GetLocalizedString(key, S("Localizable")), key);
    EXPECT_EQ(b->GetResourceFolder()->Name(), "Resources");
    EXPECT_EQ(b->GetBuiltInPlugIns()->Name(), "Plugins");
    EXPECT_EQ(b->GetNamedResource("icon", "png")->Name(), "icon.png");
    EXPECT_EQ(b->GetResourceFolder()->Path().parent_path(), rt::SpecialFolder::ApplicationFolder().Path());
}

// The default constructor wraps the main bundle, adding one count that its destructor gives back.
TEST_F(CFBundleTest, TheMainBundleOutlivesItsWrappers) {
    CFIndex before = CFGetRetainCount(CFBundleGetMainBundle());
    { CFBundle main; EXPECT_EQ(main.GetRetainCount(), before + 1); }
    EXPECT_EQ(CFGetRetainCount(CFBundleGetMainBundle()), before);
    CFBundle again;
    EXPECT_EQ(again.GetLocation()->Path(), rt::SpecialFolder::ApplicationFolder().Path());
}

TEST_F(CFBundleTest, TheFactoryWrapsBundles) {
    auto b = Open();
    // The factory recognises the bundle handle and returns a CFBundle with a count of its own, so
    // b and w give 2.
    CFObjectPtr w = CoreFoundation::CreateObjectFromReference(b->Handle(), true);
    EXPECT_TRUE(std::dynamic_pointer_cast<CFBundle>(w));
    EXPECT_EQ(w->GetRetainCount(), 2);
}

}  // namespace
