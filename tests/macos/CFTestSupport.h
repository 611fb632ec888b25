#pragma once
// Shared pieces of the Core Foundation wrapper tests.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../support/Guards.h"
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

// A fresh folder under /tmp, removed with the object.
class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/cf-wrapper-test-XXXXXX";
        mPath = mkdtemp(name);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string operator/(const std::string& name) const { return (mPath / name).string(); }
    const std::filesystem::path& path() const { return mPath; }
    // Writes a file, making its folders.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::filesystem::path p = mPath / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string Folder(const std::string& name) const {
        std::filesystem::create_directories(mPath / name);
        return (mPath / name).string();
    }

private:
    std::filesystem::path mPath;
};

}  // namespace cftest
