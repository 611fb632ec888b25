/*
 * Keeps a stack of strings packed end to end in large byte blocks, with a separate vector holding
 * each string's length, while every block counts how many strings it holds. A push appends to the
 * last block or opens a new one, reusing the single spare block kept from the last pop that
 * emptied a block. The lengths line up, in order, with the strings across all blocks, which back,
 * pop_back and operator== rely on.
 */
#include "mainwindow/URLStack.h"

#include <algorithm>
#include <cstring>

URLStack::URLStack(std::initializer_list<std::string_view> urls) {
    for (std::string_view url : urls) push_back(url);
}

void URLStack::push_back(std::string_view url) {
    // A string is never split: one too long for the room left starts a new block.
    if (mBlocks.empty() || mBlocks.back().capacity - mBlocks.back().used < url.size()) {
        Block b;
        if (mSpare.bytes && mSpare.capacity >= url.size()) {
            b = std::move(mSpare);
            mSpare = Block{};
        } else {
            // A string longer than kBlockBytes gets a block exactly its own size.
            b.capacity = std::max(kBlockBytes, url.size());
            b.bytes = std::make_unique<char[]>(b.capacity);
        }
        b.used = 0;
        b.count = 0;
        mBlocks.push_back(std::move(b));
    }
    Block& b = mBlocks.back();
    // An empty string copies nothing but still counts as an entry.
    if (!url.empty()) std::memcpy(b.bytes.get() + b.used, url.data(), url.size());
    b.used += url.size();
    ++b.count;
    mLengths.push_back(static_cast<uint32_t>(url.size()));
}

std::string URLStack::back() const {
    const Block& b = mBlocks.back();
    const size_t n = mLengths.back();
    // The last string is the final n used bytes of the last block. The stack must not be empty.
    return std::string(b.bytes.get() + b.used - n, n);
}

void URLStack::pop_back() {
    Block& b = mBlocks.back();
    b.used -= mLengths.back();
    --b.count;
    mLengths.pop_back();
    if (b.count == 0) {
        // Only the block emptied most recently is kept as the spare. An earlier spare is freed
        // here.
        mSpare = std::move(b);
        mBlocks.pop_back();
    }
    // Popping the last string frees everything, the spare included.
    if (mLengths.empty()) clear();
}

void URLStack::clear() {
    mBlocks.clear();
    mSpare = Block{};
    // Swapping with an empty vector frees its capacity, which clear() would keep.
    std::vector<uint32_t>().swap(mLengths);
}

bool URLStack::operator==(const std::vector<std::string>& other) const {
    if (other.size() != size()) return false;
    size_t i = 0;
    for (const Block& b : mBlocks) {
        size_t at = 0;
        for (size_t k = 0; k < b.count; ++k, ++i) {
            const size_t n = mLengths[i];
            // The offset restarts at 0 in each block, while i runs on across all blocks.
            if (std::string_view(b.bytes.get() + at, n) != other[i]) return false;
            at += n;
        }
    }
    return true;
}
