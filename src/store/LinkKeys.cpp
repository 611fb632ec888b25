#include "store/LinkKeys.h"

#include <limits>

namespace {

// 64-bit FNV-1a over the bytes, then a final avalanche so that addresses differing only in
// their last characters spread over the whole table.
uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

}  // namespace

uint64_t LinkKeys::keyOf(std::string_view address) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : address) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    h = mix(h ^ address.size());
    return h == 0 ? 1 : h;
}

int64_t LinkKeys::Find(std::string_view address) const {
    if (mKeys.empty()) return 0;
    const uint64_t key = keyOf(address);
    const size_t mask = mKeys.size() - 1;
    for (size_t i = key & mask;; i = (i + 1) & mask) {
        if (mKeys[i] == key) return mRows[i];
        if (mKeys[i] == 0) return 0;
    }
}

bool LinkKeys::Add(std::string_view address, int64_t row) {
    if (row <= 0 || row > std::numeric_limits<uint32_t>::max()) return false;
    // At most three quarters full, so that a search for an absent key ends soon.
    if ((mCount + 1) * 4 > mKeys.size() * 3) grow();
    const uint64_t key = keyOf(address);
    const size_t mask = mKeys.size() - 1;
    size_t i = key & mask;
    while (mKeys[i] != 0 && mKeys[i] != key) i = (i + 1) & mask;
    if (mKeys[i] == 0) ++mCount;
    mKeys[i] = key;
    mRows[i] = static_cast<uint32_t>(row);
    return true;
}

void LinkKeys::Clear() {
    std::vector<uint64_t>().swap(mKeys);
    std::vector<uint32_t>().swap(mRows);
    mCount = 0;
}

void LinkKeys::grow() {
    std::vector<uint64_t> keys(mKeys.empty() ? 1024 : mKeys.size() * 2, 0);
    std::vector<uint32_t> rows(keys.size(), 0);
    const size_t mask = keys.size() - 1;
    for (size_t j = 0; j < mKeys.size(); ++j) {
        if (mKeys[j] == 0) continue;
        size_t i = mKeys[j] & mask;
        while (keys[i] != 0) i = (i + 1) & mask;
        keys[i] = mKeys[j];
        rows[i] = mRows[j];
    }
    mKeys.swap(keys);
    mRows.swap(rows);
}
