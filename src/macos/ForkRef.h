#pragma once
// An open fork of a file, closed when the object goes. Operations never raise: they record
// their status in LastError (0 success, 2 a nil buffer given to WriteData, 3 an error caught
// inside, negative the File Manager's result) and return their failure value.
#include <cstdint>
#include <optional>
#include <string>

namespace macos {

class ForkRef {
public:
    explicit ForkRef(int32_t refNum) : pForkRefNum(refNum) {}   // the fork must be open
    ~ForkRef();
    ForkRef(const ForkRef&) = delete;
    ForkRef& operator=(const ForkRef&) = delete;

    int32_t GetRefNum() const { return pForkRefNum; }
    int32_t LastError() const { return pLastError; }
    // The fork's logical size; nullopt on failure.
    std::optional<int64_t> GetSize();
    // Reads into the buffer (as many bytes as it holds) from offset: the number read, 0 at or
    // past the end, -1 on failure.
    int64_t ReadData(int64_t offset, std::string& buffer);
    // Writes the whole buffer where the previous read or write ended (the start after
    // opening); returns the status.
    int32_t WriteData(const std::string* buffer);

private:
    int32_t pForkRefNum = 0;
    int32_t pLastError = 0;
};

}  // namespace macos
