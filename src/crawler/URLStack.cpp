/*
 * A LIFO stack of addresses stored compactly. Bytes go end to end into large blocks. mLengths
 * holds one entry per address: its stored length, with kShared set when the address began with
 * mShared and was stored without it. mShared is the scheme and host of the first address pushed
 * onto an empty stack. back and pop_back read from the end of the last block, and a block emptied
 * by pop_back is kept as the single spare.
 */
#include "crawler/URLStack.h"

#include <algorithm>
#include <cstring>

namespace {
// "scheme://host[:port]" at the start of the address, or nothing.
std::string_view schemeAndHost(std::string_view url) {
    const size_t marker = url.find("://");
    if (marker == std::string_view::npos) return {};
    const size_t path = url.find_first_of("/?#", marker + 3);
    return url.substr(0, path == std::string_view::npos ? url.size() : path);
}
}  // namespace

URLStack::URLStack(std::initializer_list<std::string_view> urls) {
    for (std::string_view url : urls) push_back(url);
}

std::string_view URLStack::storedPart(std::string_view url, uint32_t& length) const {
    if (!mShared.empty() && url.size() >= mShared.size() && url.compare(0, mShared.size(), mShared) == 0) {
        url.remove_prefix(mShared.size());
        length = static_cast<uint32_t>(url.size()) | kShared;
    } else {
        length = static_cast<uint32_t>(url.size());
    }
    return url;
}

std::string URLStack::whole(const char* bytes, uint32_t length) const {
    const size_t n = length & ~kShared;
    if (!(length & kShared)) return std::string(bytes, n);
    std::string out;
    out.reserve(mShared.size() + n);
    out.append(mShared).append(bytes, n);
    return out;
}

void URLStack::push_back(std::string_view address) {
    // mShared is chosen only while the stack is empty.
    if (mLengths.empty()) mShared = schemeAndHost(address);
    uint32_t length = 0;
    const std::string_view url = storedPart(address, length);
    // An address is never split across blocks; one longer than kBlockBytes gets a block of its own
    // size.
    if (mBlocks.empty() || mBlocks.back().capacity - mBlocks.back().used < url.size()) {
        Block b;
        // The spare is used only if it is large enough; otherwise it stays and a fresh block is
        // made.
        if (mSpare.bytes && mSpare.capacity >= url.size()) {
            b = std::move(mSpare);
            mSpare = Block{};
        } else {
            b.capacity = std::max(kBlockBytes, url.size());
            // Addresses are copied in before anything reads these bytes.
            b.bytes = std::make_unique_for_overwrite<char[]>(b.capacity);
        }
        b.used = 0;
        b.count = 0;
        mBlocks.push_back(std::move(b));
    }
    Block& b = mBlocks.back();
    // An address equal to mShared stores no bytes but still counts as an entry.
    if (!url.empty()) std::memcpy(b.bytes.get() + b.used, url.data(), url.size());
    b.used += url.size();
    ++b.count;
    mLengths.push_back(length);
}

// The stack must not be empty; the top address's bytes end at the last block's used mark.
std::string URLStack::back() const {
    const Block& b = mBlocks.back();
    const size_t n = mLengths.back() & ~kShared;
    return whole(b.bytes.get() + b.used - n, mLengths.back());
}

void URLStack::pop_back() {
    Block& b = mBlocks.back();
    b.used -= mLengths.back() & ~kShared;
    --b.count;
    mLengths.pop_back();
    if (b.count == 0) {
        // Replaces any earlier spare, so at most one is kept.
        mSpare = std::move(b);
        mBlocks.pop_back();
    }
    if (mLengths.empty()) {
        // The next address pushed decides the shared scheme and host again. The spare block
        // stays, and so does the room for lengths up to a block's worth: a stack that keeps
        // emptying and filling again makes nothing anew; one that was deep gives that back.
        mShared.clear();
        // The threshold is kBlockBytes / 4 entries, the room a block's worth of lengths takes.
        if (mLengths.capacity() > kBlockBytes / sizeof(uint32_t)) std::vector<uint32_t>().swap(mLengths);
    }
}

// Unlike emptying by pop_back, this releases everything, the spare and the lengths' room included.
void URLStack::clear() {
    mShared.clear();
    mBlocks.clear();
    mSpare = Block{};
    std::vector<uint32_t>().swap(mLengths);
}

bool URLStack::operator==(const std::vector<std::string>& other) const {
    if (other.size() != size()) return false;
    size_t i = 0;
    // Blocks hold addresses in push order, so walking them in turn keeps i in step with mLengths.
    for (const Block& b : mBlocks) {
        size_t at = 0;
        for (size_t k = 0; k < b.count; ++k, ++i) {
            const size_t n = mLengths[i] & ~kShared;
            if (whole(b.bytes.get() + at, mLengths[i]) != other[i]) return false;
            at += n;
        }
    }
    return true;
}
