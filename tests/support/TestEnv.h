#pragma once
// Shared helpers for the tests: a private temporary folder, free loopback ports, waiting on
// the event loop, and paths of the source and build trees.
#include <filesystem>
#include <functional>
#include <string>

namespace testenv {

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

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreePort();

// Runs `act` from the event loop once `ready` holds (checked every few milliseconds), so a test
// can start a modal window or a modal wait and still press its buttons.
void WhenReady(std::function<bool()> ready, std::function<void()> act);

// Runs the event loop (and ready cooperative threads) until done() or timeoutMs.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000);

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
