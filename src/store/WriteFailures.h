#pragma once
// What a scan's store has already told the user about writes that failed. A scan writes a
// row for every link and every page: a cause that makes one write fail usually makes the next
// thousand fail the same way, and a box for each would bury the window. So each distinct
// message is shown once per scan, and once the project file cannot be written at all (the
// disk is full, the file is read-only, the disk reports an I/O error: nothing a later write
// can cure) the scan is stopped once and nothing more is shown.
#include <string>
#include <unordered_set>

class WriteFailures {
public:
    enum class Verdict {
        Show,         // the first failure with this message: show it
        Quiet,        // said already, or the file is known to be unwritable
        Unwritable,   // the first failure that no later write can cure
    };

    // `code` is the database's primary result code, `message` the text the box would show.
    Verdict Judge(int code, const std::string& message);
    // The disk is full, the file is read-only or the disk reports an I/O error.
    static bool CannotBeCured(int code);

private:
    std::unordered_set<std::string> mShown;
    bool mUnwritable = false;
};
