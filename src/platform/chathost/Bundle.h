#pragma once
// Bundles: the host's own (its identifier decides which plug-ins act) and the plug-ins the
// loader puts into the host. A plug-in is a shared library with the entry point
//   extern "C" bool ChatHostBundleMain(ch::Bundle& bundle);
// which defines its classes, categories and resources through `bundle`. After it returns,
// the loader attaches the categories and runs the load hooks (the class method "load" of
// each class the bundle defined, then each category's load). An optional
//   extern "C" void ChatHostBundleUnload();
// runs when the host shuts down, so the plug-in can let go of host objects.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/chathost/Runtime.h"

namespace ch {

class Bundle {
public:
    Bundle(std::string identifier, std::string path) : mIdentifier(std::move(identifier)), mPath(std::move(path)) {}

    const std::string& Identifier() const { return mIdentifier; }
    void SetIdentifier(std::string id) { mIdentifier = std::move(id); }
    const std::string& Path() const { return mPath; }

    // The host application's bundle.
    static Bundle& Main();
    // A loaded bundle by identifier, or nullptr.
    static Bundle* WithIdentifier(const std::string& identifier);

    // Defines a class owned by this bundle; its "load" class method runs after the entry point.
    Class* DefineClass(const std::string& name, const std::string& superName, Factory factory = {});
    void AddCategory(Category category) { mCategories.push_back(std::move(category)); }

    // Resources by name and type ("layout", "image", ...).
    void AddResource(const std::string& name, const std::string& type, std::string bytes);
    std::optional<std::string> Resource(const std::string& name, const std::string& type) const;

    const std::vector<Class*>& Classes() const { return mClasses; }
    const std::vector<Category>& Categories() const { return mCategories; }

private:
    std::string mIdentifier;
    std::string mPath;
    std::vector<Class*> mClasses;
    std::vector<Category> mCategories;
    std::map<std::pair<std::string, std::string>, std::string> mResources;
};

class Loader {
public:
    Loader() = default;
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // Opens the plug-in at `path`, runs its entry point and its load hooks. Answers the
    // bundle, or nullptr (with a log line) when the file or its entry point is unusable.
    Bundle* Load(const std::string& path);
    Bundle* Find(const std::string& identifier) const;
    // Tells every plug-in to let go of host objects (its unload function). Its classes and
    // methods stay usable until CloseAll.
    void RunUnloadHooks();
    // Forgets the bundles and closes the libraries; nothing of theirs may be used after this,
    // so the host calls it once its runtime is gone.
    void CloseAll();

private:
    struct Loaded {
        void* handle;
        std::unique_ptr<Bundle> bundle;
        bool unloaded = false;
        bool failed = false;
    };
    std::vector<Loaded> mLoaded;
};

}  // namespace ch
