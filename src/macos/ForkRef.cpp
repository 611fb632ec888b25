/*
 * Implements the fork operations on the File Manager's synchronous fork calls. Each fills a zeroed
 * FSForkIOParam with the stored fork reference number, makes the call and keeps the result in
 * pLastError. ReadData first calls GetSize so that the request never runs past the fork's end.
 * WriteData writes at the fork's current mark. The destructor closes the fork.
 */
#include "macos/ForkRef.h"

#include "platform/carbon/Forks.h"

namespace macos {

ForkRef::~ForkRef() {
    // A reference number of 0 is taken as no open fork, so nothing is closed.
    if (pForkRefNum != 0) pLastError = FSCloseFork(FSIORefNum(pForkRefNum));
}

std::optional<int64_t> ForkRef::GetSize() {
    try {
        FSForkIOParam pb{};
        pb.forkRefNum = FSIORefNum(pForkRefNum);
        pLastError = PBGetForkSizeSync(&pb);
        if (pLastError) return std::nullopt;
        // The size call returns the logical size in positionOffset.
        return pb.positionOffset;
    } catch (...) {
        pLastError = 3;
        return std::nullopt;
    }
}

int64_t ForkRef::ReadData(int64_t offset, std::string& buffer) {
    try {
        std::optional<int64_t> size = GetSize();
        if (!size || pLastError) return -1;
        if (offset >= *size) return 0;
        // Clamps the request to what is left and to the buffer: size 100 and offset 30 leave 70,
        // so a 50-byte buffer reads 50 and a 100-byte buffer reads 70.
        int64_t count = *size - offset;
        if (count > int64_t(buffer.size())) count = int64_t(buffer.size());
        FSForkIOParam pb{};
        pb.forkRefNum = FSIORefNum(pForkRefNum);
        pb.buffer = buffer.data();
        pb.requestCount = ByteCount(count);
        pb.positionMode = fsFromStart;
        pb.positionOffset = offset;
        pLastError = PBReadForkSync(&pb);
        return pLastError ? -1 : int64_t(pb.actualCount);
    } catch (...) {
        pLastError = 3;
        return -1;
    }
}

int32_t ForkRef::WriteData(const std::string* buffer) {
    // A nil buffer gives status 2 without touching the fork.
    if (!buffer) return pLastError = 2;
    try {
        FSForkIOParam pb{};
        pb.forkRefNum = FSIORefNum(pForkRefNum);
        pb.buffer = const_cast<char*>(buffer->data());
        pb.requestCount = buffer->size();
        pb.positionMode = fsAtMark;
        return pLastError = PBWriteForkSync(&pb);
    } catch (...) {
        return pLastError = 3;
    }
}

}  // namespace macos
