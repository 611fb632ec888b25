#pragma once
// The list of running processes and the screen saver.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/chathost/HotKeys.h"

namespace ch {

struct ProcessSerialNumber {
    std::uint32_t highLongOfPSN = 0;
    std::uint32_t lowLongOfPSN = 0;
    bool operator==(const ProcessSerialNumber&) const = default;
};
// Start a walk of the processes from here.
inline constexpr ProcessSerialNumber kNoProcess{0, 0};
inline constexpr OSStatus procNotFound = -600;

class Processes {
public:
    // A process; a name of nullopt cannot be read.
    ProcessSerialNumber Launch(std::optional<std::string> name);
    void Quit(const ProcessSerialNumber& psn);
    bool IsRunning(const std::string& name) const;

    // Moves `psn` to the next process; procNotFound after the last.
    OSStatus Next(ProcessSerialNumber* psn) const;
    OSStatus CopyName(const ProcessSerialNumber& psn, std::string* out) const;
    int walksStarted = 0;
    mutable int stepsTaken = 0;

private:
    struct Entry {
        ProcessSerialNumber psn;
        std::optional<std::string> name;
    };
    std::vector<Entry> mList;
    std::uint32_t mNext = 100;
};

OSStatus GetNextProcess(ProcessSerialNumber* psn);
OSStatus CopyProcessName(const ProcessSerialNumber& psn, std::string* out);

// The screen saver, run by the process "ScreenSaverEngine" while it is on.
class ScreenSaver {
public:
    explicit ScreenSaver(Processes& processes) : mProcesses(processes) {}
    // Starts it; in the background (as a desktop background) when `background`.
    void Start(bool background = false);
    void StopNow();
    bool IsRunning() const { return mRunning; }
    bool IsRunningInBackground() const { return mRunning && mBackground; }
    int stops = 0;

private:
    Processes& mProcesses;
    bool mRunning = false;
    bool mBackground = false;
    ProcessSerialNumber mPsn;
};

}  // namespace ch
