/*
 * Keeps running processes in launch order. Serial numbers come from a counter that starts at 100
 * and only grows, so a number is never reused. The free functions walk the current host's list
 * with Next, starting from kNoProcess. ScreenSaver launches and quits its own named process in the
 * same list.
 */
#include "platform/chathost/Processes.h"

#include <algorithm>

#include "platform/chathost/ChatHost.h"

namespace ch {

ProcessSerialNumber Processes::Launch(std::optional<std::string> name) {
    ProcessSerialNumber psn{0, mNext++};
    mList.push_back({psn, std::move(name)});
    return psn;
}

void Processes::Quit(const ProcessSerialNumber& psn) {
    std::erase_if(mList, [&](const Entry& e) { return e.psn == psn; });
}

bool Processes::IsRunning(const std::string& name) const {
    return std::any_of(mList.begin(), mList.end(), [&](const Entry& e) { return e.name && *e.name == name; });
}

OSStatus Processes::Next(ProcessSerialNumber* psn) const {
    if (!psn) return paramErr;
    ++stepsTaken;
    // A walk from kNoProcess starts at the oldest process still running.
    if (*psn == kNoProcess) {
        if (mList.empty()) return procNotFound;
        *psn = mList.front().psn;
        return noErr;
    }
    auto it = std::find_if(mList.begin(), mList.end(), [&](const Entry& e) { return e.psn == *psn; });
    // A serial number no longer in the list, such as a process quit during the walk, ends the walk
    // with procNotFound, as the last one does.
    if (it == mList.end() || ++it == mList.end()) return procNotFound;
    *psn = it->psn;
    return noErr;
}

OSStatus Processes::CopyName(const ProcessSerialNumber& psn, std::string* out) const {
    auto it = std::find_if(mList.begin(), mList.end(), [&](const Entry& e) { return e.psn == psn; });
    if (it == mList.end()) return procNotFound;
    // An unknown number gives procNotFound above; an unnamed process or a null out gives paramErr.
    if (!it->name || !out) return paramErr;
    *out = *it->name;
    return noErr;
}

OSStatus GetNextProcess(ProcessSerialNumber* psn) {
    auto& p = ChatHost::Current().processes();
    if (psn && *psn == kNoProcess) ++p.walksStarted;
    return p.Next(psn);
}

OSStatus CopyProcessName(const ProcessSerialNumber& psn, std::string* out) {
    return ChatHost::Current().processes().CopyName(psn, out);
}

void ScreenSaver::Start(bool background) {
    // Launches only when not already on, so a second Start changes just the background flag and
    // keeps one process.
    if (!mRunning) mPsn = mProcesses.Launch(std::string("ScreenSaverEngine"));
    mRunning = true;
    mBackground = background;
}

void ScreenSaver::StopNow() {
    // Counted on every call, even when the saver is already stopped.
    ++stops;
    if (!mRunning) return;
    mRunning = false;
    mBackground = false;
    mProcesses.Quit(mPsn);
}

}  // namespace ch
