#pragma once
// The addresses waiting for a fetch socket: a stack, last found first fetched. A scan of a
// large site keeps a good part of the site waiting at once (two thirds of 300,000 pages at
// the peak), so the addresses are kept end to end in large blocks, each with only its length
// beside it, rather than as one string object and heap block apiece; and the scheme and host
// that nearly all of them share are kept once.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class URLStack {
public:
    URLStack() = default;
    URLStack(std::initializer_list<std::string_view> urls);

    void push_back(std::string_view url);
    // The address on top; the stack must not be empty.
    std::string back() const;
    void pop_back();
    bool empty() const { return mLengths.empty(); }
    size_t size() const { return mLengths.size(); }
    // Lets go of every block, the spare one too.
    void clear();

    bool operator==(const std::vector<std::string>& other) const;

private:
    static constexpr size_t kBlockBytes = 256 * 1024;
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t capacity = 0;
        size_t used = 0;
        size_t count = 0;   // addresses in this block
    };
    // No address spans two blocks: one that does not fit in the last block starts a new one.
    // The last block always holds the top address.
    std::vector<Block> mBlocks;
    // Each address's length in the blocks, with kShared set when mShared was left off its
    // beginning.
    std::vector<uint32_t> mLengths;
    static constexpr uint32_t kShared = 0x80000000u;
    // The scheme and host of the first address pushed onto the empty stack.
    std::string mShared;
    std::string_view storedPart(std::string_view url, uint32_t& length) const;
    std::string whole(const char* bytes, uint32_t length) const;
    // The block emptied last, kept for the next one needed: a stack that hovers around a
    // block's edge, or around empty, does not make and free a block for every address.
    Block mSpare;
};
