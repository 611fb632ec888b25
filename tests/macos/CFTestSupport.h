#pragma once
// Shared pieces of the Core Foundation wrapper tests.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "macos/CFObject.h"

namespace cftest {

// Every test must give back every Core Foundation object it made.
class CFWrapperTest : public ::testing::Test {
protected:
    void SetUp() override { live = CFLiteGetLiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(CFLiteGetLiveObjectCount(), live) << "references leaked or released twice"; }
    CFIndex live = 0;
};

// Runs f and checks that it raises CFNilObjectException naming method and class.
inline void ExpectNilObject(const std::function<void()>& f, const std::string& method, const std::string& cls,
                            const std::string& label = {}) {
    try {
        f();
        ADD_FAILURE() << label << ": no CFNilObjectException (expected " << method << ", " << cls << ")";
    } catch (const macos::CFNilObjectException& e) {
        EXPECT_EQ(e.MethodName, method) << label;
        EXPECT_EQ(e.ClassName, cls) << label;
        EXPECT_STREQ(e.what(), "") << label;
    }
}

}  // namespace cftest
