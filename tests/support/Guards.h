#pragma once
// Guards that put back what a test changed in its process, however the test ends (an ASSERT
// that returns early included), so the next test, or the same one repeated, starts from the
// same state. Header only: test programs without the shared support library use it too.
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testenv {

// Sets environment variables (or removes one, given no value) for the guard's lifetime; the
// values they had before come back when the guard goes, however the test ends.
//
//     testenv::ScopedEnv hosts("MS_TEST_HOSTS", "");
//     testenv::ScopedEnv proxies({{"http_proxy", url}, {"no_proxy", std::nullopt}});
class ScopedEnv {
public:
    using Value = std::optional<std::string>;
    ScopedEnv() = default;
    ScopedEnv(const std::string& name, Value value) { Set(name, std::move(value)); }
    ScopedEnv(std::initializer_list<std::pair<std::string, Value>> values) {
        for (const auto& [name, value] : values) Set(name, value);
    }
    ~ScopedEnv() {
        // Last set, first put back: a variable set twice ends as it was before the first time.
        for (auto it = mBefore.rbegin(); it != mBefore.rend(); ++it) Apply(it->first, it->second);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // One more variable, put back with the others.
    void Set(const std::string& name, Value value) {
        Keep(name);
        Apply(name, value);
    }
    // Leaves a variable as it is now, to be put back however the test changes it.
    void Keep(const std::string& name) {
        const char* now = std::getenv(name.c_str());
        mBefore.emplace_back(name, now ? Value(now) : std::nullopt);
    }

private:
    static void Apply(const std::string& name, const Value& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    std::vector<std::pair<std::string, Value>> mBefore;   // in the order they were set
};

// Runs `undo` when it goes: puts back a process-wide setting a test changed, on every way out
// of the test (an ASSERT that returns early included).
//
//     VersionCheck::SetMakerHost(...);
//     testenv::Finally restore([] { VersionCheck::SetMakerHost(""); });
class Finally {
public:
    explicit Finally(std::function<void()> undo) : mUndo(std::move(undo)) {}
    ~Finally() {
        if (mUndo) mUndo();
    }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

private:
    std::function<void()> mUndo;
};

}  // namespace testenv
