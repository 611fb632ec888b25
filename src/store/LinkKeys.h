#pragma once
// The scan's memory of which addresses linksinfo already holds, and in which row.
//
// A scan offers every link of every page to the store, a dozen or more per page, nearly all
// of them addresses recorded long before; asking the file's link index for each costs a
// B-tree descent with a string comparison at every level, and that cost grows with the site.
// This table answers from memory instead: a 64-bit key of the address and its row, 12 bytes
// an address. Two different addresses would have to share a key for an answer to be wrong;
// with a well-mixed 64-bit key the odds of that are about one in 400 million for a whole scan
// of 300,000 addresses.
#include <cstdint>
#include <string_view>
#include <vector>

class LinkKeys {
public:
    // The row recorded for the address, or 0.
    int64_t Find(std::string_view address) const;
    // Records the address's row; false (and nothing recorded) for a row the table cannot hold.
    bool Add(std::string_view address, int64_t row);
    void Clear();
    size_t Count() const { return mCount; }

private:
    static uint64_t keyOf(std::string_view address);
    void grow();

    // Open addressing with linear probing; a key of 0 marks a free slot.
    std::vector<uint64_t> mKeys;
    std::vector<uint32_t> mRows;
    size_t mCount = 0;
};
