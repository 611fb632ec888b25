// The stack of addresses waiting for a socket, against a plain vector of strings through a
// long run of pushes and pops that crosses block edges many times, with empty addresses, ones
// larger than a block, and ones with and without the shared scheme and host among them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crawler/URLStack.h"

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
