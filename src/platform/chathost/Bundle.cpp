/*
 * Loads plug-in libraries and keeps each one open together with the Bundle its entry point filled
 * in. Load opens the library and runs ChatHostBundleMain against a fresh Bundle. It then queues
 * the bundle's classes, attaches its categories and runs the load hooks. Every library that had an
 * entry point stays in mLoaded until CloseAll, even when starting failed. CloseAll first runs the
 * unload hooks, which each bundle gets at most once, and then closes the libraries newest first.
 */
#include "platform/chathost/Bundle.h"

#include <dlfcn.h>

#include "platform/chathost/Log.h"

namespace ch {

using EntryPoint = bool (*)(Bundle&);
using UnloadPoint = void (*)();

Class* Bundle::DefineClass(const std::string& name, const std::string& superName, Factory factory) {
    auto& rt = Runtime::Current();
    // A class is defined only when its superclass already exists, and only the classes the runtime
    // accepts are recorded, so load hooks run for those alone.
    ClassPtr super = rt.GetClass(superName);
    if (!super) {
        Log("bundle " + mIdentifier + ": class " + name + " derives from unknown class " + superName);
        return nullptr;
    }
    Class* cls = rt.DefineClass(name, super.get(), std::move(factory));
    if (cls) mClasses.push_back(cls);
    return cls;
}

void Bundle::AddResource(const std::string& name, const std::string& type, std::string bytes) {
    mResources[{name, type}] = std::move(bytes);
}

std::optional<std::string> Bundle::Resource(const std::string& name, const std::string& type) const {
    auto it = mResources.find({name, type});
    if (it == mResources.end()) return std::nullopt;
    return it->second;
}

Loader::~Loader() { CloseAll(); }

Bundle* Loader::Load(const std::string& path) {
    // RTLD_NOW makes an unresolved symbol fail here rather than on first call; RTLD_LOCAL keeps
    // one plug-in's symbols from satisfying another's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        Log("cannot load bundle " + path + ": " + (err ? err : "unknown error"));
        return nullptr;
    }
    auto entry = reinterpret_cast<EntryPoint>(dlsym(handle, "ChatHostBundleMain"));
    if (!entry) {
        Log("bundle " + path + " has no entry point ChatHostBundleMain");
        dlclose(handle);
        return nullptr;
    }
    // The identifier starts empty and becomes whatever the entry point sets through SetIdentifier;
    // Find matches on it.
    auto bundle = std::make_unique<Bundle>(std::string{}, path);
    bool ok = false;
    try {
        ok = entry(*bundle);
    } catch (const std::exception& e) {
        Log("bundle " + path + " failed to start: " + e.what());
    }
    if (!ok) {
        // Whatever it defined may already hold its code, so the library stays open until the
        // host closes; the bundle is not offered.
        Log("bundle " + path + " refused to start");
        // Marked unloaded so its unload hook never runs, and failed so Find skips it.
        mLoaded.push_back({handle, std::move(bundle), false, true});
        return nullptr;
    }
    Bundle* b = bundle.get();
    mLoaded.push_back({handle, std::move(bundle)});

    auto& rt = Runtime::Current();
    for (Class* c : b->Classes()) rt.QueueClassLoad(c);
    for (const auto& cat : b->Categories()) {
        if (!rt.AttachCategory(cat))
            Log("category " + cat.className + "(" + cat.name + ") not attached: no class " + cat.className);
    }
    // The hooks run only after both the classes are queued and the categories are attached.
    rt.RunLoadHooks();
    return b;
}

Bundle* Loader::Find(const std::string& identifier) const {
    for (const auto& l : mLoaded)
        if (!l.failed && l.bundle->Identifier() == identifier) return l.bundle.get();
    return nullptr;
}

void Loader::RunUnloadHooks() {
    // Newest bundle first; the flag turns a second call, such as the one from CloseAll after the
    // host's destructor, into nothing for bundles already told.
    for (auto it = mLoaded.rbegin(); it != mLoaded.rend(); ++it) {
        if (it->unloaded) continue;
        it->unloaded = true;
        if (auto unload = reinterpret_cast<UnloadPoint>(dlsym(it->handle, "ChatHostBundleUnload"))) {
            // A failing hook is logged, so the remaining bundles still get theirs.
            try {
                unload();
            } catch (const std::exception& e) {
                Log(std::string("bundle unload failed: ") + e.what());
            }
        }
    }
}

void Loader::CloseAll() {
    RunUnloadHooks();
    while (!mLoaded.empty()) {
        Loaded l = std::move(mLoaded.back());
        mLoaded.pop_back();
        // The Bundle is destroyed before its library is closed, since what it holds may come from
        // that library's code.
        l.bundle.reset();
        dlclose(l.handle);
    }
}

}  // namespace ch
