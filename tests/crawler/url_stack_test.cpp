// The stack of addresses waiting for a socket, against a plain vector of strings through a
// long run of pushes and pops that crosses block edges many times, with empty addresses, ones
// larger than a block, and ones with and without the shared scheme and host among them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "crawler/URLStack.h"

// The stack's blocks are arrays of bytes: this program counts the large arrays it allocates.
namespace {
size_t gLargeArrays = 0;
constexpr size_t kLargeArray = 64 * 1024;
}  // namespace

void* operator new[](size_t size) {
    if (size >= kLargeArray) ++gLargeArrays;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

TEST(URLStackTest, BehavesAsAVectorOfStringsAcrossBlockEdges) {
    std::mt19937 rng(42);
    URLStack stack;
    std::vector<std::string> plain;
    // The first address sets the shared scheme and host.
    stack.push_back("http://www.a.b/");
    plain.push_back("http://www.a.b/");
    auto address = [&](int i) {
        switch (rng() % 500 < 5 ? rng() % 5 : 5) {
            case 0: return std::string();
            case 1: return std::string(300 * 1024 + i % 7, char('a' + i % 26));   // more than a block
            case 2: return std::string("http://www.a.b");                   // the host alone
            case 3: return "http://other.example/p" + std::to_string(i);   // another host
            case 4: return "HTTP://WWW.A.B/p" + std::to_string(i);         // the host in capitals
            default: return "http://www.a.b/s" + std::to_string(i % 100) + "/p" + std::to_string(i) + ".html";
        }
    };
    int mismatches = 0;
    for (int step = 0; step < 200000; ++step) {
        // Mostly pushes in the first half, mostly pops in the second, so the stack grows
        // over many blocks, shrinks back to nothing and hovers around edges on the way.
        const bool grow = step < 100000 ? rng() % 10 < 7 : rng() % 10 < 3;
        if (grow || plain.empty()) {
            std::string a = address(step);
            stack.push_back(a);
            plain.push_back(a);
        } else {
            if (stack.back() != plain.back()) ++mismatches;
            stack.pop_back();
            plain.pop_back();
        }
        if (stack.size() != plain.size() || stack.empty() != plain.empty()) ++mismatches;
        if (step % 20000 == 0 && !(stack == plain)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(stack == plain);
    while (!plain.empty()) {
        ASSERT_EQ(stack.back(), plain.back());
        stack.pop_back();
        plain.pop_back();
    }
    EXPECT_TRUE(stack.empty());

    URLStack listed{"http://a/1", "", "http://a/2"};
    EXPECT_TRUE(listed == (std::vector<std::string>{"http://a/1", "", "http://a/2"}));
    EXPECT_FALSE(listed == (std::vector<std::string>{"http://a/1", "http://a/2", ""}));
    EXPECT_EQ(listed.back(), "http://a/2");
    listed.clear();
    EXPECT_TRUE(listed.empty());
    listed.push_back("http://a/3");
    EXPECT_EQ(listed.back(), "http://a/3");
}

// A stack that keeps emptying and filling again, as when the sockets take addresses as fast as
// the pages yield them, uses the block it emptied last instead of making a new one each time.
TEST(URLStackTest, EmptyingKeepsTheBlockForTheNextPush) {
    URLStack stack;
    stack.push_back("http://www.a.b/first");
    stack.pop_back();
    const size_t before = gLargeArrays;
    for (int i = 0; i < 1000; ++i) {
        stack.push_back("http://www.a.b/p" + std::to_string(i));
        stack.push_back("http://other.example/q" + std::to_string(i));
        EXPECT_EQ(stack.back(), "http://other.example/q" + std::to_string(i));
        stack.pop_back();
        EXPECT_EQ(stack.back(), "http://www.a.b/p" + std::to_string(i));
        stack.pop_back();
        ASSERT_TRUE(stack.empty());
    }
    EXPECT_EQ(gLargeArrays, before);
}
