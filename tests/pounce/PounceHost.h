#pragma once
// A fresh simulated chat host per test with the real plug-in loaded through the loader.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

#include "TempFolder.h"
#include "platform/chathost/ChatHost.h"
#include "platform/chathost/Log.h"

namespace pouncetest {

inline constexpr const char* kDomain = "com.pounce.pounce";

class PounceHost : public ::testing::Test {
protected:
    // Starts a host with `identifier`; `seed` runs on its defaults before the plug-in loads.
    void StartHost(const std::string& identifier = ch::kChatHostBundleIdentifier,
                   const std::function<void(ch::UserDefaults&)>& seed = {}) {
        host.reset();
        host = std::make_unique<ch::ChatHost>(ch::HostOptions{identifier, folder.path() / "prefs"});
        if (seed) seed(host->defaults());
        bundle = host->LoadPlugin(POUNCE_PLUGIN_PATH);
        ASSERT_NE(bundle, nullptr) << "libpounce.so did not load";
    }
    void TearDown() override { host.reset(); }

    std::optional<ch::PropertyValue> Setting(const std::string& key) { return host->defaults().Value(kDomain, key); }
    void Set(const std::string& key, const ch::PropertyValue& v) { ASSERT_TRUE(host->defaults().SetValue(kDomain, key, v)); }

    // A plain function the plug-in exports, looked up in the loaded library.
    template <class Fn>
    Fn Export(const char* name) {
        void* handle = dlopen(POUNCE_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr);
        void* sym = handle ? dlsym(handle, name) : nullptr;
        if (handle) dlclose(handle);
        return reinterpret_cast<Fn>(sym);
    }

    TempFolder folder;
    std::unique_ptr<ch::ChatHost> host;
    ch::Bundle* bundle = nullptr;
};

inline ch::AVController& AV(const ch::Id& c) { return ch::As<ch::AVController>(c); }
inline ch::AVChat& ChatOf(const ch::Id& c) { return ch::As<ch::AVChat>(AV(c).chat); }

}  // namespace pouncetest
