/*
 * Sorts each failed write into show, quiet or unwritable: the first uncurable code silences
 * everything after it, and a repeated message stays quiet.
 */
#include "store/WriteFailures.h"

#include <sqlite3.h>

WriteFailures::Verdict WriteFailures::Judge(int code, const std::string& message) {
    if (mUnwritable) return Verdict::Quiet;
    if (CannotBeCured(code)) {
        mUnwritable = true;
        return Verdict::Unwritable;
    }
    return mShown.insert(message).second ? Verdict::Show : Verdict::Quiet;
}

bool WriteFailures::CannotBeCured(int code) {
    // The low byte is SQLite's primary code, so an extended code is judged like its primary one.
    switch (code & 0xFF) {
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_IOERR: return true;
        default: return false;
    }
}
