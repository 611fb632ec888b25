#pragma once
// Shared helpers for the tests: a private temporary folder, waiting on the event loop, and
// paths of the source and build trees. Guards that put the environment and process-wide
// settings back: support/Guards.h. Ports and servers: support/Ports.h.
#include <filesystem>
#include <functional>
#include <string>

#include "support/Guards.h"

namespace testenv {

// The limit of a wait for something that must happen. It only catches a hang: the suite runs
// side by side with copies of itself, other builds and sanitizer builds, so a test decides
// from what happened, never from how long it took, and waits this long before calling it hung.
inline constexpr int kHangMs = 60000;

// A fresh folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return mPath; }
    std::filesystem::path operator/(const std::string& name) const { return mPath / name; }

private:
    std::filesystem::path mPath;
};

// Runs `act` from the event loop once `ready` holds (checked every few milliseconds), so a test
// can start a modal window or a modal wait and still press its buttons.
void WhenReady(std::function<bool()> ready, std::function<void()> act);

// Runs the event loop (and ready cooperative threads) until done() or timeoutMs.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = kHangMs);


// A host name no other test of this process uses ("<label>-<n>.test"): what the runtime keeps
// about a name it looked up (its answer, for a minute, and which address answered first) stays
// with the test that asked.
std::string HostNameOfItsOwn(const std::string& label);

std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();
// A folder under the build tree where tests leave screenshots and logs, to be looked at after
// a run.
std::filesystem::path ArtifactDir();

std::string ReadWholeFile(const std::filesystem::path& p);
void WriteWholeFile(const std::filesystem::path& p, const std::string& bytes);

// Copies the fixture site (tests/fixtures/site) into `to`, with @HOST@ replaced by `host` and
// every file dated 2024-05-17 12:00 UTC, so the Last-Modified a server sends is known.
void CopyFixtureSite(const std::filesystem::path& to, const std::string& host);

}  // namespace testenv
